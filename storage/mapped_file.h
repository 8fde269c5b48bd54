// One database file held open without sharing and mapped whole for reading and writing.
//
// Owns the file descriptor, its exclusive lock and the mapping. Invariants:
//  1. While a mapping exists the file is open and locked (flock, non-blocking; exclusive unless
//     opened read-only), so a second process or a second MappedFile on the same file fails to
//     open it for writing.
//  2. data() points at size() bytes that reach the file (MAP_SHARED); read-only opens map them
//     without write access.
// Failures are reported by return values; errno of the last failing call is kept in error().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvo {

class MappedFile {
  public:
    MappedFile() = default;
    ~MappedFile() { close(); }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    enum class Mode { kReadWrite, kCreate, kReadOnly };

    // Opens the file and locks it (read-only opens take a shared lock, the others an
    // exclusive one). False when the file cannot be opened or is locked by someone else
    // (error() is then EWOULDBLOCK).
    bool open(const std::string& path, Mode mode);
    // Makes the open file exactly `size` zero bytes, reserving its blocks on disk.
    bool resetTo(uint64_t size);
    // The size of the open file in bytes, or -1.
    int64_t fileSize();
    // Maps the first `size` bytes of the open file.
    bool map(uint32_t size);
    // Asks the kernel to write the mapping to disk; changes no byte.
    void sync();
    // Unmaps and closes; harmless when nothing is open.
    void close();

    std::byte* data() const { return data_; }
    uint32_t size() const { return size_; }
    bool isOpen() const { return fd_ >= 0; }
    int error() const { return error_; }

  private:
    bool fail();

    int fd_ = -1;
    std::byte* data_ = nullptr;
    uint32_t size_ = 0;
    int error_ = 0;
    bool writable_ = false;
};

}  // namespace kvo
