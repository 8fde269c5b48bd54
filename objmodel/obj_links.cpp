// The child lists and instance lists, and the ancestry tests over parent and cls chains.
#include "objmodel/obj.h"

namespace kvo {

// ---- child lists --------------------------------------------------------------------------

void Obj::linkChildFirst(ObjectRecord* o, ObjectRecord* parent) {
    if (!o || !parent) return;
    ObjectRecord* next = firstChildOf(parent);
    o->parent = linkOf(parent);
    o->sibPrev = 0;
    o->sibNext = linkOf(next);
    if (next)
        next->sibPrev = linkOf(o);
    else
        parent->lastChild = linkOf(o);
    parent->firstChild = linkOf(o);
}

void Obj::linkChildLast(ObjectRecord* o, ObjectRecord* parent) {
    if (!o || !parent) return;
    ObjectRecord* prev = lastChildOf(parent);
    o->parent = linkOf(parent);
    o->sibNext = 0;
    o->sibPrev = linkOf(prev);
    if (prev)
        prev->sibNext = linkOf(o);
    else
        parent->firstChild = linkOf(o);
    parent->lastChild = linkOf(o);
}

void Obj::unlinkChild(ObjectRecord* o) {
    ObjectRecord* parent = parentOf(o);
    if (!parent) return;
    ObjectRecord* prev = sibPrevOf(o);
    ObjectRecord* next = sibNextOf(o);
    if (prev)
        prev->sibNext = o->sibNext;
    else
        parent->firstChild = o->sibNext;
    if (next)
        next->sibPrev = o->sibPrev;
    else
        parent->lastChild = o->sibPrev;
}

bool Obj::moveToParent(ObjectRecord* o, ObjectRecord* newParent) {
    if (!o || !newParent || isParAncestorOrSelf(o, newParent)) return false;
    unlinkChild(o);
    linkChildFirst(o, newParent);
    o->treeItem = 0;
    return true;
}

// ---- instance lists -----------------------------------------------------------------------

void Obj::linkInstFirst(ObjectRecord* o, ObjectRecord* cls) {
    if (!o || !cls) return;
    ObjectRecord* next = firstInstOf(cls);
    o->cls = linkOf(cls);
    o->clsSibPrev = 0;
    o->clsSibNext = linkOf(next);
    if (next)
        next->clsSibPrev = linkOf(o);
    else
        cls->lastInst = linkOf(o);
    cls->firstInst = linkOf(o);
    cls->instQty += 1;
}

void Obj::insertInstAfter(ObjectRecord* o, ObjectRecord* inst) {
    ObjectRecord* cls = clsOf(inst);
    if (!o || !cls) return;
    ObjectRecord* next = clsSibNextOf(inst);
    o->cls = linkOf(cls);
    o->clsSibPrev = linkOf(inst);
    o->clsSibNext = linkOf(next);
    inst->clsSibNext = linkOf(o);
    if (next)
        next->clsSibPrev = linkOf(o);
    else
        cls->lastInst = linkOf(o);
    cls->instQty += 1;
    if (getIndexState(cls) == kPacked) markSortedUnpacked(cls);
}

// Places o at its sorted place in cls's list. Equal values go after the ones already there,
// except that a value equal to the first goes before it. The halving walk steps along the
// links, so it needs no random access; it trusts instQty, and stops where the list or the
// step size runs out if instQty is wrong.
void Obj::insertInstSorted(ObjectRecord* o, ObjectRecord* cls) {
    if (!o || !cls) return;
    o->cls = linkOf(cls);
    ObjectRecord* first = firstInstOf(cls);
    ObjectRecord* last = lastInstOf(cls);
    if (!first || !last) {
        o->clsSibPrev = o->clsSibNext = 0;
        cls->firstInst = cls->lastInst = linkOf(o);
        markSorted(cls);
        cls->instQty = 1;
        return;
    }
    ObjectRecord* lo = nullptr;  // o goes right after lo; none means at the head
    if (compareObjs(o, first) <= 0) {
        lo = nullptr;
    } else if (compareObjs(o, last) >= 0) {
        lo = last;
    } else {
        int64_t n = cls->instQty;
        lo = first;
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
}

void Obj::unlinkInst(ObjectRecord* o) {
    ObjectRecord* cls = clsOf(o);
    if (!cls) return;
    ObjectRecord* prev = clsSibPrevOf(o);
    ObjectRecord* next = clsSibNextOf(o);
    if (prev)
        prev->clsSibNext = o->clsSibNext;
    else
        cls->firstInst = o->clsSibNext;
    if (next)
        next->clsSibPrev = o->clsSibPrev;
    else
        cls->lastInst = o->clsSibPrev;
    cls->instQty -= 1;
    uint32_t state = getIndexState(cls);
    if (!cls->firstInst) {
        markUnsorted(cls);
    } else if (cls->firstInst == cls->lastInst) {
        if (state == kSortedUnpacked || state == kPacked) markSorted(cls);
    } else if (state == kPacked) {
        markSortedUnpacked(cls);
    }
}

void Obj::setCls(ObjectRecord* o, ObjectRecord* cls) {
    if (!o || !cls) return;
    unlinkInst(o);
    insertInstSorted(o, cls);
}

int Obj::moveToCls(ObjectRecord* o, ObjectRecord* newCls) {
    if (!o || !newCls || isClsAncestorOrSelf(o, newCls)) return 1;
    unlinkInst(o);
    insertInstSorted(o, newCls);
    o->treeItem = 0;
    return 0;
}

// ---- ancestry -----------------------------------------------------------------------------

bool Obj::isParAncestor(const ObjectRecord* a, const ObjectRecord* x) const {
    if (!a || !x) return false;
    size_t steps = chainLimit();
    for (const ObjectRecord* p = parentOf(x); p && steps-- > 0; p = parentOf(p))
        if (p == a) return true;
    return false;
}

bool Obj::isClsAncestor(const ObjectRecord* a, const ObjectRecord* x) const {
    if (!a || !x) return false;
    size_t steps = chainLimit();
    for (const ObjectRecord* c = clsOf(x); c && steps-- > 0; c = clsOf(c))
        if (c == a) return true;
    return false;
}

}  // namespace kvo
