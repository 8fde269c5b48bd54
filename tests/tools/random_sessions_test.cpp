// Long random sessions through `kvo-tool run --check-view`: after every step the tree, the
// value list and the table must show what filling them afresh would. A session that breaks
// this is cut down to its shortest failing beginning, whose last steps are reported.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/temp_db.h"

namespace kvo {
namespace {

// The commands a session picks from: every command that works on the tree, its options and
// the history, but none that leaves the database or ends the run.
const std::vector<std::string> kCommands = {
    "Instance",
    "Paste",
    "Paste",
    "Copy",
    "Cut",
    "Add Folder",
    ".. Alias",
    "= Property Virtual",
    "- Property Static",
    "->Object Ref",
    "+>Inclusion Ref",
    "Toggle Property Type",
    "Delete",
    "Undo",
    "Redo",
    "Tree Hierarchy: Par/Child",
    "Tree Hierarchy: Cls/Inst",
    "Show Object Properties",
    "Show Object Class and ID",
    "Sort Objects in Tree",
    "Find Property in Class",
    "Execute Query",
};
// Navigation buttons: they select objects the tree may not show, a property's value among them.
const std::vector<std::string> kNavigation = {"Ch", "+S", "cI", "Par"};
// Names that differ only in case (Apple, apple) or read as numbers (12, 3.5) are mixed in with
// plain ones, and the pool is small, so a session soon uses the same name again.
const std::vector<std::string> kNames = {"Car",   "Color", "Red",  "blue", "Beetle", "Wheel",
                                         "Apple", "apple", "Zeta", "12",   "3.5",    "Mini"};

class Session {
  public:
    explicit Session(unsigned seed) : random_(seed) {}

    // May return up to three lines more than count, because a group from step() is never split: at
    // 249 of 250, a group of four gives 253.
    std::vector<std::string> steps(size_t count) {
        std::vector<std::string> out;
        while (out.size() < count) {
            for (std::string& s : step())
                out.push_back(std::move(s));
        }
        return out;
    }

  private:
    // Gives 0 to n - 1; n must be at least 1.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    // One id in four lies in 1 to 20, the others in 250 to 329. Nothing here checks that the
    // object exists.
    std::string id() { return std::to_string(below(4) == 0 ? 1 + below(20) : 250 + below(80)); }
    const std::string& name() { return kNames[static_cast<size_t>(below(int(kNames.size())))]; }

    std::vector<std::string> step() {
        switch (below(17)) {
            case 0:
            case 1:
            case 2:
                return {"select " + id()};
            case 3:
            case 4: {
                const std::string& command =
                    kCommands[static_cast<size_t>(below(int(kCommands.size())))];
                if (below(2) == 0) return {"answer yes", "do " + command};
                return {"do " + command};
            }
            case 5:
                return {"do Instance", "select 15", "do Paste", "edit " + name()};
            case 6:
                return {"edit " + name()};
            case 7:
                return {below(2) ? "expand " + id() : "collapse " + id()};
            case 8:
                return {"list " + listName()};
            case 9:
                return {"type " + name()};
            case 10:
                return {"cell " + std::to_string(1 + below(3)) + " " + std::to_string(below(3))};
            case 11:
                return hiddenProperties();
            case 12:
                return valuesInClassHierarchy();
            case 13:
                // Closed without typing, or on nothing typed.
                return {below(2) ? "edit" : "edit "};
            case 14:
                // Into the parent it is in.
                return {"select " + id(), "do Cut", "do Par", "do Paste"};
            case 15:
                return {"select " + id(), "do " + kNavigation[static_cast<size_t>(below(4))]};
            default:
                if (below(2) == 0)
                    return {"dialog copies=" + std::to_string(1 + below(3)) + " depth=1",
                            "do PasteX..."};
                return {"dialog text=" + name(), "do Edit Data..."};
        }
    }

    // A property's value selected, or a property changed, and then the properties hidden
    // while an undo or a redo brings its change back.
    std::vector<std::string> hiddenProperties() {
        switch (below(3)) {
            case 0:
                return {"do Show Object Properties", "select " + id(), "do Ch", "do Ch"};
            case 1:
                return {"select " + id(), "do Toggle Property Type", "do Show Object Properties",
                        "do Undo", below(2) ? "do Redo" : "do Undo"};
            default:
                return {"select " + id(), "answer ok no", "do Delete", "do Show Object Properties",
                        "do Undo"};
        }
    }

    // Values chosen while the tree shows classes and their instances.
    std::vector<std::string> valuesInClassHierarchy() {
        std::vector<std::string> steps = {"do Tree Hierarchy: Cls/Inst"};
        for (int i = 0; i < 2; ++i) {
            steps.push_back("select " + id());
            steps.push_back("list " + listName());
        }
        steps.push_back("do Tree Hierarchy: Par/Child");
        return steps;
    }

    // A value the lists hold: a name given, or a new class's first instance.
    std::string listName() { return below(4) == 0 ? "Unknown" : name(); }

    std::mt19937 random_;
};

struct SessionRun {
    int status;
    std::string out;
};

void writeScript(const std::string& path, const std::vector<std::string>& steps, size_t count) {
    std::ofstream out(path);
    for (size_t i = 0; i < count; ++i)
        out << steps[i] << '\n';
}

SessionRun runSteps(const std::vector<std::string>& steps, size_t count) {
    std::string db = test::tempDbPath("random");
    std::string script = db + ".script";
    // A database left at this path would make the result depend on more than the steps.
    std::remove(db.c_str());
    writeScript(script, steps, count);
    // The tool takes --check-view only as its last argument, so it follows the script. Error
    // output is merged in because staleLines() searches this one text.
    test::CommandRun run = test::runCommand(std::string(KVO_TOOL_PATH) + " run " + db + " " +
                                            script + " --check-view 2>&1");
    std::remove(script.c_str());
    std::remove(db.c_str());
    return {run.status, run.out};
}

std::string staleLines(const std::string& out) {
    std::istringstream in(out);
    std::string line, stale;
    while (std::getline(in, line))
        if (line.rfind("stale: ", 0) == 0 || line.rfind("line ", 0) == 0) stale += line + '\n';
    return stale;
}

// The number of steps of the shortest beginning of the session that fails.
size_t shortestFailing(const std::vector<std::string>& steps) {
    // Bisection: bad is a length known to fail, good one taken to pass; the empty session is never
    // run. From 250 it tries 125, then 62 if that fails or 187 if it passes. The result is the
    // shortest only if a session that has failed still fails when lengthened.
    size_t good = 0, bad = steps.size();
    while (bad - good > 1) {
        size_t mid = (good + bad) / 2;
        SessionRun run = runSteps(steps, mid);
        (run.status != 0 || !staleLines(run.out).empty() ? bad : good) = mid;
    }
    return bad;
}

TEST(RandomSessions, TheWindowShowsTheDatabaseAfterEveryStep) {
    constexpr unsigned kSessions = 20;
    constexpr size_t kSteps = 250;
    for (unsigned seed = 1; seed <= kSessions; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::vector<std::string> steps = Session(seed).steps(kSteps);
        SessionRun run = runSteps(steps, steps.size());
        std::string stale = staleLines(run.out);
        if (run.status == 0 && stale.empty()) continue;
        size_t n = shortestFailing(steps);
        std::string last;
        for (size_t i = n > 8 ? n - 8 : 0; i < n; ++i)
            last += "  " + steps[i] + '\n';
        SessionRun cut = runSteps(steps, n);
        std::string kept = test::tempDbPath("random_failure") + ".script";
        writeScript(kept, steps, n);
        ADD_FAILURE() << "exit " << cut.status << " after " << n << " steps (" << kept
                      << "), the last:\n"
                      << last << staleLines(cut.out);
    }
}

}  // namespace
}  // namespace kvo
