// The inputs with which the fuzzer once found faults (tests/fuzz/crashes) are opened on every
// test run as any file must be opened: refused without a byte changed, or accepted and sound
// through the object model's readers, compaction and edits.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "support/db_checks.h"
#include "support/temp_db.h"

namespace kvo {
namespace {

TEST(SavedFuzzInputs, EachOpensSafely) {
    std::string path = test::tempDbPath("saved_input");
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KVO_FUZZ_CRASHES)) {
        if (entry.path().extension() != ".kvo") continue;
        ++inputs;
        check::OpenCheck result =
            check::openSafely(path, sample::readBytes(entry.path().string()), true);
        EXPECT_EQ(result.broken, "") << entry.path().filename();
        std::remove(path.c_str());
    }
    EXPECT_GT(inputs, 0);
}

}  // namespace
}  // namespace kvo
