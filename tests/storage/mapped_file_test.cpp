// Pages of the process's own put in place of a file mapping's pages: written pages until they
// are dropped, when the mapping shows the file's bytes again, never zeros.
#include "storage/mapped_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/sample_dbs.h"
#include "support/temp_db.h"

namespace kvo {
namespace {

constexpr uint32_t kPages = 8;

class FreshPagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        page_ = MappedFile::pageSize();
        path_ = test::tempDbPath("mapped");
        std::vector<char> bytes;
        for (uint32_t p = 0; p < kPages; ++p)
            bytes.insert(bytes.end(), page_, static_cast<char>('a' + p));
        sample::writeBytes(path_, bytes);
        ASSERT_TRUE(file_.open(path_, MappedFile::Mode::kReadWrite));
        ASSERT_TRUE(file_.map(kPages * page_));
    }
    void TearDown() override {
        file_.close();
        std::remove(path_.c_str());
    }
    // The first byte of each page of the mapping.
    std::string shown() const {
        std::string s;
        for (uint32_t p = 0; p < kPages; ++p)
            s += static_cast<char>(file_.data()[p * page_]);
        return s;
    }
    // Puts three pages of 'X' in place of pages 2 to 4.
    void replace() {
        FreshPages fresh(3);
        ASSERT_NE(fresh.data(), nullptr);
        for (uint32_t i = 0; i < 3 * page_; ++i)
            fresh.data()[i] = std::byte{'X'};
        ASSERT_TRUE(file_.replacePages(2, fresh));
        EXPECT_EQ(fresh.data(), nullptr);
        EXPECT_EQ(shown(), "abXXXfgh");
        EXPECT_EQ(file_.writtenPages(), (std::vector<uint32_t>{2, 3, 4}));
    }

    uint32_t page_ = 0;
    std::string path_;
    MappedFile file_;
};

TEST_F(FreshPagesTest, DroppedUnwrittenTheyShowTheFileAgain) {
    replace();
    file_.dropCopies(file_.writtenPages());
    EXPECT_EQ(shown(), "abcdefgh");
    EXPECT_EQ(file_.writtenPages(), std::vector<uint32_t>{});
}

TEST_F(FreshPagesTest, WrittenBackAndDroppedTheyShowTheNewBytesFromTheFile) {
    replace();
    ASSERT_TRUE(file_.writeBack(file_.writtenPages()));
    file_.dropCopies(file_.writtenPages());
    EXPECT_EQ(shown(), "abXXXfgh");
    EXPECT_EQ(file_.writtenPages(), std::vector<uint32_t>{});
    EXPECT_EQ(sample::readBytes(path_)[3 * page_], 'X');
    // Pages written later are dropped as copies of the file's pages again.
    file_.data()[6 * page_] = std::byte{'Y'};
    file_.dropCopies(file_.writtenPages());
    EXPECT_EQ(shown(), "abXXXfgh");
}

TEST_F(FreshPagesTest, PagesPastTheMappingAreRefused) {
    FreshPages fresh(3);
    ASSERT_NE(fresh.data(), nullptr);
    EXPECT_FALSE(file_.replacePages(kPages - 2, fresh));
    EXPECT_NE(fresh.data(), nullptr);
    EXPECT_EQ(shown(), "abcdefgh");
}

}  // namespace
}  // namespace kvo
