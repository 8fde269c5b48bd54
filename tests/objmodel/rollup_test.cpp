// Roll-up statistics: quantity-weighted sums of property values over assemblies, the report
// text, and the walk's behaviour at reference cycles and extreme quantities.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "objmodel/obj.h"
#include "storage/text.h"
#include "support/temp_db.h"

namespace kvo {
namespace {

// Checks the roll-up of property values over an assembly, where each value is weighted by the
// product of the quantities on the path to it. CarRollup builds a small car before each test, and
// the table-driven tests change that car, roll it up and compare sum, count, minimum and maximum
// together. rollupSum fills a tally on one walk, rollupSqDev makes a second walk around a given
// mean, and rollupReport turns the figures into text. Tables whose cases alter the structure
// rebuild the car for each case, so no change reaches the next one.
constexpr int32_t kMaxWeight = std::numeric_limits<int32_t>::max();

class Rollup : public test::TempDbTest {
  protected:
    // A property of class k on owner whose value Ref (returned) refers to value.
    ObjectRecord* propertyRef(ObjectRecord* owner, ObjectRecord* k, ObjectRecord* value,
                              ObjType type = kPropertyVirtual) {
        // property gives the property record, and its first child is the Ref to the value. Tests
        // need that Ref because its own quantity is a factor of the weight too.
        return obj_.firstChildOf(property(owner, k, value, type));
    }
    std::string report(const ObjectRecord* s, const ObjectRecord* p) const {
        return toUtf8(obj_.rollupReport(s, p));
    }
};

// A Car (qty 1) weighing 900 with an IncRef (qty 4) to a Wheel weighing 10.
class CarRollup : public Rollup {
  protected:
    void SetUp() override {
        Rollup::SetUp();
        weight_ = newCls(u"Weight");
        part_ = newCls(u"Part");
        // Roll-ups are asked for by the class's alias here; MultiplierAndPropertyClass shows that
        // the class itself gives the same totals.
        weightAlias_ = obj_.findClsAlias(weight_);
        ten_ = valued(weight_, myData(), u"10");
        heavy_ = valued(weight_, myData(), u"900");
        wheel_ = valued(part_, myData(), u"Wheel");
        wheelWeight_ = propertyRef(wheel_, weight_, ten_);
        car_ = valued(part_, myData(), u"Car");
        wheels_ = obj_.createIncRef(car_, wheel_, 4);
        carWeight_ = propertyRef(car_, weight_, heavy_);
        ASSERT_NE(carWeight_, nullptr);
    }

    struct Totals {
        float sum;
        int32_t count;
        float minimum;
        float maximum;
        // The floats are compared exactly. That works because the expected values, such as 940 or
        // 2.5, have an exact float form.
        bool operator==(const Totals&) const = default;
        // gtest uses this operator to print both sides when a comparison of Totals fails.
        friend std::ostream& operator<<(std::ostream& out, const Totals& t) {
            return out << "sum " << t.sum << ", count " << t.count << ", min " << t.minimum
                       << ", max " << t.maximum;
        }
    };
    Totals rollup(const ObjectRecord* s, const ObjectRecord* p, int32_t m = 1) const {
        // A new tally for each call, since rollupSum adds to the one it is given and a reused one
        // would carry over earlier counts.
        Obj::RollupTally tally;
        float sum = obj_.rollupSum(s, p, tally, m);
        return {sum, tally.count, tally.minimum, tally.maximum};
    }

    ObjectRecord* weight_ = nullptr;
    ObjectRecord* part_ = nullptr;
    ObjectRecord* weightAlias_ = nullptr;
    ObjectRecord* ten_ = nullptr;
    ObjectRecord* heavy_ = nullptr;
    ObjectRecord* wheel_ = nullptr;
    ObjectRecord* wheelWeight_ = nullptr;
    ObjectRecord* car_ = nullptr;
    ObjectRecord* wheels_ = nullptr;
    ObjectRecord* carWeight_ = nullptr;
};

TEST_F(CarRollup, ReportOfTheCarWithFourWheels) {
    // The sum is 4 * 10 + 900 = 940 over 4 + 1 = 5 values, which gives the average 188. The
    // deviation divides by the full count, not by one less: 633680 / 5 = 126736, whose root is
    // 356.
    EXPECT_EQ(report(car_, weightAlias_),
              "Car.Weight \r\r"
              "Sum = 940.000 \r"
              "Avg = 188.000 \r"
              "Min = 10.000 \r"
              "Max = 900.000 \r"
              "Count = 5 \r"
              "Std Dev = 356.000");
    // The squared deviations behind it: 4 * 178^2 + 712^2.
    EXPECT_EQ(obj_.rollupSqDev(car_, weightAlias_, 188.0f, 1), 633680.0f);
}

TEST_F(CarRollup, ASelectedObjectWithQuantityZeroReportsZeros) {
    // The selected object's own quantity weighs everything below it, so 0 leaves nothing counted.
    // The average and deviation must then print as zero instead of dividing by the count.
    Obj::setQty(car_, 0);
    EXPECT_EQ(report(car_, weightAlias_),
              "Car.Weight \r\r"
              "Sum = 0.000 \r"
              "Avg = 0.000 \r"
              "Min = 0.000 \r"
              "Max = 0.000 \r"
              "Count = 0 \r"
              "Std Dev = 0.000");
}

// Each case changes the car's structure and gives the object to roll up.
TEST_F(CarRollup, WeightsAreTheProductsOfTheQuantitiesOnEachPath) {
    // The change functions read the fixture's pointers when they are called, not when the table is
    // built. They therefore see the car made by the SetUp in the loop below, not the one that was
    // torn down.
    struct Case {
        const char* name;
        std::function<ObjectRecord*()> change;
        Totals expected;
    };
    auto car = [&] { return car_; };
    // Adds a child weighing 10. Referred to as well, it counts once as a child and once through
    // the Ref: 940 + 10 + 10 = 960, and 5 + 2 = 7 values.
    auto spare = [&] {
        ObjectRecord* s = valued(part_, car_, u"Spare");
        propertyRef(s, weight_, ten_);
        return s;
    };
    const std::vector<Case> cases = {
        {"as built", car, {940, 5, 10, 900}},
        {"the wheel alone", [&] { return wheel_; }, {10, 1, 10, 10}},
        {"a value Ref alone", [&] { return wheelWeight_; }, {10, 1, 10, 10}},
        {"an inclusion with qty 0",
         [&] {
             Obj::setQty(wheels_, 0);
             return car_;
         },
         {900, 1, 900, 900}},
        {"an inclusion with a negative qty is not entered",
         [&] {
             Obj::setQty(wheels_, -3);
             return car_;
         },
         {900, 1, 900, 900}},
        {"a value Ref with a negative qty counts negatively",
         [&] {
             // The weight enters the count with its sign: 4 - 2 = 2 values. Minimum and maximum
             // take the plain value, so the maximum stays 900.
             Obj::setQty(carWeight_, -2);
             return car_;
         },
         {40 - 1800, 2, 10, 900}},
        {"the property's qty multiplies",
         [&] {
             // The parent of the value Ref is the property. Its quantity 3 makes the car's weight
             // count three times: 3 * 900 = 2700, and 4 + 3 = 7 values.
             Obj::setQty(obj_.parentOf(carWeight_), 3);
             return car_;
         },
         {40 + 2700, 7, 10, 900}},
        {"a second inclusion of the wheel",
         [&] {
             // Two axles with one wheel each add 2 wheels to the 4 there: 6 * 10 + 900 = 960.
             obj_.createIncRef(valued(part_, car_, u"Axle", 2), wheel_, 1);
             return car_;
         },
         {960, 7, 10, 900}},
        {"a child that is also referred to counts through both paths",
         [&] {
             obj_.createRef(car_, spare(), kRef, 1);
             return car_;
         },
         {960, 7, 10, 900}},
        {"a Decimal value",
         [&] {
             obj_.Data_setAsStr_(ten_, u"2.5", 0);
             return car_;
         },
         {910, 5, 2.5f, 900}},
        {"a value that is no number counts as 0",
         [&] {
             // The text still takes part as a value: the count stays 5 and the minimum falls to 0.
             obj_.Data_setAsStr_(ten_, u"heavy", 0);
             return car_;
         },
         {900, 5, 0, 900}},
        {"a property of another class is ignored",
         [&] {
             ObjectRecord* volume = newCls(u"Volume");
             propertyRef(car_, volume, valued(volume, myData(), u"7"));
             return car_;
         },
         {940, 5, 10, 900}},
        {"a static property counts too",
         [&] {
             Obj::setObjType(obj_.parentOf(wheelWeight_), kPropertyStatic);
             return car_;
         },
         {940, 5, 10, 900}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // gtest has already run SetUp and will run TearDown after the test, so tearing down first
        // keeps the calls paired.
        TearDown();  // each case starts from a new car
        SetUp();
        ObjectRecord* s = c.change();
        Totals t = rollup(s, weightAlias_);
        EXPECT_EQ(t, c.expected);
    }
}

TEST_F(CarRollup, MultiplierAndPropertyClass) {
    struct Case {
        const char* name;
        const ObjectRecord* p;
        int32_t m;
        Totals expected;
    };
    // These cases keep pointers taken while the table is built, so the loop below must not rebuild
    // the car.
    const std::vector<Case> cases = {
        {"multiplier 2", weightAlias_, 2, {1880, 10, 10, 900}},
        {"multiplier 0", weightAlias_, 0, {0, 0, 0, 0}},
        {"a negative multiplier", weightAlias_, -1, {0, 0, 0, 0}},
        {"the property class itself", weight_, 1, {940, 5, 10, 900}},
        {"another class", obj_.findClsAlias(part_), 1, {0, 0, 0, 0}},
        {"no class", nullptr, 1, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Totals t = rollup(car_, c.p, c.m);
        EXPECT_EQ(t, c.expected);
    }
    Totals none = rollup(nullptr, weightAlias_);
    EXPECT_EQ(none.sum, 0);
    EXPECT_EQ(none.count, 0);
}

// A reference back onto the path ends that branch; everything else is counted as before.
TEST_F(CarRollup, AReferenceCycleEndsItsBranch) {
    struct Case {
        const char* name;
        std::function<ObjectRecord*()> change;
        Totals expected;
        float squares;  // the weighted sum of v^2
    };
    // With a mean of 0, rollupSqDev gives the weighted sum of squares: 4 * 10^2 + 900^2 = 810400.
    // Checking it as well shows that the second walk ends at the same cycles as the first.
    const std::vector<Case> cases = {
        {"a Ref from the car to itself",
         [&] {
             obj_.createRef(car_, car_, kRef, 2);
             return car_;
         },
         {940, 5, 10, 900},
         810400},
        {"the wheel includes the car",
         [&] {
             obj_.createIncRef(wheel_, car_, 3);
             return car_;
         },
         {940, 5, 10, 900},
         810400},
        {"from the wheel, the car is entered but not the wheel again",
         [&] {
             // The walk enters the car three times over and drops its inclusion of the wheel,
             // which is already on the path. The wheel's own 10 is counted once.
             obj_.createIncRef(wheel_, car_, 3);
             return wheel_;
         },
         {10 + 3 * 900, 1 + 3, 10, 900},
         100 + 3 * 810000},
        {"a cycle deep below the selected object",
         [&] {
             // The cycle leads back to the car, not to the selected garage, so comparing with the
             // starting object alone would not end it. The total is 2 * 940.
             ObjectRecord* garage = valued(part_, myData(), u"Garage");
             obj_.createIncRef(garage, car_, 2);
             obj_.createIncRef(wheel_, car_, 3);
             return garage;
         },
         {1880, 10, 10, 900},
         2 * 810400},
        {"a value Ref whose value is on the path still counts",
         [&] {
             // Reading a value is not entering the object, so the rule about the path does not
             // apply to a value Ref.
             propertyRef(ten_, weight_, ten_);
             return ten_;
         },
         {10, 1, 10, 10},
         100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();  // each case starts from a new car
        SetUp();
        ObjectRecord* s = c.change();
        Totals t = rollup(s, weightAlias_);
        EXPECT_EQ(t, c.expected);
        EXPECT_EQ(obj_.rollupSqDev(s, weightAlias_, 0, 1), c.squares);
    }
}

// Crate > 100000 x Box > 100000 x Bolt weighing 1: the weight 10^10 does not fit 32 bits.
TEST_F(CarRollup, WeightsBeyondThe32BitRangeSaturate) {
    ObjectRecord* one = valued(weight_, myData(), u"1");
    ObjectRecord* crate = valued(part_, myData(), u"Crate");
    ObjectRecord* box = valued(part_, myData(), u"Box");
    ObjectRecord* bolt = valued(part_, myData(), u"Bolt");
    obj_.createIncRef(crate, box, 100000);
    obj_.createIncRef(box, bolt, 100000);
    ObjectRecord* boltWeight = propertyRef(bolt, weight_, one);

    // The bolt's value is 1, so the sum equals the clamped weight. As a float, 2147483647 rounds
    // to 2147483648, hence the cast in the expected value.
    Totals t = rollup(crate, weightAlias_);
    EXPECT_EQ(t.count, kMaxWeight);
    EXPECT_EQ(t.sum, static_cast<float>(kMaxWeight));
    // A second such path adds nothing more to the count.
    obj_.createIncRef(crate, box, 100000);
    EXPECT_EQ(rollup(crate, weightAlias_).count, kMaxWeight);
    // The largest multiplier times a large quantity saturates as well.
    EXPECT_EQ(rollup(box, weightAlias_, kMaxWeight).count, kMaxWeight);
    // A negative value Ref at that depth counts with the most negative weight.
    Obj::setQty(boltWeight, -2);
    // The factor is -2 because, even times a weight already clamped to 2147483647, it passes the
    // negative limit; -1 would end one short of it.
    ObjectRecord* single = valued(part_, myData(), u"Single");
    obj_.createIncRef(single, box, 100000);
    EXPECT_EQ(rollup(single, weightAlias_).count, std::numeric_limits<int32_t>::min());
}

// Insured cars: three insured through an inclusion of qty 3, one not.
TEST_F(CarRollup, ABooleanPropertyReportsTheShareOfTrueValues) {
    ObjectRecord* insured = newCls(u"Insured");
    ObjectRecord* yes = valued(insured, myData(), u"yes");
    ObjectRecord* no = valued(insured, myData(), u"no");
    // The texts must be stored as Booleans, since the form of the report depends on the data type
    // of the class's values.
    ASSERT_EQ(Obj::getDataType(yes), kBoolean1);
    ASSERT_EQ(Obj::getDataType(no), kBoolean0);
    ObjectRecord* fleet = valued(part_, myData(), u"Fleet");
    ObjectRecord* insuredCar = valued(part_, myData(), u"Van");
    propertyRef(insuredCar, insured, yes);
    obj_.createIncRef(fleet, insuredCar, 3);
    propertyRef(valued(part_, fleet, u"Wreck"), insured, no);
    ObjectRecord* p = obj_.findClsAlias(insured);

    // The share is the sum over the count: three times yes and one no give 3/4.
    EXPECT_EQ(report(fleet, p), "Fleet.Insured \r\r75.0% (3/4)");
    // The wheel has no Insured value, and a count of 0 must print as 0.0% without a division.
    EXPECT_EQ(report(wheel_, p), "Wheel.Insured \r\r0.0% (0/0)");
    // A number among the values adds its value, and the kind stays Boolean.
    propertyRef(valued(part_, fleet, u"Odd"), insured, valued(insured, myData(), u"2"));
    ASSERT_NE(obj_.valueDataTypeOf(insured), kInteger);
    // The value 2 adds 2 to the sum and 1 to the count: 3 + 0 + 2 = 5 of 4 + 1 = 5.
    EXPECT_EQ(report(fleet, p), "Fleet.Insured \r\r100.0% (5/5)");
}

TEST_F(CarRollup, ValueDataTypeIsThatOfTheFirstBooleanOrNumber) {
    struct Case {
        const char* name;
        std::vector<std::u16string_view> values;
        uint32_t expected;
    };
    // Texts and dates are passed over until a Boolean or number turns up; if none does, the result
    // is 0.
    const std::vector<Case> cases = {
        {"integers", {u"10"}, kInteger},
        {"a decimal after texts", {u"red", u"2.5", u"blue"}, kDecimal},
        {"a precise decimal", {u"2.123456789"}, kDecimalPrecise},
        {"a Boolean among texts", {u"red", u"yes"}, kBoolean1},
        {"only texts and dates", {u"red", u"2024-01-31"}, 0},
        {"no values", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new class for each case, though all have the same name, so values of earlier cases are
        // not seen.
        ObjectRecord* k = newCls(u"Kind");
        for (std::u16string_view v : c.values)
            valued(k, myData(), v);
        EXPECT_EQ(obj_.valueDataTypeOf(k), c.expected);
    }
    EXPECT_EQ(obj_.valueDataTypeOf(nullptr), 0u);
}

}  // namespace
}  // namespace kvo
