#include "storage/mapped_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace kvo {

namespace {

// Bits of an entry of /proc/self/pagemap.
constexpr uint64_t kPagePresent = uint64_t{1} << 63;
constexpr uint64_t kPageSwapped = uint64_t{1} << 62;
// Tells an untouched page from a private copy: a page still backed by the file has this bit set,
// while the anonymous copy made by the first write has it clear.
constexpr uint64_t kPageFileOrShared = uint64_t{1} << 61;

// Calls f(first, count) for each run of consecutive page numbers.
template <typename F>
void forEachRun(const std::vector<uint32_t>& pages, F f) {
    // Pages {3, 4, 5, 9} give f(3, 3) and f(9, 1). The list must be ascending for neighbours to
    // merge; a repeated number merely starts a run of its own.
    for (size_t i = 0; i < pages.size();) {
        size_t j = i + 1;
        while (j < pages.size() && pages[j] == pages[j - 1] + 1)
            ++j;
        f(pages[i], static_cast<uint32_t>(j - i));
        i = j;
    }
}

}  // namespace

bool preadAll(int fd, std::byte* data, size_t n, uint64_t offset) {
    while (n > 0) {
        ssize_t done = ::pread(fd, data, n, static_cast<off_t>(offset));
        // An interrupted call moved no bytes, so it is repeated with data, n and offset unchanged;
        // a short read carries on from where it stopped.
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        data += done;
        n -= static_cast<size_t>(done);
        offset += static_cast<uint64_t>(done);
    }
    return true;
}

bool isZeroInFile(int fd, size_t n, uint64_t offset) {
    constexpr size_t kPiece = size_t{1} << 20;
    std::vector<std::byte> piece(std::min(n, kPiece));
    const std::vector<std::byte> zeros(piece.size());
    while (n > 0) {
        size_t part = std::min(n, kPiece);
        if (!preadAll(fd, piece.data(), part, offset)) return false;
        if (std::memcmp(piece.data(), zeros.data(), part) != 0) return false;
        n -= part;
        offset += part;
    }
    return true;
}

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

void syncFolderOf(const std::string& path) {
    int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool removeDurably(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return errno == ENOENT;
    syncFolderOf(path);
    return true;
}

int notRegularFileError(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) ? kNotRegularFile : 0;
}

// What stands at path is looked at before the open, so that no device or FIFO is opened at
// all, and again on what was opened, in case another file took the name in between: O_NONBLOCK
// keeps a FIFO from blocking that open, and means nothing to a regular file.
int openRegularFile(const std::string& path, int flags, unsigned mode) {
    if (int error = notRegularFileError(path)) {
        errno = error;
        return -1;
    }
    int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY, mode);
    if (fd < 0) return -1;
    struct stat st {};
    int error = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : kNotRegularFile;
    if (error == 0) return fd;
    ::close(fd);
    errno = error;
    return -1;
}

void MappedFile::swap(MappedFile& other) noexcept {
    std::swap(fd_, other.fd_);
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(error_, other.error_);
    std::swap(writable_, other.writable_);
    std::swap(protected_, other.protected_);
    std::swap(sharedLock_, other.sharedLock_);
    std::swap(ownFirst_, other.ownFirst_);
    std::swap(ownEnd_, other.ownEnd_);
}

bool pwriteAll(int fd, const std::byte* data, size_t n, uint64_t offset) {
    while (n > 0) {
        ssize_t done = ::pwrite(fd, data, n, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            // A write of zero bytes sets no errno, so one is supplied for callers that report it.
            if (done == 0) errno = EIO;
            return false;
        }
        data += done;
        n -= static_cast<size_t>(done);
        offset += static_cast<uint64_t>(done);
    }
    return true;
}

uint32_t MappedFile::pageSize() {
    static const auto size = static_cast<uint32_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

bool MappedFile::fail() {
    error_ = errno;
    return false;
}

bool MappedFile::open(const std::string& path, Mode mode) {
    close();
    if (path.empty()) {
        error_ = ENOENT;
        return false;
    }
    writable_ = mode == Mode::kReadWrite || mode == Mode::kCreate;
    protected_ = mode == Mode::kReadOnly;
    sharedLock_ = mode == Mode::kReadCopy;
    int flags = (writable_ ? O_RDWR : O_RDONLY) | O_CLOEXEC | (mode == Mode::kCreate ? O_CREAT : 0);
    fd_ = openRegularFile(path, flags);
    if (fd_ < 0) return fail();
    int lock = writable_ ? LOCK_EX : mode == Mode::kReadCopy ? LOCK_SH : 0;
    if (lock && ::flock(fd_, lock | LOCK_NB) != 0) {
        fail();
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

bool MappedFile::resetTo(uint64_t size) {
    // Cutting to zero first drops the old content, so the blocks reserved next read as zeros.
    if (::ftruncate(fd_, 0) != 0) return fail();
    return reserve(size);
}

bool MappedFile::reserve(uint64_t size) {
    // posix_fallocate returns its error number instead of setting errno, so fail() cannot be used.
    // It can lengthen the file but does not shorten it.
    int rc = ::posix_fallocate(fd_, 0, static_cast<off_t>(size));
    if (rc != 0) {
        error_ = rc;
        return false;
    }
    return true;
}

int64_t MappedFile::fileSize() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        fail();
        return -1;
    }
    return st.st_size;
}

// When every page is read at open anyway (verification covers the whole file), populating
// the mapping at once costs less than taking the pages one fault at a time. A private writable
// mapping populated as such would copy every page at once, so it is populated read-only and
// made writable afterwards: a page is then copied only when it is first written. A trusted
// file is mapped without reading: only the pages the program touches are read, from the file,
// which only an open under the shared lock may do (the lock keeps Kvo's writers out). A copy is
// read into memory of large pages where the system has them, which fault and clear at a
// fraction of the cost of small ones.
bool MappedFile::map(uint32_t size, bool readAll, uint32_t skipFrom, uint32_t skipTo) {
    if (size == 0) {
        error_ = EINVAL;
        return false;
    }
    bool fromFile = writable_ || (!readAll && sharedLock_);
    int flags = MAP_PRIVATE | (readAll ? MAP_POPULATE : 0);
    void* p =
        fromFile
            ? ::mmap(nullptr, size, readAll ? PROT_READ : PROT_READ | PROT_WRITE, flags, fd_, 0)
            : ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return fail();
    data_ = static_cast<std::byte*>(p);
    size_ = size;
    if (!fromFile) ::madvise(p, size, MADV_HUGEPAGE);
    skipTo = std::min(skipTo, size);
    skipFrom = std::min(skipFrom, skipTo);
    bool ready = fromFile ? !readAll || ::mprotect(p, size, PROT_READ | PROT_WRITE) == 0
                          : preadAll(fd_, data_, skipFrom, 0) &&
                                preadAll(fd_, data_ + skipTo, size - skipTo, skipTo) &&
                                (!protected_ || ::mprotect(p, size, PROT_READ) == 0);
    if (!ready) {
        fail();
        ::munmap(p, size);
        data_ = nullptr;
        size_ = 0;
        return false;
    }
    return true;
}

// A page of a private file mapping that was written is a private copy: the page map reports
// it as no longer the file's (or as swapped out).
std::vector<uint32_t> MappedFile::writtenPages() const {
    std::vector<uint32_t> pages;
    if (!data_ || !writable_) return pages;
    // Rounds up so a partial last page counts: 10000 bytes in pages of 4096 make 3 pages.
    uint32_t count = (size_ + pageSize() - 1) / pageSize();
    std::vector<uint64_t> entries(count);
    int map = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    // The page map holds one 64-bit entry for each virtual page, so the entry number is the
    // address divided by the page size and its file offset is 8 times that.
    uint64_t first = reinterpret_cast<uintptr_t>(data_) / pageSize();
    bool read = map >= 0 && preadAll(map, reinterpret_cast<std::byte*>(entries.data()),
                                     entries.size() * sizeof(uint64_t), first * sizeof(uint64_t));
    if (map >= 0) ::close(map);
    for (uint32_t page = 0; page < count; ++page) {
        uint64_t e = entries[page];
        bool written = read ? ((e & kPagePresent) && !(e & kPageFileOrShared)) || (e & kPageSwapped)
                            : differsFromFile(page);
        if (written) pages.push_back(page);
    }
    return pages;
}

bool MappedFile::differsFromFile(uint32_t page) const {
    uint64_t offset = uint64_t{page} * pageSize();
    size_t n = std::min<uint64_t>(pageSize(), size_ - offset);
    std::vector<std::byte> onDisk(n);
    // A page that cannot be read back counts as written: a needless write costs little, a missed
    // one would lose a change.
    return !preadAll(fd_, onDisk.data(), n, offset) ||
           std::memcmp(onDisk.data(), data_ + offset, n) != 0;
}

bool MappedFile::flush() {
    return ::fdatasync(fd_) == 0 || fail();
}

bool MappedFile::writeBack(const std::vector<uint32_t>& pages, bool flush) {
    if (!data_ || !writable_) return true;
    bool ok = true;
    forEachRun(pages, [&](uint32_t first, uint32_t count) {
        uint64_t offset = uint64_t{first} * pageSize();
        // After a failed write the remaining runs are skipped, which also keeps that write's errno
        // for fail() below.
        if (!ok || offset >= size_) return;
        // The last page is cut at size_, so the file does not grow: with 10000 bytes, page 2
        // starts at 8192 and writes 1808.
        size_t n = std::min<uint64_t>(uint64_t{count} * pageSize(), size_ - offset);
        ok = pwriteAll(fd_, data_ + offset, n, offset);
    });
    if (!ok || (flush && ::fdatasync(fd_) != 0)) return fail();
    return true;
}

FreshPages::FreshPages(uint32_t count) {
    size_t bytes = size_t{count} * MappedFile::pageSize();
    void* p =
        bytes ? ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
              : MAP_FAILED;
    if (p == MAP_FAILED) return;
    data_ = static_cast<std::byte*>(p);
    count_ = count;
}

FreshPages::~FreshPages() {
    if (data_) ::munmap(data_, size_t{count_} * MappedFile::pageSize());
}

bool MappedFile::replacePages(uint32_t firstPage, FreshPages& fresh) {
    uint32_t mappedPages = (size_ + pageSize() - 1) / pageSize();
    if (!data_ || !writable_ || !fresh.data_ || firstPage > mappedPages ||
        fresh.count_ > mappedPages - firstPage)
        return false;
    size_t bytes = size_t{fresh.count_} * pageSize();
    void* target = data_ + uint64_t{firstPage} * pageSize();
    if (::mremap(fresh.data_, bytes, bytes, MREMAP_MAYMOVE | MREMAP_FIXED, target) == MAP_FAILED)
        return false;
    uint32_t end = firstPage + fresh.count_;
    bool owned = ownFirst_ < ownEnd_;
    ownFirst_ = owned ? std::min(ownFirst_, firstPage) : firstPage;
    ownEnd_ = owned ? std::max(ownEnd_, end) : end;
    fresh.data_ = nullptr;
    fresh.count_ = 0;
    return true;
}

// The file mapped again over the pages gives their memory back, as dropping a copy does. Where
// the system refuses, the pages are made the process's own afresh and read from the file.
void MappedFile::showFile(uint32_t first, uint32_t count) {
    uint64_t offset = uint64_t{first} * pageSize();
    size_t bytes = size_t{count} * pageSize();
    std::byte* at = data_ + offset;
    if (::mmap(at, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd_,
               static_cast<off_t>(offset)) != MAP_FAILED)
        return;
    if (::mmap(at, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED | MAP_ANONYMOUS, -1, 0) ==
        MAP_FAILED)
        return;
    preadAll(fd_, at, std::min<uint64_t>(bytes, size_ - offset), offset);
}

void MappedFile::dropCopies(const std::vector<uint32_t>& pages) {
    if (!data_ || !writable_) return;
    auto dropRange = [&](uint32_t first, uint32_t end) {
        if (first < end)
            ::madvise(data_ + uint64_t{first} * pageSize(), uint64_t{end - first} * pageSize(),
                      MADV_DONTNEED);
    };
    uint32_t ownShown = 0;
    forEachRun(pages, [&](uint32_t first, uint32_t count) {
        uint32_t end = first + count;
        uint32_t ownFrom = std::clamp(ownFirst_, first, end);
        uint32_t ownTo = std::clamp(ownEnd_, ownFrom, end);
        dropRange(first, ownFrom);
        if (ownFrom < ownTo) showFile(ownFrom, ownTo - ownFrom);
        dropRange(ownTo, end);
        ownShown += ownTo - ownFrom;
    });
    if (ownShown == ownEnd_ - ownFirst_) ownFirst_ = ownEnd_ = 0;
}

void MappedFile::overlay(const std::vector<uint32_t>& pages, const std::byte* images,
                         uint32_t imageSize) {
    if (!data_ || writable_ ||
        (protected_ && ::mprotect(data_, size_, PROT_READ | PROT_WRITE) != 0))
        return;
    for (size_t i = 0; i < pages.size(); ++i) {
        uint64_t offset = uint64_t{pages[i]} * imageSize;
        if (offset >= size_) continue;
        std::memcpy(data_ + offset, images + i * imageSize,
                    std::min<uint64_t>(imageSize, size_ - offset));
    }
    if (protected_) ::mprotect(data_, size_, PROT_READ);
}

void MappedFile::close() {
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
    ownFirst_ = ownEnd_ = 0;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace kvo
