/*
 * Stores one small file per database in a per-user cache folder and reads it back by device and
 * inode. Writing fills a fixed struct, appends the database's path, puts both in place through a
 * temporary file and a rename, and then sweeps the folder for stale records. Reading takes the
 * same struct back and rejects it unless magic, version and path length fit. The functions share
 * no state in memory: each call works out the folder from the environment again, so a writer and a
 * reader meet only when both see the same variables.
 */
#include "storage/clean_close.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "storage/mapped_file.h"

namespace kvo {

namespace {

// A record's bytes: the fixed part, then the path's bytes. Written and read by the same
// machine's programs only, so in its own byte order.
constexpr char kMagic[8] = {'K', 'V', 'O', 'C', 'L', 'O', 'S', 'E'};
constexpr uint32_t kRecordVersion = 1;
constexpr const char* kSuffix = ".clean";
// A tick of the clock that stamps files is a few milliseconds; waiting longer than this for
// it to pass means something else is wrong.
constexpr int64_t kMaxClockWaitNs = 50'000'000;

// This struct goes to disk byte for byte, with FileIdentity inside it. A change to the fields,
// their order or kHeaderWordCount changes the format and needs a new kRecordVersion, or old
// records would be misread.
struct Stored {
    char magic[8];
    uint32_t version;
    uint32_t compact;
    FileIdentity identity;
    uint32_t header[kHeaderWordCount];
    uint32_t pathBytes;
};

// Device 2049 and inode 42 give "801-2a.clean". Size and times stay out of the name, so a changed
// file still finds its old record and a new one replaces it.
std::string recordName(const FileIdentity& identity) {
    char name[64];
    std::snprintf(name, sizeof name, "%llx-%llx%s",
                  static_cast<unsigned long long>(identity.device),
                  static_cast<unsigned long long>(identity.inode), kSuffix);
    return name;
}

bool makeFolders(const std::string& folder) {
    // Starting at 1 skips the leading slash, which would give an empty part. "/a/b" makes "/a" at
    // the second slash and "/a/b" at the end of the string.
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/') continue;
        std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// The record at path with the database's path in *databasePath; false when it is no record.
bool readRecord(const std::string& path, CleanClose& out, std::string* databasePath) {
    int fd = openRegularFile(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    Stored stored{};
    bool ok = preadAll(fd, reinterpret_cast<std::byte*>(&stored), sizeof stored, 0) &&
              std::memcmp(stored.magic, kMagic, sizeof kMagic) == 0 &&
              stored.version == kRecordVersion && stored.pathBytes <= 4096;
    // The length was bounded above, before it sizes the string here.
    if (ok && databasePath) {
        databasePath->resize(stored.pathBytes);
        ok = preadAll(fd, reinterpret_cast<std::byte*>(databasePath->data()), stored.pathBytes,
                      sizeof stored);
    }
    ::close(fd);
    if (!ok) return false;
    // `out` is filled only after every check has passed, so a failed read leaves it as it was.
    out.identity = stored.identity;
    std::memcpy(out.header.data(), stored.header, sizeof stored.header);
    out.compact = stored.compact != 0;
    return true;
}

// Removes the records whose database is gone or is another file now, and what is no record.
void prune(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> stale;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        // The leading dot also marks writeCleanClose's temporary files, which another process may
        // still be writing.
        if (name.size() <= std::strlen(kSuffix) || name.front() == '.' || !name.ends_with(kSuffix))
            continue;
        CleanClose record;
        std::string databasePath;
        struct stat st {};
        bool live = readRecord(folder + "/" + name, record, &databasePath) &&
                    ::stat(databasePath.c_str(), &st) == 0 &&
                    static_cast<uint64_t>(st.st_dev) == record.identity.device &&
                    static_cast<uint64_t>(st.st_ino) == record.identity.inode;
        if (!live) stale.push_back(folder + "/" + name);
    }
    ::closedir(dir);
    // Removal waits until the folder has been read through, so the listing does not change under
    // readdir.
    for (const std::string& path : stale)
        ::unlink(path.c_str());
}

int64_t nanoseconds(int64_t sec, int64_t nsec) {
    return sec * 1'000'000'000 + nsec;
}

}  // namespace

bool identityOf(int fd, FileIdentity& out) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    out.device = static_cast<uint64_t>(st.st_dev);
    out.inode = static_cast<uint64_t>(st.st_ino);
    out.size = st.st_size;
    out.ctimeSec = st.st_ctim.tv_sec;
    out.ctimeNsec = st.st_ctim.tv_nsec;
    out.mtimeSec = st.st_mtim.tv_sec;
    out.mtimeNsec = st.st_mtim.tv_nsec;
    return true;
}

std::string cleanCloseFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // A relative XDG_CACHE_HOME is passed over in favour of HOME.
    if (cache && *cache == '/') return std::string(cache) + "/kvo";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.cache/kvo";
    return {};
}

bool readCleanClose(const FileIdentity& identity, CleanClose& out) {
    std::string folder = cleanCloseFolder();
    // Only device and inode select the record. Comparing the size and times in `out.identity` with
    // the file's is left to the caller.
    return !folder.empty() && readRecord(folder + "/" + recordName(identity), out, nullptr);
}

bool forgetCleanClose(const FileIdentity& identity) {
    std::string folder = cleanCloseFolder();
    return !folder.empty() && ::unlink((folder + "/" + recordName(identity)).c_str()) == 0;
}

void syncCleanCloses() {
    std::string folder = cleanCloseFolder();
    // No record is named by the bare suffix; it only forms a path inside the folder.
    if (!folder.empty()) syncFolderOf(folder + "/" + kSuffix);
}

bool clockPassed(const FileIdentity& identity) {
    int64_t stamp = std::max(nanoseconds(identity.ctimeSec, identity.ctimeNsec),
                             nanoseconds(identity.mtimeSec, identity.mtimeNsec));
    for (int64_t waited = 0;;) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        int64_t ahead = stamp - nanoseconds(now.tv_sec, now.tv_nsec);
        // An equal time is not enough: a change made now could still get the same stamp.
        if (ahead < 0) return true;
        // With a stamp an hour ahead, the loop sleeps 50 ms twice, as 50 is not yet over the
        // limit, and gives up at 100.
        if (waited > kMaxClockWaitNs) return false;
        // Just past the stamp: the next tick of the coarse clock comes after it.
        int64_t wait = std::min<int64_t>(ahead + 1'000'000, kMaxClockWaitNs);
        timespec pause{0, static_cast<long>(wait)};
        ::nanosleep(&pause, nullptr);
        waited += wait;
    }
}

bool writeCleanClose(const std::string& path, const CleanClose& record) {
    std::string folder = cleanCloseFolder();
    if (folder.empty() || path.size() > 4096 || !makeFolders(folder)) return false;
    // The path is kept absolute, for the pruning of any process, wherever it runs.
    char* real = ::realpath(path.c_str(), nullptr);
    std::string absolute = real ? real : path;
    std::free(real);
    Stored stored{};
    std::memcpy(stored.magic, kMagic, sizeof kMagic);
    stored.version = kRecordVersion;
    stored.compact = record.compact ? 1 : 0;
    stored.identity = record.identity;
    std::memcpy(stored.header, record.header.data(), sizeof stored.header);
    stored.pathBytes = static_cast<uint32_t>(absolute.size());
    std::string name = recordName(record.identity);
    // The process id keeps two writers of the same record apart. Being in the same folder lets
    // rename replace the old record in one step, so a reader finds either the old or the new one
    // whole.
    std::string temporary = folder + "/." + name + "." + std::to_string(::getpid());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool written = pwriteAll(fd, reinterpret_cast<const std::byte*>(&stored), sizeof stored, 0) &&
                   pwriteAll(fd, reinterpret_cast<const std::byte*>(absolute.data()),
                             absolute.size(), sizeof stored);
    // close comes first in the condition so that the descriptor is released even after a failed
    // write.
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), (folder + "/" + name).c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    prune(folder);
    return true;
}

}  // namespace kvo
