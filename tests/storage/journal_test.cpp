// The journal replays a commit only onto the file state it was written for: never a journal
// of an older state, never the runs of an older journal under a newer header, never the old
// file's journal onto a file that a resize or a create put in its place.
#include "storage/journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <xxhash.h>

#include <cstring>
#include <string>
#include <vector>

#include "objmodel/obj.h"
#include "objmodel/object_database.h"
#include "support/db_checks.h"
#include "support/sample_dbs.h"
#include "support/temp_db.h"

namespace kvo {
namespace {

// A database with a folder of named parts, closed; the helpers change it one commit at a time.
class JournalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = test::tempDbPath("journal");
        journal_ = Journal::pathFor(path_);
        db_.setPath(path_);
        ASSERT_EQ(db_.createFile(kDefaultFileSize), kCreateOk);
        ASSERT_EQ(db_.openFile(), kOpenOk);
        ObjectRecord* folder = db_.obj().createObj(
            db_.findById(sys::kMyData), db_.findById(sys::kFolder), 1, kEntity, kUnInitialized);
        db_.obj().Data_setAsStr_(folder, u"Parts", kText);
        folderId_ = folder->id;
        ASSERT_TRUE(db_.commit());
    }
    void TearDown() override {
        db_.closeFile();
        for (const std::string& p : {path_, journal_, path_ + "-resize", path_ + "-new"})
            std::remove(p.c_str());
    }

    // Adds a part in a commit of its own and gives the journal that commit wrote, complete
    // again as a power loss leaves it when the clearing of its magic never reached the disk.
    std::vector<char> commitAPart(std::u16string_view name) {
        ObjectRecord* part = db_.obj().createObj(
            db_.findById(folderId_), db_.findById(sys::kFolder), 1, kEntity, kUnInitialized);
        db_.obj().Data_setAsStr_(part, name, kText);
        EXPECT_TRUE(db_.commit());
        std::vector<char> journal = sample::readBytes(journal_);
        std::memcpy(journal.data(), "KVOJRNL3", 8);
        return journal;
    }
    std::string reopenedContent() {
        db_.closeFile();
        EXPECT_EQ(db_.openFile(), kOpenOk);
        return check::contentOf(db_);
    }

    std::string path_;
    std::string journal_;
    ObjectDatabase db_;
    ObjId folderId_ = 0;
};

// A crash while the pages are written back leaves the file before the commit, or with some
// of its pages written, the header among them or not: the journal finishes the commit.
TEST_F(JournalTest, ACompleteJournalOfTheLastCommitIsReplayed) {
    std::vector<char> before = sample::readBytes(path_);
    std::vector<char> journal = commitAPart(u"one");
    std::vector<char> after = sample::readBytes(path_);
    std::string content = check::contentOf(db_);
    db_.closeFile();
    std::vector<char> headerWritten = before;
    std::copy(after.begin(), after.begin() + kHeaderBytes, headerWritten.begin());
    for (const std::vector<char>& torn : {before, headerWritten}) {
        sample::writeBytes(path_, torn);
        sample::writeBytes(journal_, journal);
        ASSERT_EQ(db_.openFile(), kOpenOk);
        EXPECT_EQ(check::contentOf(db_), content);
        db_.closeFile();
    }
}

TEST_F(JournalTest, AJournalOfAnOlderStateIsNeverReplayed) {
    std::vector<char> older = commitAPart(u"one");
    commitAPart(u"two");
    std::string content = check::contentOf(db_);
    db_.closeFile();
    sample::writeBytes(journal_, older);
    ASSERT_EQ(db_.openFile(), kOpenOk);
    EXPECT_EQ(check::contentOf(db_), content);
}

// A new commit's journal is written header first: for a moment it stands over the runs of
// the journal before it, which must not read as complete even where both commits changed the
// same pages and left the database's header alone.
TEST_F(JournalTest, ANewHeaderOverTheRunsOfAnOlderJournalIsIncomplete) {
    auto rename = [&](std::u16string_view name) {
        db_.obj().Data_setAsStr_(db_.findById(folderId_), name, kText);
        EXPECT_TRUE(db_.commit());
        return sample::readBytes(journal_);
    };
    std::vector<char> older = rename(u"Left");
    std::vector<char> newer = rename(u"Rite");
    constexpr size_t kJournalHeader = 32 + kHeaderBytes;
    ASSERT_EQ(older.size(), newer.size());
    ASSERT_TRUE(std::equal(older.begin() + 8, older.begin() + 24, newer.begin() + 8));
    ASSERT_TRUE(std::equal(older.begin() + 32, older.begin() + kJournalHeader, newer.begin() + 32))
        << "the same header before both commits";
    std::vector<char> mixed = older;
    std::copy(newer.begin(), newer.begin() + kJournalHeader, mixed.begin());
    std::memcpy(mixed.data(), "KVOJRNL3", 8);
    std::string other = path_ + "-mixed";
    sample::writeBytes(Journal::pathFor(other), mixed);
    Journal journal;
    Journal::Image image;
    ASSERT_TRUE(journal.open(other, true));
    EXPECT_FALSE(journal.read(image));
    journal.close();
    std::remove(Journal::pathFor(other).c_str());
}

TEST_F(JournalTest, AResizeOrACreateLeavesNoCommitOfTheOldFileToReplay) {
    commitAPart(u"one");
    ASSERT_EQ(db_.resize(db_.sizeBytes()), kResizeOk);
    struct stat st {};
    ASSERT_EQ(::stat(journal_.c_str(), &st), 0);
    // Truncated before the resized file takes its place, then stamped with the new file's state.
    EXPECT_EQ(st.st_size, 32) << "the journal holds a commit of the old file";
    std::string content = check::contentOf(db_);
    EXPECT_EQ(reopenedContent(), content);
    db_.closeFile();
    sample::writeBytes(journal_, std::vector<char>(8192, 'j'));
    ObjectDatabase other;
    other.setPath(path_);
    ASSERT_EQ(other.createFile(kDefaultFileSize), kCreateOk);
    EXPECT_NE(::stat(journal_.c_str(), &st), 0);
}

// A journal left by the previous layout, without the sequence and the header it expects, is
// replayed onto a file of its size.
TEST_F(JournalTest, AJournalOfThePreviousLayoutIsReplayed) {
    std::vector<char> before = sample::readBytes(path_);
    commitAPart(u"one");
    std::vector<char> after = sample::readBytes(path_);
    std::string content = check::contentOf(db_);
    db_.closeFile();
    uint32_t pageSize = MappedFile::pageSize();
    std::vector<char> journal(24);
    std::memcpy(journal.data(), "KVOJRNL2", 8);
    auto put = [&](size_t at, auto value) {
        std::memcpy(journal.data() + at, &value, sizeof value);
    };
    auto pages = static_cast<uint32_t>(after.size() / pageSize);
    put(8, pageSize);
    put(12, uint32_t{1});
    put(16, uint64_t{after.size()});
    journal.resize(32);
    put(24, uint32_t{0});
    put(28, pages);
    journal.insert(journal.end(), after.begin(), after.begin() + size_t{pages} * pageSize);
    uint64_t hash = XXH3_64bits(journal.data(), journal.size());
    journal.resize(journal.size() + 8);
    put(journal.size() - 8, hash);
    journal.insert(journal.end(), {'K', 'V', 'O', 'E'});
    sample::writeBytes(path_, before);
    sample::writeBytes(journal_, journal);
    ASSERT_EQ(db_.openFile(), kOpenOk);
    EXPECT_EQ(check::contentOf(db_), content);
}

}  // namespace
}  // namespace kvo
