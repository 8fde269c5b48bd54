// The crash rig: commands interrupted by a kill at random instants, and power losses simulated
// by mixing the sectors a commit writes, must leave a database that opens, verifies and holds
// exactly the content from before the command or from after it.
//
// The number of trials of each kind and command comes from KVO_CRASH_TRIALS (default 200).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "objmodel/obj.h"
#include "objmodel/object_database.h"
#include "storage/journal.h"
#include "storage/text.h"
#include "support/db_checks.h"
#include "support/sample_dbs.h"
#include "support/temp_db.h"

namespace kvo {
namespace {

int trials() {
    const char* text = std::getenv("KVO_CRASH_TRIALS");
    return text ? std::max(1, std::atoi(text)) : 200;
}

// A command as the rig runs it: on the open database, ending with its commit. The opening
// command does its work in openFile itself.
struct Command {
    const char* name;
    std::function<void(ObjectDatabase&)> run;
};

// The folder of 4,000 parts: the first user object under MyData.
ObjectRecord* bigFolder(ObjectDatabase& db) {
    ObjectRecord* c = db.obj().firstChildOf(db.findById(sys::kMyData));
    while (Obj::isSystem(c))
        c = db.obj().sibNextOf(c);
    return c;
}

void renameFirstPart(ObjectDatabase& db, std::u16string_view name) {
    db.obj().Data_setAsStr_(db.obj().firstChildOf(bigFolder(db)), name, 0);
}

const std::vector<Command>& commands() {
    static const std::vector<Command> all = {
        {"open", [](ObjectDatabase&) {}},
        {"optimize", [](ObjectDatabase& db) { db.compact(true); }},
        {"pastex",
         [](ObjectDatabase& db) {
             ObjectRecord* source = db.obj().firstChildOf(bigFolder(db));
             ObjectRecord* target = db.findById(sys::kMyData);
             for (int i = 0; i < 3000; ++i)
                 db.obj().deepCopy(source, target, 1, nullptr);
         }},
        {"delete", [](ObjectDatabase& db) { db.obj().deleteObj(bigFolder(db)); }},
        {"resize", [](ObjectDatabase& db) { db.resize(int64_t{db.sizeBytes()} * 2); }},
        // The old file's journal must never replay onto the new one, even of the same size.
        {"resize_same_then_edit",
         [](ObjectDatabase& db) {
             db.resize(db.sizeBytes());
             renameFirstPart(db, u"renamed after a resize to the same size");
         }},
        {"resize_back_and_forth_then_edit",
         [](ObjectDatabase& db) {
             int64_t size = db.sizeBytes();
             db.resize(size * 2);
             db.resize(size);
             renameFirstPart(db, u"renamed after resizing back");
         }},
        {"edit",
         [](ObjectDatabase& db) {
             Obj& obj = db.obj();
             ObjectRecord* first = obj.firstChildOf(bigFolder(db));
             obj.Data_setAsStr_(first, u"a much longer name than it had before", 0);
             obj.createObj(db.findById(sys::kMyData), db.findById(sys::kFolder), 1, kEntity,
                           kUnInitialized);
         }},
    };
    return all;
}

// A 2 MB database with a folder of 4,000 named objects and another of notes, every third
// note freed, so that opening it compacts.
std::vector<char> baseFile() {
    std::string path = test::tempDbPath("crash_base");
    ObjectDatabase db;
    db.setPath(path);
    EXPECT_EQ(db.createFile(2048000), kCreateOk);
    EXPECT_EQ(db.openFile(), kOpenOk);
    Obj& obj = db.obj();
    ObjectRecord* folderCls = db.findById(sys::kFolder);
    ObjectRecord* folder =
        obj.createObj(db.findById(sys::kMyData), folderCls, 1, kEntity, kUnInitialized);
    obj.Data_setAsStr_(folder, u"Parts", kText);
    ObjectRecord* part = sample::addClass(db, u"Part");
    for (int i = 0; i < 4000; ++i) {
        ObjectRecord* o = obj.createObj(folder, part, 1 + i % 7, kEntity, kUnInitialized);
        obj.Data_setAsStr_(o, u"part " + formatInt(i), 0);
    }
    ObjectRecord* notes =
        obj.createObj(db.findById(sys::kMyData), folderCls, 1, kEntity, kUnInitialized);
    for (int i = 0; i < 1500; ++i)
        obj.Data_setAsStr_(obj.createObj(notes, part, 1, kEntity, kUnInitialized),
                           u"note " + formatInt(i), 0);
    sample::deleteSome(db, 3);
    db.closeFile();
    std::vector<char> bytes = sample::readBytes(path);
    std::remove(path.c_str());
    return bytes;
}

// Runs a command on a copy of `bytes` through to its end and gives the file afterwards.
std::vector<char> afterCommand(const std::vector<char>& bytes, const Command& command) {
    std::string path = test::tempDbPath("crash_after");
    sample::writeBytes(path, bytes);
    ObjectDatabase db;
    db.setPath(path);
    EXPECT_EQ(db.openFile(), kOpenOk);
    command.run(db);
    EXPECT_TRUE(db.commit());
    db.closeFile();
    std::vector<char> after = sample::readBytes(path);
    std::remove(path.c_str());
    return after;
}

class CrashRig : public ::testing::TestWithParam<Command> {
  protected:
    void SetUp() override {
        // Every command but the opening one starts from a file that opening has compacted.
        std::vector<char> base = baseFile();
        before_ = std::string(GetParam().name) == "open" ? base : afterCommand(base, commands()[0]);
        after_ = afterCommand(before_, GetParam());
        path_ = test::tempDbPath("crash");
        beforeContent_ = contentAt(before_);
        afterContent_ = contentAt(after_);
        ASSERT_EQ(beforeContent_.rfind("open gives", 0), std::string::npos) << beforeContent_;
    }
    void TearDown() override {
        std::remove(path_.c_str());
        std::remove(Journal::pathFor(path_).c_str());
        std::remove((path_ + "-resize").c_str());
    }

    std::string contentAt(const std::vector<char>& bytes) {
        std::string path = test::tempDbPath("crash_content");
        sample::writeBytes(path, bytes);
        std::string content = check::openedContent(path);
        std::remove(path.c_str());
        return content;
    }

    // What the file at path_ opens as: "before", "after" ("after" too when the command
    // changes nothing a user sees, as opening and Optimize), or what it holds instead.
    std::string outcome() {
        std::string content = check::openedContent(path_);
        if (content == afterContent_) return "after";
        if (content == beforeContent_) return "before";
        return content.substr(0, 200);
    }
    std::string expected(bool after) const {
        return after || beforeContent_ == afterContent_ ? "after" : "before";
    }

    // The whole command in a child process, from opening to closing.
    pid_t startChild() {
        pid_t child = ::fork();
        if (child == 0) {
            ObjectDatabase db;
            db.setPath(path_);
            if (db.openFile() != kOpenOk) ::_exit(3);
            GetParam().run(db);
            db.closeFile();
            ::_exit(0);
        }
        return child;
    }

    std::vector<char> before_;
    std::vector<char> after_;
    std::string path_;
    std::string beforeContent_;
    std::string afterContent_;
};

TEST_P(CrashRig, AKillAtAnyInstantLeavesTheStateBeforeOrAfter) {
    sample::writeBytes(path_, before_);
    auto started = std::chrono::steady_clock::now();
    int status = 0;
    ::waitpid(startChild(), &status, 0);
    auto whole = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(outcome(), "after");

    std::mt19937 random(20261224);
    std::uniform_int_distribution<int64_t> instant(
        0, std::chrono::duration_cast<std::chrono::microseconds>(whole).count() * 11 / 10);
    int afters = 0;
    for (int trial = 0; trial < trials(); ++trial) {
        sample::writeBytes(path_, before_);
        std::remove(Journal::pathFor(path_).c_str());
        pid_t child = startChild();
        std::this_thread::sleep_for(std::chrono::microseconds(instant(random)));
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        std::string seen = outcome();
        ASSERT_TRUE(seen == "before" || seen == "after") << "trial " << trial << ":\n" << seen;
        afters += seen == "after";
    }
    RecordProperty("after", afters);
}

// A power loss keeps what was flushed and any part of what was written since, sector by
// sector. The journal is being written: the database is untouched, the journal any part of
// its new bytes. The database is being written: the journal is whole, the database any mix of
// old and new sectors. Both are written: the journal emptied or not.
TEST_P(CrashRig, APowerLossAtAnyStepOfTheCommitLeavesTheStateBeforeOrAfter) {
    if (std::string(GetParam().name).find("resize") != std::string::npos)
        GTEST_SKIP() << "a resize writes a new file and renames it; it commits no page of the old";
    constexpr size_t kSector = 512;
    std::vector<uint32_t> pages;
    uint32_t pageSize = MappedFile::pageSize();
    for (size_t at = 0; at < after_.size(); at += pageSize)
        if (!std::equal(after_.begin() + at,
                        after_.begin() + std::min(after_.size(), at + pageSize),
                        before_.begin() + at))
            pages.push_back(static_cast<uint32_t>(at / pageSize));
    std::string journalPath = Journal::pathFor(path_);
    {
        Journal journal;
        ASSERT_TRUE(journal.open(path_));
        ASSERT_TRUE(journal.write({reinterpret_cast<const std::byte*>(after_.data()),
                                   static_cast<uint32_t>(after_.size()), pageSize,
                                   reinterpret_cast<const std::byte*>(before_.data())},
                                  pages));
    }
    std::vector<char> journal = sample::readBytes(journalPath);

    std::mt19937 random(1224);
    auto coin = [&] { return random() % 2 == 0; };
    int steps[3] = {0, 0, 0};
    for (int trial = 0; trial < trials(); ++trial) {
        int step = static_cast<int>(random() % 3);
        ++steps[step];
        std::vector<char> db = step == 0 ? before_ : step == 1 ? before_ : after_;
        std::vector<char> log = journal;
        if (step == 0) {
            log.resize(random() % (journal.size() + 1));
            for (size_t at = 0; at < log.size(); at += kSector)
                if (coin())
                    std::fill(log.begin() + at, log.begin() + std::min(log.size(), at + kSector),
                              0);
        } else if (step == 1) {
            for (size_t at = 0; at < db.size(); at += kSector)
                if (coin())
                    std::copy(after_.begin() + at,
                              after_.begin() + std::min(db.size(), at + kSector), db.begin() + at);
        } else if (coin()) {
            std::fill(log.begin(), log.begin() + 8, 0);  // emptied: its magic cleared
        }
        sample::writeBytes(path_, db);
        sample::writeBytes(journalPath, log);
        // A journal that reached the disk whole before its flush returned is replayed.
        ASSERT_EQ(outcome(), expected(step > 0 || log == journal))
            << "trial " << trial << ", step " << step;
        ASSERT_EQ(sample::readBytes(journalPath).size(), 0u) << "the journal is emptied at open";
    }
    RecordProperty("steps", std::to_string(steps[0]) + "/" + std::to_string(steps[1]) + "/" +
                                std::to_string(steps[2]));
}

INSTANTIATE_TEST_SUITE_P(Commands, CrashRig, ::testing::ValuesIn(commands()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvo
