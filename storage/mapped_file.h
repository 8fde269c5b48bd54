// One database file held open without sharing and mapped whole, privately.
//
// Owns the file descriptor, its lock and the mapping. Invariants:
//  1. While a mapping exists the file is open and locked (flock, non-blocking; exclusive for
//     writing, shared for a read-only copy, none for a plain read-only open or a snapshot), so a
//     second process or a second MappedFile on the same file fails to open it for writing.
//  2. data() points at size() bytes of a private mapping (MAP_PRIVATE): what is written there
//     reaches the file only through writeBack, so the file always holds the last state that
//     was written back, whatever happens to the process. Read-only opens map a copy that
//     never reaches the file: read in at once, or (a trusted file under the shared lock of
//     kReadCopy) taken from the file as its pages are first touched.
//  3. Pages put in place by replacePages are the process's own memory, not the file's: they
//     are written pages like any other until dropCopies, which shows the file's bytes there
//     again (a page of the process's own cannot simply be dropped: it would read as zeros).
// Failures are reported by return values; errno of the last failing call is kept in error().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvo {

// n bytes read from or written to fd at offset, retried when interrupted; false when the file
// ends first or a call fails (errno says why).
bool preadAll(int fd, std::byte* data, size_t n, uint64_t offset);
bool pwriteAll(int fd, const std::byte* data, size_t n, uint64_t offset);
// Whether the n bytes of fd at offset are all zero, read a piece at a time; false also when
// reading them fails.
bool isZeroInFile(int fd, size_t n, uint64_t offset);
// The folder a path names a file in.
std::string folderOf(const std::string& path);
// Makes a rename in the folder of path durable.
void syncFolderOf(const std::string& path);
// Removes the file at path, if there is one, durably. False when it stays.
bool removeDurably(const std::string& path);

// The system error of a path that names something other than a regular file: a directory, a
// device, a FIFO or a socket, or a symlink to one. Kvo reads and replaces regular files only,
// so that it never blocks on a FIFO nor puts a file in a device's place. Outside the range of
// errno values.
constexpr int kNotRegularFile = 0x10000;
// kNotRegularFile when something other than a regular file stands at path; 0 for a regular
// file, and when nothing stands there or stat cannot tell (the open that follows says why).
int notRegularFileError(const std::string& path);
// open(2) of path that never opens what is not a regular file: -1 with errno kNotRegularFile
// for one, and a FIFO never blocks it. The descriptor, or -1 with errno set.
int openRegularFile(const std::string& path, int flags, unsigned mode = 0644);

// Zeroed pages of the process's own memory, mapped apart from any file: a range of a mapping
// is built there and then put in place with MappedFile::replacePages, without a copy.
class FreshPages {
  public:
    // count pages; none (data() null) when the system gives none.
    explicit FreshPages(uint32_t count);
    ~FreshPages();
    FreshPages(const FreshPages&) = delete;
    FreshPages& operator=(const FreshPages&) = delete;

    std::byte* data() const { return data_; }
    uint32_t count() const { return count_; }

  private:
    friend class MappedFile;
    std::byte* data_ = nullptr;
    uint32_t count_ = 0;
};

class MappedFile {
  public:
    MappedFile() = default;
    ~MappedFile() { close(); }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    // Exchanges the files, their locks and their mappings.
    void swap(MappedFile& other) noexcept;

    // kReadOnly maps a copy that cannot be written and takes no lock, so that a file another
    // program has open can be read (as its last written-back state); kReadCopy maps a copy
    // that the program may change in memory, never written back, under a shared lock that
    // keeps writers out while it is read; kSnapshot maps such a copy without a lock, of a file
    // that another program holds (read as one of its commits: storage/snapshot.h).
    enum class Mode { kReadWrite, kCreate, kReadOnly, kReadCopy, kSnapshot };

    // Opens the file and locks it as its mode says. False when the file cannot be opened, is
    // not a regular file (error() is then kNotRegularFile), or is locked by someone else
    // (EWOULDBLOCK).
    bool open(const std::string& path, Mode mode);
    // Makes the open file exactly `size` zero bytes, reserving its blocks on disk.
    bool resetTo(uint64_t size);
    // The size of the open file in bytes, or -1.
    int64_t fileSize();
    // Reserves the blocks of the file's first `size` bytes on disk, so that writing them back
    // cannot run out of space.
    bool reserve(uint64_t size);
    // Maps the first `size` bytes of the open file. With `readAll`, every page is read in at
    // once, and a read-only open gets a copy of them, which later writes by another program
    // do not change; without the bytes from skipFrom to skipTo, which read as zeros (for a
    // range the caller knows to be zero). Without `readAll`, a writable or kReadCopy open reads
    // pages when first touched, from the file (whose writers the lock of a kReadCopy open keeps
    // out); the other read-only opens always copy.
    bool map(uint32_t size, bool readAll = true, uint32_t skipFrom = 0, uint32_t skipTo = 0);
    // The pages of the mapping written since it was made or since they were last written
    // back or dropped, in ascending order.
    std::vector<uint32_t> writtenPages() const;
    // Makes what was written into the open file durable.
    bool flush();
    // Writes those pages of the mapping into the file, and flushes it when asked.
    bool writeBack(const std::vector<uint32_t>& pages, bool flush = true);
    // Lets the mapping show the file's own bytes again in those pages: after a writeBack they
    // are the same; otherwise what was written there is forgotten.
    void dropCopies(const std::vector<uint32_t>& pages);
    // Puts the fresh pages in place of the pages of a writable mapping from firstPage on, as if
    // they had been written there, and leaves `fresh` empty; false (the mapping and `fresh` as
    // they were) when the system refuses.
    bool replacePages(uint32_t firstPage, FreshPages& fresh);
    // Copies images of pages over the copy of a read-only open (a journal not yet replayed).
    void overlay(const std::vector<uint32_t>& pages, const std::byte* images, uint32_t imageSize);
    static uint32_t pageSize();
    // Unmaps and closes; harmless when nothing is open.
    void close();

    std::byte* data() const { return data_; }
    uint32_t size() const { return size_; }
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    bool writable() const { return writable_; }
    int error() const { return error_; }

  private:
    bool fail();
    // Whether a page differs from the file's bytes: the way to find written pages where the
    // kernel's page map cannot be read.
    bool differsFromFile(uint32_t page) const;
    // Maps the file's own bytes again over pages of the process's own.
    void showFile(uint32_t first, uint32_t count);

    int fd_ = -1;
    std::byte* data_ = nullptr;
    uint32_t size_ = 0;
    int error_ = 0;
    bool writable_ = false;
    bool protected_ = false;   // a read-only copy that cannot be written
    bool sharedLock_ = false;  // a kReadCopy open, under the shared lock
    uint32_t ownFirst_ = 0;    // the pages of the process's own lie within [ownFirst_, ownEnd_)
    uint32_t ownEnd_ = 0;
};

}  // namespace kvo
