// Lookups of properties, instances and classes; none of them changes anything.
#include <unordered_set>
#include <vector>

#include "objmodel/obj.h"

namespace kvo {

// Finds records by following the live links of the object graph: child lists, instance lists, and
// the parent and cls chains. The two chain searches apply findPropChild at each step outwards, so
// the nearest class or ancestor holding a match wins. Those walks stop after chainLimit() steps,
// which ends them even on a chain that loops, while findPropDeep guards itself with the path it is
// on. A record that is found is returned itself, not as a copy, and null means no match.
ObjectRecord* Obj::findPropChild(const ObjectRecord* o, const ObjectRecord* k) const {
    if (!o || !k) return nullptr;
    for (ObjectRecord* c = firstChildOf(o); c; c = sibNextOf(c))
        if (isProperty(c) && isClsAncestor(k, c)) return c;
    return nullptr;
}

// Starts at o's cls, so a property held by o itself is not found here.
ObjectRecord* Obj::findPropInClsChain(const ObjectRecord* o, const ObjectRecord* k) const {
    if (!k) return nullptr;
    size_t steps = chainLimit();
    for (const ObjectRecord* c = clsOf(o); c && steps-- > 0; c = clsOf(c))
        if (ObjectRecord* p = findPropChild(c, k)) return p;
    return nullptr;
}

ObjectRecord* Obj::findPropInParChain(const ObjectRecord* o, const ObjectRecord* k) const {
    if (!k) return nullptr;
    size_t steps = chainLimit();
    for (const ObjectRecord* a = parentOf(o); a && steps-- > 0; a = parentOf(a))
        if (ObjectRecord* p = findPropChild(a, k)) return p;
    return nullptr;
}

// Depth first along chains of property values. The objects on the current path are kept, so
// a value that leads back to one of them is not searched again.
ObjectRecord* Obj::findPropDeep(const ObjectRecord* o, const ObjectRecord* k) const {
    if (!o || !k) return nullptr;
    struct Frame {
        const ObjectRecord* object;
        ObjectRecord* next;  // next child of object to look at
    };
    std::vector<Frame> path{{o, firstChildOf(o)}};
    std::unordered_set<const ObjectRecord*> onPath{o};
    while (!path.empty()) {
        Frame& f = path.back();
        ObjectRecord* c = f.next;
        if (!c) {
            onPath.erase(f.object);
            path.pop_back();
            continue;
        }
        // Advance before the push below: push_back may move the frames and leave f dangling.
        f.next = sibNextOf(c);
        if (!isProperty(c)) continue;
        if (!c->cls) return nullptr;
        // Only a direct cls of k matches here, whereas findPropChild also accepts a property
        // further down k's class chain.
        if (clsOf(c) == k) return c;
        // The value a property points to is the cls of its first child, and the search goes on
        // among that object's children.
        const ObjectRecord* value = clsOf(firstChildOf(c));
        if (value && onPath.insert(value).second) path.push_back({value, firstChildOf(value)});
    }
    return nullptr;
}

ObjectRecord* Obj::firstEntityInst(const ObjectRecord* k) const {
    for (ObjectRecord* i = firstInstOf(k); i; i = clsSibNextOf(i))
        if (isEntity(i)) return i;
    return nullptr;
}

ObjectRecord* Obj::firstValuedInst(const ObjectRecord* k) const {
    // Only kNull is passed over; an Entity whose data type is kUnInitialized still counts as
    // valued.
    for (ObjectRecord* i = firstInstOf(k); i; i = clsSibNextOf(i))
        if (isEntity(i) && getDataType(i) != kNull) return i;
    return nullptr;
}

ObjectRecord* Obj::firstEntityChild(const ObjectRecord* o) const {
    for (ObjectRecord* c = firstChildOf(o); c; c = sibNextOf(c))
        if (isEntity(c)) return c;
    return nullptr;
}

ObjectRecord* Obj::entityCls(const ObjectRecord* o) const {
    size_t steps = chainLimit();
    for (ObjectRecord* c = clsOf(o); c && steps-- > 0; c = clsOf(c))
        if (isEntity(c)) return c;
    return nullptr;
}

ObjectRecord* Obj::aliasedCls(const ObjectRecord* o) const {
    ObjectRecord* cls = clsOf(o);
    return isAlias(cls) ? clsOf(cls) : nullptr;
}

bool Obj::isNullPrototype(const ObjectRecord* o) const {
    // Holds for a Null object directly after an alias of the same class: with siblings [alias of
    // K, Null instance of K], it is true for the second.
    const ObjectRecord* before = sibPrevOf(o);
    return getDataType(o) == kNull && isAlias(before) && clsOf(before) == clsOf(o);
}

}  // namespace kvo
