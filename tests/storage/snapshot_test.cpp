// Read-only opens beside a writer: a snapshot of the writer's last commit, never a mix of two,
// taken without a byte or a lock of the writer's changed; writers stay alone.
#include "storage/snapshot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "objmodel/obj.h"
#include "objmodel/object_database.h"
#include "storage/journal.h"
#include "support/db_checks.h"
#include "support/sample_dbs.h"
#include "support/temp_db.h"

namespace kvo {
namespace {

using test::tempDbPath;

class BesideAWriter : public test::TempDbTest {
  protected:
    ObjectRecord* addFolder(std::u16string_view name) {
        ObjectRecord* folder =
            db_.obj().createObj(byId(sys::kMyData), byId(sys::kFolder), 1, kEntity, kText);
        db_.obj().setText(folder, name);
        return folder;
    }
    std::vector<char> journalBytes() const { return sample::readBytes(Journal::pathFor(path_)); }
};

TEST_F(BesideAWriter, AReaderGetsTheLastCommitAndChangesNothing) {
    addFolder(u"Committed");
    ASSERT_TRUE(db_.commit());
    const std::string committed = check::contentOf(db_);
    addFolder(u"Pending");
    const std::vector<char> file = sample::readBytes(path_);
    const std::vector<char> journal = journalBytes();

    ObjectDatabase reader;
    reader.setPath(path_);
    ASSERT_EQ(reader.openReadOnly(), kOpenOk);
    EXPECT_TRUE(reader.isReadOnly());
    EXPECT_EQ(check::contentOf(reader), committed);
    EXPECT_EQ(check::checkSound(reader), "");
    SnapshotOrigin first = reader.snapshotOrigin();
    EXPECT_TRUE(first.besideWriter);
    EXPECT_TRUE(first.vouched);
    EXPECT_GT(first.committedNs, 0);
    EXPECT_TRUE(reader.commit());
    reader.closeFile();
    EXPECT_EQ(sample::readBytes(path_), file);
    EXPECT_EQ(journalBytes(), journal);

    // Writers stay alone; the writer goes on committing.
    ObjectDatabase second;
    second.setPath(path_);
    EXPECT_EQ(second.openFile(), kOpenCannotOpen);
    EXPECT_EQ(second.lastSystemError(), EWOULDBLOCK);
    ASSERT_TRUE(db_.commit());
    ASSERT_EQ(reader.openReadOnly(), kOpenOk);
    EXPECT_EQ(check::contentOf(reader), check::contentOf(db_));
    EXPECT_NE(reader.snapshotOrigin().commit, first.commit);
}

// A reader keeps writers out while it holds a file that no writer had, as before.
TEST_F(BesideAWriter, AReaderThatCameFirstKeepsWritersOut) {
    db_.closeFile();
    ObjectDatabase reader;
    reader.setPath(path_);
    ASSERT_EQ(reader.openReadOnly(), kOpenOk);
    EXPECT_FALSE(reader.snapshotOrigin().besideWriter);
    EXPECT_EQ(db_.openFile(), kOpenCannotOpen);
    EXPECT_EQ(db_.lastSystemError(), EWOULDBLOCK);
    reader.closeFile();
    EXPECT_EQ(db_.openFile(), kOpenOk);
}

// While the journal shows a commit under way, the file may hold part of it: the reader waits
// for the commit to end.
TEST_F(BesideAWriter, AReaderWaitsForACommitUnderWay) {
    addFolder(u"Parts");
    ASSERT_TRUE(db_.commit());
    std::vector<char> journal = journalBytes();
    std::vector<char> underWay = journal;
    std::memcpy(underWay.data(), "KVOJRNL3", 8);
    sample::writeBytes(Journal::pathFor(path_), underWay);
    std::atomic<bool> ended{false};
    bool endedFirst = false;
    int result = -1;
    std::thread readerThread([&] {
        ObjectDatabase reader;
        reader.setPath(path_);
        result = reader.openReadOnly();
        endedFirst = ended;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ended = true;
    sample::writeBytes(Journal::pathFor(path_), journal);
    readerThread.join();
    EXPECT_EQ(result, kOpenOk);
    EXPECT_TRUE(endedFirst) << "the reader took its copy during the commit";
}

// A reader stopped in the middle of its copy, the readers' lock of commits held: the writer's
// commits go on, and other readers take their snapshots.
TEST_F(BesideAWriter, AStoppedReaderHoldsNoCommitBack) {
    int stopped = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(stopped, 0);
    ASSERT_TRUE(lockForCopy(stopped));
    for (std::u16string_view name : {u"One", u"Two", u"Three"}) {
        addFolder(name);
        ASSERT_TRUE(db_.commit()) << "the commit of " << toUtf8(name);
    }
    ObjectDatabase reader;
    reader.setPath(path_);
    ASSERT_EQ(reader.openReadOnly(), kOpenOk);
    EXPECT_EQ(check::contentOf(reader), check::contentOf(db_));
    ::close(stopped);
}

// A program that holds the file without vouching for it (here a bare lock, with a stamp): the
// reader verifies its copy, and refuses a damaged one.
TEST_F(BesideAWriter, ACopyThatNoWriterVouchesForIsVerified) {
    db_.closeFile();
    std::vector<char> good = sample::readBytes(path_);
    std::vector<char> damaged = good;
    uint32_t garbage = 12345;
    std::memcpy(damaged.data() + 4 * (256 + 10), &garbage, 4);
    for (bool intact : {true, false}) {
        const std::vector<char>& bytes = intact ? good : damaged;
        sample::writeBytes(path_, bytes);
        MappedFile holder;
        ASSERT_TRUE(holder.open(path_, MappedFile::Mode::kReadWrite));
        Journal journal;
        ASSERT_TRUE(journal.open(path_));
        ASSERT_TRUE(journal.stamp(bytes.size()));
        ObjectDatabase reader;
        reader.setPath(path_);
        int result = reader.openReadOnly();
        EXPECT_EQ(result, intact ? kOpenOk : kOpenDamaged);
        EXPECT_FALSE(reader.snapshotOrigin().vouched);
        reader.closeFile();
        journal.close();
    }
}

// A writer that commits without its journal gives readers no state to rely on: they are refused
// as in use, after trying for a while.
TEST_F(BesideAWriter, AWriterWithoutItsJournalKeepsReadersOut) {
    db_.setJournaled(false);
    addFolder(u"Bulk");
    ASSERT_TRUE(db_.commit());
    ObjectDatabase reader;
    reader.setPath(path_);
    EXPECT_EQ(reader.openReadOnly(), kOpenCannotOpen);
    EXPECT_EQ(reader.lastSystemError(), EWOULDBLOCK);
}

TEST_F(BesideAWriter, AResizedFileIsReadAtItsNewSize) {
    addFolder(u"Parts");
    ASSERT_EQ(db_.resize(2048000), kResizeOk);
    ObjectDatabase reader;
    reader.setPath(path_);
    ASSERT_EQ(reader.openReadOnly(), kOpenOk);
    EXPECT_EQ(reader.sizeBytes(), 2048000);
    EXPECT_TRUE(reader.snapshotOrigin().vouched);
    EXPECT_EQ(check::contentOf(reader), check::contentOf(db_));
}

// A vouched snapshot is not verified, and skips the free gap; check reads and verifies it all.
TEST_F(BesideAWriter, CheckVerifiesEverySnapshotWhole) {
    std::vector<char> bytes = sample::readBytes(path_);
    bytes[db_.offsetOf(db_.header(kHdrRecordCursor)) + 100] = 'x';  // behind the writer's back
    int fd = ::open(path_.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    ObjectDatabase checker;
    checker.setPath(path_);
    std::vector<FileProblem> problems;
    EXPECT_EQ(checker.checkFile(problems), kOpenOk);
    EXPECT_TRUE(isDamaged(problems));
    EXPECT_NE(check::problemsText(problems).find("free gap"), std::string::npos)
        << check::problemsText(problems);
}

// ---- a writer committing while readers in other processes read --------------------------

// What the processes of the rig tell each other, in memory they share.
struct RigBoard {
    std::atomic<bool> writerReady{false};
    std::atomic<bool> stop{false};
    std::atomic<int> commits{0};
    std::atomic<int> writerFailures{0};
    std::atomic<int> reads{0};
    std::atomic<int> refused{0};
    std::atomic<int> torn{0};
    std::atomic<int> counterChanges{0};
};

constexpr int kReaders = 3;
constexpr int kReadsEach = 1000;
constexpr int kMostCommits = 10000;

// Each commit adds a folder under `folders` and sets the counter to the number of folders.
void writeInALoop(const std::string& path, ObjId counterId, ObjId foldersId, RigBoard& board) {
    ObjectDatabase db;
    db.setPath(path);
    if (db.openFile() != kOpenOk) {
        ++board.writerFailures;
        return;
    }
    board.writerReady = true;
    Obj& obj = db.obj();
    for (int n = 1; !board.stop && n <= kMostCommits; ++n) {
        ObjectRecord* folder = obj.createObj(db.findById(foldersId), db.findById(sys::kFolder), 1,
                                             kEntity, kUnInitialized);
        if (!folder) break;
        obj.setInteger(db.findById(counterId), n);
        if (!db.commit()) ++board.writerFailures;
        ++board.commits;
    }
    if (!db.closeFile()) ++board.writerFailures;
}

void readInALoop(const std::string& path, ObjId counterId, ObjId foldersId, RigBoard& board) {
    int32_t last = -1;
    for (int i = 0; i < kReadsEach; ++i) {
        ObjectDatabase db;
        db.setPath(path);
        if (db.openReadOnly() != kOpenOk) {
            ++board.refused;
            continue;
        }
        ++board.reads;
        Obj& obj = db.obj();
        int32_t folders = 0;
        for (ObjectRecord* c = obj.firstChildOf(db.findById(foldersId)); c; c = obj.sibNextOf(c))
            ++folders;
        int32_t counter = obj.getInteger(db.findById(counterId));
        if (counter != folders || isDamaged(verifyDatabase(db, kEveryProblem))) ++board.torn;
        if (counter != last) ++board.counterChanges;
        last = counter;
    }
}

TEST(SnapshotRig, ReadersInOtherProcessesNeverSeeATornCommit) {
    std::string path = tempDbPath("rig");
    ObjId counterId = 0;
    ObjId foldersId = 0;
    {
        ObjectDatabase db;
        db.setPath(path);
        ASSERT_EQ(db.createFile(2'000'000), kCreateOk);
        ASSERT_EQ(db.openFile(), kOpenOk);
        Obj& obj = db.obj();
        ObjectRecord* myData = db.findById(sys::kMyData);
        ObjectRecord* counter =
            obj.createObj(myData, db.findById(sys::kFolder), 1, kEntity, kInteger);
        obj.setInteger(counter, 0);
        counterId = counter->id;
        foldersId =
            obj.createObj(myData, db.findById(sys::kFolder), 1, kEntity, kUnInitialized)->id;
        ASSERT_TRUE(db.closeFile());
    }
    void* shared = ::mmap(nullptr, sizeof(RigBoard), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    auto* board = new (shared) RigBoard;
    auto spawn = [&](auto work) {
        pid_t pid = ::fork();
        if (pid == 0) {
            work(path, counterId, foldersId, *board);
            ::_exit(0);
        }
        return pid;
    };
    pid_t writer = spawn(writeInALoop);
    ASSERT_GT(writer, 0);
    while (!board->writerReady && board->writerFailures == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<pid_t> readers;
    for (int i = 0; i < kReaders; ++i)
        readers.push_back(spawn(readInALoop));
    for (pid_t reader : readers)
        ASSERT_EQ(::waitpid(reader, nullptr, 0), reader);
    board->stop = true;
    ASSERT_EQ(::waitpid(writer, nullptr, 0), writer);

    EXPECT_EQ(board->reads, kReaders * kReadsEach);
    EXPECT_EQ(board->refused, 0);
    EXPECT_EQ(board->torn, 0);
    EXPECT_EQ(board->writerFailures, 0);
    EXPECT_GT(board->counterChanges, kReaders) << "the readers read while commits went on";
    EXPECT_GT(board->commits, 0);
    board->~RigBoard();
    ::munmap(shared, sizeof(RigBoard));
    std::remove(path.c_str());
}

}  // namespace
}  // namespace kvo
