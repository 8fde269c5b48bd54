// Snapshots: a database file read beside the program that holds it open for writing.
//
// A writer holds its file alone (MappedFile's exclusive lock) and commits into it in place. A
// reader beside it takes a private copy of the file as of one commit: it reads the journal's
// stamp (Journal::Stamp), copies the file and reads the stamp again, and keeps the copy only
// when both stamps name the same state and no commit was under way; otherwise it takes the copy
// again after a pause. It never waits on the writer's locks nor takes one, and writes nothing.
// Invariants:
//  1. A writer changes the database's bytes only after the journal's header shows a commit
//     under way (the magic set, then a new sequence), or after emptying the journal (a commit
//     without the journal, a resize), and states that no commit wrote get a stamp of their own
//     (after opening and after a resize): so two equal stamps without a commit under way around
//     a copy mean that no byte of the file changed during it. While the journal is missing or
//     empty (a writer opening, closing or writing without the journal) no copy is kept.
//  2. A writer's commit holds a lock of its own on another byte past the data, and a reader
//     whose copy was spoilt by a commit takes the next one under a shared lock of that byte: it
//     waits for a commit to end, and a commit waits for its copy, so that a writer committing
//     without a pause cannot keep readers from ever finishing a copy. Neither waits long: the
//     writer commits without the lock after kWriterWait, and the reader's patience ends.
//     Only the stamps decide whether a copy is kept; the lock only lets both take turns.
//  3. A writer vouches for its file while it holds it: once opening has verified it and its
//     opening's commit is in the file, it stamps the journal and holds a lock of its own on a
//     byte far past any data (an open file description lock, which readers test without
//     taking it, and which ends with the writer's process). Its commits keep the file valid.
//     A copy taken while the vouch held before and after it is used as it is, unverified: it
//     is the state the writer itself works on (the free gap, which every valid file holds as
//     zeros, is not even read). Any other copy (of a writer still opening, or
//     one that died since its last commit) is verified, repaired and compacted in memory as
//     every read-only open is.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace kvo {

// Which state a read-only open holds.
struct SnapshotOrigin {
    bool besideWriter = false;  // the file was held by another program when it was copied
    uint64_t commit = 0;        // the journal's sequence of that program's last commit or stamp
    int64_t committedNs = 0;    // when it was written, in ns since the epoch
    bool vouched = false;       // the program vouched for the file: the copy was not verified
};

// Whether a snapshot must be taken again: soon when a commit spoilt it or was under way, later
// when the writer gave no state to rely on (it is opening or closing the file, or writes
// without its journal).
enum class SnapshotRetry { kNo, kSoon, kLater };

// The free gap between the records and the data heap of the file fd of `size` bytes, as its
// header gives it: zero in every file that a writer vouches for (verification refuses a file
// whose gap is not), so that a copy need not read it. Empty when the header does not describe
// a gap inside the file.
std::pair<uint32_t, uint32_t> freeGapOf(int fd, uint32_t size);

// The writer's vouch on its open file fd (see 2 above); false when the file system has no such
// locks, and readers then verify their copies.
bool vouchForFile(int fd);
// Whether another open of the file holds that vouch.
bool isVouchedFor(int fd);
// Whether another program holds the file at path for writing, tried without waiting and
// without keeping a lock.
bool isHeldByWriter(const std::string& path);

// The writer's lock of a commit on its open file fd (see 2 above), taken when the readers'
// copies under way end within kWriterWait (or, without `wait`, when none is under way), and
// released when it goes out of scope. A writer waits again only once a commit took the lock:
// a reader stopped in the middle of its copy delays one commit, not every one.
class CommitLock {
  public:
    CommitLock(int fd, bool wait);
    ~CommitLock();
    CommitLock(const CommitLock&) = delete;
    CommitLock& operator=(const CommitLock&) = delete;
    bool held() const { return held_; }

  private:
    int fd_;
    bool held_;
};
// A reader's shared lock of that byte on its open file fd, taken only when no commit holds it;
// false when one does. unlockCopy releases it.
bool lockForCopy(int fd);
void unlockCopy(int fd);

}  // namespace kvo
