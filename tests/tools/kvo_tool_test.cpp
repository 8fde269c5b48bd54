// Runs the kvo-tool binary and checks what it prints and how it exits.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "storage/database.h"
#include "support/temp_db.h"

namespace kvo {
namespace {

struct ToolRun {
    int status;
    std::string out;  // standard output and standard error, in that order
};

ToolRun runTool(const std::string& args) {
    std::string errFile = test::tempDbPath("stderr") + ".txt";
    std::string command = std::string(KVO_TOOL_PATH) + " " + args + " 2>" + errFile;
    ToolRun run{-1, {}};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.out.append(buffer.data(), n);
    int raw = ::pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream err(errFile);
    run.out += std::string(std::istreambuf_iterator<char>(err), {});
    std::remove(errFile.c_str());
    return run;
}

class KvoTool : public ::testing::Test {
  protected:
    void TearDown() override { std::remove(path_.c_str()); }
    std::string path_ = test::tempDbPath("tool");
};

TEST_F(KvoTool, CreateThenInfoPrintsTheFigures) {
    ASSERT_EQ(runTool("create " + path_).status, 0);
    ToolRun info = runTool("info " + path_);
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.out, "path: " + path_ +
                            "\n"
                            "version: 23\n"
                            "size: 1024000\n"
                            "textEncoding: 1\n"
                            "indexCursor: 2044\n"
                            "recordBase: 33024\n"
                            "recordCursor: 49344\n"
                            "nextId: 256\n"
                            "heapTop: 1022640\n"
                            "dataEnd: 1024000\n"
                            "dataSpaceAvail: 973296\n"
                            "indexSpaceAvail: 30980\n");
}

TEST_F(KvoTool, CreateTakesASize) {
    ASSERT_EQ(runTool("create " + path_ + " --size 2048000").status, 0);
    ToolRun info = runTool("info " + path_);
    EXPECT_NE(info.out.find("size: 2048000\n"), std::string::npos);
    EXPECT_NE(info.out.find("recordBase: 65024\n"), std::string::npos);
}

TEST_F(KvoTool, FailuresNameTheFileAndTheReason) {
    auto writeVersion = [&](int32_t version) {
        Database db;
        db.setPath(path_);
        ASSERT_EQ(db.createFile(kDefaultFileSize), kCreateOk);
        std::fstream f(path_, std::ios::binary | std::ios::in | std::ios::out);
        f.write(reinterpret_cast<const char*>(&version), 4);
    };
    struct Case {
        std::function<void()> prepare;
        std::string args;
        std::string reason;
    };
    std::vector<Case> cases = {
        {[] {}, "info " + path_, "cannot be opened"},
        {[&] { std::ofstream(path_).put('x'); }, "info " + path_, "not a Kvo database"},
        {[&] { writeVersion(22); }, "info " + path_, "older format version 22"},
        {[&] { writeVersion(24); }, "info " + path_, "newer format version 24"},
        {[] {}, "create " + path_ + " --size 16383", "cannot be created"},
        {[] {}, "create " + path_ + " --size lots", "cannot be created"},
        {[] {}, "create /nonexistent-folder/x.kvo", "cannot be created"},
    };
    for (const Case& c : cases) {
        std::remove(path_.c_str());
        c.prepare();
        ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, 1) << c.args;
        EXPECT_NE(run.out.find(c.reason), std::string::npos) << c.args << ": " << run.out;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    }
}

TEST_F(KvoTool, AFileInUseIsRefused) {
    Database db;
    db.setPath(path_);
    ASSERT_EQ(db.createFile(kDefaultFileSize), kCreateOk);
    ASSERT_EQ(db.openFile(), kOpenOk);
    ToolRun run = runTool("info " + path_);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(path_ + ": in use by another program"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace kvo
