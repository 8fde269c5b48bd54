// Creation of objects, instantiation of classes, new classes, propagation to instances, and what
// each of them leaves behind when the database runs out of space.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "objmodel/obj.h"
#include "storage/text.h"
#include "support/db_checks.h"
#include "support/outline_db.h"

namespace kvo {
namespace {

class Creation : public test::OutlineDbTest {
  protected:
    explicit Creation(int32_t size = kDefaultFileSize) : OutlineDbTest(size) {}

    // A folder named by its value, as the commands make them.
    ObjectRecord* folder(ObjectRecord* parent, const std::string& name) {
        // outline() prints this name for the class of an object. A deep copy of a folder therefore
        // shows as E(Folder), while an instance of a folder named Parts shows as E(Parts).
        names_[byId(sys::kFolder)] = "Folder";
        ObjectRecord* f = entity(parent, byId(sys::kFolder), name);
        obj_.Data_setAsStr_(f, fromUtf8(name), kText);
        return f;
    }

    // Whether o and everything below it hold no value of their own.
    bool allUnInitialized(const ObjectRecord* o) const {
        if (Obj::getDataType(o) != kUnInitialized) return false;
        for (ObjectRecord* c = obj_.firstChildOf(o); c; c = obj_.sibNextOf(c))
            if (!allUnInitialized(c)) return false;
        return true;
    }
    // The list is a copy in the order of the moment, so it stays put while a test adds instances.
    // It holds whatever is linked to the class, the alias and the prototype included, and not just
    // Entities.
    std::vector<ObjectRecord*> instancesOf(const ObjectRecord* cls) const {
        std::vector<ObjectRecord*> list;
        for (ObjectRecord* i = obj_.firstInstOf(cls); i; i = obj_.clsSibNextOf(i))
            list.push_back(i);
        return list;
    }
    int childCount(const ObjectRecord* o) const {
        int n = 0;
        for (ObjectRecord* c = obj_.firstChildOf(o); c; c = obj_.sibNextOf(c))
            ++n;
        return n;
    }
};

// ---- createObj ------------------------------------------------------------------------------

TEST_F(Creation, CreateObjAppendsAChildAndPrependsAnInstance) {
    ObjectRecord* cls = newClass("Car");
    ObjectRecord* parent = folder(myData(), "Place");
    // Read after the class and the folder are made, since both take ids of their own.
    ObjId firstId = db_.nextId();
    ObjectRecord* first = obj_.createObj(parent, cls, 3, kRef, kInteger);
    ObjectRecord* second = obj_.createObj(parent, cls, 0, kEntity, kUnInitialized);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    EXPECT_EQ(first->id, firstId);
    EXPECT_EQ(second->id, firstId + 1);
    EXPECT_EQ(Obj::getObjType(first), kRef);
    EXPECT_EQ(Obj::getDataType(first), kInteger);
    EXPECT_EQ(first->qty, 3);
    // A quantity of 0 is valid; only negative ones are refused.
    EXPECT_EQ(second->qty, 0);
    EXPECT_EQ(first->data, 0u);
    EXPECT_EQ(first->firstChild, 0u);
    EXPECT_EQ(first->firstInst, 0u);
    EXPECT_EQ(first->instQty, 0);
    EXPECT_EQ(obj_.firstChildOf(parent), first);
    EXPECT_EQ(obj_.lastChildOf(parent), second);
    // The two lists grow at opposite ends: the parent's reads first, second, and the class's reads
    // second, first, followed by what was there before.
    EXPECT_EQ(obj_.firstInstOf(cls), second);
    EXPECT_EQ(obj_.clsSibNextOf(second), first);
    EXPECT_EQ(obj_.clsOf(first), cls);
    EXPECT_EQ(obj_.parentOf(second), parent);

    ObjectRecord* target = entity(myData(), cls);
    ObjectRecord* ref = obj_.createRef(parent, target, kRef, 2);
    ObjectRecord* inclusion = obj_.createIncRef(parent, target, 4);
    // target was given no name, so outline() falls back to # and its id.
    EXPECT_EQ(outline(ref), "R(#" + std::to_string(target->id) + ")*2");
    EXPECT_EQ(outline(inclusion), "I(#" + std::to_string(target->id) + ")*4");
    EXPECT_EQ(Obj::getDataType(inclusion), kUnInitialized);
    EXPECT_EQ(check::checkSound(db_), "");
}

TEST_F(Creation, CreateObjRefusesBadArguments) {
    ObjectRecord* cls = newClass("Car");
    ObjectRecord* parent = folder(myData(), "Place");
    struct Case {
        const char* what;
        ObjectRecord* parent;
        ObjectRecord* cls;
        int32_t qty;
        uint32_t objType;
        uint32_t dataType;
    };
    // The last two cases would turn into a plain kEntity and kText if the value were cut to 8
    // bits, so they show that a type out of range is refused and not truncated.
    const Case cases[] = {
        {"no parent", nullptr, cls, 1, kEntity, kUnInitialized},
        {"no class", parent, nullptr, 1, kEntity, kUnInitialized},
        {"negative quantity", parent, cls, -1, kEntity, kUnInitialized},
        {"ObjType over 8 bits", parent, cls, 1, 0x100 + kEntity, kUnInitialized},
        {"DataType over 8 bits", parent, cls, 1, kEntity, 0x100 + kText},
    };
    // A refused call must not use up an id, so the next id is compared after each case.
    ObjId nextId = db_.nextId();
    for (const Case& c : cases) {
        EXPECT_EQ(obj_.createObj(c.parent, c.cls, c.qty, c.objType, c.dataType), nullptr) << c.what;
        EXPECT_EQ(db_.nextId(), nextId) << c.what;
    }
    EXPECT_EQ(parent->firstChild, 0u);
    // newClass already put instances in the list, so it cannot be expected to be empty as the
    // parent's is. Its head must still be an instance of cls.
    EXPECT_EQ(obj_.clsOf(obj_.firstInstOf(cls)), cls);
}

TEST_F(Creation, CreateObjTurnsAPackedOrUnpackedClassSorted) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {kUnsorted, kUnsorted},
        {kSorted, kSorted},
        {kSortedUnpacked, kSorted},
        {kPacked, kSorted},
    };
    ObjectRecord* cls = newClass("Car");
    for (auto [before, after] : cases) {
        // This sets only the mark on the class; the list itself is not rearranged. Each round sets
        // it anew, so the cases do not depend on each other although they share one class.
        Obj::setIndexState(cls, before);
        ASSERT_NE(entity(myData(), cls), nullptr);
        EXPECT_EQ(Obj::getIndexState(cls), after) << "from " << before;
    }
}

// Each step of an ordinary session that adds to or changes a member of a list that claims an
// order; the claim must hold after every one of them.
TEST_F(Creation, ListsThatClaimAnOrderKeepItThroughCreationsAndValueChanges) {
    ObjectRecord* color = newClass("Color");
    ObjectRecord* red = entity(myData(), color, "Red");
    obj_.Data_setAsStr_(red, u"Red", kText);
    ObjectRecord* place = folder(myData(), "Place");
    // Equal neighbours pass; the order is broken only where the earlier of two compares greater.
    // Comparing neighbours is enough to cover the whole list.
    auto inOrder = [&](const ObjectRecord* cls) {
        ObjectRecord* prev = obj_.firstInstOf(cls);
        for (ObjectRecord* i = obj_.clsSibNextOf(prev); i; prev = i, i = obj_.clsSibNextOf(i))
            if (obj_.compareObjs(prev, i) > 0) return false;
        return true;
    };
    // Without this sort the list of color might claim no order, and the checks in the loop accept
    // an unsorted list as it is.
    obj_.sortInstances(color);
    // The steps run in this order on one database and leave their objects behind, so later steps
    // meet longer lists with more kinds of members.
    const std::pair<const char*, std::function<ObjectRecord*()>> steps[] = {
        {"a value picked for a Ref",
         [&] {
             // The Ref starts out in the list of color and setCls moves it to the list of red, so
             // both lists change in one step.
             ObjectRecord* ref = obj_.createRef(place, color, kRef, 1);
             obj_.setCls(ref, red);
             return ref;
         }},
        {"a new Ref to the value", [&] { return obj_.createRef(place, red, kRef, 1); }},
        {"a Ref to a class of Entities", [&] { return obj_.createRef(place, color, kRef, 1); }},
        {"an instance after an unnamed one",
         [&] { return obj_.createObj(place, color, 1, kEntity, kUnInitialized); }},
        {"a Null instance", [&] { return obj_.createObj(place, color, 1, kEntity, kNull); }},
        {"a value set to Null",
         [&] {
             // red already has a place in the sorted list of color when its value changes, so it
             // has to move or the list has to give up its claim.
             obj_.Data_setAsStr_(red, u"Unknown", 0);
             return red;
         }},
        {"a value set back to UnInitialized",
         [&] {
             obj_.Data_setAsStr_(red, u"", 0);
             return red;
         }},
        {"a property made static",
         [&] {
             // Properties are instances of the class's alias, so the list at stake is the alias's
             // own. It is sorted while it holds one property, then two more are added and both
             // have their type switched, which changes members already in place.
             ObjectRecord* alias = obj_.findClsAlias(color);
             obj_.createObj(place, alias, 1, kPropertyVirtual, kUnInitialized);
             obj_.sortInstances(alias);
             ObjectRecord* p = obj_.createObj(place, alias, 1, kPropertyVirtual, kUnInitialized);
             obj_.togglePropType(obj_.createObj(place, alias, 1, kPropertyVirtual, kUnInitialized));
             obj_.togglePropType(p);
             return alias;
         }},
    };
    for (const auto& [what, step] : steps) {
        ObjectRecord* made = step();
        ASSERT_NE(made, nullptr) << what;
        // The list of made itself is included for the last step, which returns the alias whose
        // list it changed.
        for (const ObjectRecord* cls : {red, color, obj_.clsOf(made), made})
            EXPECT_TRUE(Obj::getIndexState(cls) == kUnsorted || inOrder(cls))
                << what << ": list of #" << cls->id;
        EXPECT_EQ(check::checkSound(db_), "") << what;
    }
    // A list marked unsorted would pass every check above, so the test also asks that color still
    // claims its order at the end.
    EXPECT_EQ(Obj::getIndexState(color), kSorted);
}

// ---- instantiate ----------------------------------------------------------------------------

TEST_F(Creation, InstantiateCopiesTheStructureOfTheClass) {
    ObjectRecord* car = newClass("Car");
    ObjectRecord* part = newClass("Part");
    ObjectRecord* weight = newClass("Weight");
    ObjectRecord* color = newClass("Color");
    ObjectRecord* heavy = entity(myData(), weight, "heavy");
    ObjectRecord* red = entity(myData(), color, "red");
    ObjectRecord* target = entity(myData(), part, "target");
    ObjectRecord* a = entity(car, part, "A", 2);
    entity(a, part, "B");
    property(car, weight, heavy);
    property(car, color, red, kPropertyStatic);
    ASSERT_NE(obj_.createRef(car, target, kRef, 3), nullptr);
    ASSERT_NE(obj_.createObj(car, target, 1, kAlias, kUnInitialized), nullptr);
    obj_.Data_setAsStr_(a, u"engine", 0);  // values stay behind

    ObjectRecord* made = obj_.newInstance(car, myData(), 5);
    // The copy of a child Entity is an instance of that child: A itself is of class Part, and its
    // copy shows as E(A). The virtual property keeps its class Weight' and its reference to heavy,
    // and the plain reference keeps its target and quantity. The static property and the alias are
    // left out.
    EXPECT_EQ(outline(made), "E(Car)*5{E(A)*2{E(B)},V(Weight'){R(heavy)},R(target)*3}");
    // The text engine was set on A in the class and must not turn up in the copy.
    EXPECT_TRUE(allUnInitialized(made));
    EXPECT_EQ(obj_.parentOf(made), myData());

    // With the class itself as the fourth argument nothing is made; a missing class or parent also
    // gives null.
    EXPECT_EQ(obj_.instantiate(car, myData(), 1, car), nullptr);
    EXPECT_EQ(obj_.instantiate(nullptr, myData(), 1, nullptr), nullptr);
    EXPECT_EQ(obj_.instantiate(car, nullptr, 1, nullptr), nullptr);
    EXPECT_EQ(check::checkSound(db_), "");
}

TEST_F(Creation, AnInclusionIsBuiltAsAnInstanceOfItsTarget) {
    ObjectRecord* car = newClass("Car");
    ObjectRecord* wheel = newClass("Wheel");
    ObjectRecord* part = newClass("Part");
    ObjectRecord* size = newClass("Size");
    ObjectRecord* big = entity(myData(), size, "big");
    entity(wheel, part, "Rim");
    property(wheel, size, big);
    ObjectRecord* inclusion = obj_.createIncRef(car, wheel, 4);

    // No I(...) appears in the result. The inclusion becomes an Entity of class Wheel with the
    // inclusion's quantity 4, and its children come from Wheel, since the inclusion has none of
    // its own.
    EXPECT_EQ(outline(obj_.newInstance(car, myData(), 1)),
              "E(Car){E(Wheel)*4{E(Rim),V(Size'){R(big)}}}");
    // Built directly, the inclusion's own quantity wins over the one asked for.
    EXPECT_EQ(outline(obj_.instantiate(inclusion, myData(), 9, nullptr)),
              "E(Wheel)*4{E(Rim),V(Size'){R(big)}}");
    EXPECT_EQ(check::checkSound(db_), "");
}

// Rings of inclusions as a file may already hold them: each is built once around, leaving out
// the inclusion that would start it again.
TEST_F(Creation, InstantiateLeavesOutTheInclusionThatClosesARing) {
    ObjectRecord* a = newClass("A");
    ObjectRecord* b = newClass("B");
    ObjectRecord* x = newClass("X");
    obj_.createIncRef(a, a, 2);
    obj_.createIncRef(a, b, 1);
    ObjectRecord* inB = folder(b, "Parts");
    obj_.createIncRef(inB, a, 1);
    entity(inB, x, "Bolt");

    // Starting from A, the inclusion of A in itself is dropped at once. B is built with its Parts
    // folder, and there the inclusion of A would start over, so only Bolt follows.
    EXPECT_EQ(outline(obj_.newInstance(a, myData(), 1)), "E(A){E(B){E(Parts){E(Bolt)}}}");
    // Starting from B, the inclusion of A below Parts is allowed once. Inside that A, one
    // inclusion leads to A again and the other to B, so it stays empty.
    EXPECT_EQ(outline(obj_.newInstance(b, myData(), 1)), "E(B){E(Parts){E(A),E(Bolt)}}");
    EXPECT_EQ(check::checkSound(db_), "");
}

TEST_F(Creation, PropagateOfAnInclusionThatClosesARingEnds) {
    ObjectRecord* a = newClass("A");
    // Made before the inclusion is added, so it starts without children and gets its copy only
    // from propagate.
    ObjectRecord* instance = obj_.newInstance(a, myData(), 1);
    ObjectRecord* self = obj_.createIncRef(a, a, 1);
    // The copy placed in the instance is a new instance of A, and so joins the very list being
    // served. Serving it in turn would add another A inside it, and so on without end.
    EXPECT_EQ(obj_.propagate(self, nullptr), Obj::kPropagated);
    EXPECT_EQ(outline(instance), "E(A){E(A)}");
    EXPECT_EQ(check::checkSound(db_), "");
}

TEST_F(Creation, InclusionClosesRingWhenTheTargetReachesThePlaceOrAbove) {
    ObjectRecord* truck = newClass("Truck");
    ObjectRecord* wheel = newClass("Wheel");
    ObjectRecord* hub = newClass("Hub");
    ObjectRecord* parts = folder(truck, "Parts");
    obj_.createIncRef(parts, wheel, 4);
    obj_.createIncRef(wheel, hub, 1);
    ObjectRecord* big = obj_.newInstance(truck, myData(), 1);
    // The ways to follow here are Truck to its folder Parts, from there by inclusion to Wheel, and
    // from Wheel to Hub. An inclusion of Truck placed in Hub closes a ring because Truck leads
    // back to Hub over these steps, while Wheel placed in Truck does not, since Wheel leads only
    // to Hub. Standing under an instance of the target is no ring.
    const struct {
        const char* what;
        ObjectRecord* place;
        ObjectRecord* target;
        bool ring;
    } cases[] = {
        {"a class under itself", truck, truck, true},
        {"a class below itself", parts, truck, true},
        {"the folder that holds the place", parts, obj_.parentOf(truck), true},
        {"a folder below the place", truck, parts, false},
        {"a class under what it includes", wheel, truck, true},
        {"through a second inclusion", hub, truck, true},
        {"a folder whose inclusions reach the place", hub, parts, true},
        {"an included class under a class that includes it", truck, wheel, false},
        {"a class under its own instance", big, truck, false},
        {"an unrelated class", hub, newClass("Bolt"), false},
        {"no place", nullptr, truck, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(obj_.inclusionClosesRing(c.place, c.target), c.ring) << c.what;
}

TEST_F(Creation, AnInstanceMadeInsideItsOwnClassIsNotInstantiatedAgain) {
    // Car holds X, which holds Y; the new instance goes under Car itself or under Y.
    const std::vector<std::function<ObjectRecord*(ObjectRecord * car, ObjectRecord * y)>> places = {
        [](ObjectRecord* car, ObjectRecord*) { return car; },
        [](ObjectRecord*, ObjectRecord* y) { return y; },
    };
    for (size_t i = 0; i < places.size(); ++i) {
        ObjectRecord* car = newClass("Car" + std::to_string(i));
        ObjectRecord* x = folder(car, "X");
        ObjectRecord* y = folder(x, "Y");
        // Taken once the class tree is complete, so the difference counts only what newInstance
        // makes.
        ObjId before = db_.nextId();
        ObjectRecord* made = obj_.newInstance(car, places[i](car, y), 1);
        EXPECT_EQ(outline(made), "E(Car" + std::to_string(i) + "){E(X){E(Y)}}") << i;
        // The instance and its copies of X and Y make three. Had the new instance been taken for
        // one more child of the class while it was being built, further ids would be gone.
        EXPECT_EQ(db_.nextId(), before + 3) << i;
    }
    EXPECT_EQ(check::checkSound(db_), "");
}

// ---- newClass -------------------------------------------------------------------------------

// The five objects newClass makes, in id order from firstId: parent, class and kind of each,
// checked for the first `count` of them.
void expectClassObjects(ObjectDatabase& db, ObjId firstId, int count, std::u16string_view name,
                        ObjectRecord* place, ObjectRecord* base) {
    Obj& obj = db.obj();
    // Looked up by offsets that hold for Root as the base, where the class and the Instances
    // folder have neighbouring ids. A base with structure to copy puts its copies between them.
    // Objects not made come back null, which does no harm: a row is compared only below count, and
    // by then the objects it refers to exist.
    ObjectRecord* folder = db.findById(firstId);
    ObjectRecord* cls = db.findById(firstId + 1);
    ObjectRecord* instances = db.findById(firstId + 2);
    struct Row {
        const char* what;
        ObjectRecord* parent;
        ObjectRecord* cls;
        uint32_t objType;
        uint32_t dataType;
        std::u16string text;
    };
    ObjectRecord* folderCls = db.findById(sys::kFolder);
    const Row rows[] = {
        {"folder", place, folderCls, kEntity, kText, std::u16string(name)},
        {"class", folder, base, kEntity, kText, std::u16string(name)},
        {"Instances folder", folder, folderCls, kEntity, kText, u"Instances"},
        {"alias", instances, cls, kAlias, kUnInitialized, std::u16string(name)},
        {"prototype", instances, cls, kEntity, kNull, u"Unknown"},
    };
    // The loop covers all five rows whatever count is, so an object made beyond the expected
    // number is noticed as well.
    for (int i = 0; i < 5; ++i) {
        ObjectRecord* o = db.findById(firstId + i);
        if (i >= count) {
            EXPECT_EQ(o, nullptr) << rows[i].what << " should not be made";
            continue;
        }
        // A fatal check ends only this function; the calling test runs on.
        ASSERT_NE(o, nullptr) << rows[i].what;
        EXPECT_EQ(obj.parentOf(o), rows[i].parent) << rows[i].what;
        EXPECT_EQ(obj.clsOf(o), rows[i].cls) << rows[i].what;
        EXPECT_EQ(Obj::getObjType(o), rows[i].objType) << rows[i].what;
        EXPECT_EQ(Obj::getDataType(o), rows[i].dataType) << rows[i].what;
        std::u16string text;
        // The text is not always the object's own. The alias has no value and reads as its class's
        // name, and the prototype's Null reads as Unknown.
        obj.ObjData_getAsStr(o, text);
        EXPECT_EQ(toUtf8(text), toUtf8(rows[i].text)) << rows[i].what;
    }
}

TEST_F(Creation, NewClassMakesFolderClassInstancesAliasAndPrototype) {
    ObjId firstId = db_.nextId();
    ObjectRecord* color = obj_.newClass(byId(sys::kRoot), myData(), u"Color");
    ASSERT_NE(color, nullptr);
    // newClass returns the class, the second object it makes, and not the folder around it, which
    // has the first id.
    EXPECT_EQ(color->id, firstId + 1);
    EXPECT_EQ(db_.nextId(), firstId + 5);
    expectClassObjects(db_, firstId, 5, u"Color", myData(), byId(sys::kRoot));
    EXPECT_EQ(obj_.findClsAlias(color), byId(firstId + 3));
    // The alias is an instance of the class as well but no Entity, so the search ends at the
    // prototype.
    EXPECT_EQ(obj_.firstEntityInst(color), byId(firstId + 4));
    EXPECT_EQ(check::checkSound(db_), "");
}

TEST_F(Creation, NewClassOnABaseTakesTheBaseStructure) {
    ObjectRecord* color = newClass("Color");
    ObjectRecord* shade = newClass("Shade");
    ObjectRecord* dark = entity(myData(), shade, "dark");
    property(color, shade, dark);
    ObjectRecord* place = folder(myData(), "Place");

    ObjId firstId = db_.nextId();
    ObjectRecord* red = obj_.newClass(color, place, u"Red");
    ASSERT_NE(red, nullptr);
    names_[red] = "Red";
    EXPECT_EQ(outline(red), "E(Color){V(Shade'){R(dark)}}");
    // The class's copy of the base's property is made before the Instances folder.
    EXPECT_EQ(obj_.findClsAlias(red), byId(firstId + 5));
    // Counted out, the folder has firstId, the class +1, the copied property +2, its reference +3,
    // the Instances folder +4 and the alias +5.
    EXPECT_EQ(obj_.parentOf(obj_.findClsAlias(red)), byId(firstId + 4));
    EXPECT_EQ(check::checkSound(db_), "");
}

TEST_F(Creation, NewClassWithAnEmptyNameLeavesFolderAndClassUnnamed) {
    ObjId firstId = db_.nextId();
    ObjectRecord* cls = obj_.newClass(byId(sys::kRoot), myData(), u"");
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(Obj::getDataType(byId(firstId)), kUnInitialized);
    EXPECT_EQ(Obj::getDataType(cls), kUnInitialized);
    std::u16string text;
    obj_.ObjData_getAsStr(byId(firstId), text);
    // Without a value of its own an object reads as its class does: the folder as Folder, and the
    // class below as Root.
    EXPECT_EQ(toUtf8(text), "Folder");
    obj_.ObjData_getAsStr(cls, text);
    EXPECT_EQ(toUtf8(text), "Root");
}

// ---- propagate ------------------------------------------------------------------------------

TEST_F(Creation, PropagateServesInstancesOfInstancesFirstAndSkipsDuplicates) {
    ObjectRecord* car = newClass("Car");
    ObjectRecord* weight = newClass("Weight");
    ObjectRecord* light = entity(myData(), weight, "light");
    ObjectRecord* heavy = entity(myData(), weight, "heavy");
    // The names follow the place in the class's list, not the order of creation. New instances go
    // to the front, so the one made last comes first.
    ObjectRecord* second = obj_.newInstance(car, myData(), 1);
    ObjectRecord* first = obj_.newInstance(car, myData(), 1);
    std::vector<ObjectRecord*> list = instancesOf(car);
    // The four are the two instances, the prototype and the alias.
    ASSERT_EQ(list.size(), 4u);
    ASSERT_EQ(list[0], first);
    ASSERT_EQ(list[1], second);
    ObjectRecord* prototype = list[2];
    ASSERT_EQ(Obj::getDataType(prototype), kNull);
    // An instance of an instance: it hangs in the list of first and not in that of car, so
    // propagate has to go down a level to reach it.
    ObjectRecord* inner = obj_.newInstance(first, myData(), 1);
    ObjectRecord* ref = obj_.createRef(myData(), car, kRef, 1);
    // With a property of class Weight already there, second must be passed over and keep its own,
    // which points to light and not to heavy.
    ObjectRecord* own = property(second, weight, light);

    ObjectRecord* added = property(car, weight, heavy);
    EXPECT_EQ(obj_.propagate(added, nullptr), Obj::kPropagated);

    ObjectRecord* innerCopy = obj_.findPropChild(inner, weight);
    ObjectRecord* firstCopy = obj_.findPropChild(first, weight);
    ObjectRecord* prototypeCopy = obj_.findPropChild(prototype, weight);
    for (ObjectRecord* copy : {innerCopy, firstCopy, prototypeCopy})
        EXPECT_EQ(outline(copy), "V(Weight'){R(heavy)}");
    ASSERT_TRUE(innerCopy && firstCopy && prototypeCopy);
    // Ids are given out in rising order, so comparing them shows who was served when: inner before
    // first, whose instance it is, and first before the prototype behind it in the list.
    EXPECT_LT(innerCopy->id, firstCopy->id);
    EXPECT_LT(firstCopy->id, prototypeCopy->id);
    EXPECT_EQ(childCount(second), 1);
    EXPECT_EQ(obj_.firstChildOf(second), own);
    // References and the alias stand in the same list as the instances but get no copy. The class
    // itself keeps just the property that was added to it.
    EXPECT_EQ(childCount(ref), 0);
    EXPECT_EQ(childCount(obj_.findClsAlias(car)), 0);
    EXPECT_EQ(childCount(car), 1);
    EXPECT_EQ(check::checkSound(db_), "");
}

TEST_F(Creation, PropagateAddsEachKindOfChildAsItsCopy) {
    ObjectRecord* wheel = newClass("Wheel");
    ObjectRecord* part = newClass("Part");
    ObjectRecord* color = newClass("Color");
    ObjectRecord* red = entity(myData(), color, "red");
    entity(wheel, part, "Rim");
    struct Case {
        const char* what;
        std::function<ObjectRecord*(ObjectRecord* owner)> add;
        std::string copy;
    };
    const Case cases[] = {
        {"inclusion", [&](ObjectRecord* o) { return obj_.createIncRef(o, wheel, 4); },
         "E(Wheel)*4{E(Rim)}"},
        {"entity with a child",
         [&](ObjectRecord* o) {
             ObjectRecord* notes = entity(o, part, "", 2);
             obj_.Data_setAsStr_(notes, u"Notes", 0);
             entity(notes, part);
             return notes;
         },
         "E(Part)*2{E(Part)}"},
        {"static property",
         [&](ObjectRecord* o) { return property(o, color, red, kPropertyStatic); },
         "S(Color'){R(red)}"},
        {"reference", [&](ObjectRecord* o) { return obj_.createRef(o, red, kRef, 3); }, "R(red)*3"},
    };
    for (const Case& c : cases) {
        // A new class for each case, so that no copies from earlier cases remain. It is made
        // through obj_ directly, since the repeated name Car is of no use to outline().
        ObjectRecord* car = obj_.newClass(byId(sys::kRoot), myData(), u"Car");
        // The instance has to exist before the child is added; made later, it would already hold
        // the child and propagate would have nothing to show.
        ObjectRecord* instance = obj_.newInstance(car, myData(), 1);
        ObjectRecord* added = c.add(car);
        EXPECT_EQ(obj_.propagate(added, nullptr), Obj::kPropagated) << c.what;
        // Unlike instantiate, propagate adds a true copy. The Entity shows as E(Part), of the same
        // class as its source and not an instance of it, and a static property is carried over
        // too. Only the inclusion is again built out as an instance of its target.
        EXPECT_EQ(outline(obj_.lastChildOf(instance)), c.copy) << c.what;
        std::u16string source, copy;
        obj_.ObjData_getAsStr(added, source);
        obj_.ObjData_getAsStr(obj_.lastChildOf(instance), copy);
        // The value travels with the copy, so Notes must come back from the instance's child.
        // Where the source has no value, both sides fall back to a text taken from elsewhere and
        // must still agree.
        EXPECT_EQ(toUtf8(copy), toUtf8(source)) << c.what;
    }
    EXPECT_EQ(check::checkSound(db_), "");
}

TEST_F(Creation, PropagateServesOnlyTheInstancesThatWereThere) {
    // The added child is itself an instance of its class, with a text: each copy takes its
    // place right after it in the class's list, ahead of the walk.
    ObjectRecord* car = newClass("Car");
    std::vector<ObjectRecord*> before = {obj_.firstEntityInst(car)};
    before.push_back(obj_.newInstance(car, myData(), 1));
    before.push_back(obj_.newInstance(car, myData(), 1));
    ObjectRecord* note = entity(car, car);
    obj_.Data_setAsStr_(note, u"Note", kText);
    // Read after note is made, so that only what propagate creates is counted.
    ObjId nextId = db_.nextId();

    EXPECT_EQ(obj_.propagate(note, nullptr), Obj::kPropagated);
    for (ObjectRecord* i : before)
        EXPECT_EQ(outline(i), "E(Car){E(Car)}") << i->id;
    EXPECT_EQ(outline(note), "E(Car){E(Car)}");
    // The prototype, the two instances and note, which is an instance of car itself, get one copy
    // each, which makes four. If the copies were served as well, the count would go beyond that.
    EXPECT_EQ(db_.nextId(), nextId + 4);
    EXPECT_EQ(check::checkSound(db_), "");
}

TEST_F(Creation, PropagateBelowAnInclusionServesTheIncludedClass) {
    ObjectRecord* car = newClass("Car");
    ObjectRecord* wheel = newClass("Wheel");
    ObjectRecord* part = newClass("Part");
    ObjectRecord* inclusion = obj_.createIncRef(car, wheel, 4);
    ObjectRecord* carInstance = obj_.newInstance(car, myData(), 1);
    // The Wheel that was built into the car instance from the inclusion, with quantity 4.
    ObjectRecord* included = obj_.firstChildOf(carInstance);
    ObjectRecord* spare = obj_.newInstance(wheel, myData(), 1);

    ObjectRecord* added = entity(inclusion, part, "Bolt");
    EXPECT_EQ(obj_.propagate(added, nullptr), Obj::kPropagated);
    // The owner of the new child is an inclusion, so the instances of its target Wheel are served.
    // That covers the Wheel inside the car, the spare one that has nothing to do with Car, and the
    // prototype.
    EXPECT_EQ(outline(included), "E(Wheel)*4{E(Part)}");
    EXPECT_EQ(outline(spare), "E(Wheel){E(Part)}");
    EXPECT_EQ(outline(obj_.firstEntityInst(wheel)), "E(Wheel){E(Part)}");
    // Only the child added by hand; the inclusion itself gets no copy.
    EXPECT_EQ(childCount(inclusion), 1);
    EXPECT_EQ(check::checkSound(db_), "");
}

TEST_F(Creation, PropagateReportsAMissingObjectOrOwner) {
    EXPECT_EQ(obj_.propagate(nullptr, nullptr), Obj::kPropagateNoObject);
    // Records outside every list, as a damaged structure could hold them.
    ObjectRecord* orphan = db_.newRecord();
    Obj::setObjType(orphan, kEntity);
    EXPECT_EQ(obj_.propagate(orphan, nullptr), Obj::kPropagateNoParent);
    ObjectRecord* inclusion = db_.newRecord();
    Obj::setObjType(inclusion, kIncRef);
    // Links the inclusion to a parent only. It still has no class, which for an inclusion means no
    // target, and propagate must report this for a child below it.
    obj_.linkChildLast(inclusion, myData());
    ObjectRecord* child = db_.newRecord();
    Obj::setObjType(child, kEntity);
    obj_.linkChildLast(child, inclusion);
    EXPECT_EQ(obj_.propagate(child, nullptr), Obj::kPropagateNoIncRefTarget);
}

TEST_F(Creation, TogglePropTypeSwitchesOnlyProperties) {
    ObjectRecord* car = newClass("Car");
    // The second value is the type after the switch. 0 means that the object is no property, and
    // the loop then expects its type to be unchanged.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {kPropertyVirtual, kPropertyStatic},
        {kPropertyStatic, kPropertyVirtual},
        {kEntity, 0},
        {kRef, 0},
        {kAlias, 0},
    };
    for (auto [type, result] : cases) {
        ObjectRecord* o = obj_.createObj(myData(), car, 1, type, kUnInitialized);
        EXPECT_EQ(obj_.togglePropType(o), result) << type;
        EXPECT_EQ(Obj::getObjType(o), result ? result : type) << type;
    }
    EXPECT_EQ(obj_.togglePropType(nullptr), 0u);
}

TEST_F(Creation, FindClsAliasTakesTheFirstAliasWithoutValue) {
    ObjectRecord* car = newClass("Car");
    ObjectRecord* alias = obj_.findClsAlias(car);
    ASSERT_NE(alias, nullptr);
    EXPECT_TRUE(Obj::isAlias(alias));
    EXPECT_EQ(obj_.clsOf(alias), car);

    // An alias with a value of its own no longer counts, so the class has none to find until the
    // next one without a value is made.
    obj_.Data_setAsStr_(alias, u"Auto", 0);
    EXPECT_EQ(obj_.findClsAlias(car), nullptr);
    ObjectRecord* plain = obj_.createObj(myData(), car, 1, kAlias, kUnInitialized);
    EXPECT_EQ(obj_.findClsAlias(car), plain);
    // makeClass makes just the class, without the alias that newClass adds.
    EXPECT_EQ(obj_.findClsAlias(makeClass(u"Bare")), nullptr);
}

// ---- running out of space -------------------------------------------------------------------

class FullDatabase : public Creation {
  protected:
    // At 64 bytes a record a file of 40000 bytes cannot hold more than 625, which keeps the
    // filling short.
    FullDatabase() : Creation(40000) {}

    // How many more records fit: each needs an index slot with two more to spare, and must
    // leave 512 bytes between the record table and the data heap.
    int recordsLeft() const {
        // The first record needs at least 9 bytes and each further one 4 more: 12 bytes give 1,
        // and 13 give 2. The test for less than 9 is needed because division cuts toward zero: in
        // signed arithmetic (8 - 9) / 4 + 1 would give 1 instead of 0.
        int byIndex = db_.indexSpaceAvail() < 9 ? 0 : (db_.indexSpaceAvail() - 9) / 4 + 1;
        // Counted in the same way with 64 bytes a record: 512 bytes give 1, 575 still 1, and 576
        // give 2.
        int byData = db_.dataSpaceAvail() < 512 ? 0 : (db_.dataSpaceAvail() - 512) / 64 + 1;
        return std::min(byIndex, byData);
    }
    // Takes records until exactly n more fit.
    void fillLeaving(int n) {
        // The class takes room too, so it is made before the first count in the loop. Call this
        // after the test's own structure is complete.
        ObjectRecord* filler = makeClass(u"Filler");
        while (recordsLeft() > n)
            ASSERT_NE(obj_.createObj(myData(), filler, 1, kEntity, kUnInitialized), nullptr);
        // Fails when fewer than n fitted from the start. Like the check in the loop it ends only
        // this helper, and the test goes on.
        ASSERT_EQ(recordsLeft(), n);
    }
};

TEST_F(FullDatabase, CreationsReturnNoneAndChangeNothing) {
    ObjectRecord* car = newClass("Car");
    ObjectRecord* wheel = newClass("Wheel");
    ObjectRecord* instance = obj_.newInstance(car, myData(), 1);
    ObjectRecord* virt = property(car, wheel, obj_.firstEntityInst(wheel));
    ObjectRecord* stat = property(car, wheel, nullptr, kPropertyStatic);
    ObjectRecord* child = entity(car, wheel);
    ObjectRecord* inclusion = obj_.createIncRef(car, wheel, 1);
    // Everything the calls below work on has to exist by now.
    fillLeaving(0);

    // Together with the next id these cursors show whether a failed call kept a record or an index
    // slot. They are compared once, after all the calls.
    uint32_t recordCursor = db_.header(kHdrRecordCursor);
    uint32_t indexCursor = db_.header(kHdrIndexCursor);
    ObjId nextId = db_.nextId();
    EXPECT_EQ(obj_.createObj(myData(), car, 1, kEntity, kUnInitialized), nullptr);
    EXPECT_EQ(obj_.createRef(myData(), car, kRef, 1), nullptr);
    EXPECT_EQ(obj_.newInstance(byId(sys::kRoot), myData(), 1), nullptr);
    EXPECT_EQ(obj_.newInstance(car, myData(), 1), nullptr);
    EXPECT_EQ(obj_.instantiate(inclusion, myData(), 1, nullptr), nullptr);
    EXPECT_EQ(obj_.newClass(byId(sys::kRoot), myData(), u"Color"), nullptr);
    EXPECT_EQ(obj_.deepCopy(car, myData(), Obj::kUnlimitedDepth, nullptr), nullptr);
    // The code tells which kind of child could not be added. Virtual and static properties share
    // one, while plain children and inclusions have their own.
    EXPECT_EQ(obj_.propagate(virt, nullptr), Obj::kPropagatePropertyFailed);
    EXPECT_EQ(obj_.propagate(stat, nullptr), Obj::kPropagatePropertyFailed);
    EXPECT_EQ(obj_.propagate(child, nullptr), Obj::kPropagateCopyFailed);
    EXPECT_EQ(obj_.propagate(inclusion, nullptr), Obj::kPropagateInclusionFailed);
    EXPECT_EQ(db_.nextId(), nextId);
    EXPECT_EQ(db_.header(kHdrRecordCursor), recordCursor);
    EXPECT_EQ(db_.header(kHdrIndexCursor), indexCursor);
    // The instance was made before the children were added to car, so it was due a copy of each
    // and must have received none.
    EXPECT_EQ(instance->firstChild, 0u);
    EXPECT_EQ(check::checkSound(db_), "");
}

// The parameter is the number of records that still fit when newClass is called.
class NewClassWhenFull : public FullDatabase, public ::testing::WithParamInterface<int> {};

TEST_P(NewClassWhenFull, StopsAfterTheObjectsItCouldMake) {
    int room = GetParam();
    fillLeaving(room);
    // Read after the filling, which uses up ids as well.
    ObjId firstId = db_.nextId();
    ObjectRecord* cls = obj_.newClass(byId(sys::kRoot), myData(), u"Color");
    // With room for two to four the class itself exists, yet the result is null: newClass returns
    // it only when all five objects were made.
    EXPECT_EQ(cls != nullptr, room >= 5);
    int made = std::min(room, 5);
    // What was made before the space ran out stays in the database and is not taken back. With
    // room for 3 these are the folder, the class and the Instances folder.
    EXPECT_EQ(db_.nextId(), firstId + made);
    expectClassObjects(db_, firstId, made, u"Color", myData(), byId(sys::kRoot));
    EXPECT_EQ(check::checkSound(db_), "");
}

// The end of the range is not part of it, so the test runs with 0 to 5 records left, from nothing
// made to everything just fitting.
INSTANTIATE_TEST_SUITE_P(RecordsLeft, NewClassWhenFull, ::testing::Range(0, 6));

TEST_F(FullDatabase, InstantiateStopsWhereSpaceRunsOut) {
    ObjectRecord* car = newClass("Car");
    ObjectRecord* x = folder(car, "X");
    folder(x, "Y");
    folder(car, "Z");
    // The full instance needs four records: one for itself and one each for X, Y and Z.
    fillLeaving(3);
    ObjectRecord* made = obj_.newInstance(car, myData(), 1);
    // The copying goes depth first, so the three records go to the instance, X and Y, and Z is
    // missing. The caller gets the incomplete instance and not null.
    EXPECT_EQ(outline(made), "E(Car){E(X){E(Y)}}");
    EXPECT_EQ(recordsLeft(), 0);
    EXPECT_EQ(check::checkSound(db_), "");
}

TEST_F(FullDatabase, DeepCopyStopsWhereSpaceRunsOut) {
    ObjectRecord* car = newClass("Car");
    ObjectRecord* weight = newClass("Weight");
    ObjectRecord* heavy = entity(myData(), weight, "heavy");
    ObjectRecord* source = entity(myData(), car);
    ObjectRecord* x = folder(source, "X");
    folder(x, "Y");
    property(source, weight, heavy);
    // The full copy needs five records: source, X, Y, the property and its reference.
    fillLeaving(3);
    ObjectRecord* copy = obj_.deepCopy(source, myData(), Obj::kUnlimitedDepth, nullptr);
    // The three that fit go to source, X and Y, and the property is left out altogether. Copies
    // keep the class of their source, so both folders show as E(Folder).
    EXPECT_EQ(outline(copy), "E(Car){E(Folder){E(Folder)}}");
    EXPECT_EQ(check::checkSound(db_), "");
}

TEST_F(FullDatabase, ACopyWithoutRoomForItsTextHoldsNoBlock) {
    ObjectRecord* car = newClass("Car");
    ObjectRecord* source = entity(myData(), car);
    obj_.Data_setAsStr_(source, u"Original", kText);
    // One record still fits, after which the heap is too short for a block.
    ASSERT_NE(db_.allocBlock(static_cast<uint32_t>(db_.dataSpaceAvail() - 572)), nullptr);
    ObjectRecord* copy = obj_.deepCopy(source, myData(), Obj::kUnlimitedDepth, nullptr);
    // Lack of room for the text alone does not make the copy fail.
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Obj::getDataType(copy), kText);
    // The type says Text, but data 0 means that no block belongs to the copy. It must not point to
    // the source's block either, which would then have two owners.
    EXPECT_EQ(copy->data, 0u);
    EXPECT_EQ(toUtf8(obj_.getText(source)), "Original");
    EXPECT_EQ(check::checkSound(db_), "");
}

struct PropagateWhenFullCase {
    uint32_t objType;  // of the child added to the class
    // A copy of the property takes two records, the property and its reference to the value; the
    // other kinds take one.
    int recordsPerCopy;
    int code;
};

class PropagateWhenFull : public FullDatabase,
                          public ::testing::WithParamInterface<PropagateWhenFullCase> {};

TEST_P(PropagateWhenFull, StopsAtTheFirstInstanceItCannotServe) {
    const PropagateWhenFullCase& c = GetParam();
    ObjectRecord* weight = newClass("Weight");
    ObjectRecord* heavy = entity(myData(), weight, "heavy");
    ObjectRecord* car = newClass("Car");
    for (int i = 0; i < 3; ++i)
        obj_.newInstance(car, myData(), 1);
    // The property needs the helper, which also makes its reference. The other kinds are a single
    // record under car with heavy as class or target.
    ObjectRecord* added = c.objType == kPropertyVirtual
                              ? property(car, weight, heavy)
                              : obj_.createObj(car, heavy, 1, c.objType, kUnInitialized);
    // Three instances, newest first, then the prototype and the alias. The list is taken before
    // propagate runs, so its positions stand for the order of service.
    std::vector<ObjectRecord*> list = instancesOf(car);
    // Leaves room for exactly two copies, which is 4 records for the property and 2 for the other
    // kinds.
    fillLeaving(2 * c.recordsPerCopy);
    EXPECT_EQ(obj_.propagate(added, nullptr), c.code);
    // The first two instances keep what they got although the call as a whole reports a failure;
    // the third gets nothing, not even a property without its reference.
    EXPECT_EQ(childCount(list[0]), 1);
    EXPECT_EQ(childCount(list[1]), 1);
    EXPECT_EQ(childCount(list[2]), 0);
    EXPECT_EQ(check::checkSound(db_), "");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PropagateWhenFull,
    ::testing::Values(PropagateWhenFullCase{kPropertyVirtual, 2, Obj::kPropagatePropertyFailed},
                      PropagateWhenFullCase{kEntity, 1, Obj::kPropagateCopyFailed},
                      PropagateWhenFullCase{kIncRef, 1, Obj::kPropagateInclusionFailed}));

}  // namespace
}  // namespace kvo
