/*
 * Tests what creating, opening, relocating, converting, checking and committing a database do to
 * the bytes of its file and to the files beside it. The FreshFile fixture creates a closed
 * database of the default size, and a typical test opens it through db_, closes it and compares
 * whole images of the file, or patches single words in an image, writes it back and opens it
 * again. The order of these steps matters: the first open after a create and the close can both
 * write, so an image meant as the state before a step is read after them. The space tests at the
 * end instead fill an open database to the limits of its index and data areas.
 */
#include "objmodel/object_database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

#include "objmodel/obj.h"
#include "storage/journal.h"
#include "support/db_checks.h"
#include "support/sample_dbs.h"
#include "support/temp_db.h"

namespace kvo {
namespace {

using test::tempDbPath;
using test::TempDbTest;

// Counts in 4-byte words, the unit of the header and the index. The index starts at word 256, so
// its slot 10 is word 266, at byte 1064. The copy through memcpy needs no alignment of the buffer.
uint32_t wordAt(const std::vector<char>& bytes, size_t word) {
    uint32_t w;
    std::memcpy(&w, bytes.data() + 4 * word, 4);
    return w;
}

void setWordAt(std::vector<char>& bytes, size_t word, uint32_t value) {
    std::memcpy(bytes.data() + 4 * word, &value, 4);
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A freshly created default database on disk, closed.
class FreshFile : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = tempDbPath("fresh");
        db_.setPath(path_);
        ASSERT_EQ(db_.createFile(kDefaultFileSize), kCreateOk);
    }
    void TearDown() override {
        // Many tests have closed the file already; a second close does nothing, so this runs after
        // each test, including one that stopped at a failed assertion with the file open.
        db_.closeFile();
        std::remove(path_.c_str());
    }
    std::string path_;
    ObjectDatabase db_;
};

TEST(CreateFile, RefusesBadSizesWithoutMakingAFile) {
    struct Case {
        int32_t size;
        int result;
    };
    // The order of the checks shows in the results. 16383 is too small and also no multiple of 4,
    // and counts as too small. 16386 passes the minimum and fails on the multiple. 16384 passes
    // both of these and is refused because the system objects do not fit in it.
    for (Case c : {Case{16383, kCreateTooSmall}, Case{16386, kCreateNotMultipleOf4},
                   Case{-4, kCreateTooSmall}, Case{16384, kCreateTooSmall}}) {
        std::string path = tempDbPath("bad");
        ObjectDatabase db;
        db.setPath(path);
        EXPECT_EQ(db.createFile(c.size), c.result) << c.size;
        EXPECT_FALSE(exists(path)) << c.size;
    }
}

TEST(CreateFile, SmallestSizeThatHoldsTheSystemObjects) {
    ObjectDatabase db;
    std::string path = tempDbPath("small");
    db.setPath(path);
    int32_t size = kMinFileSize;
    // Steps by 4 because other sizes are refused for not being a multiple of 4. The loop ends at
    // the first result other than "too small", so a create that fails for another reason is caught
    // by the open below.
    while (db.createFile(size) == kCreateTooSmall)
        size += 4;
    ASSERT_EQ(db.openFile(), kOpenOk);
    EXPECT_NE(db.findById(255), nullptr);
    EXPECT_EQ(db.nextId(), 256);
    // 512 bytes is the least free data space at which allocBlock and newRecord still grant a
    // request, so even the smallest file can take something new.
    EXPECT_GE(db.dataSpaceAvail(), 512);
    db.closeFile();
    std::remove(path.c_str());
}

TEST(CreateFile, OverwritesAnExistingLongerFile) {
    std::string path = tempDbPath("over");
    // Longer than the 1,024,000 bytes of the new file, so a tail of the old content left behind
    // would show in the size.
    sample::writeBytes(path, std::vector<char>(2'000'000, 'x'));
    ObjectDatabase db;
    db.setPath(path);
    ASSERT_EQ(db.createFile(kDefaultFileSize), kCreateOk);
    EXPECT_EQ(sample::readBytes(path).size(), static_cast<size_t>(kDefaultFileSize));
    EXPECT_EQ(db.openFile(), kOpenOk);
    db.closeFile();
    std::remove(path.c_str());
}

TEST_F(FreshFile, HasTheFiguresOfANewDatabase) {
    ASSERT_EQ(db_.openFile(), kOpenOk);
    EXPECT_EQ(db_.version(), 23);
    EXPECT_EQ(db_.sizeBytes(), 1024000);
    EXPECT_EQ(db_.header(kHdrTextEncoding), 1u);
    struct Case {
        HeaderWord word;
        uint32_t offset;
    };
    // The header holds these positions as links, that is, addresses counted from the map base;
    // offsetOf turns them back into file offsets. They follow from the 255 system objects: 1024 +
    // 255 * 4 = 2044 ends the index in use, and 33024 + 255 * 64 = 49344 ends the records.
    for (Case c :
         {Case{kHdrIndexCursor, 2044}, Case{kHdrRecordBase, 33024}, Case{kHdrRecordCursor, 49344},
          Case{kHdrHeapTop, 1022640}, Case{kHdrDataEnd, 1024000}})
        EXPECT_EQ(db_.offsetOf(db_.header(c.word)), c.offset) << c.word;
    EXPECT_EQ(db_.nextId(), 256);
    // The gap between the last record and the lowest text block: 1022640 - 49344 = 973296. The
    // index figure below is likewise the gap up to the first record: 33024 - 2044 = 30980.
    EXPECT_EQ(db_.dataSpaceAvail(), 973296);
    EXPECT_EQ(db_.indexSpaceAvail(), 30980);
    EXPECT_FALSE(db_.lowOnSpace());
    EXPECT_FALSE(db_.indexSpaceLow());
    EXPECT_FALSE(db_.dataSpaceLow());
}

TEST_F(FreshFile, ReservedWordsAndTheGapAreZero) {
    // Read without opening, so these are the bytes as createFile leaves them.
    std::vector<char> bytes = sample::readBytes(path_);
    EXPECT_EQ(wordAt(bytes, 1), Database::kDefaultMapBase);
    EXPECT_EQ(wordAt(bytes, 2), 0u);
    // Word 256 is byte 1024, where the index begins, so this covers the rest of the header after
    // word 9.
    for (size_t w = 10; w < 256; ++w)
        ASSERT_EQ(wordAt(bytes, w), 0u) << w;
    // The unused index slots, from the index cursor to the first record. The loop after it covers
    // the free space between the records and the texts.
    for (size_t w = 2044 / 4; w < 33024 / 4; ++w)
        ASSERT_EQ(wordAt(bytes, w), 0u) << w;
    for (size_t b = 49344; b < 1022640; ++b)
        ASSERT_EQ(bytes[b], 0) << b;
}

TEST_F(FreshFile, ARecordsIndexSlotsAreInIdOrder) {
    ASSERT_EQ(db_.openFile(), kOpenOk);
    ObjId id = 1;
    // In a new file the slot order, the record order and the ids agree: the object with id n has
    // slot n - 1 and record n - 1. findById must report that same slot through its second
    // argument.
    for (uint32_t* slot = db_.slotsBegin(); slot < db_.slotsEnd(); ++slot, ++id) {
        ObjectRecord* r = db_.rec(*slot);
        ASSERT_EQ(r->id, id);
        EXPECT_EQ(r, db_.recordsBegin() + (id - 1));
        uint32_t* found = nullptr;
        EXPECT_EQ(db_.findById(id, &found), r);
        EXPECT_EQ(found, slot);
    }
}

// The first open packs the names into record order; from then on opening writes nothing.
TEST_F(FreshFile, OrdinaryOpenRewritesNothing) {
    ASSERT_EQ(db_.openFile(), kOpenOk);
    db_.closeFile();
    std::vector<char> before = sample::readBytes(path_);
    ASSERT_EQ(db_.openFile(), kOpenOk);
    db_.closeFile();
    EXPECT_EQ(sample::readBytes(path_), before);
}

TEST_F(FreshFile, RelocationShiftsEveryLinkAndNothingElse) {
    std::vector<char> before = sample::readBytes(path_);
    uint32_t oldBase = wordAt(before, 1);
    uint32_t newBase = 0x7000'0000u;
    // Unsigned arithmetic wraps, so adding d to a link gives the right result whether the new base
    // lies above or below the old one.
    uint32_t d = newBase - oldBase;

    // An Integer whose value equals an address must not move with the links.
    ASSERT_EQ(db_.openFile(), kOpenOk);
    // Makes the Integer's value the link of its own record. A relocation that judged words by
    // their value instead of by the record's data type would shift it.
    ObjectRecord* spare = db_.findById(200);
    Obj::setDataType(spare, kInteger);
    db_.obj().setInteger(spare, static_cast<int32_t>(db_.linkOf(spare)));
    db_.closeFile();
    // Read again because the open and the edit have changed the file since the first image; only
    // the relocation may separate this image from the next.
    before = sample::readBytes(path_);

    ASSERT_EQ(db_.openFile(newBase), kOpenOk);
    EXPECT_EQ(db_.mapBase(), newBase);
    db_.closeFile();
    std::vector<char> after = sample::readBytes(path_);
    ASSERT_EQ(after.size(), before.size());

    // Says by position alone which words hold links: five header words, the 255 index slots in use
    // (words 256 to 510), and words 4 to 13 of each record. Word 15, the data word, is a link only
    // for some data types.
    auto isLinkWord = [&](size_t w) {
        if (w == 3 || w == 4 || w == 5 || w == 7 || w == 8) return true;
        if (w >= 256 && w < 256 + (2044 - 1024) / 4) return true;
        if (w >= 33024 / 4 && w < 49344 / 4) {
            // Records are 16 words long and the first starts at word 33024 / 4 = 8256, a multiple
            // of 16, so the remainder is the position within the record.
            size_t inRecord = w % 16;
            if (inRecord >= 4 && inRecord <= 13) return true;
            // The type is in word 1 of the same record. For the data word of the first record, w =
            // 8271 and inRecord = 15, so the type is read from word 8271 - 15 + 1 = 8257.
            uint32_t type = wordAt(before, w - inRecord + 1);
            uint32_t dataType = (type & kDataTypeMask) >> kDataTypeShift;
            return inRecord == 15 && dataIsLink(dataType);
        }
        return false;
    };
    for (size_t w = 0; w < before.size() / 4; ++w) {
        uint32_t was = wordAt(before, w);
        // A zero link means "none" and must stay zero; shifting it would turn it into an address
        // inside or near the mapping. Word 1 holds the base itself and is replaced, not shifted.
        uint32_t expected = w == 1 ? newBase : (isLinkWord(w) && was ? was + d : was);
        ASSERT_EQ(wordAt(after, w), expected) << "word " << w;
    }
}

TEST_F(FreshFile, AShiftedFileOpensAndReadsTheSame) {
    ASSERT_EQ(db_.openFile(0x4000'0000u), kOpenOk);
    db_.closeFile();
    std::vector<char> shifted = sample::readBytes(path_);

    // Without an argument the file opens at the base stored in its header, so the second open has
    // nothing to relocate and must leave the bytes as they are.
    ASSERT_EQ(db_.openFile(), kOpenOk);
    EXPECT_EQ(db_.mapBase(), 0x4000'0000u);
    std::u16string name;
    db_.obj().ObjData_getAsStr(db_.findById(sys::kQueryClasses), name);
    EXPECT_EQ(name, u"QueryClasses");
    for (ObjId id = 1; id <= 255; ++id)
        ASSERT_EQ(Obj::getId(db_.findById(id)), id);
    for (ObjId id : {1, 6, 20, 72, 96})
        EXPECT_EQ(db_.systemRef(id), db_.findById(id));
    db_.closeFile();
    EXPECT_EQ(sample::readBytes(path_), shifted);
}

TEST_F(FreshFile, ABaseThatWouldGiveLinkZeroIsReplaced) {
    // 0xFFFF0000 is 65,536 bytes short of 2^32, and the file is 1,024,000 bytes long. Offset
    // 65,536 would get the address 0 after the wrap, which is the link meaning "none", so the
    // default base is used instead.
    ASSERT_EQ(db_.openFile(0xFFFF'0000u), kOpenOk);
    EXPECT_EQ(db_.mapBase(), Database::kDefaultMapBase);
    EXPECT_NE(db_.findById(sys::kRoot), nullptr);
}

TEST_F(FreshFile, OtherVersionsAreRefusedNamingTheVersion) {
    // The version word is signed: -1 is stored as 0xFFFFFFFF and must be refused as older than 23,
    // not as newer.
    for (int32_t version : {22, 24, -1}) {
        std::vector<char> bytes = sample::readBytes(path_);
        setWordAt(bytes, 0, static_cast<uint32_t>(version));
        sample::writeBytes(path_, bytes);
        int refusal = version < 23 ? kOpenOlderVersion : kOpenNewerVersion;
        EXPECT_EQ(db_.openFile(), refusal);
        EXPECT_EQ(db_.version(), version);
        db_.closeFile();
        EXPECT_EQ(db_.version(), version) << "the version outlives the closed file";
        std::vector<FileProblem> problems;
        EXPECT_EQ(db_.checkFile(problems), refusal);
        EXPECT_EQ(db_.version(), version) << "checkFile closes the file it read";
        EXPECT_EQ(sample::readBytes(path_), bytes);
    }
}

// A header with neither a plausible version word nor links that fit the file is no Kvo
// header: such a file is refused as no database, not as one of another version. A version
// word alone, in a header that fits, or a plausible one in a damaged header, still names a
// version.
TEST_F(FreshFile, FilesThatAreNoDatabaseAreNotTakenForAnotherVersion) {
    std::vector<char> good = sample::readBytes(path_);
    // Patches a fresh copy of the good image each time, so the changes of one case do not carry
    // over to another.
    auto withWords = [&](std::vector<std::pair<HeaderWord, uint32_t>> words) {
        std::vector<char> b = good;
        for (auto [w, v] : words)
            setWordAt(b, w, v);
        return b;
    };
    std::string line = "Kvo keeps one database in one file of 64-byte records.\n";
    std::vector<char> text;
    while (text.size() < 4000)
        text.insert(text.end(), line.begin(), line.end());
    uint32_t dataEnd = wordAt(good, kHdrDataEnd);
    struct Case {
        const char* name;
        std::vector<char> bytes;
        int result;
        int32_t version;  // for the version refusals
    };
    // The zeros and the version 0 cases have the same version word. The first is no database
    // because its links do not fit the file either; the second has a sound header around the 0 and
    // so counts as an older version. The last two cases are the reverse: their headers are damaged
    // but the version word is plausible.
    const std::vector<Case> cases = {
        {"a text file", text, kOpenDamaged, 0},
        {"zeros", std::vector<char>(kDefaultFileSize, 0), kOpenDamaged, 0},
        {"a huge version word", withWords({{kHdrVersion, 1699618851u}}), kOpenNewerVersion,
         1699618851},
        {"version 0", withWords({{kHdrVersion, 0}}), kOpenOlderVersion, 0},
        {"version 22, dataEnd wrong", withWords({{kHdrVersion, 22}, {kHdrDataEnd, dataEnd - 4}}),
         kOpenOlderVersion, 22},
        {"version 24, every link wrong",
         withWords({{kHdrVersion, 24}, {kHdrMapBase, 0}, {kHdrRecordBase, 0}}), kOpenNewerVersion,
         24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sample::writeBytes(path_, c.bytes);
        EXPECT_EQ(db_.openFile(), c.result);
        if (c.result == kOpenDamaged) {
            ASSERT_EQ(db_.openProblems().size(), 1u);
            EXPECT_EQ(db_.openProblems()[0].text(),
                      "header: the file does not begin with a Kvo header");
        } else {
            EXPECT_EQ(db_.version(), c.version);
        }
        db_.closeFile();
        std::vector<FileProblem> problems;
        EXPECT_EQ(db_.checkFile(problems), c.result);
        // Only damage is reported as a problem. A refusal for the version returns its code with an
        // empty list.
        EXPECT_EQ(problems.size(), c.result == kOpenDamaged ? 1u : 0u);
        EXPECT_EQ(sample::readBytes(path_), c.bytes);
    }
}

TEST_F(FreshFile, FilesThatCannotHoldTheirHeaderAreRefusedUntouched) {
    std::vector<char> good = sample::readBytes(path_);
    auto cut = [](std::vector<char> b, size_t n) {
        b.resize(n);
        return b;
    };
    auto withWord = [](std::vector<char> b, size_t w, uint32_t v) {
        setWordAt(b, w, v);
        return b;
    };
    // These keep version 23 where a header is left at all, so the refusal must come from the
    // layout. In order: an empty file, one shorter than the 1024-byte header, one ending before
    // its data does, records running into the texts, an index running into the records, a data end
    // that does not match the file, and an index slot that links to no record.
    std::vector<std::vector<char>> damaged = {
        {},
        cut(good, 1000),
        cut(good, 500'000),
        withWord(good, kHdrRecordCursor, wordAt(good, kHdrHeapTop) + 64),
        withWord(good, kHdrIndexCursor, wordAt(good, kHdrRecordBase) + 4),
        withWord(good, kHdrDataEnd, wordAt(good, kHdrDataEnd) - 4),
        withWord(good, 256 + 10, 12345),
    };
    for (size_t i = 0; i < damaged.size(); ++i) {
        sample::writeBytes(path_, damaged[i]);
        EXPECT_EQ(db_.openFile(), kOpenDamaged) << i;
        EXPECT_FALSE(db_.openProblems().empty()) << i;
        db_.closeFile();
        EXPECT_EQ(sample::readBytes(path_), damaged[i]) << i;
    }
}

TEST_F(FreshFile, IsOpenedWithoutSharing) {
    ASSERT_EQ(db_.openFile(), kOpenOk);
    // Both objects live in one process, so the lock has to belong to the open file and not to the
    // process; a lock held per process would let the second open through.
    ObjectDatabase other;
    other.setPath(path_);
    EXPECT_EQ(other.openFile(), kOpenCannotOpen);
    EXPECT_EQ(other.lastSystemError(), EWOULDBLOCK);
    EXPECT_EQ(other.createFile(kDefaultFileSize), kCreateCannotOpen);
    EXPECT_NE(db_.findById(sys::kRoot), nullptr);
    db_.closeFile();
    EXPECT_EQ(other.openFile(), kOpenOk);
}

// ---- commits -------------------------------------------------------------------------------

TEST_F(FreshFile, ChangesReachTheFileOnlyWhenCommitted) {
    ASSERT_EQ(db_.openFile(), kOpenOk);
    // Taken after the open, because the first open of a new file rewrites it by packing the names.
    std::vector<char> before = sample::readBytes(path_);
    ObjectRecord* folder = db_.obj().createObj(
        db_.findById(sys::kMyData), db_.findById(sys::kFolder), 1, kEntity, kUnInitialized);
    db_.obj().Data_setAsStr_(folder, u"Parts", kText);
    // The new folder and its name exist only in db_'s memory at this point. The journal is already
    // beside the file, since opening makes it.
    EXPECT_EQ(sample::readBytes(path_), before);
    EXPECT_TRUE(exists(Journal::pathFor(path_)));
    ASSERT_TRUE(db_.commit());
    std::vector<char> after = sample::readBytes(path_);
    EXPECT_NE(after, before);
    std::vector<char> journal = sample::readBytes(Journal::pathFor(path_));
    ASSERT_GE(journal.size(), 8u);
    // Only the first eight bytes need to be zero: without its magic the journal counts as empty,
    // and the next open does not replay it.
    EXPECT_EQ(std::count(journal.begin(), journal.begin() + 8, 0), 8) << "its magic is cleared";
    EXPECT_TRUE(db_.commit());  // nothing left to write
    db_.closeFile();
    EXPECT_EQ(sample::readBytes(path_), after);
    EXPECT_FALSE(exists(Journal::pathFor(path_))) << "closing removes the empty journal";
}

TEST_F(FreshFile, CheckReadsWhatAnotherProgramHasCommitted) {
    ASSERT_EQ(db_.openFile(), kOpenOk);
    Obj& obj = db_.obj();
    ObjectRecord* folder = obj.createObj(db_.findById(sys::kMyData), db_.findById(sys::kFolder), 1,
                                         kEntity, kUnInitialized);
    ASSERT_TRUE(db_.commit());
    // This second change stays uncommitted while the checker runs. The checker must find a
    // consistent file holding only the committed folder, and it must not be turned away by the
    // lock that db_ holds.
    obj.Data_setAsStr_(folder, u"not yet committed", kText);
    ObjectDatabase checker;
    checker.setPath(path_);
    std::vector<FileProblem> problems;
    EXPECT_EQ(checker.checkFile(problems), kOpenOk);
    EXPECT_TRUE(problems.empty()) << problems.front().text();
    EXPECT_EQ(checker.version(), kFormatVersion);
    EXPECT_NE(db_.findById(folder->id), nullptr);
}

TEST_F(FreshFile, CreateNeverTruncatesTheFileItReplaces) {
    ObjectDatabase other;
    other.setPath(path_);
    // In use by another program: refused.
    ASSERT_EQ(db_.openFile(), kOpenOk);
    std::vector<char> old = sample::readBytes(path_);
    EXPECT_EQ(other.createFile(kDefaultFileSize), kCreateCannotOpen);
    EXPECT_EQ(other.lastSystemError(), EWOULDBLOCK);
    EXPECT_EQ(sample::readBytes(path_), old);
    db_.closeFile();
    old = sample::readBytes(path_);
    // The new file cannot be written beside it: the old one stays whole.
    ASSERT_EQ(::mkdir((path_ + "-new").c_str(), 0755), 0);
    EXPECT_EQ(other.createFile(2048000), kCreateCannotOpen);
    ::rmdir((path_ + "-new").c_str());
    EXPECT_EQ(sample::readBytes(path_), old);
    // Replaced: the new size, and no journal of the old file survives to be replayed.
    sample::writeBytes(Journal::pathFor(path_), std::vector<char>(64, 'j'));
    // The 64 bytes just written stand for a journal of the old file. If it survived, its pages
    // could be laid over the new database at the next open.
    EXPECT_EQ(other.createFile(2048000), kCreateOk);
    EXPECT_EQ(sample::readBytes(path_).size(), 2048000u);
    EXPECT_FALSE(exists(Journal::pathFor(path_)));
    EXPECT_FALSE(exists(path_ + "-new"));
}

TEST_F(FreshFile, OpeningReservesTheBlocksOfASparseCopy) {
    std::vector<char> bytes = sample::readBytes(path_);
    std::remove(path_.c_str());
    {
        std::ofstream sparse(path_, std::ios::binary);
        for (size_t at = 0; at < bytes.size(); at += 4096) {
            size_t n = std::min<size_t>(4096, bytes.size() - at);
            // Writes just the 4096-byte pieces that hold a nonzero byte and seeks past the others,
            // which leaves holes that read as zeros.
            if (std::any_of(bytes.begin() + at, bytes.begin() + at + n, [](char c) { return c; })) {
                sparse.seekp(static_cast<std::streamoff>(at));
                sparse.write(bytes.data() + at, static_cast<std::streamsize>(n));
            }
        }
    }
    // Gives the file its full length even if the last piece was skipped, so its content equals the
    // original and only the allocated blocks differ.
    ASSERT_EQ(::truncate(path_.c_str(), static_cast<off_t>(bytes.size())), 0);
    auto reserved = [&] {
        struct stat st {};
        ::stat(path_.c_str(), &st);
        // stat counts st_blocks in units of 512 bytes, whatever the block size of the file system.
        return static_cast<size_t>(st.st_blocks) * 512;
    };
    // Makes sure the file system really kept the holes; without them the check after the open
    // would prove nothing.
    ASSERT_LT(reserved(), bytes.size());
    ASSERT_EQ(db_.openFile(), kOpenOk);
    EXPECT_GE(reserved(), bytes.size());
}

// ---- read-only opens and what opening leaves beside the file ------------------------------

// Opening read-only reads what opening for writing makes of every sample, repairs, relocation
// and compaction included, without a byte written to the file or a journal made beside it.
TEST(ReadOnlyOpen, ReadsWhatAWritableOpenMakesOfTheFileAndWritesNothing) {
    std::string path = tempDbPath("read_only");
    std::vector<sample::SampleDb> samples = sample::makeSamples(path);
    ASSERT_FALSE(samples.empty());
    for (const sample::SampleDb& s : samples) {
        sample::writeBytes(path, s.bytes);
        ObjectDatabase reader;
        reader.setPath(path);
        ASSERT_EQ(reader.openReadOnly(), kOpenOk) << s.name;
        EXPECT_TRUE(reader.isReadOnly());
        std::string content = check::contentOf(reader);
        // Committing a read-only database reports success, and the comparison of the bytes below
        // shows that nothing was written.
        EXPECT_TRUE(reader.commit());
        reader.closeFile();
        EXPECT_EQ(sample::readBytes(path), s.bytes) << s.name;
        EXPECT_FALSE(exists(Journal::pathFor(path))) << s.name;
        ObjectDatabase writer;
        writer.setPath(path);
        // The writer comes second because its open may repair, relocate or compact the file, and
        // the reader has to see the sample as it was.
        ASSERT_EQ(writer.openFile(), kOpenOk) << s.name;
        EXPECT_EQ(check::contentOf(writer), content) << s.name;
    }
    std::remove(path.c_str());
}

TEST_F(FreshFile, AReadOnlyOpenLaysACompleteJournalOverItsCopyOnly) {
    ASSERT_EQ(db_.openFile(), kOpenOk);
    std::vector<char> before = sample::readBytes(path_);
    db_.obj().createObj(db_.findById(sys::kMyData), db_.findById(sys::kFolder), 1, kEntity,
                        kUnInitialized);
    ASSERT_TRUE(db_.commit());
    std::string content = check::contentOf(db_);
    // Must be read before the close, which removes the journal. The commit has cleared its magic,
    // but the pages behind it are still there, so putting the eight bytes back makes it a complete
    // journal again.
    std::vector<char> journal = sample::readBytes(Journal::pathFor(path_));
    std::memcpy(journal.data(), "KVOJRNL3", 8);
    db_.closeFile();
    // A crash before the commit's pages reached the file.
    sample::writeBytes(path_, before);
    sample::writeBytes(Journal::pathFor(path_), journal);
    ObjectDatabase reader;
    reader.setPath(path_);
    ASSERT_EQ(reader.openReadOnly(), kOpenOk);
    EXPECT_EQ(check::contentOf(reader), content);
    reader.closeFile();
    // The committed content came from the journal alone: the file keeps its old bytes, and the
    // journal stays whole for the next open for writing to replay.
    EXPECT_EQ(sample::readBytes(path_), before);
    EXPECT_EQ(sample::readBytes(Journal::pathFor(path_)), journal);
}

// A resize or a create killed before its rename leaves its new file beside the database; the
// next open removes it, unless the program making it still holds it.
TEST_F(FreshFile, OpeningRemovesTheNewFilesThatKilledCommandsLeft) {
    for (const char* suffix : {"-resize", "-new"}) {
        std::string leftover = path_ + suffix;
        sample::writeBytes(leftover, std::vector<char>(4096, 'x'));
        MappedFile held;
        // Holding the leftover open for writing plays the part of a program still making it; the
        // open below has to find it in use and leave it there.
        ASSERT_TRUE(held.open(leftover, MappedFile::Mode::kReadWrite));
        ASSERT_EQ(db_.openFile(), kOpenOk);
        db_.closeFile();
        EXPECT_TRUE(exists(leftover)) << suffix << " is still being made";
        held.close();
        ObjectDatabase reader;
        reader.setPath(path_);
        ASSERT_EQ(reader.openReadOnly(), kOpenOk);
        reader.closeFile();
        EXPECT_TRUE(exists(leftover)) << "a read-only open changes nothing beside the file";
        ASSERT_EQ(db_.openFile(), kOpenOk);
        db_.closeFile();
        EXPECT_FALSE(exists(leftover)) << suffix;
    }
}

TEST(OpenFile, MissingFileOrPathCannotBeOpened) {
    ObjectDatabase db;
    // No path has been set yet, which gives the same result as a path to a missing file. The two
    // closes at the end run on a database that was never open.
    EXPECT_EQ(db.openFile(), kOpenCannotOpen);
    db.setPath(tempDbPath("missing"));
    EXPECT_EQ(db.openFile(), kOpenCannotOpen);
    EXPECT_FALSE(db.fileExists());
    db.closeFile();
    db.closeFile();
}

TEST(Path, KeepsAtMost260Characters) {
    ObjectDatabase db;
    db.setPath("a.kvo");
    // A path of 261 characters is ignored, not cut to 260: the earlier path stays in force.
    db.setPath(std::string(261, 'x'));
    EXPECT_EQ(db.getPath(), "a.kvo");
    db.setPath(std::string(260, 'x'));
    EXPECT_EQ(db.getPath(), std::string(260, 'x'));
    EXPECT_TRUE(Database::defaultPath().ends_with("/Documents/Db1.kvo"));
}

// An 8-bit file: the names are rewritten as Windows-1252 texts and textEncoding cleared.
TEST_F(FreshFile, EightBitTextsAreConvertedAtOpen) {
    ASSERT_EQ(db_.openFile(), kOpenOk);
    ObjectRecord* root = db_.findById(sys::kRoot);
    ObjectRecord* queries = db_.findById(sys::kQueries);
    ObjectRecord* system = db_.findById(sys::kSystem);
    auto write8 = [&](ObjectRecord* r, const char* text) {
        // Overwrites the text in place, one byte a character, in a block made for 16-bit
        // characters. The record still links to the same block.
        std::strcpy(db_.at<char>(r->data), text);
    };
    write8(root, "R\xE9");       // fits the old block in 16-bit form
    write8(queries, "\x80uro");  // 7-character block, 8 bytes: needs a new one
    write8(system, "Sys");
    // No commit() is called before this; closing writes the edited texts to the file, and the
    // image read next depends on it.
    db_.closeFile();
    std::vector<char> bytes = sample::readBytes(path_);
    // A textEncoding of 0 marks the texts as 8-bit. It is cleared in the closed file, so the next
    // open finds such a file and converts it.
    setWordAt(bytes, kHdrTextEncoding, 0);
    sample::writeBytes(path_, bytes);

    ASSERT_EQ(db_.openFile(), kOpenOk);
    EXPECT_EQ(db_.header(kHdrTextEncoding), 1u);
    Obj& obj = db_.obj();
    EXPECT_EQ(obj.getText(db_.findById(sys::kRoot)), u"R\u00E9");
    // Byte 0x80 is the euro sign, U+20AC, in Windows-1252. Widening the byte unchanged would give
    // U+0080, so this tells a real conversion from a plain copy.
    EXPECT_EQ(obj.getText(db_.findById(sys::kQueries)), u"\u20ACuro");
    EXPECT_EQ(obj.getText(db_.findById(sys::kSystem)), u"Sys");
}

// A file whose texts are all 8-bit, every kind of value among them, verifies and opens with
// each text converted: Windows-1252 letters as they were, '?' where the 8-bit form had one.
TEST_F(FreshFile, AnEightBitFileVerifiesAndConvertsEveryText) {
    ASSERT_EQ(db_.openFile(), kOpenOk);
    sample::addUserObjects(db_);
    // Keyed by id, because the record pointers belong to this open database and may not fit after
    // the file is rewritten and opened again.
    std::vector<std::pair<ObjId, std::u16string>> expected;
    for (ObjectRecord* r = db_.recordsBegin(); r < db_.recordsEnd(); ++r) {
        // Skips free records, whose id is 0, records without data, and data that is not text,
        // which the conversion has no reason to touch.
        if (!r->id || !r->data || !isTextBearing(Obj::getDataType(r))) continue;
        std::u16string text(db_.obj().getText(r));
        for (char16_t& c : text)
            if (c > 0xFF) c = u'?';
        expected.emplace_back(r->id, text);
    }
    db_.closeFile();
    std::vector<char> bytes = sample::readBytes(path_);
    sample::toEightBit(bytes);
    sample::writeBytes(path_, bytes);

    std::vector<FileProblem> problems;
    EXPECT_EQ(db_.checkFile(problems), kOpenOk);
    EXPECT_TRUE(problems.empty()) << problems.front().text();
    ASSERT_EQ(db_.openFile(), kOpenOk);
    EXPECT_EQ(db_.header(kHdrTextEncoding), 1u);
    // Guards against a loop over too few records, which would pass while checking next to nothing.
    ASSERT_GT(expected.size(), 60u);
    for (const auto& [id, text] : expected)
        EXPECT_EQ(db_.obj().getText(db_.findById(id)), text) << "record " << id;
}

class SpaceTest : public TempDbTest {};

TEST_F(SpaceTest, NewRecordNeedsThreeFreeSlots) {
    // A slot is 4 bytes, so 12 bytes are three free slots. A record is granted at exactly 12,
    // leaving 8, and refused at 8.
    while (db_.indexSpaceAvail() > 12)
        ASSERT_NE(db_.newRecord(), nullptr);
    EXPECT_EQ(db_.indexSpaceAvail(), 12);
    ObjId expected = db_.nextId();
    ObjectRecord* last = db_.newRecord();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->id, expected);
    EXPECT_EQ(db_.findById(expected), last);
    EXPECT_EQ(db_.indexSpaceAvail(), 8);
    EXPECT_EQ(db_.newRecord(), nullptr);
    // The refused call used up no id: nextId has moved by one, for the record that was granted.
    EXPECT_EQ(db_.nextId(), expected + 1);
    EXPECT_TRUE(db_.indexSpaceLow());
}

TEST_F(SpaceTest, AllocBlockKeepsA512ByteReserve) {
    // Takes all but 512 bytes, which leaves the free space exactly at the limit.
    ASSERT_NE(db_.allocBlock(static_cast<uint32_t>(db_.dataSpaceAvail() - 512)), nullptr);
    EXPECT_EQ(db_.dataSpaceAvail(), 512);
    EXPECT_EQ(db_.allocBlock(516), nullptr);
    EXPECT_EQ(db_.dataSpaceAvail(), 512);
    // The limit is tested before the block is taken, so with 512 bytes free a request that fits is
    // still granted and may cut into the reserve. One byte leaves 511, and from then on even 4
    // bytes are refused. Sizes are not rounded up, or less than 511 would remain.
    std::byte* block = db_.allocBlock(1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(db_.dataSpaceAvail(), 511);
    EXPECT_TRUE(db_.lowOnSpace());
    EXPECT_TRUE(db_.dataSpaceLow());
    EXPECT_EQ(db_.allocBlock(4), nullptr);
    EXPECT_EQ(db_.newRecord(), nullptr);
}

TEST_F(SpaceTest, FindByIdStepsOverFreeRecords) {
    EXPECT_EQ(db_.findById(0), nullptr);
    EXPECT_EQ(db_.findById(-5), nullptr);
    EXPECT_EQ(db_.findById(256), nullptr);
    std::vector<ObjectRecord*> made;
    for (int i = 0; i < 40; ++i)
        made.push_back(db_.newRecord());
    // Free every record between the first and the last new one, and some system ones.
    for (size_t i = 1; i + 1 < made.size(); ++i)
        std::memset(made[i], 0, sizeof(ObjectRecord));
    for (ObjId id : {254, 255, 2, 3})
        std::memset(db_.findById(id), 0, sizeof(ObjectRecord));
    // The first new record now has free ones on both sides: 254 and 255 before it and a run of 38
    // after it. The ids looked up at the end, such as 1, 4 and 253, sit at the edges of the other
    // gaps.
    EXPECT_EQ(db_.findById(made.front()->id), made.front());
    EXPECT_EQ(db_.findById(made.back()->id), made.back());
    EXPECT_EQ(db_.findById(260), nullptr);
    EXPECT_EQ(db_.findById(255), nullptr);
    EXPECT_EQ(db_.findById(2), nullptr);
    for (ObjId id : {1, 4, 100, 253})
        EXPECT_EQ(Obj::getId(db_.findById(id)), id);
}

}  // namespace
}  // namespace kvo
