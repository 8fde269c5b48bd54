// Lookups of properties on an object, up its classes, up its parents and along property values;
// lookups of instances, children and classes.
#include <gtest/gtest.h>

#include <functional>
#include <string_view>
#include <vector>

#include "objmodel/obj.h"
#include "support/temp_db.h"

namespace kvo {
namespace {

// Each test builds a small object tree in the fixture's temporary database and compares the record
// pointers that the finders return, so a hit must be that very record and nullptr means there was
// none. Order matters throughout: children added later come after earlier ones, and several
// expectations depend on which of two matches is met first.
class Finders : public test::TempDbTest {
  protected:
    ObjectRecord* entity(ObjectRecord* parent, ObjectRecord* cls) {
        return obj_.createObj(parent, cls, 1, kEntity, kUnInitialized);
    }
    ObjectRecord* alias(const ObjectRecord* k) const { return obj_.findClsAlias(k); }
};

// The object's own class plays no part: car is of class Other, yet a search for Other finds
// nothing, since no property of car has that class.
TEST_F(Finders, FindPropChildMatchesTheClassItsAliasOrABase) {
    ObjectRecord* color = newCls(u"Color");
    ObjectRecord* dimension = newCls(u"Dimension");
    ObjectRecord* size = newCls(u"Size", dimension);
    ObjectRecord* other = newCls(u"Other");
    ObjectRecord* car = entity(myData(), other);
    entity(car, size);  // an Entity of the class is no property
    ObjectRecord* colorProp = property(car, color, nullptr, kPropertyStatic);
    ObjectRecord* sizeProp = property(car, size, nullptr);

    // A property matches when its class is the wanted one or derives from it. Dimension finds
    // sizeProp because Size has Dimension as its base. Both properties derive from Root, so that
    // row yields the first in child order, colorProp. A class and its alias give the same answer.
    const std::pair<ObjectRecord*, ObjectRecord*> cases[] = {
        {size, sizeProp},        {alias(size), sizeProp}, {dimension, sizeProp},
        {color, colorProp},      {other, nullptr},        {byId(sys::kRoot), colorProp},
        {alias(other), nullptr},
    };
    for (const auto& [k, expected] : cases)
        EXPECT_EQ(obj_.findPropChild(car, k), expected) << k->id;
    EXPECT_EQ(obj_.findPropChild(nullptr, size), nullptr);
    EXPECT_EQ(obj_.findPropChild(car, nullptr), nullptr);
}

// The class chain here is myCar, car, vehicle: car is an instance of vehicle and serves as the
// class of myCar.
TEST_F(Finders, FindPropInClsChainLooksAboveTheObjectOnly) {
    ObjectRecord* weight = newCls(u"Weight");
    ObjectRecord* vehicle = newCls(u"Vehicle");
    ObjectRecord* onVehicle = property(vehicle, weight, nullptr);
    ObjectRecord* car = obj_.newInstance(vehicle, myData(), 1);
    ObjectRecord* myCar = entity(myData(), car);
    ObjectRecord* own = property(myCar, weight, nullptr);

    // car took a copy of the property when it was made; without it the class's class counts.
    EXPECT_EQ(obj_.findPropInClsChain(myCar, weight), obj_.firstChildOf(car));
    // The deletion is checked because the next lookup can reach vehicle only once the nearer copy
    // on car is gone.
    EXPECT_EQ(obj_.deleteObj(obj_.firstChildOf(car)), nullptr);
    EXPECT_EQ(obj_.findPropInClsChain(myCar, weight), onVehicle);
    // The property sits on vehicle itself, and the search begins one step higher, so it is passed
    // over.
    EXPECT_EQ(obj_.findPropInClsChain(vehicle, weight), nullptr);
    // The direct lookup does see the object's own property, which shows that the chain search
    // skipped it and did not merely lack it.
    EXPECT_EQ(obj_.findPropChild(myCar, weight), own);
    EXPECT_EQ(obj_.findPropInClsChain(myCar, nullptr), nullptr);
}

TEST_F(Finders, FindPropInParChainLooksAboveTheObjectOnly) {
    ObjectRecord* weight = newCls(u"Weight");
    ObjectRecord* part = newCls(u"Part");
    ObjectRecord* top = entity(myData(), part);
    ObjectRecord* onTop = property(top, weight, nullptr);
    ObjectRecord* middle = entity(top, part);
    ObjectRecord* bottom = entity(middle, part);
    // A decoy on the starting object: if the search began at bottom, it would return this property
    // and not the one on top.
    property(bottom, weight, nullptr);

    // The middle object has no Weight yet, so the search has to climb two levels.
    EXPECT_EQ(obj_.findPropInParChain(bottom, weight), onTop);
    EXPECT_EQ(obj_.findPropInParChain(top, weight), nullptr);
    // With a property on both ancestors, the nearer one must win.
    ObjectRecord* onMiddle = property(middle, weight, nullptr);
    EXPECT_EQ(obj_.findPropInParChain(bottom, weight), onMiddle);
}

// A car with an Engine property whose value, an engine, has a Weight property.
class FindPropDeep : public Finders {
  protected:
    void SetUp() override {
        // The base set-up comes first because the helpers below create records through it.
        Finders::SetUp();
        weight = newCls(u"Weight");
        engineCls = newCls(u"Engine");
        carCls = newCls(u"Car");
        heavy = entity(myData(), weight);
        car = entity(myData(), carCls);
        engine = entity(myData(), engineCls);
        engineWeight = property(engine, weight, heavy);
        carEngine = property(car, engineCls, engine);
    }
    ObjectRecord* weight = nullptr;
    ObjectRecord* engineCls = nullptr;
    ObjectRecord* carCls = nullptr;
    ObjectRecord* heavy = nullptr;
    ObjectRecord* car = nullptr;
    ObjectRecord* engine = nullptr;
    ObjectRecord* engineWeight = nullptr;
    ObjectRecord* carEngine = nullptr;
};

// The search is depth first: it tests a property, then goes through the value of that property
// before it moves on to the next sibling.
TEST_F(FindPropDeep, FollowsPropertyValuesInChildOrder) {
    EXPECT_EQ(obj_.findPropDeep(car, alias(weight)), engineWeight);
    // Only the exact class handle counts here.
    EXPECT_EQ(obj_.findPropDeep(car, weight), nullptr);
    EXPECT_EQ(obj_.findPropDeep(car, alias(engineCls)), carEngine);

    // The new property comes after carEngine, so the weight inside the engine is still met first,
    // although this one is nearer to the car.
    ObjectRecord* ownAfter = property(car, weight, heavy);
    EXPECT_EQ(obj_.findPropDeep(car, alias(weight)), engineWeight);
    ASSERT_TRUE(obj_.moveToParent(ownAfter, car));  // now the first child
    EXPECT_EQ(obj_.findPropDeep(car, alias(weight)), ownAfter);
    EXPECT_EQ(obj_.findPropDeep(nullptr, alias(weight)), nullptr);
    EXPECT_EQ(obj_.findPropDeep(car, nullptr), nullptr);
}

TEST_F(FindPropDeep, AChainBackToTheSearchPathEndsThere) {
    // engine -> gearbox -> engine, and gearbox -> itself, before anything has a Size.
    ObjectRecord* size = newCls(u"Size");
    ObjectRecord* gearbox = entity(myData(), engineCls);
    ObjectRecord* toGearbox = property(engine, engineCls, gearbox);
    // Moving the link to the head of engine's children puts the loops ahead of engineWeight, so
    // the search has to come back out of them to find the weight.
    ASSERT_TRUE(obj_.moveToParent(toGearbox, engine));
    property(gearbox, engineCls, engine);
    property(gearbox, engineCls, gearbox);
    // The path runs car, engine, gearbox. Both gearbox properties lead to objects already on that
    // path, so each branch ends, and the search finishes with no hit instead of running forever.
    EXPECT_EQ(obj_.findPropDeep(car, alias(size)), nullptr);
    // A closed loop ends only its own branch: the search returns to the engine and goes on to its
    // next property.
    EXPECT_EQ(obj_.findPropDeep(car, alias(weight)), engineWeight);

    // A hit behind the loops, in the gearbox after them, and a later one on the car.
    ObjectRecord* gearboxSize = property(gearbox, size, nullptr);
    ObjectRecord* carSize = property(car, size, nullptr);
    EXPECT_EQ(obj_.findPropDeep(car, alias(size)), gearboxSize);
    // Starting from the gearbox, the engine leads back to the start and the second property points
    // at the gearbox itself. Only the third property matches.
    EXPECT_EQ(obj_.findPropDeep(gearbox, alias(size)), gearboxSize);
    EXPECT_EQ(obj_.deleteObj(gearboxSize), nullptr);
    EXPECT_EQ(obj_.findPropDeep(car, alias(size)), carSize);
    // The search may start on a loop: from the engine, the gearbox leads back to it.
    EXPECT_EQ(obj_.findPropDeep(engine, alias(size)), nullptr);
}

TEST_F(FindPropDeep, APropertyWithoutClassEndsTheSearch) {
    // Records outside every instance list, as a damaged structure could hold them.
    ObjectRecord* loose = db_.newRecord();
    // The type makes the record count as a property, while no class is ever set on it.
    Obj::setObjType(loose, kPropertyVirtual);
    obj_.linkChildFirst(loose, car);
    // The loose record is now the first child, ahead of carEngine. Both lookups succeed without
    // it, so the two null results show that it stops the whole search and is not just skipped.
    EXPECT_EQ(obj_.findPropDeep(car, alias(weight)), nullptr);
    EXPECT_EQ(obj_.findPropDeep(car, alias(engineCls)), nullptr);
}

TEST_F(Finders, FirstInstancesOfAKind) {
    ObjectRecord* city = newCls(u"City");
    ObjectRecord* prototype = obj_.firstEntityInst(city);
    ASSERT_NE(prototype, nullptr);
    // A new class already owns one Entity instance without a value. It counts as an Entity but not
    // as a valued one.
    EXPECT_EQ(Obj::getDataType(prototype), kNull);
    EXPECT_EQ(obj_.firstValuedInst(city), nullptr);

    // Paris sorts after the Null prototype; the reference goes to the head of the list.
    ObjectRecord* paris = entity(myData(), city);
    obj_.Data_setAsStr_(paris, u"Paris", 0);
    // The order is asserted because the checks below prove skipping only if the prototype stands
    // before Paris.
    ASSERT_EQ(obj_.clsSibNextOf(prototype), paris);
    // This Ref points at the class itself and so joins its instance list. Both finders have to
    // step over it because it is no Entity.
    obj_.createRef(myData(), city, kRef, 1);
    ASSERT_TRUE(Obj::isRef(obj_.firstInstOf(city)));
    EXPECT_EQ(obj_.firstEntityInst(city), prototype);
    EXPECT_EQ(obj_.firstValuedInst(city), paris);
    // An UnInitialized instance counts as valued.
    ObjectRecord* unnamed = entity(myData(), city);
    EXPECT_EQ(obj_.firstEntityInst(city), unnamed);
    EXPECT_EQ(obj_.firstValuedInst(city), unnamed);
    ObjectRecord* onlyAlias = newCls(u"Empty");
    // With the prototype deleted, the class has no Entity instance left, and its alias must not be
    // taken for one.
    EXPECT_EQ(obj_.deleteObj(obj_.firstEntityInst(onlyAlias)), nullptr);
    EXPECT_EQ(obj_.firstEntityInst(onlyAlias), nullptr);
    EXPECT_EQ(obj_.firstValuedInst(nullptr), nullptr);
}

TEST_F(Finders, FirstEntityChildSkipsOtherKinds) {
    ObjectRecord* part = newCls(u"Part");
    ObjectRecord* o = entity(myData(), part);
    property(o, part, nullptr);
    // The property and the Ref come before the Entities added later, so the finder must look past
    // the first child.
    obj_.createRef(o, part, kRef, 1);
    EXPECT_EQ(obj_.firstEntityChild(o), nullptr);
    ObjectRecord* first = entity(o, part);
    entity(o, part);
    EXPECT_EQ(obj_.firstEntityChild(o), first);
}

TEST_F(Finders, EntityClsAndAliasedClsReadTheClassChain) {
    ObjectRecord* city = newCls(u"City");
    ObjectRecord* paris = entity(myData(), city);
    ObjectRecord* ref = obj_.createRef(myData(), paris, kRef, 1);
    ObjectRecord* refToRef = obj_.createRef(myData(), ref, kRef, 1);
    ObjectRecord* prop = property(paris, city, ref);
    // Both lookups start at the class of o, not at o. A Ref to a Ref passes the inner Ref and
    // stops at paris, the first Entity. The property's class chain goes through the alias of City,
    // so it alone has an aliased class. The alias itself has none, since only what lies above it
    // counts.
    struct Case {
        ObjectRecord* o;
        ObjectRecord* entityCls;
        ObjectRecord* aliasedCls;
    };
    const Case cases[] = {
        {ref, paris, nullptr},        {refToRef, paris, nullptr},
        {prop, city, city},           {paris, city, nullptr},
        {alias(city), city, nullptr}, {byId(sys::kRoot), nullptr, nullptr},
        {nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // The id is read through Obj::getId because the last case has a null object.
        EXPECT_EQ(obj_.entityCls(c.o), c.entityCls) << Obj::getId(c.o);
        EXPECT_EQ(obj_.aliasedCls(c.o), c.aliasedCls) << Obj::getId(c.o);
    }
}

}  // namespace
}  // namespace kvo
