// The order of instance lists: compareObjs, sorting and the rebuild over the class graph.
#include <algorithm>
#include <vector>

#include "objmodel/date_time.h"
#include "objmodel/obj.h"
#include "objmodel/order_words.h"
#include "storage/in_parts.h"
#include "storage/text.h"

namespace kvo {

double Obj::compareObjs(const ObjectRecord* a, const ObjectRecord* b) const {
    if (!a || !b) return -1;
    if (a == b) return 0;
    uint32_t objTypeA = getObjType(a);
    uint32_t objTypeB = getObjType(b);
    if (objTypeA != objTypeB) return objTypeA < objTypeB ? -1 : 1;
    if (isNumber(a) && isNumber(b)) return getAsDouble(a) - getAsDouble(b);
    uint32_t typeA = getDataType(a);
    uint32_t typeB = getDataType(b);
    if (typeA != typeB) return typeA < typeB ? -1 : 1;
    switch (typeA) {
        case kUnInitialized:
        case kNull:
        case kBlob:
            return a->id >= b->id ? 1 : -1;
        case kBoolean0:
        case kBoolean1:
        case kText:
            return compareNoCase(getText(a), getText(b));
        case kDateTime: {
            DateValue da;
            DateValue db;
            getDateTime(a, da);
            getDateTime(b, db);
            return oleDateToMoment(da.date) - oleDateToMoment(db.date);
        }
        default:
            return -1;
    }
}

namespace {

// The first position of [0, n) whose member does not sort before v, by halving over
// `member(k)`; false when a member it reaches is none.
template <typename Member, typename Before>
bool lowerBound(size_t n, Member member, Before before, size_t& found) {
    size_t lo = 0;
    size_t hi = n;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        const ObjectRecord* m = member(mid);
        if (!m) return false;
        if (before(m))
            lo = mid + 1;
        else
            hi = mid;
    }
    found = lo;
    return true;
}

}  // namespace

bool Obj::firstNotBefore(ObjectRecord* cls, const ObjectRecord* v, ObjectRecord*& first) {
    if (!cls || !v || getIndexState(cls) == kUnsorted) return false;
    first = nullptr;
    ObjectRecord* head = firstInstOf(cls);
    ObjectRecord* tail = lastInstOf(cls);
    if (!head) return true;
    uint32_t link = linkOf(cls);
    auto before = [&](const ObjectRecord* m) { return compareObjs(m, v) < 0; };
    auto count = static_cast<size_t>(std::max(cls->instQty, 0));
    size_t k = 0;
    // A Packed list stands in the table in list order, one member after another.
    if (getIndexState(cls) == kPacked && count > 0 && head >= db_.recordsBegin() &&
        head + (count - 1) == tail && tail < db_.recordsEnd()) {
        auto member = [&](size_t i) { return head[i].cls == link ? &head[i] : nullptr; };
        if (!lowerBound(count, member, before, k)) return false;
        first = k < count ? head + k : nullptr;
        return true;
    }
    if (cls->instQty >= kMinRankedList) {
        RankedList* ranks = ranksFor(cls);
        if (!ranks || !ranksFit(*ranks, cls)) return false;
        auto member = [&](size_t i) {
            ObjectRecord* m = ranks->at(i);
            return m->cls == link ? m : nullptr;
        };
        if (!lowerBound(ranks->size(), member, before, k)) return false;
        first = k < ranks->size() ? ranks->at(k) : nullptr;
        return true;
    }
    size_t steps = chainLimit();
    ObjectRecord* m = head;
    while (m && steps-- > 0 && before(m))
        m = clsSibNextOf(m);
    first = m;
    return true;
}

void Obj::recountInstances(ObjectRecord* cls) {
    if (!cls) return;
    int32_t count = 0;
    size_t steps = chainLimit();
    for (ObjectRecord* i = firstInstOf(cls); i && steps-- > 0; i = clsSibNextOf(i))
        ++count;
    setWord(cls->instQty, count);
}

namespace {

// A list member as the sort sees it: the record and copies of the words compareObjs reads.
// Sorting changes no value, so the copies stay true while it runs.
struct SortItem {
    ObjectRecord* record;
    ObjId id;
    uint32_t typeWord;
    uint32_t data;
};

// compareObjs(a, b) <= 0 for two different records, from the copies where they decide it:
// 1 yes, 0 no, -1 when only the records can tell.
int notAfterByWords(const SortItem& a, const SortItem& b) {
    uint32_t objTypeA = objTypeOfWord(a.typeWord);
    uint32_t objTypeB = objTypeOfWord(b.typeWord);
    if (objTypeA != objTypeB) return objTypeA < objTypeB;
    uint32_t typeA = dataTypeOfWord(a.typeWord);
    uint32_t typeB = dataTypeOfWord(b.typeWord);
    if (isNumberType(typeA) && isNumberType(typeB)) {
        double va;
        double vb;
        if (!numberFromWords(a.typeWord, a.data, va) || !numberFromWords(b.typeWord, b.data, vb))
            return -1;
        return va - vb <= 0;
    }
    if (typeA != typeB) return typeA < typeB;
    if (typeA == kUnInitialized || typeA == kNull || typeA == kBlob) return a.id < b.id;
    return -1;
}

}  // namespace

// A bottom-up merge sort: runs of width 1, 2, 4, ... are merged pairwise, each merge taking
// from the left run while its record is not after the right run's, so equal records keep
// their order. It sorts copies of the members in memory, in the same runs with the same
// comparisons as a merge along the links would make, and relinks the records once at the end.
void Obj::sortInstances(ObjectRecord* cls) {
    if (!cls) return;
    db_.instanceRanks().drop(cls);
    ObjectRecord* head = firstInstOf(cls);
    if (!head) {
        setWord(cls->lastInst, 0u);
        markUnsorted(cls);
        return;
    }
    std::vector<SortItem> items;
    for (ObjectRecord* i = head; i; i = clsSibNextOf(i))
        items.push_back({i, i->id, i->typeWord, i->data});
    auto notAfter = [&](const SortItem& a, const SortItem& b) {
        int judged = notAfterByWords(a, b);
        return judged >= 0 ? judged == 1 : compareObjs(a.record, b.record) <= 0;
    };
    size_t length = items.size();
    std::vector<SortItem> merged(length);
    for (size_t width = 1; width < length; width *= 2) {
        for (size_t from = 0; from < length; from += 2 * width) {
            size_t left = from;
            size_t leftEnd = std::min(from + width, length);
            size_t right = leftEnd;
            size_t rightEnd = std::min(from + 2 * width, length);
            for (size_t out = from; out < rightEnd; ++out) {
                bool takeLeft =
                    right == rightEnd || (left < leftEnd && notAfter(items[left], items[right]));
                merged[out] = takeLeft ? items[left++] : items[right++];
            }
        }
        items.swap(merged);
    }
    ObjectRecord* prev = nullptr;
    for (const SortItem& item : items) {
        setWord(item.record->clsSibPrev, linkOf(prev));
        if (prev) setWord(prev->clsSibNext, linkOf(item.record));
        prev = item.record;
    }
    setWord(prev->clsSibNext, 0u);
    setWord(cls->firstInst, linkOf(items.front().record));
    setWord(cls->lastInst, linkOf(prev));
    markSorted(cls);
}

// A list whose links run both ways and whose members are in order already is what sorting it
// would give: only its count and its state are set.
bool Obj::keepIfInOrder(ObjectRecord* cls) {
    ObjectRecord* head = firstInstOf(cls);
    if (!head || head->clsSibPrev) return false;
    int32_t count = 1;
    size_t steps = chainLimit();
    ObjectRecord* prev = head;
    for (ObjectRecord* m = clsSibNextOf(head); m; prev = m, m = clsSibNextOf(m), ++count) {
        if (steps-- == 0 || m->clsSibPrev != linkOf(prev) || !(compareObjs(prev, m) <= 0))
            return false;
    }
    if (cls->lastInst != linkOf(prev)) return false;
    setWord(cls->instQty, count);
    markSorted(cls);
    return true;
}

// keepIfInOrder for every list at once, in one pass over the table: each member is checked
// against its next one, which lies anywhere in the table and is asked for ahead, rather than
// along the lists, where every step waits for the one before. The table is passed in parts
// side by side (storage/in_parts.h), each part counting for itself. counts[i] is the number of
// members of the list of the record at table index i, inOrder[i] whether that list is in
// order with sound links (one head, each next member linking back, the ends on the owner).
void Obj::listsInOrder(std::vector<int32_t>& counts, std::vector<bool>& inOrder) const {
    ObjectRecord* begin = db_.recordsBegin();
    ObjectRecord* end = db_.recordsEnd();
    auto n = static_cast<uint32_t>(end - begin);
    // What one part found, by the owner's table index: its members there, how many of them
    // have no previous member (up to 2), and whether one of them breaks the list.
    struct Found {
        std::vector<int32_t> counts;
        std::vector<uint8_t> heads;
        std::vector<uint8_t> broken;
    };
    std::vector<Found> parts(partsFor(n));
    constexpr ptrdiff_t kAhead = 8;  // members whose next member is asked for in advance
    auto notAfter = [&](const ObjectRecord* a, const ObjectRecord* b) {
        int judged = notAfterByWords({nullptr, a->id, a->typeWord, a->data},
                                     {nullptr, b->id, b->typeWord, b->data});
        return judged >= 0 ? judged == 1 : compareObjs(a, b) <= 0;
    };
    runInParts(n, [&](uint32_t part, uint32_t from, uint32_t to) {
        Found& f = parts[part];
        f.counts.assign(n, 0);
        f.heads.assign(n, 0);
        f.broken.assign(n, 0);
        ObjectRecord* partEnd = begin + to;
        for (ObjectRecord* m = begin + from; m < partEnd; ++m) {
            if (partEnd - m > kAhead && m[kAhead].clsSibNext)
                __builtin_prefetch(db_.rec(m[kAhead].clsSibNext));
            ObjectRecord* cls = m->id ? clsOf(m) : nullptr;
            if (!cls || cls < begin || cls >= end) continue;
            auto owner = static_cast<size_t>(cls - begin);
            ++f.counts[owner];
            uint32_t self = linkOf(m);
            ObjectRecord* next = clsSibNextOf(m);
            bool sound = next ? next->clsSibPrev == self && next->cls == m->cls && notAfter(m, next)
                              : cls->lastInst == self;
            if (!m->clsSibPrev) {
                sound = sound && cls->firstInst == self;
                f.heads[owner] = static_cast<uint8_t>(std::min(f.heads[owner] + 1, 2));
            }
            if (!sound) f.broken[owner] = 1;
        }
    });
    counts.assign(n, 0);
    inOrder.assign(n, false);
    for (uint32_t i = 0; i < n; ++i) {
        int heads = 0;
        bool broken = false;
        for (const Found& f : parts) {
            counts[i] += f.counts[i];
            heads += f.heads[i];
            broken = broken || f.broken[i];
        }
        inOrder[i] = counts[i] > 0 && heads == 1 && !broken;
    }
}

// Depth first over the class graph without recursion: the stack holds, for each level, the
// next instance still to visit.
void Obj::rebuildInstIndex(ObjectRecord* o, bool force) {
    if (!o) return;
    // An empty Unsorted list with a zero count and no ends is already what a refresh makes.
    auto settled = [](const ObjectRecord* c) {
        return !c->firstInst && !c->lastInst && c->instQty == 0;
    };
    auto refresh = [&](ObjectRecord* c) {
        if (force || (getIndexState(c) == kUnsorted && !settled(c))) {
            if (keepIfInOrder(c)) return;
            recountInstances(c);
            sortInstances(c);
        }
    };
    // From Root, the walk reaches every live record, and refreshing one list changes no
    // other: the records are taken in table order instead, as the lists' members lie anywhere
    // in the table and following them costs a cache miss each.
    // When every list is refreshed, whether each is in order is learnt in one pass over the
    // table; a few Unsorted lists are each checked along their links.
    if (o->id == sys::kRoot && !force) {
        for (ObjectRecord* r = db_.recordsBegin(); r < db_.recordsEnd(); ++r)
            if (r->id != 0) refresh(r);
        return;
    }
    if (o->id == sys::kRoot) {
        std::vector<int32_t> counts;
        std::vector<bool> inOrder;
        listsInOrder(counts, inOrder);
        ObjectRecord* begin = db_.recordsBegin();
        for (ObjectRecord* r = begin; r < db_.recordsEnd(); ++r) {
            if (r->id == 0) continue;
            auto i = static_cast<size_t>(r - begin);
            if (inOrder[i]) {
                setWord(r->instQty, counts[i]);
                markSorted(r);
            } else {
                recountInstances(r);
                sortInstances(r);
            }
        }
        return;
    }
    refresh(o);
    std::vector<ObjectRecord*> pending{firstInstOf(o)};
    size_t visits = chainLimit();
    while (!pending.empty() && visits > 0) {
        ObjectRecord* current = pending.back();
        if (!current) {
            pending.pop_back();
            continue;
        }
        pending.back() = clsSibNextOf(current);
        --visits;
        refresh(current);
        pending.push_back(firstInstOf(current));
    }
}

}  // namespace kvo
