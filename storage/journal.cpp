#include "storage/journal.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "storage/format.h"
#include "storage/mapped_file.h"

namespace kvo {

namespace {

constexpr char kMagic[8] = {'K', 'V', 'O', 'J', 'R', 'N', 'L', '3'};
constexpr char kPreviousMagic[8] = {'K', 'V', 'O', 'J', 'R', 'N', 'L', '2'};
constexpr char kEndMark[4] = {'K', 'V', 'O', 'E'};
constexpr size_t kPreviousHeaderBytes = 24;
constexpr size_t kJournalHeaderBytes = kPreviousHeaderBytes + 8 + kHeaderBytes;
constexpr size_t kRunHeaderBytes = 8;
constexpr size_t kTrailerBytes = 12;
// A power loss keeps or loses a write sector by sector, never part of a sector.
constexpr size_t kSectorBytes = 512;

// Sequences start at random, so that no journal written since repeats one before it; where the
// kernel gives no random bytes, the time and the process stand in.
uint64_t startingSequence() {
    uint64_t value = 0;
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value))
        return value;
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return static_cast<uint64_t>(now) ^ (uint64_t{static_cast<uint32_t>(::getpid())} << 32);
}

bool isMagic(const std::byte* p, const char (&magic)[8]) {
    return std::memcmp(p, magic, sizeof magic) == 0;
}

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

    // Hashed bytes go through put; the trailer goes through raw, since the hash cannot cover
    // itself.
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

// Must directly follow the failed call, before anything else can change errno.
bool Journal::fail() {
    error_ = errno;
    return false;
}

bool Journal::open(const std::string& databasePath, bool forReading) {
    close();
    path_ = pathFor(databasePath);
    forReading_ = forReading;
    int flags = forReading ? O_RDONLY | O_CLOEXEC : O_RDWR | O_CREAT | O_CLOEXEC;
    fd_ = openRegularFile(path_, flags);  // a FIFO put in its place would block the reading
    sequence_ = startingSequence();
    return fd_ >= 0 || fail();
}

// A journal that holds no commit is removed; one that may (a commit whose pages could not all
// be written) stays for the next open.
void Journal::close() {
    if (fd_ < 0) return;
    std::byte magic[sizeof kMagic] = {};
    bool holdsCommit = preadAll(fd_, magic, sizeof magic, 0) &&
                       (isMagic(magic, kMagic) || isMagic(magic, kPreviousMagic));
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
    uint64_t sequence = ++sequence_;
    bool ok = out.put(kMagic, sizeof kMagic) && out.put(&source.pageSize, 4) &&
              out.put(&runCount, 4) && out.put(&fileSize, 8) && out.put(&sequence, 8) &&
              out.put(source.fileHeader, kHeaderBytes);
    for (auto [first, count] : runs) {
        ok = ok && out.put(&first, 4) && out.put(&count, 4) &&
             out.put(source.data + uint64_t{first} * source.pageSize,
                     uint64_t{count} * source.pageSize);
    }
    uint64_t hash = out.hash();
    ok = ok && out.raw(&hash, sizeof hash) && out.raw(kEndMark, sizeof kEndMark);
    if (ok && ::fdatasync(fd_) == 0) return true;
    // What a failed flush wrote may be on the disk or not: the commit is given up, and the journal
    // must not bring it back at the next open. A journal cut short by a failed write is emptied
    // too, so that readers beside the database do not wait for a commit that never comes.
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

bool Journal::discard() {
    if (fd_ < 0) return true;
    return (::ftruncate(fd_, 0) == 0 && ::fdatasync(fd_) == 0) || fail();
}

bool Journal::stamp(uint64_t fileSize) {
    if (fd_ < 0) return false;
    std::byte header[kPreviousHeaderBytes + 8] = {};
    uint32_t pageSize = MappedFile::pageSize();
    uint64_t sequence = ++sequence_;
    std::memcpy(header + 8, &pageSize, 4);
    std::memcpy(header + 16, &fileSize, 8);
    std::memcpy(header + kPreviousHeaderBytes, &sequence, 8);
    return pwriteAll(fd_, header, sizeof header, 0) || fail();
}

// The magic is read before the sequence, each by a call of its own: a commit writes them in
// that order, so a cleared magic read after a commit's end comes with that commit's sequence.
bool Journal::readStamp(const std::string& databasePath, Stamp& out) {
    int fd = openRegularFile(pathFor(databasePath), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::byte magic[sizeof kMagic];
    std::byte sequence[8];
    struct stat st {};
    bool read = preadAll(fd, magic, sizeof magic, 0) &&
                preadAll(fd, sequence, sizeof sequence, kPreviousHeaderBytes) &&
                ::fstat(fd, &st) == 0;
    ::close(fd);
    constexpr std::byte kCleared[sizeof kMagic] = {};
    bool committing = read && isMagic(magic, kMagic);
    if (!read || (!committing && std::memcmp(magic, kCleared, sizeof magic) != 0)) return false;
    out.committing = committing;
    out.sequence = get<uint64_t>(sequence);
    out.writtenNs = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
    return true;
}

bool Journal::read(Image& out) const {
    if (fd_ < 0) return false;
    std::byte magic[sizeof kMagic];
    struct stat st {};
    if (!preadAll(fd_, magic, sizeof magic, 0) || ::fstat(fd_, &st) != 0) return false;
    bool previous = isMagic(magic, kPreviousMagic);
    size_t headerBytes = previous ? kPreviousHeaderBytes : kJournalHeaderBytes;
    if ((!previous && !isMagic(magic, kMagic)) || static_cast<size_t>(st.st_size) < headerBytes)
        return false;
    std::vector<std::byte> body(static_cast<size_t>(st.st_size));
    if (!preadAll(fd_, body.data(), body.size(), 0)) return false;
    auto pageSize = get<uint32_t>(body.data() + 8);
    auto runCount = get<uint32_t>(body.data() + 12);
    if (pageSize < kHeaderBytes) return false;
    Image image{pageSize, get<uint64_t>(body.data() + 16), {}, {}, {}};
    if (!previous)
        image.headerBefore.assign(body.data() + kPreviousHeaderBytes + 8,
                                  body.data() + headerBytes);
    size_t at = headerBytes;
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

// The header the commit writes is the first bytes of page 0's image, or when the commit left
// page 0 alone the header from before it.
bool Journal::Image::belongsTo(const std::byte* header, uint64_t size) const {
    if (size != fileSize) return false;
    if (headerBefore.empty()) return true;
    auto page0 = std::find(pages.begin(), pages.end(), 0u);
    const std::byte* after =
        page0 == pages.end() ? headerBefore.data()
                             : bytes.data() + static_cast<size_t>(page0 - pages.begin()) * pageSize;
    for (size_t at = 0; at < kHeaderBytes; at += kSectorBytes) {
        size_t n = std::min(kSectorBytes, size_t{kHeaderBytes} - at);
        if (std::memcmp(header + at, headerBefore.data() + at, n) != 0 &&
            std::memcmp(header + at, after + at, n) != 0)
            return false;
    }
    return true;
}

bool replayJournal(int fd, uint64_t fileSize, const Journal::Image& image, int& error) {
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
