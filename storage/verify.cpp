#include "storage/verify.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "storage/database.h"
#include "storage/system_schema.h"

namespace kvo {

namespace {

// Whether the n bytes from p are all zero, compared a page at a time against zeros.
bool allZero(const std::byte* p, size_t n) {
    static constexpr std::byte kZeros[4096] = {};
    for (size_t done = 0; done < n; done += sizeof kZeros)
        if (std::memcmp(p + done, kZeros, std::min(sizeof kZeros, n - done)) != 0) return false;
    return true;
}

// The structural checks, on byte offsets only, so that they hold whatever mapBase the file
// has and follow nothing before it is known to lie inside the mapping.
class Verifier {
  public:
    Verifier(Database& db, size_t limit, std::vector<FileProblem>& out)
        : data_(db.mappedData()), size_(db.mappedSize()), limit_(limit), out_(out) {}

    // Each stage runs only when the ones before found nothing, since it relies on them.
    bool run() {
        return checkHeader() && checkGap() && checkSlots() && checkRecords() && checkLists() &&
               checkReach() && checkSystemRecords();
    }
    int32_t textEncoding() const { return textEncoding_; }
    bool holdsFreeSpace() const { return freeSlots_ > 0 || freeRecords_ > 0; }

  private:
    bool damage(ObjId id, std::string what) {
        if (out_.size() < limit_) out_.push_back({id, std::move(what), false});
        return false;
    }
    bool full() const { return out_.size() >= limit_; }

    uint32_t word(uint32_t offset) const {
        uint32_t w;
        std::memcpy(&w, data_ + offset, 4);
        return w;
    }
    uint32_t header(HeaderWord w) const { return word(4 * w); }
    uint32_t offsetOf(uint32_t link) const { return link - base_; }
    bool isRecordOffset(uint32_t o) const {
        return o >= recordBase_ && o < recordCursor_ && (o - recordBase_) % kRecordBytes == 0;
    }
    size_t indexOf(uint32_t o) const { return (o - recordBase_) / kRecordBytes; }
    const ObjectRecord* recordAt(size_t i) const {
        return reinterpret_cast<const ObjectRecord*>(data_ + recordBase_ + i * kRecordBytes);
    }
    // The record index of a link that must land on a live record, or npos.
    size_t liveIndex(uint32_t link) const {
        uint32_t o = offsetOf(link);
        if (!isRecordOffset(o) || !isLive(indexOf(o))) return kNone;
        return indexOf(o);
    }
    bool isLive(size_t i) const { return (live_[i / 64] >> (i % 64)) & 1; }
    // The ids of the records in table order and which of them are live, read in one pass:
    // the checks that follow links look a target up here instead of in its record.
    void readIds() {
        ids_.resize(records_);
        live_.assign((records_ + 63) / 64, 0);
        for (size_t i = 0; i < records_; ++i) {
            ids_[i] = recordAt(i)->id;
            if (ids_[i] != 0) live_[i / 64] |= uint64_t{1} << (i % 64);
        }
    }

    bool checkHeader() {
        textEncoding_ = static_cast<int32_t>(header(kHdrTextEncoding));
        if (const char* mismatch = headerMismatch(data_, size_)) return damage(0, mismatch);
        base_ = header(kHdrMapBase);
        slotsEnd_ = offsetOf(header(kHdrIndexCursor));
        recordBase_ = offsetOf(header(kHdrRecordBase));
        recordCursor_ = offsetOf(header(kHdrRecordCursor));
        heapTop_ = offsetOf(header(kHdrHeapTop));
        nextId_ = static_cast<ObjId>(header(kHdrNextId));
        records_ = (recordCursor_ - recordBase_) / kRecordBytes;
        return true;
    }

    bool checkGap() {
        const std::byte* gap = data_ + recordCursor_;
        size_t length = heapTop_ - recordCursor_;
        return allZero(gap, length) ||
               damage(0, "the free gap between records and data is not zero");
    }

    bool checkSlots() {
        readIds();
        ObjId previous = 0;
        for (uint32_t s = kHeaderBytes; s < slotsEnd_ && !full(); s += kSlotBytes) {
            size_t slot = (s - kHeaderBytes) / kSlotBytes;
            uint32_t o = offsetOf(word(s));
            if (!isRecordOffset(o)) {
                damage(0, "index slot " + std::to_string(slot) + " does not link to a record");
                continue;
            }
            ObjId id = ids_[indexOf(o)];
            if (id == 0) {
                ++freeSlots_;
                continue;
            }
            if (id > 0 && id <= sys::kLastSystemId) systemIdsPresent_[id] = true;
            if (id <= previous || id >= nextId_)
                damage(id, "index slot " + std::to_string(slot) +
                               " is out of id order or not below nextId");
            previous = std::max(previous, id);
            ++liveSlots_;
        }
        return out_.empty();
    }

    bool checkBlock(const ObjectRecord* r, uint32_t dataType) {
        uint32_t o = offsetOf(r->data);
        auto fits = [&](uint64_t from, uint64_t bytes) {
            return from >= heapTop_ && from % 4 == 0 && from + bytes <= size_;
        };
        if (isTextBearing(dataType)) return checkText(r, o);
        uint32_t bytes = fixedBlockBytes(dataType);
        return !bytes || fits(o, bytes) || damage(r->id, "data block lies outside the data heap");
    }

    // A text read from its block in units of 1 or 2 bytes: its length, or why it has none.
    struct TextReading {
        enum End { kTerminated, kPastEnd, kUnterminated } end;
        uint64_t length;  // the units before the terminator, when there is one
        bool isText() const { return end == kTerminated; }
    };
    // The text at offset o of a block made for `capacity` units: kPastEnd when that block runs
    // past the end of the file, kUnterminated when no terminator comes within the capacity
    // (and 255 characters).
    TextReading readText(uint32_t o, int32_t capacity, uint64_t unit) const {
        uint64_t area = textAreaBytes(uint64_t(capacity), unit);
        if (o + area > size_) return {TextReading::kPastEnd, 0};
        uint64_t limit = std::min<uint64_t>(capacity, kMaxTextLength) + 1;
        for (uint64_t i = 0; i < limit; ++i) {
            char16_t c = 0;
            std::memcpy(&c, data_ + o + unit * i, unit);
            if (c == 0) return {TextReading::kTerminated, i};
        }
        return {TextReading::kUnterminated, 0};
    }

    bool checkText(const ObjectRecord* r, uint32_t o) {
        if (o < kTextCapacityBytes || o % 4 || o - kTextCapacityBytes < heapTop_ || o >= size_)
            return damage(r->id, "text block lies outside the data heap");
        auto capacity = static_cast<int32_t>(word(o - kTextCapacityBytes));
        if (capacity < 0) return damage(r->id, "text capacity is negative");
        bool wide = textEncoding_ == kTextEncodingUtf16;
        TextReading text = readText(o, capacity, wide ? 2 : 1);
        if (!wide) weighEncoding(o, capacity, text);
        if (text.end == TextReading::kPastEnd)
            return damage(r->id, "text block runs past the end of the file");
        if (text.end == TextReading::kUnterminated)
            return damage(r->id, "text is longer than its capacity or than 255 characters");
        return true;
    }

    // Which texts a block of a file whose header says 8-bit holds, from its 8-bit reading
    // (narrow) and its 16-bit one. A 16-bit text of letters below U+0100 read as 8-bit stops
    // at the zero high byte of its first letter, while read as 16-bit it goes on to its
    // 16-bit terminator: the conversion would cut it to that one letter. An 8-bit text of two
    // or more letters holds no zero byte among them; a 16-bit text reads so only when its
    // first letter lies above U+00FF, and then, in a block made or packed for it, its 16-bit
    // reading fills the capacity exactly. Empty and one-letter texts read alike either way.
    void weighEncoding(uint32_t o, int32_t capacity, TextReading narrow) {
        TextReading wide = readText(o, capacity, 2);
        if (narrow.isText() && narrow.length >= 2) {
            bool fillsCapacity = wide.isText() && wide.length == uint64_t(capacity);
            if (!fillsCapacity) ++narrowTexts_;
        } else if (wide.isText() && wide.length >= 2) {
            ++wideTexts_;
        }
    }

    // Converting a file's texts from 8-bit would cut 16-bit ones to their first letter. A
    // single 8-bit text among them keeps the file an 8-bit one.
    void checkTextEncoding() {
        if (textEncoding_ != kTextEncodingUtf16 && wideTexts_ > 0 && narrowTexts_ == 0)
            damage(0, "textEncoding says 8-bit but the texts are 16-bit");
    }

    bool checkRecords() {
        children_.reset(records_);
        instances_.reset(records_);
        size_t live = 0;
        for (size_t i = 0; i < records_ && !full(); ++i) {
            const ObjectRecord* r = recordAt(i);
            if (r->id == 0) continue;
            ++live;
            if (r->id < 0) damage(r->id, "negative id");
            if (!isValidObjType(objTypeOfWord(r->typeWord))) damage(r->id, "unknown ObjType");
            uint32_t dataType = dataTypeOfWord(r->typeWord);
            if (!isValidDataType(dataType)) damage(r->id, "unknown DataType");
            static constexpr const char* kLinkNames[] = {
                "cls",    "firstInst",  "lastInst",  "clsSibPrev", "clsSibNext",
                "parent", "firstChild", "lastChild", "sibPrev",    "sibNext"};
            // The record indexes of the links, in the order of kLinkNames.
            enum {
                kCls,
                kFirstInst,
                kLastInst,
                kClsSibPrev,
                kClsSibNext,
                kParent,
                kFirstChild,
                kLastChild,
                kSibPrev,
                kSibNext,
                kLinks
            };
            std::array<uint32_t, kLinks> at;
            const auto* w = reinterpret_cast<const uint32_t*>(r) + kRecFirstLinkWord;
            for (size_t k = 0; k < kLinks; ++k) {
                at[k] = w[k] ? static_cast<uint32_t>(liveIndex(w[k])) : kNoOwner;
                if (w[k] && at[k] == kNoOwner)
                    damage(r->id, std::string(kLinkNames[k]) + " does not link to a live record");
            }
            auto index = static_cast<uint32_t>(i);
            children_.read(
                index, {at[kParent], at[kSibNext], at[kSibPrev], at[kFirstChild], at[kLastChild]});
            instances_.read(
                index, {at[kCls], at[kClsSibNext], at[kClsSibPrev], at[kFirstInst], at[kLastInst]});
            bool isRoot = r->id == sys::kRoot;
            if ((r->cls == 0) != isRoot || (r->parent == 0) != isRoot)
                damage(r->id, isRoot ? "Root has a parent or a class"
                                     : "record without a parent or a class");
            if (r->data && isValidDataType(dataType)) checkBlock(r, dataType);
        }
        if (out_.empty() && live != liveSlots_) damage(0, "live records without an index slot");
        freeRecords_ = records_ - live;
        checkTextEncoding();
        return out_.empty();
    }

    // Walks one list of owner o: firstField/lastField on the owner, next/prev/back on the
    // members. Marks each member in `seen`; a member seen before means a cycle or a record in
    // two lists.
    bool checkList(size_t o, uint32_t ObjectRecord::*first, uint32_t ObjectRecord::*last,
                   uint32_t ObjectRecord::*next, uint32_t ObjectRecord::*prev,
                   uint32_t ObjectRecord::*owner, std::vector<bool>& seen, const char* name) {
        const ObjectRecord* r = recordAt(o);
        uint32_t ownerOffset = recordBase_ + static_cast<uint32_t>(o * kRecordBytes);
        size_t previous = kNone;
        for (uint32_t link = r->*first; link;) {
            size_t m = liveIndex(link);
            const ObjectRecord* member = recordAt(m);
            if (seen[m])
                return damage(r->id, std::string(name) + " list has a cycle or shares a record");
            seen[m] = true;
            if (offsetOf(member->*owner) != ownerOffset)
                return damage(member->id, std::string(name) + " list member of another owner");
            uint32_t back = member->*prev;
            if (previous == kNone ? back != 0 : (back == 0 || liveIndex(back) != previous))
                return damage(member->id, std::string(name) + " list back link is wrong");
            previous = m;
            link = member->*next;
        }
        uint32_t lastLink = r->*last;
        bool lastRight =
            previous == kNone ? lastLink == 0 : lastLink != 0 && liveIndex(lastLink) == previous;
        return lastRight || damage(r->id, std::string(name) + " list last link is wrong");
    }

    // Sound lists pass the checks on their record indexes; only lists that fail them are
    // walked, to name the problem.
    bool checkLists() { return (children_.sound() && instances_.sound()) || walkLists(); }

    bool walkLists() {
        std::vector<bool> inChildList(records_), inInstList(records_);
        for (size_t i = 0; i < records_ && !full(); ++i) {
            if (recordAt(i)->id == 0) continue;
            checkList(i, &ObjectRecord::firstChild, &ObjectRecord::lastChild,
                      &ObjectRecord::sibNext, &ObjectRecord::sibPrev, &ObjectRecord::parent,
                      inChildList, "child");
            checkList(i, &ObjectRecord::firstInst, &ObjectRecord::lastInst,
                      &ObjectRecord::clsSibNext, &ObjectRecord::clsSibPrev, &ObjectRecord::cls,
                      inInstList, "instance");
        }
        for (size_t i = 0; i < records_ && out_.empty(); ++i) {
            const ObjectRecord* r = recordAt(i);
            if (r->id == 0) continue;
            if (r->parent && !inChildList[i]) damage(r->id, "not in its parent's child list");
            if (r->cls && !inInstList[i]) damage(r->id, "not in its class's instance list");
        }
        return out_.empty();
    }

    // With the lists well formed, each record is in its owner's list and in no other, so
    // Root reaches through the lists exactly the records whose chain of owners (parents, or
    // classes) ends at Root. The chains are followed through the owners read by
    // checkRecords, each record once; a chain that runs into itself ends nowhere.
    bool allReachRoot(const std::vector<uint32_t>& owners, size_t root) const {
        enum : uint8_t { kUnknown, kOnPath, kReaches, kCut };
        std::vector<uint8_t> state(records_, kUnknown);
        state[root] = kReaches;
        std::vector<uint32_t> path;
        for (size_t i = 0; i < records_; ++i) {
            if (!isLive(i) || state[i] != kUnknown) continue;
            uint32_t at = static_cast<uint32_t>(i);
            while (at != kNoOwner && state[at] == kUnknown) {
                state[at] = kOnPath;
                path.push_back(at);
                at = owners[at];
            }
            uint8_t result = at != kNoOwner && state[at] == kReaches ? kReaches : kCut;
            for (uint32_t p : path)
                state[p] = result;
            path.clear();
            if (result == kCut) return false;
        }
        return true;
    }

    bool checkReach() {
        size_t root = kNone;
        for (size_t i = 0; i < records_ && root == kNone; ++i)
            if (ids_[i] == sys::kRoot) root = i;
        if (root == kNone) return damage(sys::kRoot, "Root is missing");
        if (!allReachRoot(children_.owner, root))
            damage(0, "records that Root does not reach through the child lists");
        if (!allReachRoot(instances_.owner, root))
            damage(0, "records that Root does not reach through the instance lists");
        return out_.empty();
    }

    bool checkSystemRecords() {
        for (ObjId id : systemRefIds())
            if (!systemIdsPresent_[id]) damage(id, "system object is missing");
        return out_.empty();
    }

    static constexpr size_t kNone = static_cast<size_t>(-1);
    static constexpr uint32_t kNoOwner = UINT32_MAX;

    // The links of one kind of list (children, or instances), as record indexes (kNoOwner
    // for none, or for a link to no live record, which checkRecords reports): each record's
    // owner and neighbours, and the ends of every list that is not empty.
    struct ListIndexes {
        struct Links {
            uint32_t owner, next, prev, first, last;
        };
        struct Ends {
            uint32_t owner, first, last;
        };
        std::vector<uint32_t> owner, next, prev;
        std::vector<Ends> lists;
        size_t emptyWithEnd = 0;  // lists with only one of their ends

        void reset(size_t records) {
            for (std::vector<uint32_t>* v : {&owner, &next, &prev})
                v->assign(records, kNoOwner);
            lists.clear();
            emptyWithEnd = 0;
        }
        void read(uint32_t i, Links links) {
            owner[i] = links.owner;
            next[i] = links.next;
            prev[i] = links.prev;
            if (links.first != kNoOwner && links.last != kNoOwner)
                lists.push_back({i, links.first, links.last});
            else if (links.first != links.last)
                ++emptyWithEnd;
        }

        // Whether every list is well formed, checked on the indexes in table order rather
        // than along the lists, whose records lie anywhere in the table: each member's
        // neighbours are members of the same owner that link back to it; each list's first
        // and last are its owner's members without a neighbour before and after; there are
        // as many members without a neighbour before (and after) as lists, so each is the
        // end of its owner's list; and the lists from the firsts hold every member (any
        // other would be on a cycle). Records without an owner (Root) belong to no list.
        bool sound() const {
            if (emptyWithEnd) return false;
            size_t members = 0, heads = 0, tails = 0;
            for (uint32_t i = 0; i < owner.size(); ++i) {
                if (owner[i] == kNoOwner) continue;
                ++members;
                uint32_t n = next[i], p = prev[i];
                if (n == kNoOwner)
                    ++tails;
                else if (owner[n] != owner[i] || prev[n] != i)
                    return false;
                if (p == kNoOwner)
                    ++heads;
                else if (owner[p] != owner[i] || next[p] != i)
                    return false;
            }
            if (heads != lists.size() || tails != lists.size()) return false;
            for (const Ends& e : lists)
                if (owner[e.first] != e.owner || prev[e.first] != kNoOwner ||
                    owner[e.last] != e.owner || next[e.last] != kNoOwner)
                    return false;
            return listed() == members;
        }
        // The members on the lists. Each list is cut into runs at its first member and at each
        // member whose table index is a multiple of kRunEvery; the runs are walked side by
        // side, so that a step along one does not wait for the others, each up to the start
        // of the next run or the list's end. Then the runs are counted from each list's first
        // one along those that follow it. The members of a cycle are on no list: its runs,
        // if it has any, are never reached from a first.
        size_t listed() const {
            constexpr uint32_t kRunEvery = 64;
            constexpr size_t kSideBySide = 16;
            auto n = static_cast<uint32_t>(owner.size());
            std::vector<bool> isStart(n);
            std::vector<uint32_t> starts;
            auto addStart = [&](uint32_t i) {
                if (isStart[i]) return;
                isStart[i] = true;
                starts.push_back(i);
            };
            for (const Ends& e : lists)
                addStart(e.first);
            for (uint32_t i = 0; i < n; i += kRunEvery)
                if (owner[i] != kNoOwner) addStart(i);
            std::sort(starts.begin(), starts.end());
            auto runOf = [&](uint32_t start) {
                return static_cast<size_t>(std::lower_bound(starts.begin(), starts.end(), start) -
                                           starts.begin());
            };
            std::vector<uint32_t> length(starts.size(), 1);
            std::vector<uint32_t> successor(starts.size(), kNoOwner);
            struct Walk {
                size_t run;
                uint32_t at;
            };
            std::vector<Walk> walks;
            size_t launched = 0;
            while (launched < starts.size() || !walks.empty()) {
                for (; walks.size() < kSideBySide && launched < starts.size(); ++launched)
                    walks.push_back({launched, starts[launched]});
                for (const Walk& w : walks)
                    __builtin_prefetch(&next[next[w.at] == kNoOwner ? w.at : next[w.at]]);
                for (size_t w = 0; w < walks.size();) {
                    uint32_t following = next[walks[w].at];
                    if (following != kNoOwner && !isStart[following]) {
                        walks[w].at = following;
                        ++length[walks[w].run];
                        ++w;
                        continue;
                    }
                    successor[walks[w].run] = following;
                    walks[w] = walks.back();
                    walks.pop_back();
                }
            }
            std::vector<bool> counted(starts.size());
            size_t count = 0;
            for (const Ends& e : lists) {
                for (size_t run = runOf(e.first); !counted[run];) {
                    counted[run] = true;
                    count += length[run];
                    if (successor[run] == kNoOwner) break;
                    run = runOf(successor[run]);
                }
            }
            return count;
        }
    };

    const std::byte* data_;
    uint32_t size_;
    size_t limit_;
    std::vector<FileProblem>& out_;
    uint32_t base_ = 0;
    uint32_t recordBase_ = 0;
    uint32_t recordCursor_ = 0;
    uint32_t heapTop_ = 0;
    uint32_t slotsEnd_ = 0;
    size_t records_ = 0;
    std::vector<ObjId> ids_;
    std::vector<uint64_t> live_;  // one bit per record
    ListIndexes children_;
    ListIndexes instances_;
    size_t liveSlots_ = 0;
    size_t freeSlots_ = 0;
    size_t freeRecords_ = 0;
    ObjId nextId_ = 0;
    int32_t textEncoding_ = kTextEncodingUtf16;
    size_t narrowTexts_ = 0;  // text blocks of an 8-bit file that hold 8-bit texts
    size_t wideTexts_ = 0;    // and those that hold 16-bit ones
    std::vector<bool> systemIdsPresent_ = std::vector<bool>(sys::kLastSystemId + 1);
};

// Blocks must not overlap: two records sharing a block would change each other's values,
// and packing could not give each its own copy. Blocks of the packed prefix of the heap are
// apart by construction; an 8-bit file, whose texts the prefix test cannot read, is checked
// whole, its text blocks sized from their 8-bit capacity.
// Returns whether the heap is packed (and so every block apart).
bool checkBlocksApart(Database& db, std::vector<FileProblem>& problems, size_t limit, bool wide) {
    uint32_t top = db.mappedSize();
    ObjectRecord* from = wide ? db.firstUnpackedRecord(top) : db.recordsBegin();
    if (!from) return true;
    uint32_t heapTop = db.offsetOf(db.header(kHdrHeapTop));
    std::vector<bool> used((top - heapTop) / 4);
    for (ObjectRecord* r = from; r < db.recordsEnd() && problems.size() < limit; ++r) {
        uint32_t dataType = dataTypeOfWord(r->typeWord);
        if (r->id == 0 || !r->data || !ownsBlock(dataType)) continue;
        uint32_t start = db.offsetOf(r->data);
        uint64_t bytes = fixedBlockBytes(dataType);
        if (!bytes) {
            int32_t capacity;
            std::memcpy(&capacity, db.mappedData() + start - kTextCapacityBytes, 4);
            start -= kTextCapacityBytes;
            uint64_t unit = wide ? 2 : 1;
            bytes = kTextCapacityBytes + textAreaBytes(uint64_t(capacity), unit);
        }
        bool clash = start < heapTop || start + bytes > top;
        for (uint64_t w = (start - heapTop) / 4; !clash && w < (start - heapTop + bytes) / 4; ++w) {
            clash = used[w];
            used[w] = true;
        }
        if (clash) problems.push_back({r->id, "data block overlaps another block", false});
    }
    return false;
}

// What decides the IndexState a list really has: its members, whether each neighbouring pair
// is in compareObjs order, and whether each member is followed by the next record of the
// table.
struct ListOrder {
    int32_t count = 0;
    bool sorted = true;
    bool contiguous = true;
};

// The order of every instance list, by the table index of its owner, gathered in one pass
// over the table rather than along the lists, whose members lie anywhere in it. The lists
// must be sound: each record with a class is then a member of that class's list. An Unsorted
// list claims nothing, so only its members are counted.
std::vector<ListOrder> listOrders(const Database& db) {
    ObjectRecord* begin = db.recordsBegin();
    ObjectRecord* end = db.recordsEnd();
    std::vector<ListOrder> orders(static_cast<size_t>(end - begin));
    constexpr ptrdiff_t kAhead = 8;  // members whose next member is asked for in advance
    for (ObjectRecord* m = begin; m < end; ++m) {
        if (end - m > kAhead && m[kAhead].clsSibNext)
            __builtin_prefetch(db.rec(m[kAhead].clsSibNext));
        ObjectRecord* cls = m->id ? db.rec(m->cls) : nullptr;
        if (!cls) continue;
        ListOrder& order = orders[static_cast<size_t>(cls - begin)];
        ++order.count;
        ObjectRecord* next = db.rec(m->clsSibNext);
        if (!next || indexStateOfWord(cls->typeWord) == kUnsorted) continue;
        if (db.compareRecords(m, next) > 0) order.sorted = false;
        if (next != m + 1) order.contiguous = false;
    }
    return orders;
}

// The IndexState a list really has: Packed only when its members stand one after another in
// list order, Sorted-like states only when it is in compareObjs order.
uint32_t actualIndexState(const ObjectRecord* cls, const ListOrder& order) {
    uint32_t stored = indexStateOfWord(cls->typeWord);
    if (stored == kUnsorted || order.count == 0) return stored;
    if (!order.sorted) return kUnsorted;
    if (stored == kPacked && !order.contiguous) return kSortedUnpacked;
    return stored;
}

// Visits the repairable problems of every live record; repair() receives the record, what
// is wrong, and the value that mends it.
template <typename Visit>
void forEachRepair(Database& db, Visit visit) {
    std::vector<ListOrder> orders = listOrders(db);
    for (ObjectRecord* r = db.recordsBegin(); r < db.recordsEnd(); ++r) {
        if (r->id == 0) continue;
        const ListOrder& order = orders[static_cast<size_t>(r - db.recordsBegin())];
        int32_t count = order.count;
        uint32_t state = actualIndexState(r, order);
        if (count != r->instQty)
            visit(r, "instQty does not count the instance list", [=] { r->instQty = count; });
        if (state != indexStateOfWord(r->typeWord))
            visit(r, "IndexState claims an order the instance list does not have",
                  [=] { r->typeWord = withIndexState(r->typeWord, state); });
        if (r->treeItem) visit(r, "treeItem is not zero", [=] { r->treeItem = 0; });
        // Root is in no list, so links to neighbours in one are stale; compaction would
        // leave them pointing at records that moved.
        bool strayLinks =
            r->id == sys::kRoot && (r->sibPrev || r->sibNext || r->clsSibPrev || r->clsSibNext);
        if (strayLinks)
            visit(r, "Root has links to list neighbours",
                  [=] { r->sibPrev = r->sibNext = r->clsSibPrev = r->clsSibNext = 0; });
    }
}

}  // namespace

const char* headerMismatch(const std::byte* data, uint32_t size) {
    auto header = [data](HeaderWord w) {
        uint32_t value;
        std::memcpy(&value, data + 4 * w, 4);
        return value;
    };
    uint32_t base = header(kHdrMapBase);
    uint32_t indexCursor = header(kHdrIndexCursor) - base;
    uint32_t recordBase = header(kHdrRecordBase) - base;
    uint32_t recordCursor = header(kHdrRecordCursor) - base;
    uint32_t heapTop = header(kHdrHeapTop) - base;
    uint32_t dataEnd = header(kHdrDataEnd) - base;
    if (recordBase != kHeaderBytes + kSlotBytes * (size / 4 / 32))
        return "recordBase does not match the file size";
    if (indexCursor < kHeaderBytes || indexCursor > recordBase || indexCursor % kSlotBytes)
        return "indexCursor lies outside the record index";
    if (recordCursor < recordBase || recordCursor > size ||
        (recordCursor - recordBase) % kRecordBytes)
        return "recordCursor lies outside the record table";
    if (heapTop < recordCursor || heapTop > size || heapTop % 4)
        return "heapTop lies outside the data heap";
    if (dataEnd != size) return "dataEnd is not the end of the file";
    return nullptr;
}

std::string FileProblem::text() const {
    std::string where = id ? "record " + std::to_string(id) : "header";
    return where + ": " + what + (repairable ? " (repairable)" : "");
}

std::vector<FileProblem> verifyDatabase(Database& db, size_t limit, bool* compact) {
    db.settleLists();  // what verification reads is the lists with all their members
    std::vector<FileProblem> problems;
    if (compact) *compact = false;
    if (db.mappedSize() < kHeaderBytes) {
        problems.push_back({0, kShorterThanHeader, false});
        return problems;
    }
    Verifier verifier(db, limit, problems);
    // The order checks read texts as 16-bit; an 8-bit file gets its repairs after conversion.
    if (!verifier.run()) return problems;
    bool wide = verifier.textEncoding() == kTextEncodingUtf16;
    bool packed = checkBlocksApart(db, problems, limit, wide);
    if (!problems.empty() || !wide) return problems;
    if (compact) *compact = packed && !verifier.holdsFreeSpace();
    forEachRepair(db, [&](const ObjectRecord* r, const char* what, auto) {
        if (problems.size() < limit) problems.push_back({r->id, what, true});
    });
    return problems;
}

bool isDamaged(const std::vector<FileProblem>& problems) {
    return std::any_of(problems.begin(), problems.end(),
                       [](const FileProblem& p) { return !p.repairable; });
}

void repairDatabase(Database& db) {
    forEachRepair(db, [](const ObjectRecord*, const char*, auto mend) { mend(); });
}

}  // namespace kvo
