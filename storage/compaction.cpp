// Compaction of a database file in place, and the instance index.
//
// compactStorage drops the slots of free records, moves the live records down over the free
// ones, and packs the data heap: every block of a live record ends in one run at the end of
// the file, the first record's block highest, each text block cut to its text. The packed
// prefix of the heap (the blocks of the first records that already stand where packing would
// put them) is left alone, so a file that is already compact is not written at all.
#include <algorithm>

#include <cstring>
#include <memory>
#include <vector>

#include "storage/database.h"
#include "storage/in_parts.h"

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

// Lists from this length on are followed along many runs at once when the index is built.
constexpr int32_t kLongList = 1 << 14;
// The members that start a run: the head, and every member at a table index that is a
// multiple of this.
constexpr uint32_t kRunEvery = 64;
// How many runs are followed side by side, and the fewest runs a thread follows.
constexpr size_t kRunsTogether = 32;
constexpr uint32_t kMinRunsPerPart = 1024;

// A member in membersInOrder's list: its table index, and in the top bit whether it has
// instances or an IndexState other than Unsorted, read while the record is at hand.
constexpr uint32_t kVisitBit = 0x80000000u;
uint32_t memberEntry(const ObjectRecord* r, uint32_t index) {
    bool visit = r->firstInst || indexStateOfWord(r->typeWord) != kUnsorted;
    return index | (visit ? kVisitBit : 0);
}

// The table indexes of the members of x's list in list order, found without following the
// list one member at a time: each step along a list waits for the member before it, but steps
// along different runs of it do not wait for each other. The runs are followed side by side,
// each up to the start of the next, then joined from the head; the runs are split in parts
// that threads follow (storage/in_parts.h). False when they do not join into one list of
// x->instQty members ending at x->lastInst.
bool membersInOrder(const Database& db, const ObjectRecord* x, std::vector<uint32_t>& members) {
    ObjectRecord* begin = db.recordsBegin();
    auto n = static_cast<uint32_t>(db.recordsEnd() - begin);
    auto indexOf = [&](const ObjectRecord* r) { return static_cast<uint32_t>(r - begin); };
    uint32_t owner = db.linkOf(x);
    const ObjectRecord* head = db.rec(x->firstInst);
    std::vector<uint32_t> starts;  // ascending table indexes
    for (uint32_t i = 0; i < n; i += kRunEvery)
        if (begin[i].id && begin[i].cls == owner) starts.push_back(i);
    auto at = [&](uint32_t index) { return std::lower_bound(starts.begin(), starts.end(), index); };
    if (auto h = at(indexOf(head)); h == starts.end() || *h != indexOf(head))
        starts.insert(h, indexOf(head));
    std::vector<bool> isStart(n);
    for (uint32_t start : starts)
        isStart[start] = true;

    auto runs = static_cast<uint32_t>(starts.size());
    std::vector<std::vector<uint32_t>> runMembers(runs);
    std::vector<uint32_t> successor(runs, UINT32_MAX);
    auto limit = static_cast<size_t>(x->instQty);
    std::vector<uint8_t> overlong(partsFor(runs, kMinRunsPerPart));
    auto follow = [&](uint32_t part, uint32_t firstRun, uint32_t endRun) {
        struct Cursor {
            size_t run;
            const ObjectRecord* at;
        };
        std::vector<Cursor> active;
        size_t launched = firstRun;
        while (launched < endRun || !active.empty()) {
            for (; active.size() < kRunsTogether && launched < endRun; ++launched) {
                const ObjectRecord* first = begin + starts[launched];
                runMembers[launched].reserve(2 * kRunEvery);
                runMembers[launched].push_back(memberEntry(first, starts[launched]));
                active.push_back({launched, first});
            }
            // Every run's next member is asked for before any is read.
            for (const Cursor& c : active)
                if (c.at->clsSibNext) __builtin_prefetch(db.rec(c.at->clsSibNext));
            for (size_t a = 0; a < active.size();) {
                Cursor& c = active[a];
                const ObjectRecord* next = db.rec(c.at->clsSibNext);
                if (next && !isStart[indexOf(next)]) {
                    if (runMembers[c.run].size() > limit) {
                        overlong[part] = 1;
                        return;
                    }
                    runMembers[c.run].push_back(memberEntry(next, indexOf(next)));
                    c.at = next;
                    ++a;
                    continue;
                }
                if (next) successor[c.run] = indexOf(next);
                active[a] = active.back();
                active.pop_back();
            }
        }
    };
    runInParts(runs, follow, kMinRunsPerPart);
    if (std::find(overlong.begin(), overlong.end(), 1) != overlong.end()) return false;
    members.clear();
    members.reserve(limit);
    size_t run = static_cast<size_t>(at(indexOf(head)) - starts.begin());
    for (size_t joined = 0; joined < runs; ++joined) {
        members.insert(members.end(), runMembers[run].begin(), runMembers[run].end());
        if (successor[run] == UINT32_MAX) break;
        run = static_cast<size_t>(at(successor[run]) - starts.begin());
    }
    return members.size() == limit && !members.empty() &&
           db.linkOf(begin + (members.back() & ~kVisitBit)) == x->lastInst;
}

}  // namespace

void Database::compact(bool buildIndex) {
    settleLists();
    compactStorage();
    orderInstanceLists(buildIndex);
    if (buildIndex) buildInstanceIndex();
    refreshSystemRefs();
}

// Records move: no page image of the history fits any more, nor one of the next commit.
void Database::compactStorage() {
    settleLists();
    history_.clear();
    forgetNextCommit_ = true;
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
// Every owner visited gets the IndexState its run gives it. Each record is read when it is
// placed; it is read again only when it has instances or a state to change. Records that no
// list reaches (a sound file has none) keep their order after the others.
void Database::planInstanceIndex(std::vector<uint32_t>& order, std::vector<uint32_t>& placeOf) {
    ObjectRecord* begin = recordsBegin();
    auto n = static_cast<uint32_t>(recordsEnd() - begin);
    order.clear();
    order.reserve(n);
    placeOf.assign(n, kUnplaced);
    std::vector<bool> toVisit;  // by place: the record has instances or is not Unsorted
    toVisit.reserve(n);
    auto placeEntry = [&](uint32_t entry) {
        uint32_t index = entry & ~kVisitBit;
        if (placeOf[index] != kUnplaced) return false;
        placeOf[index] = static_cast<uint32_t>(order.size());
        order.push_back(index);
        toVisit.push_back(entry & kVisitBit);
        return true;
    };
    auto place = [&](const ObjectRecord* r) {
        auto index = static_cast<uint32_t>(r - begin);
        return placeEntry(memberEntry(r, index));
    };
    // The places of a run of instances still to visit, next to end.
    struct Run {
        size_t next;
        size_t end;
    };
    // Places the instances of x after those placed so far.
    std::vector<uint32_t> members;
    auto packLevel = [&](ObjectRecord* x) {
        size_t from = order.size();
        if (x->instQty >= kLongList && membersInOrder(*this, x, members)) {
            for (uint32_t m : members)
                if (!placeEntry(m)) break;
        } else {
            ObjectRecord* i = rec(x->firstInst);
            while (i && place(i))
                i = rec(i->clsSibNext);
        }
        size_t count = order.size() - from;
        uint32_t state = count == 0 ? kUnsorted : count == 1 ? kSorted : kPacked;
        setWord(x->typeWord, withIndexState(x->typeWord, state));
        return Run{from, order.size()};
    };
    ObjectRecord* root = findById(sys::kRoot);
    if (!root || !place(root)) return;
    std::vector<Run> pending{packLevel(root)};
    while (!pending.empty()) {
        Run& top = pending.back();
        if (top.next == top.end) {
            pending.pop_back();
            continue;
        }
        size_t k = top.next++;
        if (toVisit[k]) pending.push_back(packLevel(begin + order[k]));
    }
    for (ObjectRecord* r = begin; order.size() < n; ++r)
        place(r);
}

// Moves every record to its place in the index build in one permutation: the records are
// gathered in their new order, each with its links rewritten through the old-to-new table; the
// index slots are rewritten the same way. The gathering is split in parts over a few threads,
// as each record is read from anywhere in the table and each page it writes is taken from the
// system on its first write. It writes into fresh pages laid out as the table's pages, which
// then take their place whole: writing the records back over the table would first have the
// system copy each of its pages, one after another (the copies only slow each other down in
// threads). Where no fresh pages can be had or put in place, the records are copied back.
void Database::buildInstanceIndex() {
    ObjectRecord* begin = recordsBegin();
    auto n = static_cast<uint32_t>(recordsEnd() - begin);
    if (n == 0) return;
    instanceRanks_.clear();
    std::vector<uint32_t> order;
    std::vector<uint32_t> placeOf;
    planInstanceIndex(order, placeOf);
    if (order.empty()) return;
    // A table already in this order (a file optimized before) keeps every record and link.
    bool inPlace = true;
    for (uint32_t k = 0; k < n && inPlace; ++k)
        inPlace = order[k] == k;
    if (inPlace) return;

    uint32_t page = MappedFile::pageSize();
    auto tableStart = static_cast<uint32_t>(reinterpret_cast<std::byte*>(begin) - file_.data());
    uint32_t tableEnd = tableStart + n * kRecordBytes;
    uint32_t firstPage = tableStart / page;
    uint32_t endPage = (tableEnd + page - 1) / page;
    FreshPages fresh(endPage - firstPage);
    std::unique_ptr<ObjectRecord[]> copy;
    ObjectRecord* gathered = nullptr;
    if (fresh.data()) {
        // The bytes around the table on its first and last pages come along unchanged.
        std::byte* pages = fresh.data();
        std::byte* from = file_.data() + size_t{firstPage} * page;
        std::memcpy(pages, from, tableStart - size_t{firstPage} * page);
        size_t tail = size_t{endPage} * page - tableEnd;
        std::memcpy(pages + (tableEnd - size_t{firstPage} * page), file_.data() + tableEnd, tail);
        gathered = reinterpret_cast<ObjectRecord*>(pages + (tableStart - size_t{firstPage} * page));
    } else {
        copy.reset(new ObjectRecord[n]);
        gathered = copy.get();
    }

    uint32_t tableLink = linkOf(begin);
    auto moved = [&](uint32_t& link) {
        uint32_t index = (link - tableLink) / kRecordBytes;
        if (link >= tableLink && index < n) link = tableLink + placeOf[index] * kRecordBytes;
    };
    runInParts(n, [&](uint32_t, uint32_t from, uint32_t to) {
        for (uint32_t k = from; k < to; ++k) {
            if (k + kMovesAhead < to) __builtin_prefetch(begin + order[k + kMovesAhead]);
            ObjectRecord& r = gathered[k];
            r = begin[order[k]];
            auto* words = reinterpret_cast<uint32_t*>(&r);
            for (uint32_t w = kRecFirstLinkWord; w <= kRecLastLinkWord; ++w)
                if (words[w]) moved(words[w]);
        }
    });
    if (!fresh.data() || !file_.replacePages(firstPage, fresh))
        std::memcpy(static_cast<void*>(begin), gathered, size_t{n} * sizeof(ObjectRecord));
    for (uint32_t* slot = slotsBegin(); slot < slotsEnd(); ++slot)
        moved(*slot);
}

}  // namespace kvo
