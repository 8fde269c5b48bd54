// The fault shim: counts, fails or cuts short the file calls of the process it is preloaded into
// (tests/support/fault_shim.h says which calls and which variables drive it).
//
// Every call seen goes through one lock, so that the numbers follow the order of the calls. For a
// power loss that does not keep everything the shim keeps an undo log: before each change of a
// file's bytes or size it reads what the change replaces through a descriptor of its own on that
// file (opened again through /proc/self/fd, so that it can read a file opened for writing only,
// and stays valid after the program closes, renames or unlinks the file), and before a rename
// replaces a file or an unlink removes one it takes such a descriptor on it. A sync of a file
// drops that file's log; a sync of a folder makes its renames and unlinks durable. At the cut the
// bytes are put back first, the newest change first, then the names, the newest first, a file
// that was replaced or removed being made again from the bytes it has then.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/fault_shim.h"

namespace {

enum class Power { kOff, kKeepAll, kKeepNone, kTorn };

constexpr uint64_t kSector = 512;

// One change of a file's bytes or size since the file's last sync.
struct Change {
    uint64_t offset;
    uint64_t length;        // the bytes from offset that the change wrote (or zeroed)
    uint64_t oldSize;       // the file's size before it
    uint64_t newSize;       // and after it
    std::vector<char> old;  // the bytes from offset it replaced or cut off, within oldSize
};

// A file the process changed, or that a rename or unlink took away.
struct File {
    dev_t dev;
    ino_t ino;
    int fd;  // the shim's own, read and write
    std::vector<Change> changes;
};

using Folder = std::pair<dev_t, ino_t>;

// A rename (to not empty) or an unlink (to empty) whose folders are not all synced yet.
struct NameChange {
    std::string from;
    std::string to;
    int gone;  // the file at `to` that a rename replaced, or the one at `from` unlinked; -1: none
    std::vector<Folder> folders;
};

struct Real {
    ssize_t (*pwrite)(int, const void*, size_t, off_t);
    ssize_t (*pwrite64)(int, const void*, size_t, off64_t);
    ssize_t (*write)(int, const void*, size_t);
    int (*fsync)(int);
    int (*fdatasync)(int);
    int (*ftruncate)(int, off_t);
    int (*ftruncate64)(int, off64_t);
    int (*posix_fallocate)(int, off_t, off_t);
    int (*posix_fallocate64)(int, off64_t, off64_t);
    int (*fallocate)(int, int, off_t, off_t);
    int (*fallocate64)(int, int, off64_t, off64_t);
    int (*rename)(const char*, const char*);
    int (*unlink)(const char*);
};

template <typename F>
void resolve(F& f, const char* name) {
    f = reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

Real loadReal() {
    Real r{};
    resolve(r.pwrite, "pwrite");
    resolve(r.pwrite64, "pwrite64");
    resolve(r.write, "write");
    resolve(r.fsync, "fsync");
    resolve(r.fdatasync, "fdatasync");
    resolve(r.ftruncate, "ftruncate");
    resolve(r.ftruncate64, "ftruncate64");
    resolve(r.posix_fallocate, "posix_fallocate");
    resolve(r.posix_fallocate64, "posix_fallocate64");
    resolve(r.fallocate, "fallocate");
    resolve(r.fallocate64, "fallocate64");
    resolve(r.rename, "rename");
    resolve(r.unlink, "unlink");
    return r;
}

const Real& real() {
    static const Real r = loadReal();
    return r;
}

// Never destroyed: calls may come while the process's static objects are being torn down.
struct State {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    long calls = 0;
    long at = 0;
    long times = 1;
    int error = 0;
    Power power = Power::kOff;
    std::mt19937_64 random;
    std::string reportPath;
    std::string report;
    std::vector<File> files;
    std::vector<NameChange> names;
};

State& state() {
    static State* s = [] {
        auto* fresh = new State;
        auto text = [](const char* name) {
            const char* value = std::getenv(name);
            return std::string(value ? value : "");
        };
        fresh->reportPath = text(kvo::fault::kReportVariable);
        fresh->at = std::atol(text(kvo::fault::kAtVariable).c_str());
        fresh->times = std::max(1L, std::atol(text(kvo::fault::kTimesVariable).c_str()));
        std::string error = text(kvo::fault::kErrnoVariable);
        fresh->error = error == "ENOSPC" ? ENOSPC : error == "EIO" ? EIO : 0;
        std::string power = text(kvo::fault::kPowerVariable);
        fresh->power = power == "all"    ? Power::kKeepAll
                       : power == "none" ? Power::kKeepNone
                       : power == "torn" ? Power::kTorn
                                         : Power::kOff;
        fresh->random.seed(std::strtoull(text(kvo::fault::kSeedVariable).c_str(), nullptr, 10));
        return fresh;
    }();
    return *s;
}

class Locked {
  public:
    Locked() : s_(state()) { pthread_mutex_lock(&s_.lock); }
    ~Locked() { pthread_mutex_unlock(&s_.lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    State& operator*() const { return s_; }
    State* operator->() const { return &s_; }

  private:
    State& s_;
};

bool logging(const State& s) {
    return s.power == Power::kKeepNone || s.power == Power::kTorn;
}

std::string pathOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : "fd " + std::to_string(fd);
}

// The standard streams never count, nor do pipes and the like.
bool watched(int fd, struct stat& st) {
    return fd > 2 && ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
}

Folder folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : path.substr(0, slash);
    struct stat st {};
    ::stat(folder.c_str(), &st);
    return {st.st_dev, st.st_ino};
}

bool readAll(int fd, char* data, size_t n, uint64_t offset) {
    while (n > 0) {
        ssize_t done = ::pread(fd, data, n, static_cast<off_t>(offset));
        if (done <= 0) return false;
        data += done;
        n -= static_cast<size_t>(done);
        offset += static_cast<uint64_t>(done);
    }
    return true;
}

void writeAll(int fd, const char* data, size_t n, uint64_t offset) {
    while (n > 0) {
        ssize_t done = real().pwrite(fd, data, n, static_cast<off_t>(offset));
        if (done <= 0) return;
        data += done;
        n -= static_cast<size_t>(done);
        offset += static_cast<uint64_t>(done);
    }
}

uint64_t sizeOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// The shim's record of the file that fd (or, with fd -1, path) names; -1 when it cannot be had.
int fileFor(State& s, const struct stat& st, int fd, const std::string& path) {
    for (size_t i = 0; i < s.files.size(); ++i)
        if (s.files[i].dev == st.st_dev && s.files[i].ino == st.st_ino) return static_cast<int>(i);
    std::string name = fd >= 0 ? "/proc/self/fd/" + std::to_string(fd) : path;
    int own = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
    if (own < 0) own = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (own < 0) return -1;
    s.files.push_back({st.st_dev, st.st_ino, own, {}});
    return static_cast<int>(s.files.size() - 1);
}

// Notes, before it is made, a change that writes (or zeroes) `length` bytes at offset and
// leaves the file `newSize` bytes long; a cut gives the new size as its offset. The bytes it
// replaces or cuts off are read first.
void noteChange(State& s, int fd, const struct stat& st, uint64_t offset, uint64_t length,
                uint64_t newSize) {
    if (!logging(s) || !S_ISREG(st.st_mode)) return;
    int f = fileFor(s, st, fd, {});
    if (f < 0) return;
    File& file = s.files[static_cast<size_t>(f)];
    uint64_t oldSize = sizeOf(file.fd);
    uint64_t to = newSize < oldSize ? oldSize : std::min(offset + length, oldSize);
    Change change{offset, length, oldSize, newSize, {}};
    if (to > offset) {
        change.old.resize(static_cast<size_t>(to - offset));
        if (!readAll(file.fd, change.old.data(), change.old.size(), offset)) change.old.clear();
    }
    file.changes.push_back(std::move(change));
}

// Undoes a change: its growth or cut when `size` says so, each of its sectors when `sector` does.
template <typename Choice>
void undo(const File& file, const Change& c, bool size, Choice sector) {
    if (size && c.newSize != c.oldSize) real().ftruncate(file.fd, static_cast<off_t>(c.oldSize));
    uint64_t end = c.offset + std::max<uint64_t>(c.length, c.old.size());
    uint64_t current = sizeOf(file.fd);
    for (uint64_t at = c.offset; at < end; at = (at / kSector + 1) * kSector) {
        uint64_t stop = std::min(end, (at / kSector + 1) * kSector);
        if (!sector() || at >= current) continue;
        stop = std::min(stop, current);
        std::vector<char> bytes(static_cast<size_t>(stop - at), 0);  // beyond the old size: zeros
        uint64_t known = c.offset + c.old.size();
        if (at < known)
            std::memcpy(bytes.data(), c.old.data() + (at - c.offset),
                        static_cast<size_t>(std::min(stop, known) - at));
        writeAll(file.fd, bytes.data(), bytes.size(), at);
    }
}

// Makes the file at path again with the bytes the shim's descriptor reads.
void remake(const File& file, const std::string& path) {
    struct stat st {};
    ::fstat(file.fd, &st);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
    if (fd < 0) return;
    std::vector<char> bytes(static_cast<size_t>(st.st_size));
    if (readAll(file.fd, bytes.data(), bytes.size(), 0))
        writeAll(fd, bytes.data(), bytes.size(), 0);
    ::close(fd);
}

void writeReport(const State& s) {
    if (s.reportPath.empty()) return;
    int fd = ::open(s.reportPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    writeAll(fd, s.report.data(), s.report.size(), 0);
    ::close(fd);
}

// The power loss: what was not made durable goes as the mode says, and the process ends.
[[noreturn]] void cut(State& s) {
    bool torn = s.power == Power::kTorn;
    auto coin = [&] { return !torn || s.random() % 2 == 0; };
    if (logging(s)) {
        for (const File& file : s.files)
            for (auto c = file.changes.rbegin(); c != file.changes.rend(); ++c)
                undo(file, *c, coin(), coin);
        size_t kept = torn ? s.random() % (s.names.size() + 1) : 0;
        for (size_t i = s.names.size(); i-- > kept;) {
            const NameChange& n = s.names[i];
            if (!n.to.empty()) real().rename(n.to.c_str(), n.from.c_str());
            if (n.gone >= 0)
                remake(s.files[static_cast<size_t>(n.gone)], n.to.empty() ? n.from : n.to);
        }
    }
    writeReport(s);
    ::_exit(kvo::fault::kCutStatus);
}

// Counts a call; at the one to act on, fails it (false, errno set) or cuts the process short.
bool admit(State& s, const char* call, const std::string& target) {
    ++s.calls;
    s.report += std::to_string(s.calls) + " " + call + " " + target + "\n";
    if (s.at == 0 || s.calls < s.at || s.calls >= s.at + s.times) return true;
    if (s.power != Power::kOff) cut(s);
    if (s.error == 0) return true;
    errno = s.error;
    return false;
}

void synced(State& s, const struct stat& st) {
    if (S_ISREG(st.st_mode)) {
        for (File& file : s.files)
            if (file.dev == st.st_dev && file.ino == st.st_ino) file.changes.clear();
        return;
    }
    Folder folder{st.st_dev, st.st_ino};
    for (NameChange& n : s.names)
        std::erase(n.folders, folder);
    std::erase_if(s.names, [](const NameChange& n) { return n.folders.empty(); });
}

// A write of n bytes at offset (-1: at the file's position).
template <typename Call>
ssize_t writeCall(const char* name, int fd, size_t n, int64_t offset, Call call) {
    struct stat st {};
    if (!watched(fd, st)) return call();
    Locked s;
    if (!admit(*s, name, pathOf(fd))) return -1;
    uint64_t at = offset >= 0 ? static_cast<uint64_t>(offset)
                  : ::fcntl(fd, F_GETFL) & O_APPEND
                      ? static_cast<uint64_t>(st.st_size)
                      : static_cast<uint64_t>(::lseek(fd, 0, SEEK_CUR));
    noteChange(*s, fd, st, at, n, std::max<uint64_t>(static_cast<uint64_t>(st.st_size), at + n));
    return call();
}

// A change of the size: a cut or growth to newSize, or a range of bytes made zero.
template <typename Call>
int sizeCall(const char* name, int fd, uint64_t offset, uint64_t zeroed, uint64_t newSize,
             int failure, Call call) {
    struct stat st {};
    if (!watched(fd, st)) return call();
    Locked s;
    if (!admit(*s, name, pathOf(fd))) return failure ? errno : -1;
    noteChange(*s, fd, st, offset, zeroed, newSize);
    return call();
}

template <typename Call>
int syncCall(const char* name, int fd, Call call) {
    struct stat st {};
    if (!watched(fd, st)) return call();
    Locked s;
    if (!admit(*s, name, pathOf(fd))) return -1;
    int result = call();
    if (result == 0) synced(*s, st);
    return result;
}

// The growth posix_fallocate and fallocate make: none with FALLOC_FL_KEEP_SIZE.
uint64_t grownSize(int fd, int mode, uint64_t offset, uint64_t length) {
    uint64_t size = sizeOf(fd);
    return mode & 1 ? size : std::max(size, offset + length);
}

// What a rename replaces or an unlink removes is kept, with the folders whose sync makes it so.
void noteName(State& s, const std::string& from, const std::string& to) {
    if (!logging(s)) return;
    const std::string& goes = to.empty() ? from : to;
    struct stat st {};
    int gone =
        ::stat(goes.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? fileFor(s, st, -1, goes) : -1;
    NameChange change{from, to, gone, {folderOf(from)}};
    if (!to.empty() && folderOf(to) != change.folders[0]) change.folders.push_back(folderOf(to));
    s.names.push_back(std::move(change));
}

template <typename Call>
int nameCall(const char* name, const std::string& from, const std::string& to, Call call) {
    Locked s;
    if (!admit(*s, name, to.empty() ? from : from + " -> " + to)) return -1;
    noteName(*s, from, to);
    return call();
}

// Writes the report of a process that ends normally.
struct Reporter {
    ~Reporter() {
        Locked s;
        writeReport(*s);
    }
} reporter;

}  // namespace

extern "C" {

ssize_t pwrite(int fd, const void* data, size_t n, off_t offset) {
    return writeCall("pwrite", fd, n, offset, [&] { return real().pwrite(fd, data, n, offset); });
}

ssize_t pwrite64(int fd, const void* data, size_t n, off64_t offset) {
    return writeCall("pwrite", fd, n, offset, [&] { return real().pwrite64(fd, data, n, offset); });
}

ssize_t write(int fd, const void* data, size_t n) {
    return writeCall("write", fd, n, -1, [&] { return real().write(fd, data, n); });
}

int fsync(int fd) {
    return syncCall("fsync", fd, [&] { return real().fsync(fd); });
}

int fdatasync(int fd) {
    return syncCall("fdatasync", fd, [&] { return real().fdatasync(fd); });
}

int ftruncate(int fd, off_t size) noexcept {
    return sizeCall("ftruncate", fd, static_cast<uint64_t>(size), 0, static_cast<uint64_t>(size), 0,
                    [&] { return real().ftruncate(fd, size); });
}

int ftruncate64(int fd, off64_t size) noexcept {
    return sizeCall("ftruncate", fd, static_cast<uint64_t>(size), 0, static_cast<uint64_t>(size), 0,
                    [&] { return real().ftruncate64(fd, size); });
}

int posix_fallocate(int fd, off_t offset, off_t length) {
    auto at = static_cast<uint64_t>(offset);
    return sizeCall("posix_fallocate", fd, at, 0,
                    grownSize(fd, 0, at, static_cast<uint64_t>(length)), 1,
                    [&] { return real().posix_fallocate(fd, offset, length); });
}

int posix_fallocate64(int fd, off64_t offset, off64_t length) {
    auto at = static_cast<uint64_t>(offset);
    return sizeCall("posix_fallocate", fd, at, 0,
                    grownSize(fd, 0, at, static_cast<uint64_t>(length)), 1,
                    [&] { return real().posix_fallocate64(fd, offset, length); });
}

// Modes beyond keeping the size (punching holes, zeroing) change the bytes of the range.
int fallocate(int fd, int mode, off_t offset, off_t length) {
    auto at = static_cast<uint64_t>(offset);
    auto n = static_cast<uint64_t>(length);
    return sizeCall("fallocate", fd, at, mode & ~1 ? n : 0, grownSize(fd, mode, at, n), 0,
                    [&] { return real().fallocate(fd, mode, offset, length); });
}

int fallocate64(int fd, int mode, off64_t offset, off64_t length) {
    auto at = static_cast<uint64_t>(offset);
    auto n = static_cast<uint64_t>(length);
    return sizeCall("fallocate", fd, at, mode & ~1 ? n : 0, grownSize(fd, mode, at, n), 0,
                    [&] { return real().fallocate64(fd, mode, offset, length); });
}

int rename(const char* from, const char* to) noexcept {
    return nameCall("rename", from, to, [&] { return real().rename(from, to); });
}

int unlink(const char* path) noexcept {
    return nameCall("unlink", path, {}, [&] { return real().unlink(path); });
}

}  // extern "C"
