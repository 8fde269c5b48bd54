// Where-used and the bill of materials, on small assemblies counted by hand.
#include "objmodel/reports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "support/temp_db.h"

namespace kvo {
namespace {

// Builds small assemblies in a temporary database and compares what billOfMaterials and whereUsed
// return with results worked out by hand. Each test makes its own classes and values, links them
// through include or createRef, and only then asks for a report. The helper lines reduces a Bom to
// pairs of part id and total, so one comparison checks the parts, their quantities and their
// order.
class Reports : public test::TempDbTest {
  protected:
    ObjectRecord* include(ObjectRecord* assembly, ObjectRecord* part, int32_t qty) {
        ObjectRecord* r = obj_.createRef(assembly, part, kIncRef, qty);
        EXPECT_NE(r, nullptr);
        return r;
    }
    std::vector<std::pair<ObjId, int64_t>> lines(const Bom& bom) const {
        std::vector<std::pair<ObjId, int64_t>> out;
        for (const BomLine& l : bom.lines)
            out.emplace_back(l.part->id, l.quantity);
        return out;
    }
};

// A car of four wheels and a chassis; a wheel of five bolts and a rim; the chassis of ten bolts
// and a plate: 4 x 5 + 10 = 30 bolts, 4 rims, 1 plate, sorted by class, then part.
TEST_F(Reports, TheBillOfMaterialsSumsTheQuantitiesAlongEveryPath) {
    ObjectRecord* vehicle = newCls(u"Vehicle");
    ObjectRecord* part = newCls(u"Part");
    ObjectRecord* metal = newCls(u"Metal");
    ObjectRecord* car = valued(vehicle, myData(), u"Car");
    ObjectRecord* wheel = valued(part, myData(), u"Wheel");
    ObjectRecord* chassis = valued(part, myData(), u"Chassis");
    ObjectRecord* bolt = valued(part, myData(), u"Bolt");
    ObjectRecord* rim = valued(part, myData(), u"Rim");
    ObjectRecord* plate = valued(metal, myData(), u"Plate");
    include(car, wheel, 4);
    include(car, chassis, 1);
    include(wheel, bolt, 5);
    include(wheel, rim, 1);
    include(chassis, bolt, 10);
    include(chassis, plate, 1);
    // This child hangs under the car without an inclusion, so a walk that followed children as
    // well as inclusions would show one line too many.
    valued(part, car, u"not included, only a child");
    Bom bom = billOfMaterials(obj_, car);
    using Line = std::pair<ObjId, int64_t>;
    // Plate leads because Metal sorts before Part, although Metal was the last class made. Wheel
    // and Chassis include parts themselves and get no line of their own.
    EXPECT_EQ(lines(bom), (std::vector<Line>{{plate->id, 1}, {bolt->id, 30}, {rim->id, 4}}));
    EXPECT_TRUE(bom.rings.empty());
    EXPECT_EQ(lines(billOfMaterials(obj_, bolt)), std::vector<Line>{});
}

TEST_F(Reports, ARingIsReportedAndNotFollowedAndLargeTotalsAreKept) {
    ObjectRecord* part = newCls(u"Part");
    ObjectRecord* a = valued(part, myData(), u"A");
    ObjectRecord* b = valued(part, myData(), u"B");
    ObjectRecord* leaf = valued(part, myData(), u"Leaf");
    include(a, b, 2);
    // This inclusion closes the ring A > B > A. It is made before the one to the leaf, so the walk
    // has to go on past the ring to reach 2 x 7 = 14 leaves.
    ObjectRecord* back = include(b, a, 3);
    include(b, leaf, 7);
    Bom ring = billOfMaterials(obj_, a);
    EXPECT_EQ(lines(ring), (std::vector<std::pair<ObjId, int64_t>>{{leaf->id, 14}}));
    // The ring is reported as the inclusion record that closes it, not as the object it leads back
    // to.
    EXPECT_EQ(ring.rings, std::vector<ObjectRecord*>{back});

    ObjectRecord* big = valued(part, myData(), u"Big");
    ObjectRecord* mid = valued(part, myData(), u"Mid");
    ObjectRecord* small = valued(part, myData(), u"Small");
    // 100000 x 100000 is 10^10, beyond the 32-bit maximum of 2147483647, so the totals need 64
    // bits.
    include(big, mid, 100000);
    include(mid, small, 100000);
    Bom large = billOfMaterials(obj_, big);
    EXPECT_EQ(lines(large),
              (std::vector<std::pair<ObjId, int64_t>>{{small->id, int64_t{10000000000}}}));
}

// A ladder of parts, each including the next two: the paths to the last part are Fibonacci's
// number of the length, far too many to walk one by one, and the bill counts them all, up to
// the largest quantity it keeps.
TEST_F(Reports, TheBillOfMaterialsOfManySharedPathsIsQuick) {
    ObjectRecord* part = newCls(u"Part");
    const std::vector<std::pair<int, int64_t>> cases = {
        {90, int64_t{2880067194370816120}},
        {100, std::numeric_limits<int64_t>::max()},
    };
    for (const auto& [length, paths] : cases) {
        std::vector<ObjectRecord*> ladder;
        for (int i = 0; i < length; ++i)
            ladder.push_back(valued(part, myData(), u"Rung"));
        for (int i = 0; i + 1 < length; ++i) {
            include(ladder[i], ladder[i + 1], 1);
            if (i + 2 < length) include(ladder[i], ladder[i + 2], 1);
        }
        Bom bom = billOfMaterials(obj_, ladder[0]);
        EXPECT_EQ(lines(bom), (std::vector<std::pair<ObjId, int64_t>>{{ladder.back()->id, paths}}))
            << length;
        EXPECT_TRUE(bom.rings.empty());
    }
}

TEST_F(Reports, WhereUsedFindsEveryKindOfReference) {
    ObjectRecord* color = newCls(u"Color");
    ObjectRecord* red = valued(color, myData(), u"Red");
    ObjectRecord* car = valued(newCls(u"Car"), myData(), u"Car");
    ObjectRecord* prop = property(car, color, red);
    ObjectRecord* ref = obj_.createRef(myData(), red, kRef, 1);
    ObjectRecord* inc = obj_.createRef(car, red, kIncRef, 3);
    // The property was made first but comes last in the result, so the uses are not in order of
    // creation.
    std::vector<Use> uses = whereUsed(obj_, red);
    ASSERT_EQ(uses.size(), 3u);
    EXPECT_EQ(uses[0].kind, UseKind::kRef);
    EXPECT_EQ(uses[0].user, myData());
    EXPECT_EQ(uses[0].via, ref);
    EXPECT_EQ(uses[1].kind, UseKind::kIncRef);
    EXPECT_EQ(uses[1].user, car);
    EXPECT_EQ(uses[1].via, inc);
    EXPECT_EQ(uses[1].qty, 3);
    EXPECT_EQ(uses[2].kind, UseKind::kPropertyValue);
    EXPECT_EQ(uses[2].user, car);
    // For a property the via record is the property itself, not the Ref below it that holds the
    // value.
    EXPECT_EQ(uses[2].via, prop);

    std::vector<Use> ofClass = whereUsed(obj_, color);
    std::vector<UseKind> kinds;
    for (const Use& u : ofClass)
        kinds.push_back(u.kind);
    // The class's alias (which the property's class alias is too) and its instances, Red and
    // the prototype in its Instances folder.
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), UseKind::kAlias), 1);
    EXPECT_GE(std::count(kinds.begin(), kinds.end(), UseKind::kInstance), 2);
    // The car refers to Red twice, but being a user does not make it used.
    EXPECT_TRUE(whereUsed(obj_, car).empty());
}

}  // namespace
}  // namespace kvo
