// The order of instance lists: compareObjs, sorting and the rebuild over the class graph.
#include <vector>

#include "objmodel/obj.h"
#include "objmodel/text.h"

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
            return da.date - db.date;
        }
        default:
            return -1;
    }
}

void Obj::recountInstances(ObjectRecord* cls) {
    if (!cls) return;
    int32_t count = 0;
    size_t steps = chainLimit();
    for (ObjectRecord* i = firstInstOf(cls); i && steps-- > 0; i = clsSibNextOf(i))
        ++count;
    cls->instQty = count;
}

// A bottom-up merge sort of the list that relinks the records in place: O(n log n) compares
// and no allocation. Runs of width 1, 2, 4, ... are merged pairwise through the clsSibNext
// chain; clsSibPrev and the class's first and last links are set once at the end.
void Obj::sortInstances(ObjectRecord* cls) {
    if (!cls) return;
    db_.instanceRanks().drop(cls);
    ObjectRecord* head = firstInstOf(cls);
    if (!head) {
        cls->lastInst = 0;
        markUnsorted(cls);
        return;
    }
    int64_t length = 0;
    for (ObjectRecord* i = head; i; i = clsSibNextOf(i))
        ++length;

    for (int64_t width = 1; width < length; width *= 2) {
        ObjectRecord* rest = head;
        ObjectRecord* tail = nullptr;  // last record of the merged output so far
        head = nullptr;
        while (rest) {
            ObjectRecord* left = rest;
            ObjectRecord* right = left;
            for (int64_t k = 1; k < width && clsSibNextOf(right); ++k)
                right = clsSibNextOf(right);
            ObjectRecord* leftEnd = right;
            right = clsSibNextOf(leftEnd);
            leftEnd->clsSibNext = 0;
            ObjectRecord* rightEnd = right;
            for (int64_t k = 1; k < width && rightEnd && clsSibNextOf(rightEnd); ++k)
                rightEnd = clsSibNextOf(rightEnd);
            rest = rightEnd ? clsSibNextOf(rightEnd) : nullptr;
            if (rightEnd) rightEnd->clsSibNext = 0;

            while (left || right) {
                ObjectRecord* take;
                if (!right || (left && compareObjs(left, right) <= 0)) {
                    take = left;
                    left = clsSibNextOf(left);
                } else {
                    take = right;
                    right = clsSibNextOf(right);
                }
                if (tail)
                    tail->clsSibNext = linkOf(take);
                else
                    head = take;
                tail = take;
            }
            tail->clsSibNext = 0;
        }
    }

    ObjectRecord* prev = nullptr;
    for (ObjectRecord* i = head; i; i = clsSibNextOf(i)) {
        i->clsSibPrev = linkOf(prev);
        prev = i;
    }
    cls->firstInst = linkOf(head);
    cls->lastInst = linkOf(prev);
    markSorted(cls);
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
            recountInstances(c);
            sortInstances(c);
        }
    };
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
