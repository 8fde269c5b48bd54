// What `kvo-tool run` leaves in its file at every moment of a session: run in this process, the
// script handed over a line at a time, so the file can be checked between the steps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <istream>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "objmodel/object_database.h"
#include "storage/journal.h"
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

// snapshot and compare need an open database. A failed Open... (a missing file, a folder)
// keeps the one open, whose bytes compare the same; an Open... of the open database's own path
// that finds another file there, no database, leaves none open, and a snapshot then ends the
// run as a step that cannot be read, the database closed normally.
TEST(RunFile, SnapshotAndCompareNeedAnOpenDatabase) {
    std::string path = test::tempDbPath("run_file");
    std::string folder = test::tempDbPath("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    struct Case {
        std::vector<std::string> steps;
        int status;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"snapshot a", "dialog path=" + path + ".missing", "do Open...", "dialog path=" + folder,
          "do Open...", "compare a", "snapshot b", "compare b"},
         0,
         "dialog Open -> ok\nmessage Kvo: Can't open '" + path +
             ".missing': No such file or directory. -> ok\ndialog Open -> ok\nmessage Kvo: "
             "Can't open '" +
             folder + "': not a regular file. -> ok\nsame bytes as a\nsame bytes as b\n",
         ""},
        {{"snapshot a", "dialog path=" + path, "do Open...", "compare a"},
         2,
         "dialog Open -> ok\nmessage Kvo: Can't open '" + path + "': not a Kvo database. -> ok\n",
         "line 4: no database is open\n"},
        {{"dialog path=" + path, "do Open...", "snapshot a"},
         2,
         "dialog Open -> ok\nmessage Kvo: Can't open '" + path + "': not a Kvo database. -> ok\n",
         "line 3: no database is open\n"},
    };
    for (const Case& c : cases) {
        std::remove(path.c_str());
        // Before the Open... of its own path, another file takes the database's name.
        LineByLine script(c.steps, [&](const std::string& step) {
            if (step != "dialog path=" + path) return;
            std::ofstream(path + ".other") << "no database";
            ASSERT_EQ(std::rename((path + ".other").c_str(), path.c_str()), 0);
        });
        std::istream in(&script);
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(runScript(path, in, out, err), c.status) << c.steps.back();
        EXPECT_EQ(out.str(), c.out) << c.steps.back();
        EXPECT_EQ(err.str(), c.err) << c.steps.back();
        struct stat st {};
        EXPECT_NE(::stat(Journal::pathFor(path).c_str(), &st), 0) << "a journal is left";
    }
    std::remove(path.c_str());
    ::rmdir(folder.c_str());
}

}  // namespace
}  // namespace kvo
