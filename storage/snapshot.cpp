// Read-only opens beside a writer, and the writer's stamp and vouch (storage/snapshot.h).
#include "storage/snapshot.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "storage/database.h"
#include "storage/format.h"

namespace kvo {

namespace {

// The bytes of the vouch and of the commits: past the end of any database (at most 2 GB), so
// that they lock no data.
constexpr off_t kVouchByte = off_t{1} << 62;
constexpr off_t kCommitByte = kVouchByte + 1;

// The longest a commit waits for the copies of readers, and the steps it waits in.
constexpr std::chrono::milliseconds kWriterWait{100};
constexpr std::chrono::microseconds kWriterStep{100};

// How long a reader goes on taking copies of a file that a writer holds, and its pauses
// between them: short while commits follow each other, longer while the writer is opening.
constexpr auto kPatience = std::chrono::seconds(3);
constexpr std::chrono::microseconds kFirstPause{200};
constexpr std::chrono::microseconds kLongestPause{20000};

struct flock byteLock(off_t byte, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    return lock;
}

bool setLock(int fd, off_t byte, short type) {
    struct flock lock = byteLock(byte, type);
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

}  // namespace

std::pair<uint32_t, uint32_t> freeGapOf(int fd, uint32_t size) {
    uint32_t words[kHeaderBytes / 4];
    if (size < kHeaderBytes || !preadAll(fd, reinterpret_cast<std::byte*>(words), sizeof words, 0))
        return {};
    uint32_t from = words[kHdrRecordCursor] - words[kHdrMapBase];
    uint32_t to = words[kHdrHeapTop] - words[kHdrMapBase];
    if (from < kHeaderBytes || from > to || to > size) return {};
    return {from, to};
}

bool vouchForFile(int fd) {
    return setLock(fd, kVouchByte, F_WRLCK);
}

bool isVouchedFor(int fd) {
    struct flock lock = byteLock(kVouchByte, F_WRLCK);
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// Only a lock that a reader holds is waited for; a file system without such locks is not.
CommitLock::CommitLock(int fd, bool wait) : fd_(fd), held_(setLock(fd, kCommitByte, F_WRLCK)) {
    auto deadline = std::chrono::steady_clock::now() + kWriterWait;
    bool readerHolds = wait && !held_ && (errno == EAGAIN || errno == EACCES);
    while (readerHolds && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kWriterStep);
        held_ = setLock(fd, kCommitByte, F_WRLCK);
        readerHolds = !held_ && (errno == EAGAIN || errno == EACCES);
    }
}

CommitLock::~CommitLock() {
    if (held_) setLock(fd_, kCommitByte, F_UNLCK);
}

bool lockForCopy(int fd) {
    return setLock(fd, kCommitByte, F_RDLCK);
}

void unlockCopy(int fd) {
    setLock(fd, kCommitByte, F_UNLCK);
}

bool isHeldByWriter(const std::string& path) {
    int fd = openRegularFile(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// A vouched snapshot is the state its writer works on: it was verified, repaired, relocated and
// converted when the writer opened it, and it is used as it is. Any other goes through the
// steps of opening on the copy.
int Database::openReadOnly() {
    int result = mapCommitted(MappedFile::Mode::kSnapshot, [this] {
        return mapForOpen(MappedFile::Mode::kReadCopy, cleanClosesKept_);
    });
    if (result != kOpenOk) return result;
    bool settled = snapshot_.vouched && usableBase(mapBase(), file_.size()) &&
                   static_cast<int32_t>(header(kHdrTextEncoding)) == kTextEncodingUtf16 &&
                   !headerMismatch(file_.data(), file_.size());
    if (!settled) return settleOpen(0);
    open_ = true;
    refreshSystemRefs();
    return kOpenOk;
}

int Database::mapCommitted(MappedFile::Mode mode, const std::function<int()>& alone) {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::chrono::microseconds pause = kFirstPause;
    for (bool spoilt = false;; spoilt = true) {
        int result = alone();
        if (result != kOpenCannotOpen || lastSystemError() != EWOULDBLOCK) return result;
        SnapshotRetry retry = SnapshotRetry::kNo;
        result = mapBesideWriter(mode, spoilt, retry);
        if (retry == SnapshotRetry::kNo) return result;
        if (std::chrono::steady_clock::now() >= deadline) {
            systemError_ = EWOULDBLOCK;
            return kOpenCannotOpen;
        }
        pause = retry == SnapshotRetry::kSoon ? kFirstPause : std::min(2 * pause, kLongestPause);
        std::this_thread::sleep_for(pause);
    }
}

// The vouch is tested before the first stamp and after the second, so that a vouch that holds
// at both ends belongs to a writer that stamped the file before the copy and is still there.
int Database::mapBesideWriter(MappedFile::Mode mode, bool taking, SnapshotRetry& retry) {
    beginOpen();
    auto tryAgain = [&](SnapshotRetry when) {
        release();
        retry = when;
        return kOpenCannotOpen;
    };
    if (!file_.open(path_, mode)) return kOpenCannotOpen;
    if (taking && !lockForCopy(file_.fd())) return tryAgain(SnapshotRetry::kSoon);
    bool vouched = isVouchedFor(file_.fd());
    Journal::Stamp before;
    if (!Journal::readStamp(path_, before)) return tryAgain(SnapshotRetry::kLater);
    if (before.committing) return tryAgain(SnapshotRetry::kSoon);
    int64_t fileSize = file_.fileSize();
    if (!sizeFits(fileSize)) {
        release();
        return kOpenDamaged;
    }
    auto size = static_cast<uint32_t>(fileSize) / 4 * 4;
    // A check reads every byte of the file, the gap included.
    bool trusting = vouched && mode == MappedFile::Mode::kSnapshot;
    auto [gapFrom, gapTo] =
        trusting ? freeGapOf(file_.fd(), size) : std::pair<uint32_t, uint32_t>();
    if (!file_.map(size, true, gapFrom, gapTo)) {
        systemError_ = file_.error();
        release();
        return kOpenCannotMapCreate;
    }
    Journal::Stamp after;
    if (!Journal::readStamp(path_, after) || !after.sameState(before) ||
        isVouchedFor(file_.fd()) != vouched)
        return tryAgain(SnapshotRetry::kSoon);
    if (taking) unlockCopy(file_.fd());
    snapshot_ = {true, after.sequence, after.writtenNs, vouched};
    return versionResult();
}

void Database::vouch() {
    if (journal_.stamp(file_.size())) vouchForFile(file_.fd());
}

}  // namespace kvo
