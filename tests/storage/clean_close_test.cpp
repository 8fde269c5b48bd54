// The record of a clean close: which opens trust it, and that any change of the file by another
// program, a crash within a session or a journal left behind means the full verification.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "storage/clean_close.h"
#include "support/db_checks.h"
#include "support/sample_dbs.h"
#include "support/temp_db.h"

namespace kvo {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> problemTexts(const std::vector<FileProblem>& problems) {
    std::vector<std::string> texts;
    for (const FileProblem& p : problems)
        texts.push_back(p.text());
    return texts;
}

// A database of a class with instances of every kind of value, some deleted, in a cache folder
// of the test's own.
class CleanCloseTest : public test::TempDbTest {
  protected:
    void SetUp() override {
        cache_ = test::tempDbPath("cache");
        const char* old = std::getenv("XDG_CACHE_HOME");
        oldCache_ = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_CACHE_HOME", cache_.c_str(), 1);
        TempDbTest::SetUp();
        ObjectRecord* cls = obj_.newClass(byId(sys::kRoot), byId(sys::kMyData), u"Item");
        ASSERT_NE(cls, nullptr);
        std::vector<ObjectRecord*> made;
        for (int i = 0; i < 60; ++i) {
            ObjectRecord* o =
                obj_.createObj(byId(sys::kMyData), cls, 1, kEntity, i % 3 == 0 ? kText : kInteger);
            ASSERT_NE(o, nullptr);
            if (i % 3 == 0)
                obj_.setText(o, u"t" + std::u16string(1, char16_t(u'a' + i % 26)));
            else
                obj_.setInteger(o, (i * 37) % 11);
            made.push_back(o);
        }
        for (size_t i = 0; i < made.size(); i += 7)
            obj_.deleteObj(made[i]);
        ASSERT_TRUE(db_.commit());
    }
    void TearDown() override {
        TempDbTest::TearDown();
        fs::remove_all(cache_);
        if (oldCache_)
            ::setenv("XDG_CACHE_HOME", oldCache_->c_str(), 1);
        else
            ::unsetenv("XDG_CACHE_HOME");
    }

    // Closes cleanly and opens again; whether that open trusted the file.
    bool reopenTrusted() {
        db_.closeFile();
        EXPECT_EQ(db_.openFile(), kOpenOk);
        return db_.openWasTrusted();
    }
    std::vector<char> mapped() const {
        auto* data = reinterpret_cast<const char*>(db_.mappedData());
        return {data, data + db_.mappedSize()};
    }
    size_t records() const {
        fs::path folder = fs::path(cache_) / "kvo";
        if (!fs::exists(folder)) return 0;
        return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
    }

    std::string cache_;
    std::optional<std::string> oldCache_;
};

// The open after a clean close trusts the file and maps the same database as the full
// verification, whether the session before it changed the file (then it compacts) or not.
TEST_F(CleanCloseTest, ATrustedOpenGivesTheDatabaseTheVerifiedOpenGives) {
    for (bool changed : {true, false}) {
        SCOPED_TRACE(changed ? "after a session with changes" : "after a session without");
        db_.closeFile();
        std::vector<char> closed = sample::readBytes(path_);
        ASSERT_EQ(db_.openFile(), kOpenOk);
        EXPECT_TRUE(db_.openWasTrusted());
        std::vector<char> trusted = mapped();
        EXPECT_EQ(problemTexts(verifyDatabase(db_)), std::vector<std::string>{});

        db_.closeFile();
        sample::writeBytes(path_, closed);
        ASSERT_EQ(db_.openFile(), kOpenOk);
        EXPECT_FALSE(db_.openWasTrusted());
        EXPECT_EQ(mapped(), trusted);
        if (!changed) {
            EXPECT_EQ(sample::readBytes(path_), closed);
        }
    }
}

// Another program's change of the file, however small, gets the full verification: a byte
// changed or the size changed (which the verification then finds), the same bytes written
// again, another file copied over it or moved in its place, its times set back.
TEST_F(CleanCloseTest, AnyChangeByAnotherProgramGetsTheFullVerification) {
    // A byte in the free gap between the records and the heap, which must be zero.
    const size_t gapByte = db_.offsetOf(db_.header(kHdrRecordCursor)) + 100;
    db_.closeFile();
    const std::vector<char> good = sample::readBytes(path_);
    auto writeAt = [&](size_t offset, char byte) {
        int fd = ::open(path_.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, &byte, 1, static_cast<off_t>(offset)), 1);
        ::close(fd);
    };
    struct Case {
        const char* name;
        std::function<void()> change;
        int expected;
    };
    const std::vector<Case> cases = {
        {"a byte written", [&] { writeAt(gapByte, 1); }, kOpenDamaged},
        {"a byte written through a shared mapping",
         [&] {
             int fd = ::open(path_.c_str(), O_RDWR);
             ASSERT_GE(fd, 0);
             void* p = ::mmap(nullptr, good.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
             ASSERT_NE(p, MAP_FAILED);
             static_cast<char*>(p)[gapByte] = 1;
             ::msync(p, good.size(), MS_SYNC);
             ::munmap(p, good.size());
             ::close(fd);
         },
         kOpenDamaged},
        {"the same byte written again", [&] { writeAt(gapByte, 0); }, kOpenOk},
        {"four bytes more", [&] { ASSERT_EQ(::truncate(path_.c_str(), good.size() + 4), 0); },
         kOpenDamaged},
        {"the same bytes written over it", [&] { sample::writeBytes(path_, good); }, kOpenOk},
        {"a copy moved over it",
         [&] {
             sample::writeBytes(path_ + "-copy", good);
             ASSERT_EQ(::rename((path_ + "-copy").c_str(), path_.c_str()), 0);
         },
         kOpenOk},
        {"its times set back",
         [&] {
             struct stat st {};
             ASSERT_EQ(::stat(path_.c_str(), &st), 0);
             writeAt(gapByte, 1);
             const timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
         },
         kOpenDamaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sample::writeBytes(path_, good);
        ASSERT_EQ(db_.openFile(), kOpenOk);
        db_.closeFile();  // cleanly: the next open would trust it
        c.change();
        EXPECT_EQ(db_.openFile(), c.expected);
        EXPECT_FALSE(db_.openWasTrusted());
        db_.closeFile();
    }
}

// A session cut short leaves no record: the open for writing removed it, so the next open
// verifies, and finds what the session committed.
TEST_F(CleanCloseTest, ASessionCutShortLeavesNoRecord) {
    ASSERT_TRUE(reopenTrusted());
    db_.closeFile();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ObjectDatabase db;
        db.setPath(path_);
        bool ok = db.openFile() == kOpenOk && db.openWasTrusted();
        ObjectRecord* folder = db.findById(sys::kMyData);
        ok = ok && db.obj().createObj(folder, db.findById(sys::kRoot), 1, kEntity, kInteger) &&
             db.commit();
        ::_exit(ok ? 0 : 1);  // no close
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(records(), 0u);
    ASSERT_EQ(db_.openFile(), kOpenOk);
    EXPECT_FALSE(db_.openWasTrusted());
}

// A journal beside the file means the full verification, even with the record in place.
TEST_F(CleanCloseTest, AJournalLeftBesideTheFileIsNotTrusted) {
    db_.closeFile();
    // A complete journal of a commit that wrote the first page as it is.
    std::vector<char> bytes = sample::readBytes(path_);
    {
        Journal journal;
        ASSERT_TRUE(journal.open(path_));
        auto* data = reinterpret_cast<const std::byte*>(bytes.data());
        ASSERT_TRUE(journal.write(
            {data, static_cast<uint32_t>(bytes.size()), MappedFile::pageSize(), data}, {0}));
    }
    ASSERT_TRUE(fs::exists(Journal::pathFor(path_)));
    ASSERT_EQ(db_.openReadOnly(), kOpenOk);
    EXPECT_FALSE(db_.openWasTrusted());
    db_.closeFile();
    ASSERT_EQ(db_.openFile(), kOpenOk);
    EXPECT_FALSE(db_.openWasTrusted());
    EXPECT_TRUE(reopenTrusted());  // the replay emptied the journal, and the close was clean
}

// Read-only opens trust a record and leave it, but never write one; `check` verifies in full
// whatever the record says. Here the damage was committed through the mapping, as no other
// program could bring it: the trusted open does not see it, the check does.
TEST_F(CleanCloseTest, ReadOnlyOpensNeverWriteARecordAndTheCheckIgnoresIt) {
    db_.closeFile();
    fs::remove_all(cache_);
    ASSERT_EQ(db_.openReadOnly(), kOpenOk);
    EXPECT_FALSE(db_.openWasTrusted());
    db_.closeFile();
    EXPECT_EQ(records(), 0u);

    ASSERT_EQ(db_.openFile(), kOpenOk);
    reinterpret_cast<std::byte*>(const_cast<std::byte*>(
        db_.mappedData()))[db_.offsetOf(db_.header(kHdrRecordCursor)) + 100] = std::byte{1};
    db_.closeFile();
    ASSERT_EQ(records(), 1u);
    ASSERT_EQ(db_.openReadOnly(), kOpenOk);
    EXPECT_TRUE(db_.openWasTrusted());
    db_.closeFile();
    EXPECT_EQ(records(), 1u);

    std::vector<FileProblem> problems;
    EXPECT_EQ(db_.checkFile(problems), kOpenOk);
    EXPECT_EQ(
        problemTexts(problems),
        std::vector<std::string>{"header: the free gap between records and data is not zero"});
    EXPECT_FALSE(db_.openWasTrusted());
}

// Records whose file is gone, or is another file now, go when the next record is written.
TEST_F(CleanCloseTest, RecordsOfGoneFilesArePruned) {
    db_.closeFile();
    std::string other = path_ + "-other.kvo";
    fs::copy_file(path_, other);
    {
        ObjectDatabase db;
        db.setPath(other);
        ASSERT_EQ(db.openFile(), kOpenOk);
    }
    EXPECT_EQ(records(), 2u);
    fs::remove(other);
    EXPECT_EQ(records(), 2u);
    ASSERT_TRUE(reopenTrusted());
    db_.closeFile();
    EXPECT_EQ(records(), 1u);
}

}  // namespace
}  // namespace kvo
