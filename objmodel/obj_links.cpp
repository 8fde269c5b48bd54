// The child lists and instance lists, and the ancestry tests over parent and cls chains. The
// sorted place of a new instance is found in obj_sorted_insert.cpp.
#include "objmodel/obj.h"

namespace kvo {

// ---- child lists --------------------------------------------------------------------------

void Obj::linkChildFirst(ObjectRecord* o, ObjectRecord* parent) {
    // o must already be out of any child list: its old neighbours are not touched here and would
    // go on pointing at it.
    if (!o || !parent) return;
    ObjectRecord* next = firstChildOf(parent);
    o->parent = linkOf(parent);
    o->sibPrev = 0;
    o->sibNext = linkOf(next);
    // In an empty list o becomes the last child as well as the first.
    if (next)
        next->sibPrev = linkOf(o);
    else
        parent->lastChild = linkOf(o);
    parent->firstChild = linkOf(o);
}

// Mirror of linkChildFirst, with the same need for o to be unlinked beforehand.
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
    // Closes the gap around o: from A, B, C, removing B links A and C to each other, and removing
    // A makes B the first child. o keeps its own parent and sibling words, so the caller must
    // relink or clear it, as moveToParent and freeRecord do.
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
    // Refusing a new parent that is o or lies below it keeps the tree free of cycles. The test
    // comes before unlinking, so false means nothing changed.
    if (!o || !newParent || isParAncestorOrSelf(o, newParent)) return false;
    unlinkChild(o);
    linkChildFirst(o, newParent);
    return true;
}

// ---- instance lists -----------------------------------------------------------------------

void Obj::linkInstFirst(ObjectRecord* o, ObjectRecord* cls) {
    // When waitAtHead returns true, the links and the count are not touched here.
    if (!o || !cls || waitAtHead(o, cls)) return;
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
    // An existing rank index can follow this insert, since the new head has rank 0.
    if (RankedList* ranks = db_.instanceRanks().find(cls)) ranks->insert(0, o);
}

// Puts o right behind inst in inst's own class list. The caller chooses the place; the order is
// not checked here.
void Obj::insertInstAfter(ObjectRecord* o, ObjectRecord* inst) {
    ObjectRecord* cls = clsOf(inst);
    if (!o || !cls) return;
    db_.instanceRanks().drop(cls);
    // Read the successor before inst->clsSibNext is overwritten, or the rest of the list is lost.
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
    // A Packed list's members stand side by side in the table in list order, which an inserted
    // record does not keep up, so the list falls back to sorted but unpacked.
    if (getIndexState(cls) == kPacked) markSortedUnpacked(cls);
}

// A rank index of the list follows the removal of its first or last member and of the one
// last inserted (a new member whose value is set once it has joined the list); any other
// removal drops it.
void Obj::unlinkInst(ObjectRecord* o) {
    ObjectRecord* cls = clsOf(o);
    if (!cls || takeWaitingMember(o, cls)) return;
    if (RankedList* ranks = db_.instanceRanks().find(cls); ranks && !ranks->eraseRecord(o))
        db_.instanceRanks().drop(cls);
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
    // The state follows what is left. A Packed list of three becomes sorted-unpacked at two
    // members, since the removal may leave a hole in its run, then goes through markSorted at one
    // and markUnsorted at none. An Unsorted list that shrinks to one member keeps its state.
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
    // unlinkInst finds the old list through o->cls, so it has to run before o is given its new
    // class. Unlike moveToCls, no test for a cycle is made here.
    unlinkInst(o);
    insertInstSorted(o, cls);
}

// Returns 0 when moved and 1 when refused, the reverse of moveToParent's true and false. A class
// that is o or descends from it is refused, as it would close a loop in the cls chain.
int Obj::moveToCls(ObjectRecord* o, ObjectRecord* newCls) {
    if (!o || !newCls || isClsAncestorOrSelf(o, newCls)) return 1;
    unlinkInst(o);
    insertInstSorted(o, newCls);
    return 0;
}

// ---- ancestry -----------------------------------------------------------------------------

bool Obj::isParAncestor(const ObjectRecord* a, const ObjectRecord* x) const {
    if (!a || !x) return false;
    // The walk starts at x's parent, so an object is not its own ancestor in a sound tree. The
    // step limit ends it on a looping chain, with false if a was not met.
    size_t steps = chainLimit();
    for (const ObjectRecord* p = parentOf(x); p && steps-- > 0; p = parentOf(p))
        if (p == a) return true;
    return false;
}

// The same strict test along cls links; findPropChild relies on it to accept properties at any
// depth below a class, within the step limit.
bool Obj::isClsAncestor(const ObjectRecord* a, const ObjectRecord* x) const {
    if (!a || !x) return false;
    size_t steps = chainLimit();
    for (const ObjectRecord* c = clsOf(x); c && steps-- > 0; c = clsOf(c))
        if (c == a) return true;
    return false;
}

}  // namespace kvo
