// Creation of objects, instantiation of classes, new classes and propagation to instances.
//
// The walks over a class's structure and over its instances use explicit stacks, so a deep
// structure (a long chain of nested children or instances) cannot overflow the call stack.
#include <unordered_set>
#include <vector>

#include "objmodel/obj.h"

namespace kvo {

ObjectRecord* Obj::createObj(ObjectRecord* parent, ObjectRecord* cls, int32_t qty, uint32_t objType,
                             uint32_t dataType) {
    if (!parent || !cls || qty < 0 || objType > 0xFF || dataType > 0xFF) return nullptr;
    ObjectRecord* o = db_.newRecord();
    if (!o) return nullptr;
    o->typeWord = 0;
    o->qty = qty;
    setObjType(o, objType);
    setDataType(o, dataType);
    linkChildLast(o, parent);
    linkInstAsCreated(o, cls);
    return o;
}

// A new member goes at the head of its class's list, unless the list claims an order that the
// head would break: then it takes its sorted place, which is the head whenever the head is in
// order.
void Obj::linkInstAsCreated(ObjectRecord* o, ObjectRecord* cls) {
    uint32_t state = getIndexState(cls);
    if (state == kUnsorted) {
        linkInstFirst(o, cls);
        return;
    }
    if (state == kSortedUnpacked || state == kPacked) markSorted(cls);
    insertInstSorted(o, cls);
}

ObjectRecord* Obj::newInstance(ObjectRecord* cls, ObjectRecord* parent, int32_t qty) {
    if (!cls) return nullptr;
    if (cls->id == sys::kRoot) return createObj(parent, cls, qty, kEntity, kUnInitialized);
    return instantiate(cls, parent, qty, nullptr);
}

// An inclusion is built as an instance of its target, with the inclusion's quantity.
void Obj::followInclusions(ObjectRecord*& source, int32_t& qty) const {
    size_t steps = chainLimit();
    while (isIncRef(source) && steps-- > 0) {
        qty = source->qty;
        source = clsOf(source);
    }
}

ObjectRecord* Obj::instantiateOne(ObjectRecord* source, ObjectRecord* parent, int32_t qty,
                                  ObjectRecord* stop, bool& outOfSpace) {
    if (!source || source == stop || !parent) return nullptr;
    ObjectRecord* made = nullptr;
    switch (getObjType(source)) {
        case kRef:
            made = createObj(parent, clsOf(source), source->qty, kRef, kUnInitialized);
            break;
        case kPropertyVirtual:
            made = createObj(parent, clsOf(source), source->qty, kPropertyVirtual, kUnInitialized);
            break;
        case kEntity:
            made = createObj(parent, source, qty, kEntity, kUnInitialized);
            break;
        default:
            return nullptr;  // aliases, static properties and broken inclusions are not made
    }
    if (!made) outOfSpace = true;
    return made;
}

// The sources on the way from the top down to the level being built are kept apart: meeting
// one of them again (an inclusion of a class inside that class, or a ring of inclusions)
// would nest instances until the file is full, so that child is left out.
template <typename MakeOne>
void Obj::instantiateBelow(ObjectRecord* source, ObjectRecord* top, MakeOne makeOne) const {
    struct Frame {
        ObjectRecord* source;     // what this level is built from
        ObjectRecord* nextChild;  // next child of the source to instantiate
        ObjectRecord* made;       // the object it is instantiated under
    };
    std::vector<Frame> frames{{source, firstChildOf(source), top}};
    std::unordered_set<const ObjectRecord*> onPath{source};
    while (!frames.empty()) {
        Frame& f = frames.back();
        ObjectRecord* child = f.nextChild;
        if (!child) {
            onPath.erase(f.source);
            frames.pop_back();
            continue;
        }
        f.nextChild = sibNextOf(child);
        ObjectRecord* childSource = child;
        int32_t childQty = child->qty;
        followInclusions(childSource, childQty);
        if (onPath.count(childSource)) continue;
        ObjectRecord* made = makeOne(childSource, f.made, childQty);
        if (!made) continue;
        frames.push_back({childSource, firstChildOf(childSource), made});
        onPath.insert(childSource);
    }
}

ObjectRecord* Obj::instantiate(ObjectRecord* source, ObjectRecord* parent, int32_t qty,
                               ObjectRecord* stop) {
    bool outOfSpace = false;
    followInclusions(source, qty);
    ObjectRecord* top = instantiateOne(source, parent, qty, stop, outOfSpace);
    if (!top) return nullptr;
    ObjectRecord* guard = stop ? stop : top;
    instantiateBelow(source, top, [&](ObjectRecord* child, ObjectRecord* under, int32_t childQty) {
        return outOfSpace ? nullptr : instantiateOne(child, under, childQty, guard, outOfSpace);
    });
    return top;
}

namespace {

// The ObjTypes instantiateOne makes an object of.
bool isInstantiated(const ObjectRecord* source) {
    return Obj::isRef(source) || Obj::isPropertyVirtual(source) || Obj::isEntity(source);
}

}  // namespace

int64_t Obj::instantiateCount(ObjectRecord* source) const {
    int32_t qty = 1;
    followInclusions(source, qty);
    if (!isInstantiated(source)) return 0;
    int64_t count = 1;
    instantiateBelow(source, source, [&](ObjectRecord* child, ObjectRecord*, int32_t) {
        if (!isInstantiated(child)) return static_cast<ObjectRecord*>(nullptr);
        ++count;
        return child;
    });
    return count;
}

ObjectRecord* Obj::newClass(ObjectRecord* base, ObjectRecord* place, std::u16string_view name) {
    ObjectRecord* folderCls = db_.systemRef(sys::kFolder);
    ObjectRecord* folder = createObj(place, folderCls, 1, kEntity, kUnInitialized);
    if (!folder) return nullptr;
    Data_setAsStr_(folder, name, 0);
    ObjectRecord* cls = newInstance(base, folder, 1);
    if (!cls) return nullptr;
    Data_setAsStr_(cls, name, 0);
    ObjectRecord* instances = createObj(folder, folderCls, 1, kEntity, kUnInitialized);
    if (!instances) return nullptr;
    Data_setAsStr_(instances, u"Instances", kText);
    if (!createObj(instances, cls, 1, kAlias, kUnInitialized)) return nullptr;
    ObjectRecord* prototype = createObj(instances, cls, 1, kEntity, kUnInitialized);
    if (!prototype) return nullptr;
    setNull(prototype);
    return cls;
}

int Obj::addPropagated(ObjectRecord* o, ObjectRecord* owner) {
    if (isIncRef(o))
        return instantiate(clsOf(o), owner, o->qty, nullptr) ? kPropagated
                                                             : kPropagateInclusionFailed;
    if (isProperty(o)) {
        if (findPropChild(owner, clsOf(o))) return kPropagated;
        return deepCopy(o, owner, kUnlimitedDepth, nullptr) ? kPropagated
                                                            : kPropagatePropertyFailed;
    }
    return deepCopy(o, owner, kUnlimitedDepth, nullptr) ? kPropagated : kPropagateCopyFailed;
}

// Serves the Entity instances of the owner depth first: an instance's own instances get their
// copy before it does. The instances to serve are listed before any is served, so the copies
// that serving adds to instance lists (a valued copy lands next to its source) are not served.
int Obj::propagate(ObjectRecord* o, ObjectRecord* target) {
    if (!o) return kPropagateNoObject;
    ObjectRecord* owner = target;
    if (!owner) {
        ObjectRecord* parent = parentOf(o);
        owner = ownerOf(o);
        if (!owner) return isIncRef(parent) ? kPropagateNoIncRefTarget : kPropagateNoParent;
    }
    std::vector<ObjectRecord*> toServe;
    visitInstancesDeepestFirst(owner, target != nullptr, [&](ObjectRecord* i) {
        if (isEntity(i)) toServe.push_back(i);
        return true;
    });
    for (ObjectRecord* served : toServe) {
        int r = addPropagated(o, served);
        if (r != kPropagated) return r;
    }
    return kPropagated;
}

// The ObjType is the first key of the class list's order, so the property moves in it.
uint32_t Obj::togglePropType(ObjectRecord* o) {
    if (!isProperty(o)) return 0;
    uint32_t toggled = isPropertyStatic(o) ? kPropertyVirtual : kPropertyStatic;
    mergeBeforeValueChange(o);
    setObjType(o, toggled);
    reorderAfterValueChange(o);
    return toggled;
}

// What instantiating the target walks: its children at any depth and, in place of each
// inclusion, the included object with what lies below it. Reaching the place or an object
// above it means that instantiating the place would meet the place again.
bool Obj::inclusionClosesRing(const ObjectRecord* place, const ObjectRecord* target) const {
    if (!place || !target) return false;
    std::unordered_set<const ObjectRecord*> placeAndAbove;
    size_t steps = chainLimit();
    for (const ObjectRecord* p = place; p && steps-- > 0; p = parentOf(p))
        placeAndAbove.insert(p);
    std::unordered_set<const ObjectRecord*> seen{target};
    std::vector<const ObjectRecord*> pending{target};
    while (!pending.empty()) {
        const ObjectRecord* x = pending.back();
        pending.pop_back();
        if (placeAndAbove.count(x)) return true;
        for (ObjectRecord* c = firstChildOf(x); c; c = sibNextOf(c)) {
            const ObjectRecord* next = isIncRef(c) ? clsOf(c) : c;
            if (next && seen.insert(next).second) pending.push_back(next);
        }
    }
    return false;
}

ObjectRecord* Obj::findClsAlias(const ObjectRecord* cls) const {
    for (ObjectRecord* i = firstInstOf(cls); i; i = clsSibNextOf(i))
        if (isAlias(i) && getDataType(i) == kUnInitialized) return i;
    return nullptr;
}

}  // namespace kvo
