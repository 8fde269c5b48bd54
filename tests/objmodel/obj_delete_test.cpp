// Deletion of objects with their subtrees, deletion of the copies held by instances, deep copy,
// and all three over structures far deeper than the call stack could follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "objmodel/obj.h"
#include "storage/text.h"
#include "storage/verify.h"
#include "support/db_checks.h"
#include "support/outline_db.h"

namespace kvo {
namespace {

// Runs deletion and copying through obj_ on small object trees built with the OutlineDbTest
// helpers. A deletion returns nullptr when it is complete and otherwise the object that stands in
// its way, so the tests check that result, which ids still resolve and whether the database is
// sound. Where an id is needed after its object has gone, it is saved beforehand, because freeing
// zeroes the record in place. The derived fixtures call the SetUp of Deletion first and then add
// classes, instances and members, on whose list order many expectations rest.
class Deletion : public test::OutlineDbTest {
  protected:
    explicit Deletion(int32_t size = kDefaultFileSize) : OutlineDbTest(size) {}

    // Looks the object up by id and never reads a record, so it also works when the pointer the
    // test holds leads to a zeroed record.
    bool alive(ObjId id) const { return byId(id) != nullptr; }
};

// ---- freeRecord and deleteObj ---------------------------------------------------------------

TEST_F(Deletion, FreeRecordReturnsWhatStillHangsOnTheObject) {
    ObjectRecord* car = newClass("Car");
    ObjectRecord* holder = entity(myData(), car);
    ObjectRecord* withInstances = entity(holder, car);
    // Made before first on purpose: a new instance enters its class's list at the front, so this
    // one ends up behind first.
    ObjectRecord* second = entity(myData(), withInstances);
    ObjectRecord* first = entity(myData(), withInstances);
    ObjectRecord* withChildren = entity(holder, car);
    ObjectRecord* child = entity(withChildren, car);
    entity(withChildren, car);
    ObjectRecord* leaf = entity(holder, car);
    // Counted once the instances exist, so that freeing leaf must lower it by exactly one,
    // whatever newClass itself added to the count.
    int32_t carInstances = car->instQty;

    EXPECT_EQ(obj_.freeRecord(nullptr), nullptr);
    // freeRecord takes one record only and changes nothing while something hangs on it. It names
    // the front of the instance list here and the first child below; deleteObj, by contrast,
    // reports the last instance.
    EXPECT_EQ(obj_.freeRecord(withInstances), first);
    EXPECT_NE(second, first);
    EXPECT_EQ(obj_.freeRecord(withChildren), child);
    ObjId leafId = leaf->id;
    EXPECT_EQ(obj_.freeRecord(leaf), nullptr);

    EXPECT_FALSE(alive(leafId));
    const ObjectRecord zero{};
    // The pointer may still be read, since the record keeps its place in the file, but all its
    // bytes must be zero, its id included.
    EXPECT_EQ(std::memcmp(leaf, &zero, sizeof zero), 0);
    // leaf was the last child of holder, so freeing it must also move the parent's link back to
    // withChildren.
    EXPECT_EQ(obj_.lastChildOf(holder), withChildren);
    EXPECT_EQ(car->instQty, carInstances - 1);
    EXPECT_TRUE(alive(withInstances->id));
    EXPECT_EQ(check::checkSound(db_), "");
}

TEST_F(Deletion, ASystemObjectIsNeverFreed) {
    for (ObjId id : {sys::kRoot, sys::kFolder, sys::kMyData, sys::kUomAlias, sys::kUomNull,
                     ObjId{200}, sys::kLastSystemId}) {
        ObjectRecord* o = byId(id);
        ASSERT_NE(o, nullptr) << id;
        // A copy of the whole record, so that a refusal which still altered a link or a count
        // would show in the byte comparison.
        ObjectRecord before = *o;
        // A system object is its own blocker: the object passed in comes back, which callers can
        // tell apart from nullptr for success.
        EXPECT_EQ(obj_.freeRecord(o), o) << id;
        EXPECT_EQ(obj_.deleteObj(o), o) << id;
        EXPECT_EQ(std::memcmp(o, &before, sizeof before), 0) << id;
    }
    EXPECT_EQ(check::checkSound(db_), "");
}

// Children are deleted from the last to the first. Here c5 goes, then below4 and c4; c3 has
// instances, so the walk ends there and c2 and c1 are never reached. What was freed before the
// blocker was met stays freed.
TEST_F(Deletion, DeleteStopsAtTheFirstChildThatIsReferredTo) {
    ObjectRecord* part = newClass("Part");
    ObjectRecord* o = entity(myData(), part);
    ObjectRecord* c1 = entity(o, part);
    ObjectRecord* c2 = entity(o, part);
    ObjectRecord* c3 = entity(o, part);
    ObjectRecord* below3 = entity(c3, part);
    ObjectRecord* c4 = entity(o, part);
    ObjectRecord* below4 = entity(c4, part);
    ObjectRecord* c5 = entity(o, part);
    // The older of the two instances of c3. The next one goes in front of it, which makes i1 the
    // last in the list and therefore the one reported.
    ObjectRecord* i1 = entity(myData(), c3);
    entity(myData(), c3);
    std::vector<ObjId> gone = {c4->id, below4->id, c5->id};
    // below3 is among the kept: an object's instances are checked before its children are touched,
    // so a blocked object keeps its whole subtree.
    std::vector<ObjId> kept = {o->id, c1->id, c2->id, c3->id, below3->id};

    // A copy of the complete mapped file, so the dry run is held to changing no byte anywhere, not
    // just to leaving these objects alive.
    std::vector<std::byte> before(db_.mappedData(), db_.mappedData() + db_.mappedSize());
    EXPECT_EQ(obj_.deleteBlocker(o), i1) << "the dry run finds the blocker deleting meets";
    EXPECT_TRUE(std::equal(before.begin(), before.end(), db_.mappedData())) << "and frees nothing";
    EXPECT_EQ(obj_.deleteObj(o), i1);
    EXPECT_EQ(obj_.lastInstOf(c3), i1);
    for (ObjId id : gone)
        EXPECT_FALSE(alive(id)) << id;
    for (ObjId id : kept)
        EXPECT_TRUE(alive(id)) << id;
    EXPECT_EQ(obj_.lastChildOf(o), c3);
    EXPECT_EQ(check::checkSound(db_), "");
}

TEST_F(Deletion, ASystemObjectInsideTheSubtreeIsTheBlocker) {
    ObjectRecord* part = newClass("Part");
    ObjectRecord* o = entity(myData(), part);
    ObjectRecord* spare = byId(sys::kSpare);
    ASSERT_TRUE(obj_.moveToParent(spare, o));
    // Added behind spare, so the backward walk frees it before it meets the system object. The
    // parent o then has to stay because spare is still its child.
    ObjectRecord* later = entity(o, part);
    ObjId laterId = later->id;

    EXPECT_EQ(obj_.deleteBlocker(o), spare);
    EXPECT_EQ(obj_.deleteObj(o), spare);
    EXPECT_EQ(spare->id, sys::kSpare);
    EXPECT_FALSE(alive(laterId));
    EXPECT_TRUE(alive(o->id));
    EXPECT_EQ(check::checkSound(db_), "");
}

TEST_F(Deletion, AClassGoesOnlyAfterEverythingThatPointsAtIt) {
    ObjectRecord* car = newClass("Car");
    ObjectRecord* folder = obj_.parentOf(car);
    ObjectRecord* instances = obj_.lastChildOf(folder);
    ObjectRecord* alias = obj_.findClsAlias(car);
    ObjectRecord* prototype = obj_.firstEntityInst(car);
    // Read before outside is made. The loop at the end runs from the folder's id up to this one,
    // so it also covers records made along with the class for which the test holds no pointer.
    ObjId nextId = db_.nextId();
    std::vector<ObjId> made = {folder->id, car->id, instances->id, alias->id, prototype->id};

    // car has at least its alias and its prototype in its instance list, so deleting the class by
    // itself is refused at once and nothing is freed.
    ObjectRecord* blocker = obj_.deleteObj(car);
    EXPECT_TRUE(blocker == alias || blocker == prototype);
    EXPECT_EQ(blocker, obj_.lastInstOf(car));
    for (ObjId id : made)
        EXPECT_TRUE(alive(id)) << id;

    // An instance outside the class's folder holds the class after its Instances folder went.
    ObjectRecord* outside = entity(myData(), car);
    // Deleting the folder works because of the backward order: instances is its last child and
    // goes before car is reached. By then alias and prototype no longer point at car, and outside
    // is what remains in the way.
    EXPECT_EQ(obj_.deleteObj(folder), outside);
    EXPECT_TRUE(alive(car->id));
    EXPECT_FALSE(alive(instances->id));
    EXPECT_FALSE(alive(alias->id));
    EXPECT_FALSE(alive(prototype->id));

    // This has to come before the second attempt on folder. With outside gone, car has no instance
    // left and the rest of the folder can go.
    EXPECT_EQ(obj_.deleteObj(outside), nullptr);
    EXPECT_EQ(obj_.deleteObj(folder), nullptr);
    for (ObjId id = made.front(); id <= nextId; ++id)
        EXPECT_FALSE(alive(id)) << id;
    EXPECT_EQ(check::checkSound(db_), "");
}

// ---- deleteFromInstances --------------------------------------------------------------------

// Car with instances first (which has an instance inner) and second, in that list order, and a
// property of class Weight added to Car afterwards.
class DeletionFromInstances : public Deletion {
  protected:
    void SetUp() override {
        Deletion::SetUp();
        car = newClass("Car");
        weight = newClass("Weight");
        heavy = entity(myData(), weight, "heavy");
        // second is created before first because new instances go to the front of the list; the
        // two assertions below pin the order first, second that the tests rely on.
        second = obj_.newInstance(car, myData(), 1);
        first = obj_.newInstance(car, myData(), 1);
        ASSERT_EQ(obj_.firstInstOf(car), first);
        ASSERT_EQ(obj_.clsSibNextOf(first), second);
        // Added after the instances exist and not propagated, so neither has a copy yet. Each test
        // decides with copyInto which of them gets one.
        added = property(car, weight, heavy);
    }
    // Copies the property into inst the way propagation does.
    ObjectRecord* copyInto(ObjectRecord* inst) {
        return obj_.deepCopy(added, inst, Obj::kUnlimitedDepth, nullptr);
    }

    ObjectRecord* car = nullptr;
    ObjectRecord* weight = nullptr;
    ObjectRecord* heavy = nullptr;
    ObjectRecord* first = nullptr;
    ObjectRecord* second = nullptr;
    ObjectRecord* added = nullptr;
};

TEST_F(DeletionFromInstances, RemovesTheCopiesAndThenTheObject) {
    ObjectRecord* firstCopy = copyInto(first);
    // Made after first received its copy, so inner gets a copy of its own from newInstance,
    // without a call to copyInto.
    ObjectRecord* inner = obj_.newInstance(first, myData(), 1);
    ObjectRecord* innerCopy = obj_.firstChildOf(inner);
    ASSERT_EQ(outline(innerCopy), "V(Weight'){R(heavy)}");
    std::vector<ObjId> gone = {added->id, firstCopy->id, innerCopy->id,
                               obj_.firstChildOf(firstCopy)->id};

    EXPECT_EQ(obj_.deleteFromInstances(added, nullptr), nullptr);
    for (ObjId id : gone)
        EXPECT_FALSE(alive(id)) << id;
    // Links hold ids, and 0 means there is no child. second never had a copy, so the walk must
    // also pass an instance where it finds nothing to remove.
    EXPECT_EQ(first->firstChild, 0u);
    EXPECT_EQ(inner->firstChild, 0u);
    EXPECT_EQ(second->firstChild, 0u);
    EXPECT_EQ(car->firstChild, 0u);
    // The copies only referred to heavy. Removing the references must not remove the object they
    // point at.
    EXPECT_TRUE(alive(heavy->id));
    EXPECT_EQ(check::checkSound(db_), "");
}

// The walk serves an instance's own instances before the instance itself. The copy in inner is
// therefore gone when the copy in first proves blocked, while second and the object itself have
// not been reached.
TEST_F(DeletionFromInstances, StopsAtACopySomethingRefersTo) {
    ObjectRecord* firstCopy = copyInto(first);
    ObjectRecord* secondCopy = copyInto(second);
    ObjectRecord* inner = obj_.newInstance(first, myData(), 1);
    ObjId innerCopy = obj_.firstChildOf(inner)->id;
    // Stands in the instance list of firstCopy, which is enough to keep that copy from being
    // freed.
    ObjectRecord* pointer = obj_.createRef(myData(), firstCopy, kRef, 1);

    EXPECT_EQ(obj_.deleteFromInstances(added, nullptr), pointer);
    EXPECT_FALSE(alive(innerCopy));
    EXPECT_EQ(obj_.firstChildOf(first), firstCopy);
    EXPECT_EQ(obj_.firstChildOf(second), secondCopy);
    EXPECT_EQ(obj_.firstChildOf(car), added);
    EXPECT_EQ(check::checkSound(db_), "");
}

TEST_F(DeletionFromInstances, VisitsOnlyTheInstancesBelowAGivenOne) {
    ObjectRecord* firstCopy = copyInto(first);
    ObjectRecord* secondCopy = copyInto(second);
    ObjectRecord* inner = obj_.newInstance(first, myData(), 1);
    ObjId innerCopy = obj_.firstChildOf(inner)->id;

    // With a second argument the walk covers that instance and those below it. The object itself
    // is then kept, since second still has a copy of it.
    EXPECT_EQ(obj_.deleteFromInstances(added, first), nullptr);
    EXPECT_FALSE(alive(innerCopy));
    EXPECT_FALSE(alive(firstCopy->id));
    EXPECT_EQ(obj_.firstChildOf(second), secondCopy);
    EXPECT_EQ(obj_.firstChildOf(car), added);
    EXPECT_EQ(check::checkSound(db_), "");
}

TEST_F(Deletion, CounterpartsMatchByKindAndClass) {
    ObjectRecord* wheel = newClass("Wheel");
    ObjectRecord* part = newClass("Part");
    ObjectRecord* target = entity(myData(), part, "target");
    struct Case {
        const char* what;
        std::function<ObjectRecord*(ObjectRecord* car)> add;
        bool instanceKeepsIt;  // an instance of an Entity child is not its counterpart
    };
    const Case cases[] = {
        {"inclusion", [&](ObjectRecord* c) { return obj_.createIncRef(c, wheel, 4); }, false},
        {"reference", [&](ObjectRecord* c) { return obj_.createRef(c, target, kRef, 1); }, false},
        {"property", [&](ObjectRecord* c) { return property(c, part, target); }, false},
        {"entity", [&](ObjectRecord* c) { return entity(c, part); }, true},
    };
    for (const Case& c : cases) {
        // A fresh class for each case, so that no instance or member of an earlier case can be
        // taken for a counterpart.
        ObjectRecord* car = obj_.newClass(byId(sys::kRoot), myData(), u"Car");
        ObjectRecord* added = c.add(car);
        // Created after the member, so newInstance itself makes the counterpart and no propagation
        // is needed.
        ObjectRecord* instance = obj_.newInstance(car, myData(), 1);
        ObjectRecord* made = obj_.firstChildOf(instance);
        ASSERT_NE(made, nullptr) << c.what;
        ObjId addedId = added->id;

        ObjectRecord* result = obj_.deleteFromInstances(added, nullptr);
        // In the entity case the instance's child has added as its class, not part. It is thus no
        // copy to remove but an instance that blocks the deletion of added, so it is returned and
        // both stay.
        EXPECT_EQ(result, c.instanceKeepsIt ? made : nullptr) << c.what;
        EXPECT_EQ(alive(made->id), c.instanceKeepsIt) << c.what;
        EXPECT_EQ(alive(addedId), c.instanceKeepsIt) << c.what;
    }
    EXPECT_EQ(check::checkSound(db_), "");
}

// Members of a class that share ObjType and cls, propagated into two instances: deleting one
// of them from the instances takes each instance's copy of that member and nothing else.
class CounterpartChoice : public Deletion {
  protected:
    void SetUp() override {
        Deletion::SetUp();
        truck = newClass("Truck");
        wheel = newClass("Wheel");
        names_[byId(sys::kFolder)] = "Folder";
        // These exist before any member of truck does, so a member reaches them only through
        // propagate, and the order of their children is the order of propagation.
        instances = {obj_.newInstance(truck, myData(), 1), obj_.newInstance(truck, myData(), 1)};
        for (ObjectRecord* i : instances)
            obj_.Data_setAsStr_(i, i == instances[0] ? u"Big" : u"Small", kText);
    }
    ObjectRecord* member(ObjectRecord* cls, std::u16string_view name, int32_t qty = 1) {
        ObjectRecord* m = obj_.createObj(truck, cls, qty, kEntity, kUnInitialized);
        // The value has to be set before propagate runs, so that the copies carry it and can later
        // be matched by it. An empty name leaves the member without a value of its own.
        if (!name.empty()) obj_.Data_setAsStr_(m, name, kText);
        EXPECT_EQ(obj_.propagate(m, nullptr), Obj::kPropagated);
        return m;
    }
    // The values of an instance's children, in order; "-" for one without a value.
    std::string children(const ObjectRecord* o) {
        // Entries are written as value, star and quantity, joined by commas: an inclusion of four
        // wheels followed by one named Spare gives "Wheel*4,Spare*1".
        std::string text;
        std::u16string value;
        for (ObjectRecord* c = obj_.firstChildOf(o); c; c = obj_.sibNextOf(c)) {
            obj_.ObjData_getAsStr(c, value);
            if (!text.empty()) text += ',';
            text += toUtf8(value);
            text += '*';
            text += std::to_string(c->qty);
        }
        return text;
    }

    ObjectRecord* truck = nullptr;
    ObjectRecord* wheel = nullptr;
    std::vector<ObjectRecord*> instances;
};

// Position alone would pick the wrong copy: once moved, A is the first child of Truck, while the
// first child of each instance is the copy of B. The value has to decide.
TEST_F(CounterpartChoice, AMemberPropagatedAfterAnotherOfItsKindTakesOnlyItsOwnCopies) {
    ObjectRecord* folderCls = byId(sys::kFolder);
    ObjectRecord* b = member(folderCls, u"B");
    ObjectRecord* a = member(folderCls, u"A");
    obj_.moveToParent(a, truck);  // A stands first in Truck, but its copies come second
    ASSERT_EQ(children(instances[0]), "B*1,A*1");

    // An optional counter for the instances in which no child could be identified as the copy;
    // here each instance has a clear match, so it stays 0.
    int32_t leftAlone = 0;
    EXPECT_EQ(obj_.deleteFromInstances(a, nullptr, &leftAlone), nullptr);
    EXPECT_EQ(leftAlone, 0);
    for (ObjectRecord* i : instances)
        EXPECT_EQ(children(i), "B*1");
    EXPECT_EQ(obj_.firstChildOf(truck), b);
    EXPECT_EQ(check::checkSound(db_), "");
}

TEST_F(CounterpartChoice, AnInclusionAndAnInstanceOfItsTargetAreToldApart) {
    ObjectRecord* inclusion = obj_.createIncRef(truck, wheel, 4);
    ASSERT_EQ(obj_.propagate(inclusion, nullptr), Obj::kPropagated);
    ObjectRecord* spare = member(wheel, u"Spare");
    ASSERT_EQ(children(instances[1]), "Wheel*4,Spare*1");

    // Both members have left a child of class wheel in each instance. Removing Spare must leave
    // the child with quantity 4, which then goes with the inclusion.
    EXPECT_EQ(obj_.deleteFromInstances(spare, nullptr), nullptr);
    for (ObjectRecord* i : instances)
        EXPECT_EQ(children(i), "Wheel*4");
    EXPECT_EQ(obj_.deleteFromInstances(inclusion, nullptr), nullptr);
    for (ObjectRecord* i : instances)
        EXPECT_EQ(children(i), "");
    EXPECT_EQ(check::checkSound(db_), "");
}

TEST_F(CounterpartChoice, EqualMembersGoByPositionAndACopyThatCannotBeToldApartStays) {
    // Two members with the same class, quantity and no name, so nothing but their position tells
    // their copies apart.
    ObjectRecord* first = member(wheel, u"");
    ObjectRecord* second = member(wheel, u"");
    ObjectRecord* kept = obj_.firstChildOf(instances[0]);
    // Small's copies of the two were renamed and requantified: neither can be its copy.
    ObjectRecord* renamed = obj_.firstChildOf(instances[1]);
    obj_.Data_setAsStr_(renamed, u"Left", kText);
    // With one copy renamed and the other at quantity 2, neither child of this instance equals the
    // member any longer, and position must not be used to guess.
    obj_.sibNextOf(renamed)->qty = 2;
    ASSERT_EQ(children(instances[1]), "Left*1,Wheel*2");

    int32_t leftAlone = 0;
    EXPECT_EQ(obj_.deleteFromInstances(second, nullptr, &leftAlone), nullptr);
    // Only the second instance counts. In the first, both copies are unchanged, so the second
    // child is taken and kept remains.
    EXPECT_EQ(leftAlone, 1);
    EXPECT_EQ(obj_.firstChildOf(instances[0]), kept);
    EXPECT_EQ(obj_.sibNextOf(kept), nullptr);
    EXPECT_EQ(children(instances[1]), "Left*1,Wheel*2");
    // A copy left alone is no blocker: second itself is still freed, which leaves first as the
    // last child of the class.
    EXPECT_EQ(obj_.lastChildOf(truck), first);
    EXPECT_EQ(check::checkSound(db_), "");
}

TEST_F(Deletion, DeleteFromInstancesLeavesWhatOnlyPointsAtTheClass) {
    // Color holds a reference to red; a car elsewhere has a Color property whose value is red
    // too. The property stands in the instance list of Color's alias, but is no instance.
    ObjectRecord* color = newClass("Color");
    ObjectRecord* red = entity(myData(), color);
    obj_.Data_setAsStr_(red, u"red", 0);
    ObjectRecord* held = obj_.createRef(color, red, kRef, 1);
    ObjectRecord* car = entity(myData(), newClass("Car"));
    // Its value child is a reference to red, just like held. If the walk took this property for an
    // instance of color, that child would match and be deleted.
    ObjectRecord* carColor = property(car, color, red);
    ObjectRecord* carColorValue = obj_.firstChildOf(carColor);
    ObjId heldId = held->id;

    EXPECT_EQ(obj_.deleteFromInstances(held, nullptr), nullptr);
    EXPECT_FALSE(alive(heldId));
    EXPECT_EQ(obj_.firstChildOf(carColor), carColorValue);
    EXPECT_EQ(obj_.clsOf(carColorValue), red);
    EXPECT_EQ(check::checkSound(db_), "");
}

TEST_F(Deletion, DeleteFromInstancesBelowAnInclusionVisitsTheIncludedClass) {
    ObjectRecord* car = newClass("Car");
    ObjectRecord* wheel = newClass("Wheel");
    ObjectRecord* part = newClass("Part");
    ObjectRecord* inclusion = obj_.createIncRef(car, wheel, 4);
    ObjectRecord* carInstance = obj_.newInstance(car, myData(), 1);
    ObjectRecord* included = obj_.firstChildOf(carInstance);
    ObjectRecord* spare = obj_.newInstance(wheel, myData(), 1);
    // Both instances are older than bolt, so the children they have after the next step come from
    // propagation. It reaches included through the inclusion and spare as a plain instance of
    // wheel.
    ObjectRecord* bolt = obj_.createRef(inclusion, part, kRef, 1);
    ASSERT_EQ(obj_.propagate(bolt, nullptr), Obj::kPropagated);
    ASSERT_NE(included->firstChild, 0u);
    ASSERT_NE(spare->firstChild, 0u);
    ObjId boltId = bolt->id;

    // The inclusion itself stands in Wheel's instance list, with the object as its child.
    ObjectRecord* blocker = obj_.deleteFromInstances(bolt, nullptr);
    EXPECT_EQ(blocker, nullptr) << "blocker with id " << Obj::getId(blocker);
    EXPECT_FALSE(alive(boltId));
    EXPECT_EQ(included->firstChild, 0u);
    EXPECT_EQ(spare->firstChild, 0u);
    EXPECT_EQ(inclusion->firstChild, 0u);
    EXPECT_EQ(check::checkSound(db_), "");
}

// ---- deepCopy -------------------------------------------------------------------------------

// A source with a property and a child X, X with a static property and a child Y, Y with a
// child Z.
class DeepCopy : public Deletion {
  protected:
    void SetUp() override {
        Deletion::SetUp();
        ObjectRecord* car = newClass("Car");
        ObjectRecord* part = newClass("Part");
        ObjectRecord* weight = newClass("Weight");
        ObjectRecord* heavy = entity(myData(), weight, "heavy");
        ObjectRecord* light = entity(myData(), weight, "light");
        source = entity(myData(), car, "", 2);
        property(source, weight, heavy);
        ObjectRecord* x = entity(source, part);
        property(x, weight, light, kPropertyStatic);
        ObjectRecord* y = entity(x, part);
        entity(y, part);
    }
    ObjectRecord* source = nullptr;
};

// The depth counts levels with the source as level 1, and properties with their values do not use
// up a level. Depth 1 gives the source and its property, depth 2 adds X with its static property,
// depth 3 adds Y, and only the unlimited copy reaches Z.
TEST_F(DeepCopy, CopiesPropertiesAlwaysAndOtherChildrenToTheDepth) {
    const std::pair<int32_t, std::string> cases[] = {
        {1, "E(Car)*2{V(Weight'){R(heavy)}}"},
        {2, "E(Car)*2{V(Weight'){R(heavy)},E(Part){S(Weight'){R(light)}}}"},
        {3, "E(Car)*2{V(Weight'){R(heavy)},E(Part){S(Weight'){R(light)},E(Part)}}"},
        {Obj::kUnlimitedDepth,
         "E(Car)*2{V(Weight'){R(heavy)},E(Part){S(Weight'){R(light)},E(Part){E(Part)}}}"},
    };
    ObjectRecord* place = entity(myData(), byId(sys::kFolder));
    for (const auto& [depth, expected] : cases) {
        ObjectRecord* copy = obj_.deepCopy(source, place, depth, nullptr);
        EXPECT_EQ(outline(copy), expected) << depth;
        // Each copy is appended behind the earlier ones, so the folder collects all four and the
        // newest is always its last child.
        EXPECT_EQ(obj_.lastChildOf(place), copy) << depth;
    }
    EXPECT_EQ(check::checkSound(db_), "");
}

TEST_F(DeepCopy, TheCopyHasItsOwnValue) {
    obj_.Data_setAsStr_(source, u"Original", kText);
    ObjectRecord* integer = entity(source, byId(sys::kFolder));
    // Without kText the type follows from the string, so "42" is stored as an integer. This makes
    // the test cover a number as well as a text.
    obj_.Data_setAsStr_(integer, u"42", 0);

    ObjectRecord* copy = obj_.deepCopy(source, myData(), Obj::kUnlimitedDepth, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(toUtf8(obj_.getText(copy)), "Original");
    // The two records must not share one stored text, or changing the copy would also change the
    // source.
    EXPECT_NE(copy->data, source->data);
    obj_.setText(copy, u"Changed");
    EXPECT_EQ(toUtf8(obj_.getText(source)), "Original");
    EXPECT_EQ(toUtf8(obj_.getText(copy)), "Changed");
    ObjectRecord* integerCopy = obj_.lastChildOf(copy);
    EXPECT_EQ(Obj::getDataType(integerCopy), kInteger);
    EXPECT_EQ(obj_.getInteger(integerCopy), 42);
    EXPECT_EQ(check::checkSound(db_), "");
}

TEST_F(DeepCopy, NeverCopiesTheCopyIntoItself) {
    // Into the source itself, then into its child X.
    for (ObjectRecord* place : {source, obj_.lastChildOf(source)}) {
        std::string before = outline(source);
        ObjId nextId = db_.nextId();
        ObjectRecord* copy = obj_.deepCopy(source, place, Obj::kUnlimitedDepth, nullptr);
        EXPECT_EQ(obj_.lastChildOf(place), copy);
        EXPECT_EQ(outline(copy), before);
        // As many records as the source's subtree had before the copy.
        size_t count = std::count(before.begin(), before.end(), '(');
        EXPECT_EQ(db_.nextId(), nextId + count);
    }
    EXPECT_EQ(check::checkSound(db_), "");
}

TEST_F(DeepCopy, RefusesWhatCannotBeCopied) {
    ObjectRecord* copy = obj_.deepCopy(source, myData(), Obj::kUnlimitedDepth, nullptr);
    ObjId nextId = db_.nextId();
    EXPECT_EQ(obj_.deepCopy(nullptr, myData(), 1, nullptr), nullptr);
    EXPECT_EQ(obj_.deepCopy(source, nullptr, 1, nullptr), nullptr);
    EXPECT_EQ(obj_.deepCopy(byId(sys::kRoot), myData(), 1, nullptr), nullptr);
    // The fourth argument names an object to leave out, so a source that is itself left out gives
    // nothing.
    EXPECT_EQ(obj_.deepCopy(copy, myData(), 1, copy), nullptr);
    // The id counter has not moved, so the refusals come before any record is allocated.
    EXPECT_EQ(db_.nextId(), nextId);
}

// ---- deep structures ------------------------------------------------------------------------

constexpr int kDepth = 100000;

// Room for three structures of kDepth records each: freed records keep their place.
class DeepStructure : public Deletion {
  protected:
    DeepStructure() : Deletion(40000000) {}

    // Whether a chain of firstChild links from o holds exactly n objects.
    bool chainLength(const ObjectRecord* o, int n) const {
        for (int i = 1; i < n; ++i) {
            o = obj_.firstChildOf(o);
            if (!o) return false;
        }
        return o && o->firstChild == 0;
    }
};

TEST_F(DeepStructure, ANestedChainIsCopiedInstantiatedAndDeleted) {
    // part must end up with an empty instance list after the last deletion, so the class must not
    // bring an instance of its own.
    ObjectRecord* part = makeClass(u"Part");
    ObjectRecord* top = obj_.createObj(myData(), part, 1, kEntity, kUnInitialized);
    ObjectRecord* last = top;
    for (int i = 1; i < kDepth; ++i)
        ASSERT_NE(last = obj_.createObj(last, part, 1, kEntity, kUnInitialized), nullptr);

    ObjectRecord* copy = obj_.deepCopy(top, myData(), Obj::kUnlimitedDepth, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(chainLength(copy, kDepth));
    // The copy goes first and as a whole: its objects are instances of part, so nothing refers to
    // them.
    EXPECT_EQ(obj_.deleteObj(copy), nullptr);
    EXPECT_EQ(copy->id, 0);

    ObjId lastId = last->id;
    ObjectRecord* instance = obj_.newInstance(top, myData(), 1);
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(chainLength(instance, kDepth));
    ObjectRecord* deepest = instance;
    while (ObjectRecord* c = obj_.firstChildOf(deepest))
        deepest = c;
    // Each level of the instance has the matching level of top as its class, right down to the
    // deepest pair.
    EXPECT_EQ(obj_.clsOf(deepest), byId(lastId));

    // top is blocked by its instance before any of its children is freed. The order of the next
    // two calls matters for the same reason: the instance refers to top at every level and has to
    // go first.
    EXPECT_EQ(obj_.deleteObj(top), obj_.lastInstOf(top));
    EXPECT_EQ(obj_.deleteObj(instance), nullptr);
    EXPECT_EQ(obj_.deleteObj(top), nullptr);
    EXPECT_FALSE(alive(lastId));
    EXPECT_EQ(part->firstInst, 0u);
    EXPECT_EQ(check::checkSound(db_), "");
}

TEST_F(DeepStructure, AChainOfInstancesIsServedAndCleared) {
    ObjectRecord* weight = newClass("Weight");
    // Here the depth lies in the class links, not in nesting: levels[i] is an instance of levels[i
    // - 1], while all of them are plain children of myData().
    ObjectRecord* cls = makeClass(u"Level");
    std::vector<ObjectRecord*> levels = {cls};
    for (int i = 1; i < kDepth; ++i)
        levels.push_back(obj_.createObj(myData(), levels.back(), 1, kEntity, kUnInitialized));
    ASSERT_NE(levels.back(), nullptr);
    ObjectRecord* added = property(cls, weight, nullptr);

    // The ids compared below show the order of the work, since ids grow as records are made: the
    // deepest instance, served first, must hold a child with a smaller id than levels[1].
    EXPECT_EQ(obj_.propagate(added, nullptr), Obj::kPropagated);
    EXPECT_NE(obj_.findPropChild(levels[1], weight), nullptr);
    EXPECT_NE(obj_.findPropChild(levels.back(), weight), nullptr);
    // The deepest instance is served first.
    EXPECT_LT(obj_.firstChildOf(levels.back())->id, obj_.firstChildOf(levels[1])->id);

    // The same chain is now walked for removal. An empty first level, last level and class show
    // that the walk reached both ends and then freed the property itself.
    EXPECT_EQ(obj_.deleteFromInstances(added, nullptr), nullptr);
    EXPECT_EQ(levels[1]->firstChild, 0u);
    EXPECT_EQ(levels.back()->firstChild, 0u);
    EXPECT_EQ(cls->firstChild, 0u);
    std::vector<FileProblem> found = verifyDatabase(db_);
    EXPECT_TRUE(found.empty()) << check::problemsText(found);
}

}  // namespace
}  // namespace kvo
