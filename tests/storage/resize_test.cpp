// Resizing an open database: the layout of the new size, the same content, room for new
// objects, and refusals and failures that leave the file as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "objmodel/obj.h"
#include "objmodel/object_database.h"
#include "support/db_checks.h"
#include "support/sample_dbs.h"
#include "support/temp_db.h"

namespace kvo {
namespace {

// The figures a file of `size` bytes holding `live` records and `blocks` bytes of packed
// blocks has, as byte offsets; and what the database reports.
std::string layoutOf(const Database& db) {
    auto at = [&](HeaderWord w) { return std::to_string(db.offsetOf(db.header(w))); };
    return "size " + std::to_string(db.sizeBytes()) + " indexCursor " + at(kHdrIndexCursor) +
           " recordBase " + at(kHdrRecordBase) + " recordCursor " + at(kHdrRecordCursor) +
           " heapTop " + at(kHdrHeapTop) + " dataEnd " + at(kHdrDataEnd);
}

std::string expectedLayout(uint32_t size, uint32_t live, uint32_t blocks) {
    uint32_t recordBase = kHeaderBytes + 4 * (size / 4 / 32);
    return "size " + std::to_string(size) + " indexCursor " +
           std::to_string(kHeaderBytes + 4 * live) + " recordBase " + std::to_string(recordBase) +
           " recordCursor " + std::to_string(recordBase + 64 * live) + " heapTop " +
           std::to_string(size - blocks) + " dataEnd " + std::to_string(size);
}

class ResizeTest : public ::testing::Test {
  protected:
    void TearDown() override {
        db_.closeFile();
        std::remove(path_.c_str());
        std::remove((path_ + "-resize").c_str());
    }
    void open(const std::vector<char>& bytes) {
        ASSERT_TRUE(sample::writeBytes(path_, bytes));
        db_.setPath(path_);
        ASSERT_EQ(db_.openFile(), kOpenOk);
    }
    void counts(uint32_t& live, uint32_t& blocks) const {
        live = blocks = 0;
        for (const ObjectRecord* r = db_.recordsBegin(); r < db_.recordsEnd(); ++r) {
            live += r->id != 0;
            blocks += r->id ? db_.blockBytes(r) : 0;
        }
    }
    // What opening the file afresh finds: its content, or why it does not open.
    std::string reopened() {
        db_.closeFile();
        db_.setPath(path_);
        if (int result = db_.openFile(); result != kOpenOk)
            return "open gives " + std::to_string(result);
        return check::contentOf(db_);
    }

    std::string path_ = test::tempDbPath("resize");
    ObjectDatabase db_;
};

// Every sample grows to four times the default size, shrinks back to where it was and to the
// smallest size, keeping its content; each file verifies and has the layout of its size.
TEST_F(ResizeTest, GrowingAndShrinkingKeepsTheContentWithTheLayoutOfEachSize) {
    std::vector<sample::SampleDb> samples = sample::makeSamples(test::tempDbPath("samples"));
    ASSERT_FALSE(samples.empty());
    for (const sample::SampleDb& s : samples) {
        SCOPED_TRACE(s.name);
        open(s.bytes);
        std::string content = check::contentOf(db_);
        uint32_t live = 0;
        uint32_t blocks = 0;
        counts(live, blocks);
        for (int64_t size : {int64_t{4096000}, static_cast<int64_t>(s.bytes.size() / 4 * 4),
                             int64_t{db_.smallestSize()}}) {
            SCOPED_TRACE(size);
            ASSERT_EQ(db_.resize(size), kResizeOk);
            EXPECT_EQ(layoutOf(db_), expectedLayout(static_cast<uint32_t>(size), live, blocks));
            EXPECT_EQ(check::contentOf(db_), content);
            EXPECT_EQ(check::checkSound(db_), "");
            EXPECT_EQ(std::filesystem::file_size(path_), static_cast<uintmax_t>(size));
            EXPECT_EQ(reopened(), content);
        }
        EXPECT_FALSE(std::filesystem::exists(path_ + "-resize"));
        db_.closeFile();
    }
}

// A full default database grown to 4,096,000 bytes takes new objects again, and keeps them.
TEST_F(ResizeTest, AFullDatabaseGrownTakesNewObjects) {
    db_.setPath(path_);
    ASSERT_EQ(db_.createFile(kDefaultFileSize), kCreateOk);
    ASSERT_EQ(db_.openFile(), kOpenOk);
    ObjectRecord* part = sample::addClass(db_, u"Part");
    int made = 0;
    while (sample::addObject(db_, db_.findById(sys::kMyData), part))
        ++made;
    ASSERT_GT(made, 1000);
    ObjId partId = part->id;
    ASSERT_EQ(db_.resize(4096000), kResizeOk);  // records move: found again by id
    ObjectRecord* folder = db_.findById(sys::kMyData);
    part = db_.findById(partId);
    for (int i = 0; i < 3 * made; ++i)
        ASSERT_NE(sample::addObject(db_, folder, part), nullptr) << i;
    std::string content = check::contentOf(db_);
    EXPECT_EQ(reopened(), content);
}

// Sizes that cannot be taken are refused before anything is written.
TEST_F(ResizeTest, RefusalsChangeNoByte) {
    db_.setPath(path_);
    ASSERT_EQ(db_.createFile(kDefaultFileSize), kCreateOk);
    ASSERT_EQ(db_.openFile(), kOpenOk);
    sample::addUserObjects(db_);
    ASSERT_TRUE(db_.commit());
    std::vector<char> before = sample::readBytes(path_);
    std::string content = check::contentOf(db_);
    const std::pair<int64_t, int> refused[] = {
        {db_.smallestSize() - 4, kResizeTooSmall},
        {kMinFileSize - 4, kResizeBadSize},
        {4096002, kResizeBadSize},
        {int64_t{kMaxFileSize} + 4, kResizeBadSize},
    };
    for (auto [size, result] : refused) {
        EXPECT_EQ(db_.resize(size), result) << size;
        EXPECT_EQ(sample::readBytes(path_), before) << size;
        EXPECT_EQ(check::contentOf(db_), content) << size;
    }
    EXPECT_FALSE(std::filesystem::exists(path_ + "-resize"));
}

// A new file that cannot be made (here its name is taken by a folder) leaves the old one as
// it was and the database working on it.
TEST_F(ResizeTest, AFailedWriteLeavesTheOldFileAndTheDatabaseOpenOnIt) {
    db_.setPath(path_);
    ASSERT_EQ(db_.createFile(kDefaultFileSize), kCreateOk);
    ASSERT_EQ(db_.openFile(), kOpenOk);
    ASSERT_TRUE(db_.commit());
    std::vector<char> before = sample::readBytes(path_);
    std::filesystem::create_directory(path_ + "-resize");
    EXPECT_EQ(db_.resize(4096000), kResizeCannotWrite);
    std::filesystem::remove(path_ + "-resize");
    EXPECT_EQ(sample::readBytes(path_), before);
    EXPECT_EQ(db_.sizeBytes(), kDefaultFileSize);
    ASSERT_NE(sample::addClass(db_, u"Still"), nullptr);
    std::string content = check::contentOf(db_);
    EXPECT_EQ(reopened(), content);
}

}  // namespace
}  // namespace kvo
