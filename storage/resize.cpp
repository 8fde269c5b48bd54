// Rewriting an open database at another size.
//
// The new file is made beside the old one (PATH-resize) in one pass over the old records: the
// live records in table order from the new recordBase, each link word repointed at the new
// place of its target, their index slots in id order, every block packed at the new end of the
// file as compaction packs it (the first record's block highest), the gap zero. It is written
// back and flushed, verified as opening verifies, and only then renamed over the old file. Up
// to the rename the old file is untouched and locked; the new one is locked from its creation.
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "objmodel/obj.h"
#include "storage/database.h"

namespace kvo {

std::vector<uint32_t> Database::liveRecordPlaces(uint32_t& live) const {
    std::vector<uint32_t> places(static_cast<size_t>(recordsEnd() - recordsBegin()), UINT32_MAX);
    live = 0;
    for (size_t i = 0; i < places.size(); ++i)
        if (recordsBegin()[i].id != 0) places[i] = live++;
    return places;
}

int64_t Database::bytesInUse() const {
    if (!open_) return 0;
    int64_t bytes = kHeaderBytes;
    for (const ObjectRecord* r = recordsBegin(); r < recordsEnd(); ++r)
        if (r->id) bytes += kSlotBytes + kRecordBytes + blockBytes(r);
    return bytes;
}

// The room left for records and blocks grows with the size, so the smallest size is found by
// halving over the sizes.
int32_t Database::smallestSize() const {
    if (!open_) return 0;
    int64_t records = 0;
    int64_t blocks = 0;
    for (const ObjectRecord* r = recordsBegin(); r < recordsEnd(); ++r) {
        if (!r->id) continue;
        ++records;
        blocks += blockBytes(r);
    }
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

void Database::writeResized(std::byte* dest, uint32_t size, uint32_t base) const {
    uint32_t live = 0;
    std::vector<uint32_t> places = liveRecordPlaces(live);
    const uint32_t recordBase = recordBaseFor(size / 4);
    const ObjectRecord* first = recordsBegin();
    auto newLink = [base](uint32_t offset) { return base + offset; };
    auto newRecordLink = [&](uint32_t link) {
        auto index = static_cast<size_t>(rec(link) - first);
        return newLink(recordBase + kRecordBytes * places[index]);
    };

    auto* out = reinterpret_cast<ObjectRecord*>(dest + recordBase);
    uint32_t top = size;
    for (const ObjectRecord* r = first; r < recordsEnd(); ++r) {
        if (!r->id) continue;
        ObjectRecord* n = out++;
        std::memcpy(static_cast<void*>(n), r, sizeof *n);
        n->treeItem = 0;
        auto* words = reinterpret_cast<uint32_t*>(n);
        for (uint32_t i = kRecFirstLinkWord; i <= kRecLastLinkWord; ++i)
            if (words[i]) words[i] = newRecordLink(words[i]);
        if (uint32_t bytes = blockBytes(r)) {
            top -= bytes;
            n->data = newLink(top) + writePackedBlock(r, dest + top, bytes);
        } else if (n->data && dataIsLink(Obj::getDataType(n))) {
            n->data = newLink(offsetOf(n->data));  // a word no block stands behind
        }
    }

    auto* slot = reinterpret_cast<uint32_t*>(dest + kHeaderBytes);
    ObjId lastId = 0;
    bool dropped = false;
    for (const uint32_t* s = slotsBegin(); s < slotsEnd(); ++s) {
        const ObjectRecord* r = rec(*s);
        dropped = dropped || r->id == 0;
        if (r->id == 0) continue;
        *slot++ = newRecordLink(*s);
        lastId = r->id;
    }

    std::memcpy(dest, file_.data(), kHeaderBytes);
    auto* header = reinterpret_cast<uint32_t*>(dest);
    header[kHdrMapBase] = base;
    header[kHdrIndexCursor] = newLink(kHeaderBytes + kSlotBytes * live);
    header[kHdrRecordBase] = newLink(recordBase);
    header[kHdrRecordCursor] = newLink(recordBase + kRecordBytes * live);
    header[kHdrHeapTop] = newLink(top);
    header[kHdrDataEnd] = newLink(size);
    // Dropping the slots of free records lowers nextId as compaction does.
    if (dropped)
        header[kHdrNextId] = static_cast<uint32_t>(std::max(lastId + 1, sys::kFirstUserId));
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
    if (!next.open(fresh, MappedFile::Mode::kCreate) || !next.resetTo(bytes) || !next.map(bytes))
        return fail(kResizeCannotWrite, next.error());
    writeResized(next.data(), bytes, base);
    std::vector<uint32_t> pages = next.writtenPages();
    if (!next.writeBack(pages, true)) return fail(kResizeCannotWrite, next.error());
    next.dropCopies(pages);

    // The database takes the new file; the old one stays mapped and locked until the rename.
    file_.swap(next);
    if (isDamaged(verifyDatabase(*this))) {
        file_.swap(next);
        return fail(kResizeNotVerified, EIO);
    }
    if (::rename(fresh.c_str(), path_.c_str()) != 0) {
        int error = errno;
        file_.swap(next);
        return fail(kResizeCannotWrite, error);
    }
    syncFolderOf(path_);
    next.close();
    instanceRanks_.clear();
    refreshSystemRefs();
    return kResizeOk;
}

}  // namespace kvo
