// Rewriting an open database at another size.
//
// The new file is made beside the old one (PATH-resize) in one pass over the old records, written
// through buffers: the live records in table order from the new recordBase, each link word
// repointed at the new place of its target, their index slots in id order, every block packed at
// the new end of the file as compaction packs it (the first record's block highest), the gap zero.
// It is flushed, mapped, verified as opening verifies, and only then, once the journal is emptied
// for good, renamed over the old file. Up to the rename the old file is untouched and locked; the
// new one is locked from its creation.
#include <unistd.h>
#include <array>
#include <cerrno>
#include <cstring>

#include "storage/database.h"

namespace kvo {

std::vector<uint32_t> Database::liveRecordPlaces(uint32_t& live) const {
    std::vector<uint32_t> places(static_cast<size_t>(recordsEnd() - recordsBegin()), UINT32_MAX);
    live = 0;
    for (size_t i = 0; i < places.size(); ++i)
        if (recordsBegin()[i].id != 0) places[i] = live++;
    return places;
}

Database::Content Database::content() const {
    Content c;
    if (!open_) return c;
    for (const ObjectRecord* r = recordsBegin(); r < recordsEnd(); ++r) {
        if (!r->id) continue;
        ++c.records;
        c.blockBytes += blockBytes(r);
    }
    return c;
}

int64_t Database::bytesInUse() const {
    Content c = content();
    return open_ ? kHeaderBytes + c.records * (kSlotBytes + kRecordBytes) + c.blockBytes : 0;
}

// The room left for records and blocks grows with the size, so the smallest size is found by
// halving over the sizes.
int32_t Database::smallestSize() const {
    if (!open_) return 0;
    Content c = content();
    int64_t records = c.records;
    int64_t blocks = c.blockBytes;
    auto holds = [&](int64_t size) {
        auto w = static_cast<uint32_t>(size / 4);
        return indexSlotsFor(w) >= records &&
               recordBaseFor(w) + records * kRecordBytes + blocks <= size;
    };
    int64_t low = kMinFileSize / 4;
    int64_t high = kMaxFileSize / 4;
    if (!holds(high * 4)) return 0;
    while (low < high) {
        int64_t middle = low + (high - low) / 2;
        if (holds(middle * 4))
            high = middle;
        else
            low = middle + 1;
    }
    return static_cast<int32_t>(low * 4);
}

namespace {

// The new file is written through buffers of this size rather than through a mapping, whose
// pages would each be faulted in, copied and found again before they reach the file.
constexpr size_t kChunkBytes = size_t{1} << 20;

// Blocks go into the heap from its top down: the buffer fills from its end, and what it holds
// is written just below what was written before.
class DownwardWriter {
  public:
    DownwardWriter(int fd, uint32_t top) : fd_(fd), top_(top), buffer_(kChunkBytes) {}
    // Room for n bytes just below the last ones; none when a write failed.
    std::byte* take(uint32_t n) {
        if (filled_ + n > buffer_.size() && !flush()) return nullptr;
        filled_ += n;
        return buffer_.data() + buffer_.size() - filled_;
    }
    bool flush() {
        uint32_t at = top_ - static_cast<uint32_t>(filled_);
        if (!pwriteAll(fd_, buffer_.data() + buffer_.size() - filled_, filled_, at)) return false;
        top_ = at;
        filled_ = 0;
        return true;
    }

  private:
    int fd_;
    uint32_t top_;  // the file offset the buffer's end stands for
    size_t filled_ = 0;
    std::vector<std::byte> buffer_;
};

}  // namespace

int Database::writeResized(int fd, uint32_t size, uint32_t base) const {
    uint32_t live = 0;
    std::vector<uint32_t> places = liveRecordPlaces(live);
    const bool noneFree = live == places.size();
    const uint32_t recordBase = recordBaseFor(size / 4);
    const ObjectRecord* first = recordsBegin();
    auto newLink = [base](uint32_t offset) { return base + offset; };
    // With no free record each keeps its place in the table, and a link only shifts.
    const uint32_t shift = newLink(recordBase) - linkOf(first);
    auto newRecordLink = [&](uint32_t link) {
        if (noneFree) return link + shift;
        auto index = static_cast<size_t>(rec(link) - first);
        return newLink(recordBase + kRecordBytes * places[index]);
    };

    std::vector<ObjectRecord> records(kChunkBytes / kRecordBytes);
    size_t inBuffer = 0;
    uint64_t recordsAt = recordBase;
    auto flushRecords = [&] {
        bool ok = pwriteAll(fd, reinterpret_cast<const std::byte*>(records.data()),
                            inBuffer * kRecordBytes, recordsAt);
        recordsAt += inBuffer * kRecordBytes;
        inBuffer = 0;
        return ok;
    };
    DownwardWriter blocks(fd, size);
    uint32_t top = size;
    for (const ObjectRecord* r = first; r < recordsEnd(); ++r) {
        if (!r->id) continue;
        if (inBuffer == records.size() && !flushRecords()) return errno;
        ObjectRecord* n = &records[inBuffer++];
        std::memcpy(static_cast<void*>(n), r, sizeof *n);
        auto* words = reinterpret_cast<uint32_t*>(n);
        for (uint32_t i = kRecFirstLinkWord; i <= kRecLastLinkWord; ++i)
            if (words[i]) words[i] = newRecordLink(words[i]);
        if (uint32_t bytes = blockBytes(r)) {
            std::byte* block = blocks.take(bytes);
            if (!block) return errno;
            top -= bytes;
            n->data = newLink(top) + writePackedBlock(r, block, bytes);
        } else if (n->data && dataIsLink(dataTypeOfWord(n->typeWord))) {
            n->data = newLink(offsetOf(n->data));  // a word no block stands behind
        }
    }
    if (!flushRecords() || !blocks.flush()) return errno;

    std::vector<uint32_t> slots;
    slots.reserve(live);
    ObjId lastId = 0;
    for (const uint32_t* s = slotsBegin(); s < slotsEnd(); ++s) {
        const ObjectRecord* r = rec(*s);
        if (r->id == 0) continue;
        slots.push_back(newRecordLink(*s));
        lastId = r->id;
    }
    bool dropped = slots.size() < static_cast<size_t>(slotsEnd() - slotsBegin());
    if (!pwriteAll(fd, reinterpret_cast<const std::byte*>(slots.data()), slots.size() * kSlotBytes,
                   kHeaderBytes))
        return errno;

    std::array<uint32_t, kHeaderBytes / 4> header;
    std::memcpy(header.data(), file_.data(), kHeaderBytes);
    header[kHdrMapBase] = base;
    header[kHdrIndexCursor] = newLink(kHeaderBytes + kSlotBytes * live);
    header[kHdrRecordBase] = newLink(recordBase);
    header[kHdrRecordCursor] = newLink(recordBase + kRecordBytes * live);
    header[kHdrHeapTop] = newLink(top);
    header[kHdrDataEnd] = newLink(size);
    // Dropping the slots of free records lowers nextId as compaction does.
    if (dropped)
        header[kHdrNextId] = static_cast<uint32_t>(std::max(lastId + 1, sys::kFirstUserId));
    if (!pwriteAll(fd, reinterpret_cast<const std::byte*>(header.data()), kHeaderBytes, 0))
        return errno;
    return 0;
}

int Database::resize(int64_t size) {
    if (!open_ || !file_.writable()) return kResizeNotOpen;
    if (size % 4 != 0 || size < kMinFileSize || size > kMaxFileSize) return kResizeBadSize;
    if (size < smallestSize()) return kResizeTooSmall;
    systemError_ = 0;
    if (!commit()) return kResizeCannotWrite;
    auto bytes = static_cast<uint32_t>(size);
    uint32_t base = usableBase(mapBase(), bytes) ? mapBase() : kDefaultMapBase;
    std::string fresh = path_ + "-resize";
    MappedFile next;
    auto fail = [&](int result, int error) {
        if (!systemError_) systemError_ = error;
        next.close();
        ::unlink(fresh.c_str());
        return result;
    };
    if (!next.open(fresh, MappedFile::Mode::kCreate) || !next.resetTo(bytes))
        return fail(kResizeCannotWrite, next.error());
    if (int error = writeResized(next.fd(), bytes, base)) return fail(kResizeCannotWrite, error);
    if (!next.flush() || !next.map(bytes)) return fail(kResizeCannotWrite, next.error());

    // The database takes the new file; the old one stays mapped and locked until the rename.
    file_.swap(next);
    if (isDamaged(verifyDatabase(*this))) {
        file_.swap(next);
        return fail(kResizeNotVerified, EIO);
    }
    // The journal holds the last commit of the old layout: it must never be replayed onto the
    // new file, even when both have the same size and header.
    if (!journal_.discard()) {
        file_.swap(next);
        return fail(kResizeCannotWrite, journal_.error());
    }
    if (::rename(fresh.c_str(), path_.c_str()) != 0) {
        int error = errno;
        file_.swap(next);
        return fail(kResizeCannotWrite, error);
    }
    syncFolderOf(path_);
    next.close();
    instanceRanks_.clear();
    history_.clear();
    refreshSystemRefs();
    changedSinceOpen_ = true;  // the next open compacts and orders the new file as its own
    vouch();                   // the new file is verified, and no commit wrote it
    return kResizeOk;
}

}  // namespace kvo
