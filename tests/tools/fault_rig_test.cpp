// The fault rig: whole kvo-tool processes run with the fault shim (tests/support/fault_shim.h)
// preloaded. Each write and sync call of a command fails in turn, with ENOSPC and with EIO: the
// command either exits 1 with the reason on standard error, having printed nothing of success,
// and leaves the file opening as before, or exits 0 with its change in the file. A power loss
// (every write since the last sync kept, none kept, or torn by sectors) or a kill at each call of
// a sequence of commands leaves the file opening as before or after the command cut short, and
// nothing of the command's own beside it once the file has been opened (or the export made)
// again.
//
// Where a command makes more calls than the trials allow, the calls tried are spread evenly
// over them; the trials of each case come from KVO_CRASH_TRIALS (default 200). Under the
// sanitizers the shim is preloaded ahead of their runtime, which ASan allows with
// verify_asan_link_order=0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "objmodel/obj.h"
#include "objmodel/object_database.h"
#include "storage/text.h"
#include "support/db_checks.h"
#include "support/fault_shim.h"
#include "support/run_command.h"
#include "support/sample_dbs.h"

namespace kvo {
namespace {

namespace fs = std::filesystem;

int trials() {
    const char* text = std::getenv("KVO_CRASH_TRIALS");
    return text ? std::max(1, std::atoi(text)) : 200;
}

// The numbers of the calls to try out of `count`: all of them, or `budget` spread evenly from
// the first to the last.
std::vector<long> sampled(long count, long budget) {
    std::vector<long> picks;
    budget = std::max(2L, budget);
    for (long i = 0; i < std::min(count, budget); ++i)
        picks.push_back(count <= budget ? i + 1 : 1 + i * (count - 1) / (budget - 1));
    return picks;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct ToolRun {
    int status;
    std::string out;
    std::string err;
    std::vector<std::string> calls;  // the shim's report, a call a line
};

// A command's arguments, the rig's files named as expand() names them.
struct Command {
    std::string name;
    std::string args;
};

// In a folder of their own: a 1 MB database with a folder of parts, every third of the 40
// freed so that opening compacts it (a commit of its own before the command's); a JSON
// document of that folder; a script that renames the first part (one commit), and one that
// renames it, resizes the database to its own size and renames the folder; a CSV table of
// three parts.
class FaultRig : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::path(::testing::TempDir()) /
                  ("kvo_fault_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        {
            ObjectDatabase db;
            db.setPath(file("db.kvo"));
            ASSERT_EQ(db.createFile(kDefaultFileSize), kCreateOk);
            ASSERT_EQ(db.openFile(), kOpenOk);
            Obj& obj = db.obj();
            ObjectRecord* parts = obj.createObj(
                db.findById(sys::kMyData), db.findById(sys::kFolder), 1, kEntity, kUnInitialized);
            obj.Data_setAsStr_(parts, u"Parts", kText);
            ObjectRecord* part = sample::addClass(db, u"Part");
            for (int i = 0; i < 40; ++i)
                obj.Data_setAsStr_(obj.createObj(parts, part, 1 + i % 5, kEntity, kUnInitialized),
                                   u"part " + formatInt(i), 0);
            sample::deleteSome(db, 3);
            partsId_ = std::to_string(parts->id);
            partClsId_ = std::to_string(part->id);
            firstPartId_ = std::to_string(obj.firstChildOf(parts)->id);
            ASSERT_TRUE(db.closeFile());
        }
        base_ = sample::readBytes(file("db.kvo"));
        before_ = check::openedContent(file("db.kvo"));
        restore();
        std::ofstream(file("edit.script")) << "select " << firstPartId_ << "\nedit Gears\n";
        std::ofstream(file("resize.script"))
            << "select " << firstPartId_ << "\nedit Gears\ndialog size=1024000\ndo Resize Db...\n"
            << "select " << partsId_ << "\nedit Wheels\n";
        ASSERT_EQ(tool("export-json {DB} " + partsId_ + " -o {DOC}").status, 0);
        std::ofstream(file("parts.csv")) << "Part\r\nCog\r\nSpring\r\nLever\r\n";
    }
    void TearDown() override {
        fs::remove_all(folder_);
        fs::remove_all(folder_.string() + ".cache");
    }

    std::string file(const std::string& name) const { return (folder_ / name).string(); }

    // The text with {DB}, {DOC}, {SCRIPT}, {RESIZING}, {OUT} and {CSV} replaced by the rig's
    // files.
    std::string expand(std::string text) const {
        for (auto [word, name] : {std::pair{"{DB}", "db.kvo"},
                                  {"{DOC}", "doc.json"},
                                  {"{SCRIPT}", "edit.script"},
                                  {"{RESIZING}", "resize.script"},
                                  {"{OUT}", "out.json"},
                                  {"{CSV}", "parts.csv"}})
            for (size_t at = text.find(word); at != std::string::npos; at = text.find(word))
                text.replace(at, std::string(word).size(), file(name));
        return text;
    }

    inline static const std::set<std::string> kInputs = {"doc.json", "edit.script", "resize.script",
                                                         "parts.csv"};

    // The base database back, and nothing else in the folder but the document and the scripts.
    void restore() {
        for (const fs::directory_entry& e : fs::directory_iterator(folder_))
            if (!kInputs.count(e.path().filename().string())) fs::remove(e.path());
        sample::writeBytes(file("db.kvo"), base_);
    }

    // Runs kvo-tool on the rig's files with the shim preloaded, driven by `settings`. Each run
    // starts with an empty cache of clean closes, so that its calls are those of the clean
    // run it is compared with.
    ToolRun tool(const std::string& args, const std::string& settings = "") {
        std::string stem = folder_.string() + ".";
        fs::remove_all(stem + "cache");
        std::string line = std::string("XDG_CACHE_HOME=") + stem +
                           "cache LD_PRELOAD=" + KVO_FAULT_SHIM_PATH +
                           " ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" " +
                           fault::kReportVariable + "=" + stem + "report " + settings + " " +
                           KVO_TOOL_PATH + " " + expand(args) + " 2>" + stem + "err";
        test::CommandRun run = test::runCommand(line);
        ToolRun result{run.status, run.out, readText(stem + "err"), {}};
        std::ifstream report(stem + "report");
        for (std::string call; std::getline(report, call);)
            result.calls.push_back(call);
        fs::remove(stem + "err");
        fs::remove(stem + "report");
        return result;
    }

    // What the database opens as now.
    std::string content() { return check::openedContent(file("db.kvo")); }
    // Which of the states it opens as: "before", "after" (as `after` has it), else the start
    // of what it holds.
    std::string outcome(const std::string& after) {
        std::string seen = content();
        return seen == after ? "after" : seen == before_ ? "before" : seen.substr(0, 200);
    }

    // The files in the folder that none of the rig's is, with out.json when `exported`.
    std::string leftovers(bool exported = false) const {
        std::set<std::string> expected = kInputs;
        expected.insert("db.kvo");
        if (exported) expected.insert("out.json");
        std::string names;
        for (const fs::directory_entry& e : fs::directory_iterator(folder_))
            if (!expected.count(e.path().filename().string()))
                names += e.path().filename().string() + " ";
        if (exported != fs::exists(folder_ / "out.json")) names += "(out.json) ";
        return names;
    }

    fs::path folder_;
    std::vector<char> base_;
    std::string before_;
    std::string partsId_;
    std::string partClsId_;
    std::string firstPartId_;
};

TEST_F(FaultRig, AFailedWriteOrSyncFailsTheCommandOrItsChangeIsDurable) {
    const std::vector<Command> commands = {
        {"import-json", "import-json {DB} {DOC}"},
        {"import-csv", "import-csv {DB} {CSV} " + partClsId_ + " --parent " + partsId_},
        {"run", "run {DB} {SCRIPT}"},
        {"resize", "resize {DB} 2048000"},
        {"resize to its size", "resize {DB} 1024000"},
        {"export-json", "export-json {DB} 15 -o {OUT}"},
    };
    for (const Command& c : commands) {
        restore();
        ToolRun clean = tool(c.args);
        ASSERT_EQ(clean.status, 0) << c.name << ": " << clean.err;
        std::string after = content();
        std::string document = readText(folder_ / "out.json");
        bool exports = c.name == "export-json";
        for (const char* error : {"ENOSPC", "EIO"}) {
            for (long n : sampled(static_cast<long>(clean.calls.size()), trials() / 4)) {
                restore();
                ToolRun run =
                    tool(c.args, std::string(fault::kAtVariable) + "=" + std::to_string(n) + " " +
                                     fault::kErrnoVariable + "=" + error);
                std::string where = c.name + ", " + error + " at " + clean.calls[n - 1];
                std::string seen = outcome(after);
                if (run.status == 0) {
                    EXPECT_EQ(seen, "after") << where;
                    EXPECT_EQ(exports ? readText(folder_ / "out.json") : document, document)
                        << where;
                } else {
                    EXPECT_EQ(run.status, 1) << where;
                    EXPECT_EQ(run.err.rfind("kvo-tool: ", 0), 0u) << where << ": " << run.err;
                    // The window's messages are run's output; the other commands print nothing.
                    EXPECT_EQ(c.name == "run" ? "" : run.out, "") << where;
                    EXPECT_EQ(seen, after == before_ ? "after" : "before") << where;
                }
                EXPECT_EQ(leftovers(exports && run.status == 0), "") << where;
            }
        }
    }
}

// A disk that stays full from the first write of the command's change: the change is lost, and
// the command says so and nothing else.
TEST_F(FaultRig, AFullDiskFailsTheCommandWithTheReasonAndNoSuccessLine) {
    struct Case {
        Command command;
        std::string err;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"import-json", "import-json {DB} {DOC}"},
         "kvo-tool: {DB}: cannot be written: the disk is full\n",
         ""},
        // The first step's commit is the first to fail: selecting writes the tree's handles.
        {{"run", "run {DB} {SCRIPT}"},
         "kvo-tool: {DB}: the changes of line 1 and after were not written: the disk is full\n",
         "They are lost."},
    };
    for (const Case& c : cases) {
        restore();
        ToolRun clean = tool(c.command.args);
        ASSERT_EQ(clean.status, 0) << clean.err;
        // Opening reserves the file's blocks; from the next call on nothing can be written, and
        // the compaction of the opening waits in memory with the command's change.
        auto reserve = std::find_if(clean.calls.begin(), clean.calls.end(), [](const auto& call) {
            return call.find("posix_fallocate") != std::string::npos;
        });
        ASSERT_NE(reserve, clean.calls.end());
        restore();
        ToolRun run = tool(c.command.args, std::string(fault::kAtVariable) + "=" +
                                               std::to_string(reserve - clean.calls.begin() + 2) +
                                               " " + fault::kErrnoVariable + "=ENOSPC " +
                                               fault::kTimesVariable + "=1000000");
        EXPECT_EQ(run.status, 1) << c.command.name;
        EXPECT_EQ(run.err, expand(c.err)) << c.command.name;
        if (c.out.empty())
            EXPECT_EQ(run.out, "") << c.command.name;
        else
            EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        EXPECT_EQ(outcome(""), "before") << c.command.name;
    }
}

// The disk fills up at the commit of Undo or Redo, after the script's edit: the step is taken
// back in memory and the message says so; the close cannot write either, and what it held is
// said to be lost. The file holds what the last step before did.
TEST_F(FaultRig, AFailedUndoOrRedoSaysNothingWasUndoneOrRedone) {
    ASSERT_EQ(tool("run {DB} {SCRIPT}").status, 0);
    const std::string edited = content();
    const std::string script = readText(folder_ / "edit.script");
    struct Case {
        std::string steps;
        std::string message;
        int line;  // that of the step that fails
        std::string state;
    };
    const std::vector<Case> cases = {
        {"do Undo\n", "Can't write the undo into '{DB}': the disk is full. Nothing was undone.", 3,
         edited},
        {"do Undo\ndo Redo\n",
         "Can't write the redo into '{DB}': the disk is full. Nothing was redone.", 4, before_},
    };
    for (const Case& c : cases) {
        restore();
        std::ofstream(file("edit.script")) << script << c.steps;
        ToolRun clean = tool("run {DB} {SCRIPT}");
        ASSERT_EQ(clean.status, 0) << clean.err;
        // Each commit ends with the flush of the database and the journal emptied: the last one
        // is the failing step's (the close finds nothing left to write).
        std::vector<long> ends;
        for (size_t i = 0; i < clean.calls.size(); ++i)
            if (clean.calls[i].ends_with(" fdatasync " + file("db.kvo")))
                ends.push_back(static_cast<long>(i) + 2);
        ASSERT_GE(ends.size(), 2u);
        restore();
        ToolRun run =
            tool("run {DB} {SCRIPT}",
                 std::string(fault::kAtVariable) + "=" + std::to_string(ends[ends.size() - 2] + 1) +
                     " " + fault::kErrnoVariable + "=ENOSPC " + fault::kTimesVariable + "=1000000");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find(expand(c.message)), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("They are lost."), std::string::npos) << run.out;
        EXPECT_NE(run.err.find("the changes of line " + std::to_string(c.line) + " and after"),
                  std::string::npos)
            << run.err;
        EXPECT_TRUE(content() == c.state) << c.steps;
    }
    std::ofstream(file("edit.script")) << script;
}

// The same-size resize and the resize there and back are followed by an edit: a journal left
// from before a resize must never be replayed onto the new file, and a resize cut short must
// leave no new file behind once the database is opened again.
TEST_F(FaultRig, APowerLossOrAKillAtAnyCallLeavesTheStateBeforeOrAfterTheCommand) {
    struct Sequence {
        std::string name;
        std::vector<std::string> steps;
    };
    const std::vector<Sequence> sequences = {
        {"resize to its size, edit", {"resize {DB} 1024000", "run {DB} {SCRIPT}"}},
        {"resize to double and back, edit",
         {"resize {DB} 2048000", "resize {DB} 1024000", "run {DB} {SCRIPT}"}},
        // In one process, so that a power loss takes what the commits before left unsynced.
        {"edit, resize to its size, edit in one run", {"run {DB} {RESIZING}"}},
    };
    for (const Sequence& sequence : sequences) {
        // The states a step may leave when cut short: before it and after it, and for a script
        // after each of its lines, which are commits of their own.
        std::vector<std::set<std::string>> states(sequence.steps.size());
        std::vector<std::pair<size_t, long>> calls;  // each call: its step and its number there
        for (size_t i = 0; i < sequence.steps.size(); ++i) {
            std::vector<std::string> lines = {""};
            const std::string run = "run {DB} ";
            if (sequence.steps[i].starts_with(run)) {
                std::ifstream script(expand(sequence.steps[i].substr(run.size())));
                for (std::string line; std::getline(script, line);)
                    lines.push_back(lines.back() + line + "\n");
            }
            for (const std::string& prefix : lines) {
                restore();
                for (size_t j = 0; j < i; ++j)
                    ASSERT_EQ(tool(sequence.steps[j]).status, 0);
                std::ofstream(folder_.string() + ".prefix") << prefix;
                if (prefix != lines.back())
                    ASSERT_EQ(tool("run {DB} " + folder_.string() + ".prefix").status, 0);
                else if (ToolRun clean = tool(sequence.steps[i]); clean.status == 0)
                    for (size_t n = 1; n <= clean.calls.size(); ++n)
                        calls.push_back({i, static_cast<long>(n)});
                else
                    FAIL() << sequence.steps[i] << ": " << clean.err;
                states[i].insert(content());
            }
        }
        fs::remove(folder_.string() + ".prefix");
        for (const char* power : {"all", "none", "torn"}) {
            for (long pick : sampled(static_cast<long>(calls.size()), trials() / 4)) {
                auto [step, n] = calls[static_cast<size_t>(pick - 1)];
                restore();
                for (size_t i = 0; i < step; ++i)
                    ASSERT_EQ(tool(sequence.steps[i]).status, 0);
                ToolRun cut = tool(sequence.steps[step],
                                   std::string(fault::kAtVariable) + "=" + std::to_string(n) + " " +
                                       fault::kPowerVariable + "=" + power + " " +
                                       fault::kSeedVariable + "=" + std::to_string(pick));
                std::string where = sequence.name + ", power loss (" + power + ") at " +
                                    (cut.calls.empty() ? "?" : cut.calls.back()) + " of " +
                                    sequence.steps[step];
                EXPECT_EQ(cut.status, fault::kCutStatus) << where;
                std::string seen = content();
                EXPECT_TRUE(states[step].count(seen)) << where << ":\n" << seen.substr(0, 200);
                EXPECT_EQ(leftovers(), "") << where;
            }
        }
    }
}

TEST_F(FaultRig, AKilledExportLeavesNothingAfterTheNextExportOfItsTarget) {
    const std::string args = "export-json {DB} 15 -o {OUT}";
    ToolRun clean = tool(args);
    ASSERT_EQ(clean.status, 0) << clean.err;
    std::string document = readText(folder_ / "out.json");
    for (long n : sampled(static_cast<long>(clean.calls.size()), trials() / 4)) {
        restore();
        ToolRun killed = tool(args, std::string(fault::kAtVariable) + "=" + std::to_string(n) +
                                        " " + fault::kPowerVariable + "=all");
        EXPECT_EQ(killed.status, fault::kCutStatus);
        ToolRun again = tool(args);
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(readText(folder_ / "out.json"), document) << clean.calls[n - 1];
        EXPECT_EQ(leftovers(true), "") << "killed at " << clean.calls[n - 1];
    }
}

// An export whose temporary file another one holds is refused, and the target stays as it was.
TEST_F(FaultRig, ASecondExportOfTheSameTargetAtOnceIsRefused) {
    int held = ::open(file(".out.json.kvo-export").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ToolRun refused = tool("export-json {DB} 15 -o {OUT}");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, expand("kvo-tool: {OUT}: Failed JSON export: another export of this "
                                  "file is under way\n"));
    EXPECT_FALSE(fs::exists(folder_ / "out.json"));
    ::close(held);
    ToolRun alone = tool("export-json {DB} 15 -o {OUT}");
    EXPECT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(leftovers(true), "");
}

}  // namespace
}  // namespace kvo
