// Batches of new members of sorted instance lists: they wait outside the list and are merged
// into it with one sort, in exactly the places inserting each in turn would have given them.
//
// Inserting o in turn into a sorted list puts it at the head when it sorts before or equal
// to the head, otherwise after the last member that does not sort after it (the halving walk
// finds exactly that place). So a batch, merged into the list L it was made for, gives each
// class of equal members the run
//     the members added before any smaller one was there, last added first;
//     then L's own members of the class;
//     then the other members of the class, in the order they were added,
// where "a smaller one was there" holds from the start when L holds a smaller member. That is
// what the merge builds, from one stable sort of the batch by value. A list marked Unsorted
// that is in order all the same takes batches too: the walk over it is the same. The merge
// needs a strict weak order: a batch with a value compareObjs cannot order (not a finite
// number, a DataType it does not know), or one much smaller than its list, is inserted in turn.
//
// Only the last member added can leave the batch again (its value changed once more, or it was
// deleted): no other member's place depended on it. A creation in a list marked Unsorted links
// its member first; with a batch there, that member waits at the batch's end too, and goes to
// the head when it is merged before its value took it out. Any other change of the list, a
// change of the value of any other member among them, merges the batch first. The index state
// the list takes is set as each member comes and goes, as the insertions and removals in turn
// would set it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "objmodel/date_time.h"
#include "objmodel/obj.h"

namespace kvo {

namespace {

// A batch of fewer members than this part of its list is inserted in turn: the merge walks the
// whole list, the insertions walk a rank index, about 20 steps each.
constexpr int64_t kListPerMember = 16;

// What compareObjs orders a record by: its ObjType, then the numbers (of any numeric DataType)
// by value, the other DataTypes by their number and within one DataType by value: the id for
// the ones without a value, the moment of a date, the text (compared on the records) for
// texts and truth values.
struct OrderKey {
    ObjectRecord* record;
    uint32_t objType;
    uint32_t group;  // the DataType, kInteger for every number
    double value;
    size_t added;  // the member's place in the batch
};

bool orderKeyOf(const Obj& obj, ObjectRecord* r, size_t added, OrderKey& key) {
    uint32_t dataType = Obj::getDataType(r);
    key = {r, Obj::getObjType(r), dataType, 0, added};
    switch (dataType) {
        case kUnInitialized:
        case kNull:
        case kBlob:
            key.value = r->id;
            return true;
        case kBoolean0:
        case kBoolean1:
        case kText:
            return true;
        case kInteger:
        case kDecimal:
        case kDecimalPrecise:
            key.group = kInteger;
            key.value = obj.getAsDouble(r);
            return std::isfinite(key.value);
        case kDateTime: {
            DateValue date;
            obj.getDateTime(r, date);
            key.value = oleDateToMoment(date.date);
            return std::isfinite(key.value);
        }
        default:
            return false;
    }
}

// compareObjs(a, b) < 0.
bool sortsBefore(const Obj& obj, const OrderKey& a, const OrderKey& b) {
    if (a.objType != b.objType) return a.objType < b.objType;
    if (a.group != b.group) return a.group < b.group;
    if (isTextBearing(a.group)) return obj.compareObjs(a.record, b.record) < 0;
    return a.value < b.value;
}

bool claimsOrder(uint32_t state) {
    return state == kSorted || state == kSortedUnpacked || state == kPacked;
}

// An Unsorted list up to this length is looked at, whether it is in order all the same (a new
// class's list of its alias and prototype is).
constexpr int32_t kMaxCheckedUnsorted = 64;

}  // namespace

// Whether cls's list is in ascending order along sound links, with instQty members.
bool Obj::inOrder(const ObjectRecord* cls) const {
    int64_t count = 0;
    const ObjectRecord* prev = nullptr;
    size_t steps = chainLimit();
    for (const ObjectRecord* r = db_.rec(cls->firstInst); r; prev = r, r = db_.rec(r->clsSibNext)) {
        if (steps-- == 0 || r->clsSibPrev != linkOf(prev) || (prev && compareObjs(prev, r) > 0))
            return false;
        ++count;
    }
    return count == cls->instQty && cls->lastInst == linkOf(prev);
}

// A member waits when its list already has members waiting, or is a list worth a batch: one
// that is not empty and in order, as it claims or as a short one is found to be (the walk of
// an empty list, or of one out of order, is not the one a batch stands for).
bool Obj::waitForMerge(ObjectRecord* o, ObjectRecord* cls) {
    if (!db_.sortedBatches()) return false;
    PendingMembers& pending = db_.pendingMembers();
    PendingMembers::Batch* batch = pending.find(cls);
    if (batch && batch->lastAtHead) {
        mergePendingOf(cls);  // the one linked first stays there: the list may be out of order
        batch = nullptr;
    }
    bool ordered =
        batch || (cls->firstInst && (claimsOrder(getIndexState(cls)) ||
                                     (cls->instQty <= kMaxCheckedUnsorted && inOrder(cls))));
    if (!ordered) return false;
    if (!batch) batch = &pending.add(cls);
    batch->members.push_back(o);
    o->cls = linkOf(cls);
    o->clsSibPrev = o->clsSibNext = 0;
    // The state an insertion into a list that is not empty leaves.
    if (getIndexState(cls) == kPacked) markSortedUnpacked(cls);
    return true;
}

// A member linked first into a list that has a batch waits too, at the end of the batch: a
// creation links it there and mostly takes it out again at once, when its value is set.
bool Obj::waitAtHead(ObjectRecord* o, ObjectRecord* cls) {
    PendingMembers::Batch* batch = db_.pendingMembers().find(cls);
    if (!batch) return false;
    if (batch->lastAtHead) {
        mergePendingOf(cls);
        return false;
    }
    batch->members.push_back(o);
    batch->lastAtHead = true;
    o->cls = linkOf(cls);
    o->clsSibPrev = o->clsSibNext = 0;
    return true;
}

bool Obj::takeWaitingMember(ObjectRecord* o, ObjectRecord* cls) {
    PendingMembers::Batch* batch = db_.pendingMembers().find(cls);
    if (!batch) return false;
    if (batch->members.back() != o) {
        mergePendingOf(cls);
        return false;
    }
    batch->members.pop_back();
    batch->lastAtHead = false;
    // The state the removal in turn leaves: the list is not empty (its own members stay).
    int64_t count = int64_t{cls->instQty} + static_cast<int64_t>(batch->members.size());
    if (batch->members.empty()) db_.pendingMembers().take(cls);
    uint32_t state = getIndexState(cls);
    if (count == 1 && (state == kSortedUnpacked || state == kPacked))
        markSorted(cls);
    else if (state == kPacked)
        markSortedUnpacked(cls);
    return true;
}

// Without the instance index a changed member does not take its place again: the list is
// marked Unsorted instead, so even the last one added is merged at its old value.
void Obj::mergeBeforeValueChange(const ObjectRecord* o) const {
    if (!o || !db_.hasPendingMembers()) return;
    ObjectRecord* cls = db_.rec(o->cls);
    PendingMembers::Batch* batch = cls ? db_.pendingMembers().find(cls) : nullptr;
    if (batch && (batch->members.back() != o || !db_.instanceIndexEnabled())) mergePendingOf(cls);
}

// The merge changes links, not the list its readers see: it may serve a const reader.
void Obj::mergePendingOf(const ObjectRecord* cls) const {
    if (!cls) return;
    PendingMembers::Batch batch = db_.pendingMembers().take(cls);
    if (batch.members.empty()) return;
    auto* self = const_cast<Obj*>(this);
    auto* owner = const_cast<ObjectRecord*>(cls);
    ObjectRecord* atHead = batch.lastAtHead ? batch.members.back() : nullptr;
    if (atHead) batch.members.pop_back();
    if (!batch.members.empty()) self->mergeBatch(owner, batch.members);
    if (atHead) self->linkInstFirst(atHead, owner);
}

void Obj::mergeAllPending() const {
    while (const ObjectRecord* cls = db_.pendingMembers().anyOwner())
        mergePendingOf(cls);
}

void Obj::mergeBatch(ObjectRecord* cls, std::vector<ObjectRecord*>& batch) {
    auto inTurn = [&] {
        for (ObjectRecord* o : batch)
            placeInstSorted(o, cls);
    };
    if (static_cast<int64_t>(batch.size()) * kListPerMember < cls->instQty) return inTurn();
    std::vector<OrderKey> added(batch.size());
    for (size_t i = 0; i < batch.size(); ++i)
        if (!orderKeyOf(*this, batch[i], i, added[i])) return inTurn();
    std::vector<OrderKey> list;
    list.reserve(static_cast<size_t>(std::max(cls->instQty, 0)));
    size_t steps = chainLimit();
    for (ObjectRecord* r = db_.rec(cls->firstInst); r && steps-- > 0; r = db_.rec(r->clsSibNext)) {
        list.emplace_back();
        if (!orderKeyOf(*this, r, 0, list.back())) return inTurn();
    }
    if (list.empty() || static_cast<int64_t>(list.size()) != cls->instQty) return inTurn();

    auto before = [&](const OrderKey& a, const OrderKey& b) { return sortsBefore(*this, a, b); };
    std::stable_sort(added.begin(), added.end(), before);
    std::vector<ObjectRecord*> merged;
    merged.reserve(list.size() + added.size());
    size_t next = 0;  // the first member of the list not yet merged
    // The first place in the batch at which a member smaller than the class at hand was added.
    size_t smallerAdded = SIZE_MAX;
    for (size_t from = 0; from < added.size();) {
        size_t to = from + 1;
        while (to < added.size() && !before(added[to - 1], added[to]))
            ++to;
        const OrderKey& value = added[from];
        if (before(list.front(), value)) smallerAdded = 0;
        while (next < list.size() && before(list[next], value))
            merged.push_back(list[next++].record);
        for (size_t i = to; i-- > from;)
            if (added[i].added < smallerAdded) merged.push_back(added[i].record);
        while (next < list.size() && !before(value, list[next]))
            merged.push_back(list[next++].record);
        for (size_t i = from; i < to; ++i)
            if (added[i].added >= smallerAdded) merged.push_back(added[i].record);
        for (size_t i = from; i < to; ++i)
            smallerAdded = std::min(smallerAdded, added[i].added);
        from = to;
    }
    for (; next < list.size(); ++next)
        merged.push_back(list[next].record);

    // Only the links that change are written, as the insertions in turn would have left
    // every other word of the list's members alone.
    auto set = [](uint32_t& word, uint32_t value) {
        if (word != value) word = value;
    };
    for (size_t i = 0; i < merged.size(); ++i) {
        set(merged[i]->clsSibPrev, i ? linkOf(merged[i - 1]) : 0);
        set(merged[i]->clsSibNext, i + 1 < merged.size() ? linkOf(merged[i + 1]) : 0);
    }
    set(cls->firstInst, linkOf(merged.front()));
    set(cls->lastInst, linkOf(merged.back()));
    cls->instQty = static_cast<int32_t>(merged.size());
    db_.instanceRanks().drop(cls);
}

}  // namespace kvo
