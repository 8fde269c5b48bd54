#include "storage/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "storage/mapped_file.h"

namespace kvo {

namespace {

constexpr char kMagic[8] = {'K', 'V', 'O', 'J', 'R', 'N', 'L', '2'};
constexpr char kEndMark[4] = {'K', 'V', 'O', 'E'};
constexpr size_t kHeaderBytes = 24;
constexpr size_t kRunHeaderBytes = 8;
constexpr size_t kTrailerBytes = 12;

template <typename T>
T get(const std::byte* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// The journal as it is written: each piece hashed and written in turn.
class Writer {
  public:
    explicit Writer(int fd) : fd_(fd), state_(XXH3_createState()) { XXH3_64bits_reset(state_); }
    ~Writer() { XXH3_freeState(state_); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    bool put(const void* data, size_t n) {
        XXH3_64bits_update(state_, data, n);
        return raw(data, n);
    }
    bool raw(const void* data, size_t n) {
        if (!pwriteAll(fd_, static_cast<const std::byte*>(data), n, offset_)) return false;
        offset_ += n;
        return true;
    }
    uint64_t hash() const { return XXH3_64bits_digest(state_); }
    uint64_t length() const { return offset_; }

  private:
    int fd_;
    XXH3_state_t* state_;
    uint64_t offset_ = 0;
};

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

// A journal that holds no commit is removed; one that may (a commit whose pages could not all
// be written) stays for the next open.
void Journal::close() {
    if (fd_ < 0) return;
    char magic[sizeof kMagic] = {};
    bool holdsCommit = preadAll(fd_, reinterpret_cast<std::byte*>(magic), sizeof magic, 0) &&
                       std::memcmp(magic, kMagic, sizeof kMagic) == 0;
    if (!forReading_ && !holdsCommit) ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

// Consecutive pages go out as one run, straight from the mapping. The file is never shortened
// (freeing its blocks costs more than writing them): a longer journal written before leaves a
// tail after the trailer, which reading never looks at.
bool Journal::write(const PageSource& source, const std::vector<uint32_t>& pages) {
    if (fd_ < 0) return false;
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    for (uint32_t page : pages) {
        if (!runs.empty() && runs.back().first + runs.back().second == page)
            ++runs.back().second;
        else
            runs.push_back({page, 1});
    }
    Writer out(fd_);
    auto runCount = static_cast<uint32_t>(runs.size());
    auto fileSize = static_cast<uint64_t>(source.size);
    bool ok = out.put(kMagic, sizeof kMagic) && out.put(&source.pageSize, 4) &&
              out.put(&runCount, 4) && out.put(&fileSize, 8);
    for (auto [first, count] : runs) {
        ok = ok && out.put(&first, 4) && out.put(&count, 4) &&
             out.put(source.data + uint64_t{first} * source.pageSize,
                     uint64_t{count} * source.pageSize);
    }
    uint64_t hash = out.hash();
    ok = ok && out.raw(&hash, sizeof hash) && out.raw(kEndMark, sizeof kEndMark);
    if (!ok) return fail();
    if (::fdatasync(fd_) == 0) return true;
    // What a failed flush wrote may be on the disk or not: the commit is given up, and the journal
    // must not bring it back at the next open.
    fail();
    int error = error_;
    reset();
    error_ = error;
    return false;
}

// Clearing the magic is enough: what follows can no longer be read as a journal.
void Journal::reset() {
    constexpr std::byte kCleared[sizeof kMagic] = {};
    if (fd_ >= 0 && !pwriteAll(fd_, kCleared, sizeof kCleared, 0)) fail();
}

bool Journal::read(Image& out) const {
    if (fd_ < 0) return false;
    std::byte header[kHeaderBytes];
    struct stat st {};
    if (!preadAll(fd_, header, sizeof header, 0) ||
        std::memcmp(header, kMagic, sizeof kMagic) != 0 || ::fstat(fd_, &st) != 0)
        return false;
    std::vector<std::byte> body(static_cast<size_t>(st.st_size));
    if (!preadAll(fd_, body.data(), body.size(), 0)) return false;
    auto pageSize = get<uint32_t>(body.data() + 8);
    auto runCount = get<uint32_t>(body.data() + 12);
    if (pageSize == 0) return false;
    Image image{pageSize, get<uint64_t>(body.data() + 16), {}, {}};
    size_t at = kHeaderBytes;
    for (uint32_t r = 0; r < runCount; ++r) {
        if (body.size() - at < kRunHeaderBytes) return false;
        auto first = get<uint32_t>(body.data() + at);
        auto count = get<uint32_t>(body.data() + at + 4);
        at += kRunHeaderBytes;
        if ((body.size() - at) / pageSize < count) return false;
        for (uint32_t i = 0; i < count; ++i)
            image.pages.push_back(first + i);
        image.bytes.insert(image.bytes.end(), body.data() + at,
                           body.data() + at + size_t{count} * pageSize);
        at += size_t{count} * pageSize;
    }
    if (body.size() - at < kTrailerBytes ||
        std::memcmp(body.data() + at + 8, kEndMark, sizeof kEndMark) != 0 ||
        XXH3_64bits(body.data(), at) != get<uint64_t>(body.data() + at))
        return false;
    out = std::move(image);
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
        if (!pwriteAll(fd, image.bytes.data() + i * image.pageSize, n, offset)) {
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
