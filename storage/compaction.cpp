// Compaction of a database file in place, and the instance index.
//
// compactStorage drops the slots of free records, moves the live records down over the free
// ones, and packs the data heap: every block of a live record ends in one run at the end of
// the file, the first record's block highest, each text block cut to its text. The packed
// prefix of the heap (the blocks of the first records that already stand where packing would
// put them) is left alone, so a file that is already compact is not written at all.
#include <algorithm>
#include <cstring>
#include <vector>

#include "storage/database.h"

namespace kvo {

namespace {

// How far ahead of its move a record's neighbours are asked for: they lie anywhere in the
// table, and a move waits for each one it relinks.
constexpr ptrdiff_t kMovesAhead = 8;

void prefetchNeighbours(const Database& db, const ObjectRecord* r) {
    if (r->id == 0) return;
    for (uint32_t link :
         {r->clsSibPrev, r->clsSibNext, r->sibPrev, r->sibNext, r->firstInst, r->firstChild})
        if (link) __builtin_prefetch(db.rec(link), 1);
}

}  // namespace

void Database::compact(bool buildIndex) {
    compactStorage();
    orderInstanceLists(buildIndex);
    if (buildIndex) buildInstanceIndex();
    refreshSystemRefs();
}

void Database::compactStorage() {
    compactIndex();
    compactRecords();
    packDataUp();
    packDataDown();
    refreshSystemRefs();
}

// ---- index and records ----------------------------------------------------------------------

void Database::compactIndex() {
    uint32_t* end = slotsEnd();
    uint32_t* firstFree = slotsBegin();
    while (firstFree < end && rec(*firstFree)->id != 0)
        ++firstFree;
    if (firstFree == end) return;
    uint32_t* to = firstFree;
    for (uint32_t* from = firstFree; from < end; ++from)
        if (rec(*from)->id != 0) *to++ = *from;
    std::memset(to, 0, static_cast<size_t>(end - to) * kSlotBytes);
    word(kHdrIndexCursor) = linkOf(to);
    ObjId lastId = to > slotsBegin() ? rec(*(to - 1))->id : 0;
    word(kHdrNextId) = static_cast<uint32_t>(std::max(lastId + 1, sys::kFirstUserId));
}

void Database::compactRecords() {
    ObjectRecord* end = recordsEnd();
    ObjectRecord* to = recordsBegin();
    while (to < end && to->id != 0)
        ++to;
    if (to == end) return;
    // Each record's slot, by its place in the table, so that no move searches for it.
    std::vector<uint32_t*> slots(static_cast<size_t>(end - recordsBegin()));
    for (uint32_t* slot = slotsBegin(); slot < slotsEnd(); ++slot)
        slots[static_cast<size_t>(rec(*slot) - recordsBegin())] = slot;
    for (ObjectRecord* from = to + 1; from < end; ++from) {
        if (end - from > kMovesAhead) prefetchNeighbours(*this, from + kMovesAhead);
        if (from->id != 0)
            moveRecord(from, to++, slots[static_cast<size_t>(from - recordsBegin())]);
    }
    std::memset(static_cast<void*>(to), 0, static_cast<size_t>(end - to) * kRecordBytes);
    word(kHdrRecordCursor) = linkOf(to);
}

// Moves a record to a free place. Its neighbours are found through its own fields, which
// keep their old values until the record at `from` is cleared.
void Database::moveRecord(ObjectRecord* from, ObjectRecord* to, uint32_t* slot) {
    instanceRanks_.clear();
    std::memcpy(static_cast<void*>(to), from, sizeof(ObjectRecord));
    if (slot) *slot = linkOf(to);
    uint32_t toLink = linkOf(to);
    for (ObjectRecord* i = rec(from->firstInst); i; i = rec(i->clsSibNext))
        i->cls = toLink;
    if (ObjectRecord* cls = rec(from->cls)) {
        if (ObjectRecord* prev = rec(from->clsSibPrev))
            prev->clsSibNext = toLink;
        else
            cls->firstInst = toLink;
        if (ObjectRecord* next = rec(from->clsSibNext))
            next->clsSibPrev = toLink;
        else
            cls->lastInst = toLink;
    }
    for (ObjectRecord* c = rec(from->firstChild); c; c = rec(c->sibNext))
        c->parent = toLink;
    if (ObjectRecord* parent = rec(from->parent)) {
        if (ObjectRecord* prev = rec(from->sibPrev))
            prev->sibNext = toLink;
        else
            parent->firstChild = toLink;
        if (ObjectRecord* next = rec(from->sibNext))
            next->sibPrev = toLink;
        else
            parent->lastChild = toLink;
    }
    std::memset(static_cast<void*>(from), 0, sizeof(ObjectRecord));
}

// ---- data heap ----------------------------------------------------------------------------

uint32_t Database::blockBytes(const ObjectRecord* r) const {
    if (!r->data) return 0;
    uint32_t dataType = dataTypeOfWord(r->typeWord);
    if (isTextBearing(dataType)) return textBlockBytes(static_cast<uint32_t>(textOf(r).size()));
    return fixedBlockBytes(dataType);
}

ObjectRecord* Database::firstUnpackedRecord(uint32_t& packedTop) const {
    uint32_t top = file_.size();
    for (ObjectRecord* r = recordsBegin(); r < recordsEnd(); ++r) {
        uint32_t bytes = r->id ? blockBytes(r) : 0;
        if (!bytes) continue;
        bool text = isTextBearing(dataTypeOfWord(r->typeWord));
        uint32_t start = offsetOf(r->data) - (text ? kTextCapacityBytes : 0);
        if (start != top - bytes) {
            packedTop = top;
            return r;
        }
        if (text) {
            auto length = static_cast<uint32_t>(textOf(r).size());
            int32_t capacity;
            std::memcpy(&capacity, file_.data() + start, sizeof capacity);
            const std::byte* pad = file_.data() + start + kTextCapacityBytes + 2 * (length + 1);
            const std::byte* blockEnd = file_.data() + top;
            bool padZero =
                std::all_of(pad, blockEnd, [](std::byte b) { return b == std::byte{0}; });
            if (capacity != static_cast<int32_t>(length) || !padZero) {
                packedTop = top;
                return r;
            }
        }
        top -= bytes;
    }
    packedTop = top;
    return offsetOf(header(kHdrHeapTop)) == top ? nullptr : recordsEnd();
}

uint32_t Database::writePackedBlock(const ObjectRecord* r, std::byte* dest, uint32_t bytes) const {
    if (!isTextBearing(dataTypeOfWord(r->typeWord))) {
        std::memmove(dest, at<std::byte>(r->data), bytes);
        return 0;
    }
    auto text = textOf(r);
    auto length = static_cast<int32_t>(text.size());
    std::memmove(dest + kTextCapacityBytes, text.data(), 2 * text.size());
    std::memset(dest + kTextCapacityBytes + 2 * text.size(), 0,
                bytes - kTextCapacityBytes - 2 * text.size());
    std::memcpy(dest, &length, sizeof length);
    return kTextCapacityBytes;
}

// Copies the blocks from the last record down to the first unpacked one into the free gap.
// When they are larger than the gap, copying them there would overwrite blocks not yet
// copied; they are then staged in memory and written straight to their packed places.
void Database::packDataUp() {
    packFrom_ = nullptr;
    if (dataSpaceAvail() < kCompactionGap) return;
    uint32_t top;
    ObjectRecord* from = firstUnpackedRecord(top);
    if (!from) return;
    uint64_t live = 0;
    for (ObjectRecord* r = from; r < recordsEnd(); ++r)
        live += r->id ? blockBytes(r) : 0;
    if (live > static_cast<uint64_t>(dataSpaceAvail())) {
        stageBlocksOverGap(from, top);
        return;
    }
    std::byte* dest = at<std::byte>(header(kHdrRecordCursor));
    for (ObjectRecord* r = recordsEnd(); r-- > from;) {
        uint32_t bytes = r->id ? blockBytes(r) : 0;
        if (!bytes) continue;
        r->data = linkOf(dest) + writePackedBlock(r, dest, bytes);
        dest += bytes;
    }
    word(kHdrHeapTop) = header(kHdrRecordCursor);
    word(kHdrDataEnd) = linkOf(dest);
    packFrom_ = from;
    packTop_ = top;
}

// Moves the copies that packDataUp left in the gap to their places below the packed prefix,
// and clears the gap.
void Database::packDataDown() {
    if (!packFrom_) return;
    ObjectRecord* from = packFrom_;
    packFrom_ = nullptr;
    uint32_t end = mapBase() + file_.size();
    word(kHdrDataEnd) = end;
    std::byte* dest = file_.data() + packTop_;
    for (ObjectRecord* r = from; r < recordsEnd(); ++r) {
        uint32_t bytes = r->id ? blockBytes(r) : 0;
        if (!bytes) continue;
        dest -= bytes;
        bool text = isTextBearing(dataTypeOfWord(r->typeWord));
        std::byte* source = at<std::byte>(r->data) - (text ? kTextCapacityBytes : 0);
        std::memmove(dest, source, bytes);
        r->data = linkOf(dest + (text ? kTextCapacityBytes : 0));
    }
    word(kHdrHeapTop) = linkOf(dest);
    std::byte* gap = at<std::byte>(header(kHdrRecordCursor));
    std::memset(gap, 0, static_cast<size_t>(dest - gap));
}

void Database::stageBlocksOverGap(ObjectRecord* from, uint32_t top) {
    // Each block's packed size is taken once, before anything is written: writing the first
    // blocks back may cover the old blocks that later sizes would be read from.
    std::vector<std::byte> staged;
    std::vector<uint32_t> sizes;
    for (ObjectRecord* r = from; r < recordsEnd(); ++r) {
        uint32_t bytes = r->id ? blockBytes(r) : 0;
        sizes.push_back(bytes);
        if (!bytes) continue;
        staged.resize(staged.size() + bytes);
        writePackedBlock(r, staged.data() + staged.size() - bytes, bytes);
    }
    // The first record's block goes highest, so the staged run is laid out in reverse.
    std::byte* dest = file_.data() + top;
    size_t offset = 0;
    size_t k = 0;
    for (ObjectRecord* r = from; r < recordsEnd(); ++r, ++k) {
        uint32_t bytes = sizes[k];
        if (!bytes) continue;
        dest -= bytes;
        std::memcpy(dest, staged.data() + offset, bytes);
        offset += bytes;
        r->data =
            linkOf(dest) + (isTextBearing(dataTypeOfWord(r->typeWord)) ? kTextCapacityBytes : 0);
    }
    word(kHdrHeapTop) = linkOf(dest);
    word(kHdrDataEnd) = mapBase() + file_.size();
    std::byte* gap = at<std::byte>(header(kHdrRecordCursor));
    std::memset(gap, 0, static_cast<size_t>(dest - gap));
}

// ---- instance index -----------------------------------------------------------------------

// The order of the records in the index build: Root, Root's instances in list order, then
// depth first over the class graph the instances of each instance, each list in one run.
// order[k] is the table index of the record that goes to place k; placeOf is the inverse.
// Every owner visited gets the IndexState its run gives it. Records that no list reaches (a
// sound file has none) keep their order after the others.
void Database::planInstanceIndex(std::vector<uint32_t>& order, std::vector<uint32_t>& placeOf) {
    ObjectRecord* begin = recordsBegin();
    auto n = static_cast<uint32_t>(recordsEnd() - begin);
    order.clear();
    order.reserve(n);
    placeOf.assign(n, kUnplaced);
    auto place = [&](const ObjectRecord* r) {
        auto index = static_cast<uint32_t>(r - begin);
        if (placeOf[index] != kUnplaced) return false;
        placeOf[index] = static_cast<uint32_t>(order.size());
        order.push_back(index);
        return true;
    };
    // Places the instances of x after those placed so far; returns x's first instance.
    auto packLevel = [&](ObjectRecord* x) {
        int32_t count = 0;
        for (ObjectRecord* i = rec(x->firstInst); i && place(i); i = rec(i->clsSibNext))
            ++count;
        x->typeWord = withIndexState(x->typeWord, count == 0   ? kUnsorted
                                                  : count == 1 ? kSorted
                                                               : kPacked);
        return rec(x->firstInst);
    };
    ObjectRecord* root = findById(sys::kRoot);
    if (!root || !place(root)) return;
    struct Pending {
        ObjectRecord* record;
        bool expanded;
    };
    std::vector<Pending> pending{{packLevel(root), false}};
    while (!pending.empty()) {
        Pending& top = pending.back();
        if (!top.record) {
            pending.pop_back();
        } else if (!top.expanded) {
            top.expanded = true;
            ObjectRecord* first = packLevel(top.record);
            pending.push_back({first, false});
        } else {
            top = {rec(top.record->clsSibNext), false};
        }
    }
    for (ObjectRecord* r = begin; order.size() < n; ++r)
        place(r);
}

// Moves every record to its place in the index build in one permutation: each link and index
// slot is rewritten through the old-to-new table, then the records move along the cycles of
// the permutation, each record once.
void Database::buildInstanceIndex() {
    ObjectRecord* begin = recordsBegin();
    auto n = static_cast<uint32_t>(recordsEnd() - begin);
    if (n == 0) return;
    instanceRanks_.clear();
    std::vector<uint32_t> order;
    std::vector<uint32_t> placeOf;
    planInstanceIndex(order, placeOf);
    if (order.empty()) return;

    uint32_t tableLink = linkOf(begin);
    auto moved = [&](uint32_t& link) {
        uint32_t index = (link - tableLink) / kRecordBytes;
        if (link >= tableLink && index < n) link = tableLink + placeOf[index] * kRecordBytes;
    };
    for (ObjectRecord* r = begin; r < begin + n; ++r) {
        auto* words = reinterpret_cast<uint32_t*>(r);
        for (uint32_t w = kRecFirstLinkWord; w <= kRecLastLinkWord; ++w)
            if (words[w]) moved(words[w]);
    }
    for (uint32_t* slot = slotsBegin(); slot < slotsEnd(); ++slot)
        moved(*slot);

    // order[k] is where place k's record stands now; following it from a place until the
    // cycle closes moves each record of the cycle once.
    std::vector<bool> done(n);
    for (uint32_t start = 0; start < n; ++start) {
        if (done[start] || order[start] == start) continue;
        ObjectRecord held = begin[start];
        uint32_t k = start;
        while (order[k] != start) {
            begin[k] = begin[order[k]];
            done[k] = true;
            k = order[k];
        }
        begin[k] = held;
        done[k] = true;
    }
}

}  // namespace kvo
