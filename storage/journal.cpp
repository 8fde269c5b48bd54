#include "storage/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kvo {

namespace {

constexpr char kMagic[8] = {'K', 'V', 'O', 'J', 'R', 'N', 'L', '1'};
constexpr char kEndMark[4] = {'K', 'V', 'O', 'E'};
constexpr size_t kHeaderBytes = 24;
constexpr size_t kTrailerBytes = 8;
constexpr size_t kStageBytes = size_t{1} << 20;

uint32_t crcOf(uint32_t crc, const std::byte* data, size_t n) {
    while (n > 0) {
        auto chunk = static_cast<uInt>(std::min<size_t>(n, 1u << 30));
        crc = static_cast<uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(data), chunk));
        data += chunk;
        n -= chunk;
    }
    return crc;
}

bool writeAll(int fd, const std::byte* data, size_t n, uint64_t offset) {
    while (n > 0) {
        ssize_t done = ::pwrite(fd, data, n, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            if (done == 0) errno = EIO;
            return false;
        }
        data += done;
        n -= static_cast<size_t>(done);
        offset += static_cast<uint64_t>(done);
    }
    return true;
}

bool readAll(int fd, std::byte* data, size_t n, uint64_t offset) {
    while (n > 0) {
        ssize_t done = ::pread(fd, data, n, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        data += done;
        n -= static_cast<size_t>(done);
        offset += static_cast<uint64_t>(done);
    }
    return true;
}

template <typename T>
void put(std::vector<std::byte>& out, const T& value) {
    const auto* p = reinterpret_cast<const std::byte*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

template <typename T>
T get(const std::byte* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

}  // namespace

bool Journal::fail() {
    error_ = errno;
    return false;
}

bool Journal::open(const std::string& databasePath, bool forReading) {
    close();
    path_ = pathFor(databasePath);
    forReading_ = forReading;
    int flags = forReading ? O_RDONLY | O_CLOEXEC : O_RDWR | O_CREAT | O_CLOEXEC;
    fd_ = ::open(path_.c_str(), flags, 0644);
    return fd_ >= 0 || fail();
}

void Journal::close() {
    if (fd_ < 0) return;
    struct stat st {};
    if (!forReading_ && ::fstat(fd_, &st) == 0 && st.st_size == 0) ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

// The pages go out through a staging buffer, the CRC taken as they pass; the length is set
// last, so a longer journal written before leaves no tail that could be read as part of it.
bool Journal::write(const PageSource& source, const std::vector<uint32_t>& pages) {
    if (fd_ < 0) return false;
    std::vector<std::byte> stage;
    stage.reserve(kStageBytes + source.pageSize + 8);
    stage.insert(stage.end(), reinterpret_cast<const std::byte*>(kMagic),
                 reinterpret_cast<const std::byte*>(kMagic) + sizeof kMagic);
    put(stage, source.pageSize);
    put(stage, static_cast<uint32_t>(pages.size()));
    put(stage, static_cast<uint64_t>(source.size));
    uint32_t crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
    uint64_t offset = 0;
    auto flushStage = [&] {
        crc = crcOf(crc, stage.data(), stage.size());
        if (!writeAll(fd_, stage.data(), stage.size(), offset)) return false;
        offset += stage.size();
        stage.clear();
        return true;
    };
    for (uint32_t page : pages) {
        put(stage, page);
        const std::byte* image = source.data + uint64_t{page} * source.pageSize;
        stage.insert(stage.end(), image, image + source.pageSize);
        if (stage.size() >= kStageBytes && !flushStage()) return fail();
    }
    if (!flushStage()) return fail();
    put(stage, crc);
    stage.insert(stage.end(), reinterpret_cast<const std::byte*>(kEndMark),
                 reinterpret_cast<const std::byte*>(kEndMark) + sizeof kEndMark);
    if (!writeAll(fd_, stage.data(), stage.size(), offset)) return fail();
    offset += stage.size();
    if (::ftruncate(fd_, static_cast<off_t>(offset)) != 0) return fail();
    return ::fdatasync(fd_) == 0 || fail();
}

void Journal::reset() {
    if (fd_ >= 0 && ::ftruncate(fd_, 0) != 0) fail();
}

bool Journal::read(Image& out) const {
    if (fd_ < 0) return false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || static_cast<uint64_t>(st.st_size) < kHeaderBytes + kTrailerBytes)
        return false;
    std::byte header[kHeaderBytes];
    if (!readAll(fd_, header, sizeof header, 0) || std::memcmp(header, kMagic, sizeof kMagic) != 0)
        return false;
    auto pageSize = get<uint32_t>(header + 8);
    auto count = get<uint32_t>(header + 12);
    auto fileSize = get<uint64_t>(header + 16);
    if (pageSize == 0 || pageSize > (1u << 24)) return false;
    uint64_t length = kHeaderBytes + uint64_t{count} * (4 + pageSize) + kTrailerBytes;
    if (length != static_cast<uint64_t>(st.st_size)) return false;
    std::vector<std::byte> body(static_cast<size_t>(length));
    if (!readAll(fd_, body.data(), body.size(), 0)) return false;
    size_t crcAt = body.size() - kTrailerBytes;
    if (std::memcmp(body.data() + crcAt + 4, kEndMark, sizeof kEndMark) != 0) return false;
    uint32_t crc = crcOf(static_cast<uint32_t>(crc32(0, nullptr, 0)), body.data(), crcAt);
    if (crc != get<uint32_t>(body.data() + crcAt)) return false;
    out.pageSize = pageSize;
    out.fileSize = fileSize;
    out.pages.clear();
    out.bytes.clear();
    out.bytes.reserve(size_t{count} * pageSize);
    const std::byte* p = body.data() + kHeaderBytes;
    for (uint32_t i = 0; i < count; ++i, p += 4 + pageSize) {
        out.pages.push_back(get<uint32_t>(p));
        out.bytes.insert(out.bytes.end(), p + 4, p + 4 + pageSize);
    }
    return true;
}

bool replayJournal(int fd, uint64_t fileSize, const Journal::Image& image, int& error) {
    if (image.fileSize != fileSize) {
        error = EINVAL;
        return false;
    }
    for (size_t i = 0; i < image.pages.size(); ++i) {
        uint64_t offset = uint64_t{image.pages[i]} * image.pageSize;
        if (offset >= fileSize) continue;
        size_t n = static_cast<size_t>(std::min<uint64_t>(image.pageSize, fileSize - offset));
        if (!writeAll(fd, image.bytes.data() + i * image.pageSize, n, offset)) {
            error = errno;
            return false;
        }
    }
    if (::fdatasync(fd) != 0) {
        error = errno;
        return false;
    }
    return true;
}

}  // namespace kvo
