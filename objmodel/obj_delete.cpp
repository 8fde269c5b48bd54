// Deletion of objects with their subtrees, and deletion of the copies in instances.
//
// Both walk trees of unbounded depth with explicit stacks. A delete that meets an
// object something still refers to stops there and returns that live object; what it freed
// before stays freed.
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "objmodel/obj.h"

namespace kvo {

namespace {

constexpr ObjId kFirstDeletableId = sys::kFirstUserId;

}  // namespace

ObjectRecord* Obj::freeRecord(ObjectRecord* o) {
    if (!o) return nullptr;
    if (isSystem(o)) return o;
    if (ObjectRecord* r = firstInstOf(o)) return r;
    if (ObjectRecord* r = lastInstOf(o)) return r;
    if (ObjectRecord* r = firstChildOf(o)) return r;
    if (ObjectRecord* r = lastChildOf(o)) return r;
    unlinkInst(o);
    unlinkChild(o);
    std::memset(static_cast<void*>(o), 0, sizeof(ObjectRecord));
    return nullptr;
}

// Children go from the last to the first, each with its subtree, before their parent.
ObjectRecord* Obj::deleteObj(ObjectRecord* o) {
    if (!o || o->id == 0) return nullptr;
    auto blocker = [&](ObjectRecord* x) -> ObjectRecord* {
        if (x->id < kFirstDeletableId) return x;
        return x->firstInst ? lastInstOf(x) : nullptr;
    };
    if (ObjectRecord* b = blocker(o)) return b;
    std::vector<ObjectRecord*> pending{o};
    while (!pending.empty()) {
        ObjectRecord* x = pending.back();
        if (ObjectRecord* child = lastChildOf(x)) {
            if (ObjectRecord* b = blocker(child)) return b;
            pending.push_back(child);
            continue;
        }
        pending.pop_back();
        if (ObjectRecord* b = freeRecord(x)) return b;
    }
    return nullptr;
}

const ObjectRecord* Obj::deleteBlocker(const ObjectRecord* o) const {
    if (!o || o->id == 0) return nullptr;
    std::unordered_set<const ObjectRecord*> freed;
    // As deleteObj's: the last member of x's list that deleting would not have freed yet.
    auto blocker = [&](const ObjectRecord* x) -> const ObjectRecord* {
        if (x->id < kFirstDeletableId) return x;
        for (const ObjectRecord* i = lastInstOf(x); i; i = clsSibPrevOf(i))
            if (!freed.count(i)) return i;
        return nullptr;
    };
    if (const ObjectRecord* b = blocker(o)) return b;
    struct Frame {
        const ObjectRecord* x;
        const ObjectRecord* next;  // the next child to enter, from the last
    };
    std::vector<Frame> stack{{o, lastChildOf(o)}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (const ObjectRecord* c = f.next) {
            f.next = sibPrevOf(c);
            if (const ObjectRecord* b = blocker(c)) return b;
            stack.push_back({c, lastChildOf(c)});
            continue;
        }
        freed.insert(f.x);
        stack.pop_back();
    }
    return nullptr;
}

// What a member's copy in an instance shares with it: instantiation and propagation copy the
// ObjType (an inclusion becomes an instance of its target, without a value of its own), the
// cls, the quantity and the member's own value.
struct Obj::CopyKey {
    uint32_t objType;
    uint32_t cls;
    int32_t qty;
    uint32_t dataType;
    std::u16string value;

    bool operator==(const CopyKey&) const = default;
};

struct Obj::CopyOf {
    CopyKey key;
    int32_t position;  // among the members whose copies have the same key
    int32_t equals;    // how many members that is, the member itself included
};

Obj::CopyKey Obj::copyKeyOf(const ObjectRecord* o, bool asCopy) const {
    CopyKey key{getObjType(o), o->cls, o->qty, getDataType(o), {}};
    if (asCopy && isIncRef(o)) {
        key.objType = getObjType(clsOf(o));
        key.dataType = kUnInitialized;
    }
    if (key.dataType != kUnInitialized) ObjData_getAsStr(o, key.value);
    return key;
}

// o's copy key, and o's position among its siblings whose copies would have the same key.
Obj::CopyOf Obj::copyOf(const ObjectRecord* o) const {
    CopyOf copy{copyKeyOf(o, true), 0, 0};
    for (ObjectRecord* m = firstChildOf(parentOf(o)); m; m = sibNextOf(m)) {
        if (m == o) copy.position = copy.equals;
        if (m == o || copyKeyOf(m, true) == copy.key) ++copy.equals;
    }
    return copy;
}

// Among the children of `in` that hold what the copy holds, the one at the member's position,
// when there are as many as the member has equal siblings. None with `ambiguous` false when
// `in` has no child of the copy's ObjType and cls at all; none with `ambiguous` true when it
// has, but none of them can be told to be the copy.
ObjectRecord* Obj::counterpartIn(const CopyOf& copy, const ObjectRecord* in,
                                 bool& ambiguous) const {
    std::vector<ObjectRecord*> candidates;
    bool lookalike = false;
    for (ObjectRecord* c = firstChildOf(in); c; c = sibNextOf(c)) {
        if (getObjType(c) != copy.key.objType || c->cls != copy.key.cls) continue;
        lookalike = true;
        if (copyKeyOf(c, false) == copy.key) candidates.push_back(c);
    }
    ambiguous = false;
    if (static_cast<int32_t>(candidates.size()) == copy.equals) return candidates[copy.position];
    ambiguous = lookalike;
    return nullptr;
}

// Only Entities hold counterparts: references, aliases and properties in the instance lists
// merely point at a class, and what lies below them belongs to other objects.
ObjectRecord* Obj::deleteFromInstances(ObjectRecord* o, ObjectRecord* instance,
                                       int32_t* leftAlone) {
    if (!o) return nullptr;
    ObjectRecord* owner = instance ? instance : ownerOf(o);
    CopyOf copy = copyOf(o);
    ObjectRecord* blocker = nullptr;
    visitInstancesDeepestFirst(owner, instance != nullptr, [&](ObjectRecord* in) {
        if (!isEntity(in)) return true;
        bool ambiguous = false;
        ObjectRecord* counterpart = counterpartIn(copy, in, ambiguous);
        if (ambiguous && leftAlone) ++*leftAlone;
        blocker = counterpart ? deleteObj(counterpart) : nullptr;
        return !blocker;
    });
    if (blocker || instance) return blocker;
    return deleteObj(o);
}

}  // namespace kvo
