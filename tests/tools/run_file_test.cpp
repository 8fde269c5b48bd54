// What `kvo-tool run` leaves in its file at every moment of a session: run in this process, the
// script handed over a line at a time, so the file can be checked between the steps.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <istream>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "objmodel/object_database.h"
#include "support/temp_db.h"
#include "tools/script_runner.h"

namespace kvo {
namespace {

// A script that calls `between` each time the runner asks for the next line: the runner has
// then run the line before and committed what it changed.
class LineByLine : public std::streambuf {
  public:
    LineByLine(std::vector<std::string> lines, std::function<void(const std::string&)> between)
        : lines_(std::move(lines)), between_(std::move(between)) {}

  protected:
    int_type underflow() override {
        if (next_ > 0 && !done_) between_(lines_[next_ - 1]);
        if (next_ == lines_.size()) {
            done_ = true;
            return traits_type::eof();
        }
        line_ = lines_[next_++] + "\n";
        setg(line_.data(), line_.data(), line_.data() + line_.size());
        return traits_type::to_int_type(*gptr());
    }

  private:
    std::vector<std::string> lines_;
    std::function<void(const std::string&)> between_;
    std::string line_;
    size_t next_ = 0;
    bool done_ = false;
};

// The problems a check of the file finds, as kvo-tool check lists them; a commit of tree
// handles would show as "treeItem is not zero".
std::string problemsOf(const std::string& path) {
    ObjectDatabase db;
    db.setPath(path);
    std::vector<FileProblem> problems;
    std::string text = db.checkFile(problems) == kOpenOk ? "" : "does not open\n";
    for (const FileProblem& p : problems)
        text += p.text() + "\n";
    return text;
}

// The file a kill would leave after any step is the last commit's, and holds no tree handle:
// opening, filling, selecting, expanding and collapsing items in both hierarchies, making,
// naming and deleting objects, and undoing and redoing them.
TEST(RunFile, HoldsNoTreeHandleAfterAnyStep) {
    std::string path = test::tempDbPath("run_file");
    const std::vector<std::string> steps = {
        "expand 15",
        "select 16",
        "expand 16",
        "select 15",
        "do Add Folder",
        "edit Parts",
        "do Undo",
        "do Undo",
        "do Redo",
        "select 15",
        "do Add Folder",
        "edit Tools",
        "answer ok",
        "do Delete",
        "collapse 15",
        "expand 15",
        "do Tree Hierarchy: Cls/Inst",
        "expand 5",
        "select 38",
        "do Tree Hierarchy: Par/Child",
        "select 1",
    };
    std::string found;  // at the first step after which the check finds anything
    LineByLine script(steps, [&](const std::string& step) {
        std::string problems = found.empty() ? problemsOf(path) : "";
        if (!problems.empty()) found = "after " + step + ":\n" + problems;
    });
    std::istream in(&script);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(runScript(path, in, out, err), 0) << err.str();
    EXPECT_EQ(found, "");
    EXPECT_EQ(problemsOf(path), "") << "after the run";
    std::remove(path.c_str());
}

}  // namespace
}  // namespace kvo
