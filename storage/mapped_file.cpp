#include "storage/mapped_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kvo {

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
    writable_ = mode != Mode::kReadOnly;
    int flags = (writable_ ? O_RDWR : O_RDONLY) | O_CLOEXEC | (mode == Mode::kCreate ? O_CREAT : 0);
    fd_ = ::open(path.c_str(), flags, 0644);
    if (fd_ < 0) return fail();
    if (::flock(fd_, (writable_ ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        fail();
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

bool MappedFile::resetTo(uint64_t size) {
    if (::ftruncate(fd_, 0) != 0) return fail();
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

bool MappedFile::map(uint32_t size) {
    if (size == 0) {
        error_ = EINVAL;
        return false;
    }
    int protection = writable_ ? PROT_READ | PROT_WRITE : PROT_READ;
    // Every page is read at open anyway (verification covers the whole file): populating the
    // mapping at once costs less than taking the pages one fault at a time.
    void* p = ::mmap(nullptr, size, protection, MAP_SHARED | MAP_POPULATE, fd_, 0);
    if (p == MAP_FAILED) return fail();
    data_ = static_cast<std::byte*>(p);
    size_ = size;
    return true;
}

void MappedFile::sync() {
    if (data_ && writable_) ::msync(data_, size_, MS_SYNC);
}

void MappedFile::close() {
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace kvo
