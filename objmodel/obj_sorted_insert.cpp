// Sorted insertion into instance lists: the halving walk along the links, and for long lists
// the same walk over a rank index kept in memory (storage/instance_ranks.h), which makes the
// same comparisons at the same positions without stepping every link.
#include <algorithm>
#include <array>
#include <vector>

#include "objmodel/obj.h"
#include "objmodel/order_words.h"

namespace kvo {

// The halving walk along the links. Equal values go after the ones already there, except
// that a value equal to the first goes before it. It trusts instQty, and stops where the list
// or the step size runs out if instQty is wrong.
ObjectRecord* Obj::sortedPlaceByLinks(const ObjectRecord* o, const ObjectRecord* cls) const {
    ObjectRecord* first = firstInstOf(cls);
    ObjectRecord* last = lastInstOf(cls);
    if (compareObjs(o, first) <= 0) return nullptr;
    if (compareObjs(o, last) >= 0) return last;
    int64_t n = cls->instQty;
    ObjectRecord* lo = first;
    ObjectRecord* hi = last;
    ObjectRecord* cursor = first;
    bool forward = true;
    while (clsSibNextOf(lo) != hi) {
        int64_t step = n / 2;
        n -= step;
        if (step == 0) break;
        for (; step > 0; --step) {
            ObjectRecord* nextCursor = forward ? clsSibNextOf(cursor) : clsSibPrevOf(cursor);
            if (!nextCursor) break;
            cursor = nextCursor;
        }
        if (compareObjs(o, cursor) < 0) {
            hi = cursor;
            forward = false;
        } else {
            lo = cursor;
            forward = true;
        }
    }
    return lo;
}

namespace {

// The halving walk over positions 0 to length - 1, from position 0 forward: below(k) tells
// whether o sorts before the record at position k. A step moves the cursor, clamped to the
// ends as the walk along the links stops at them; lo is followed by hi when their positions
// are adjacent. Gives lo, the position o goes after, and hi.
struct WalkEnd {
    int64_t lo;
    int64_t hi;
};

template <typename Below>
WalkEnd halvingWalk(int64_t n, int64_t length, Below below) {
    int64_t lo = 0;
    int64_t hi = length - 1;
    int64_t cursor = 0;
    bool forward = true;
    while (lo + 1 != hi) {
        int64_t step = n / 2;
        n -= step;
        if (step == 0) break;
        cursor =
            forward ? std::min(cursor + step, length - 1) : std::max(cursor - step, int64_t{0});
        if (below(cursor)) {
            hi = cursor;
            forward = false;
        } else {
            lo = cursor;
            forward = true;
        }
    }
    return {lo, hi};
}

// What compareObjs reads of the object being placed.
struct SortKey {
    uint32_t objType;
    uint32_t dataType;
    bool number;
    double value;
};

// compareObjs(o, x) < 0 judged from copies of x's type and data words, where they decide it:
// 1 below, 0 not below, -1 when only x's record can tell (a value in a block, equal types).
inline int belowByWords(const SortKey& o, const RankedList::Words& x) {
    uint32_t objType = objTypeOfWord(x.typeWord);
    uint32_t dataType = dataTypeOfWord(x.typeWord);
    if (o.objType != objType) return o.objType < objType;
    if (o.number && isNumberType(dataType)) {
        double value;
        if (!numberFromWords(x.typeWord, x.data, value)) return -1;
        return o.value - value < 0;
    }
    if (o.dataType != dataType) return o.dataType < dataType;
    return -1;
}

// The same judgement for a probed position from the copies of its chunk's bounds, as a sorted
// list would have it: below the chunk's first record, or not below the next chunk's first.
// -1 when o may lie within the chunk, where the entry's own copy must judge.
int belowByChunk(const SortKey& o, const RankedList::Probe& p) {
    if (belowByWords(o, *p.chunkFirst) == 1) return 1;
    if (p.nextChunkFirst && belowByWords(o, *p.nextChunkFirst) == 0) return 0;
    return -1;
}

// More steps than a walk over 2^31 instances takes.
constexpr size_t kMaxWalkSteps = 40;
// Entries fetched on either side of a walk's cursor once it nears o's place, and how many
// entries a cache line holds.
constexpr ptrdiff_t kNearbyEntries = 32;
constexpr ptrdiff_t kEntriesPerLine = 64 / sizeof(RankedList::Entry);

// One halving walk of o over a rank index of cls's list, which the caller has checked
// against the list's length and ends. It remembers each step: its position, the record there
// and whether o sorts before it.
class RankWalk {
  public:
    RankWalk(const Obj& obj, const ObjectRecord* o, const ObjectRecord* cls, RankedList& ranks)
        : obj_(obj),
          o_(o),
          cls_(cls),
          ranks_(ranks),
          length_(static_cast<int64_t>(ranks.size())),
          clsLink_(obj.database().linkOf(cls)),
          key_{Obj::getObjType(o), Obj::getDataType(o), Obj::isNumber(o), obj.getAsDouble(o)} {}

    // compareObjs(o, r) < 0, on r's words where they decide it.
    bool below(const ObjectRecord* r) const {
        int judged = r == o_ ? -1 : belowByWords(key_, {r->typeWord, r->data});
        return judged >= 0 ? judged == 1 : obj_.compareObjs(o_, r) < 0;
    }

    // The walk made on the records; `renew` renews the copies it passes. False when it
    // reached a record that is not a member of cls.
    bool onRecords(bool renew) {
        count_ = 0;
        bool members = true;
        end_ = halvingWalk(cls_->instQty, length_, [&](int64_t k) {
            if (renew) ranks_.renew(static_cast<size_t>(k));
            ObjectRecord* r = ranks_.record(static_cast<size_t>(k), count_);
            members = members && r->cls == clsLink_;
            return remember(k, r, below(r));
        });
        return members;
    }

    // The walk planned on the copies: the chunk bounds where they decide, else the entry's
    // own copy, else its record.
    void planOnCopies() {
        count_ = 0;
        const RankedList::Entry* fetched = nullptr;  // the chunk whose entries are on their way
        end_ = halvingWalk(cls_->instQty, length_, [&](int64_t k) {
            RankedList::Probe p = ranks_.probe(static_cast<size_t>(k), count_);
            int judged = belowByChunk(key_, p);
            if (judged < 0 && fetched != p.chunkBegin) {
                // o lies near, and the rest of the walk mostly within this chunk: its entries
                // around the cursor are asked for together rather than one by one.
                fetched = p.chunkBegin;
                const RankedList::Entry* at = p.entry;
                const RankedList::Entry* from = std::max(p.chunkBegin, at - kNearbyEntries);
                const RankedList::Entry* to = std::min(p.chunkEnd, at + kNearbyEntries);
                for (const RankedList::Entry* e = from; e < to; e += kEntriesPerLine)
                    __builtin_prefetch(e);
            }
            if (judged < 0) judged = belowByWords(key_, p.entry->words);
            bool decided = judged >= 0 ? judged == 1 : obj_.compareObjs(o_, p.entry->record) < 0;
            return remember(k, p.entry->record, decided);
        });
    }

    // Whether every planned step's record is a member of cls and agrees with the plan; the
    // records are fetched together first.
    bool planConfirmed(bool& members) const {
        for (size_t i = 0; i < count_; ++i)
            __builtin_prefetch(steps_[i].record);
        bool agreed = count_ < steps_.size();
        members = true;
        for (size_t i = 0; i < count_; ++i) {
            members = members && steps_[i].record->cls == clsLink_;
            agreed = agreed && below(steps_[i].record) == steps_[i].below;
        }
        return agreed;
    }

    // Where the walk ended: o goes after position lo, whose record is `after`. False when
    // that record is not followed in the list by the one the index has next.
    bool place(int64_t& lo, ObjectRecord*& after) const {
        ObjectRecord* loRecord = obj_.firstInstOf(cls_);
        ObjectRecord* hiRecord = obj_.lastInstOf(cls_);
        for (size_t i = 0; i < count_; ++i) {
            if (steps_[i].position == end_.lo) loRecord = steps_[i].record;
            if (steps_[i].position == end_.hi) hiRecord = steps_[i].record;
        }
        ObjectRecord* next = end_.lo + 1 == end_.hi  ? hiRecord
                             : end_.lo + 1 < length_ ? ranks_.at(static_cast<size_t>(end_.lo + 1))
                                                     : nullptr;
        if (obj_.clsSibNextOf(loRecord) != next) return false;
        lo = end_.lo;
        after = loRecord;
        return true;
    }

  private:
    bool remember(int64_t k, ObjectRecord* r, bool below) {
        if (count_ < steps_.size()) steps_[count_++] = {k, r, below};
        return below;
    }

    struct Step {
        int64_t position;
        ObjectRecord* record;
        bool below;
    };

    const Obj& obj_;
    const ObjectRecord* o_;
    const ObjectRecord* cls_;
    RankedList& ranks_;
    int64_t length_;
    uint32_t clsLink_;
    SortKey key_;
    std::array<Step, kMaxWalkSteps> steps_;
    size_t count_ = 0;
    WalkEnd end_{0, 0};
};

}  // namespace

// The same walk over positions. A short list is walked on its records. A long one is first
// planned on the copied words, which need no record: mostly on the copies kept per chunk,
// and near o's place on each entry's own copy. Then every planned comparison is made on the
// record itself, all at once. When all agree, the walk on the records goes exactly the
// planned way: its first position is the planned one, and each agreeing comparison sends it
// to the next planned position. When one differs, the walk is made again on the records,
// and the copies it passes are renewed.
bool Obj::sortedPlaceByRanks(const ObjectRecord* o, const ObjectRecord* cls, RankedList& ranks,
                             int64_t& place, ObjectRecord*& after) const {
    auto length = static_cast<int64_t>(ranks.size());
    ObjectRecord* first = firstInstOf(cls);
    ObjectRecord* last = lastInstOf(cls);
    if (!ranksFit(ranks, cls)) return false;
    if (compareObjs(o, first) <= 0) {
        place = -1;
        after = nullptr;
        return true;
    }
    if (compareObjs(o, last) >= 0) {
        place = length - 1;
        after = last;
        return true;
    }
    RankWalk walk(*this, o, cls, ranks);
    bool members = true;
    if (length < kPlannedWalkLength) {
        members = walk.onRecords(false);
    } else {
        walk.planOnCopies();
        if (!walk.planConfirmed(members) && members) members = walk.onRecords(true);
    }
    return members && walk.place(place, after);
}

bool Obj::ranksFit(const RankedList& ranks, const ObjectRecord* cls) const {
    return ranks.size() > 0 && static_cast<int64_t>(ranks.size()) == cls->instQty &&
           ranks.front() == firstInstOf(cls) && ranks.back() == lastInstOf(cls);
}

// A rank index of cls's list when the list is long enough to need one: the one kept, or a
// new one made by walking the list. None, and no index kept, for a short list or one whose
// length is not its instQty (the walk along the links then handles it).
RankedList* Obj::ranksFor(const ObjectRecord* cls) {
    InstanceRanks& all = db_.instanceRanks();
    if (cls->instQty < kMinRankedList) {
        all.drop(cls);
        return nullptr;
    }
    if (RankedList* kept = all.find(cls)) return kept;
    std::vector<ObjectRecord*> records;
    records.reserve(static_cast<size_t>(cls->instQty));
    size_t steps = chainLimit();
    for (ObjectRecord* i = firstInstOf(cls); i && steps-- > 0; i = clsSibNextOf(i))
        records.push_back(i);
    if (records.size() != static_cast<size_t>(cls->instQty)) return nullptr;
    return &all.make(cls, records);
}

void Obj::insertInstSorted(ObjectRecord* o, ObjectRecord* cls) {
    if (!o || !cls || waitForMerge(o, cls)) return;
    placeInstSorted(o, cls);
}

// Places o at its sorted place in cls's list. Long lists are walked over their rank index,
// which then takes o at its new position; the walk along the links is the fallback.
void Obj::placeInstSorted(ObjectRecord* o, ObjectRecord* cls) {
    o->cls = linkOf(cls);
    ObjectRecord* first = firstInstOf(cls);
    ObjectRecord* last = lastInstOf(cls);
    if (!first || !last) {
        o->clsSibPrev = o->clsSibNext = 0;
        cls->firstInst = cls->lastInst = linkOf(o);
        markSorted(cls);
        cls->instQty = 1;
        db_.instanceRanks().drop(cls);
        return;
    }
    // The ends are judged before any rank index is made: a new member mostly goes to one,
    // and a kept index that matches the list simply takes it there.
    bool atHead = compareObjs(o, first) <= 0;
    bool atTail = !atHead && compareObjs(o, last) >= 0;
    bool middle = !atHead && !atTail;
    RankedList* ranks = middle ? ranksFor(cls) : db_.instanceRanks().find(cls);
    if (ranks && !middle && !ranksFit(*ranks, cls)) {
        db_.instanceRanks().drop(cls);
        ranks = nullptr;
    }
    int64_t place = atHead ? -1 : cls->instQty - 1;
    ObjectRecord* lo = atHead ? nullptr : last;  // o goes right after lo; none: at the head
    if (middle && (!ranks || !sortedPlaceByRanks(o, cls, *ranks, place, lo))) {
        if (ranks) db_.instanceRanks().drop(cls);
        ranks = nullptr;
        lo = sortedPlaceByLinks(o, cls);
    }
    ObjectRecord* next = lo ? clsSibNextOf(lo) : first;
    o->clsSibPrev = linkOf(lo);
    o->clsSibNext = linkOf(next);
    if (lo)
        lo->clsSibNext = linkOf(o);
    else
        cls->firstInst = linkOf(o);
    if (next)
        next->clsSibPrev = linkOf(o);
    else
        cls->lastInst = linkOf(o);
    if (getIndexState(cls) == kPacked) markSortedUnpacked(cls);
    cls->instQty += 1;
    if (ranks) ranks->insert(static_cast<size_t>(place + 1), o);
}

}  // namespace kvo
