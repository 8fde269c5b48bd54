// Class texts, labels and display texts, with their length limits and the debug text.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "objmodel/obj.h"
#include "storage/text.h"
#include "support/temp_db.h"

namespace kvo {
namespace {

// Checks the texts an object is shown by: the value of its class, its label, and the display text
// that adds a quantity and then either the debug text or a class and id suffix. The fixture sets
// up two classes, City and Weight, with one instance each, and the tests hang properties,
// references and units on them. The label and display helpers turn the UTF-16 output into UTF-8,
// so expectations are plain strings. The limit tests build texts one character to either side of a
// limit, and the debug tests compare against a line that debugText formats from the record's own
// fields.
class Labels : public test::TempDbTest {
  protected:
    void SetUp() override {
        TempDbTest::SetUp();
        city = newCls(u"City");
        weight = newCls(u"Weight");
        paris = valued(city, u"Paris");
        twelve = valued(weight, u"12");
    }

    // An instance of cls under MyData whose value comes from a typed text.
    ObjectRecord* valued(ObjectRecord* cls, std::u16string_view text, uint32_t forced = 0) {
        // Created without a value so that Data_setAsStr_ settles the DataType. With forced left at
        // 0 the type follows the text: Paris becomes Text, while 2.5 becomes a number that is
        // shown as 2.50.
        ObjectRecord* o = obj_.createObj(myData(), cls, 1, kEntity, kUnInitialized);
        obj_.Data_setAsStr_(o, text, forced);
        return o;
    }
    // Gives owner's numeric values the unit named text.
    void addUnit(ObjectRecord* owner, std::u16string_view text) {
        // The unit has to exist before the Ref that points at it. An owner finds its unit through
        // a virtual property of class kUomAlias holding that Ref, so the same helper serves a
        // class, whose instances then show the unit, and a single value.
        ObjectRecord* unit =
            obj_.createObj(byId(sys::kUomInstances), byId(sys::kUom), 1, kEntity, kUnInitialized);
        obj_.Data_setAsStr_(unit, text, kText);
        obj_.createRef(
            obj_.createObj(owner, byId(sys::kUomAlias), 1, kPropertyVirtual, kUnInitialized), unit,
            kRef, 1);
    }

    std::string label(const ObjectRecord* o) const {
        std::u16string out;
        obj_.getLabel(o, out);
        return toUtf8(out);
    }
    std::string display(const ObjectRecord* o, bool debug, bool clsAndId) const {
        std::u16string out;
        obj_.getDisplayText(o, debug, clsAndId, out);
        return toUtf8(out);
    }
    static std::string id(const ObjectRecord* o) { return std::to_string(o->id); }

    ObjectRecord* city = nullptr;
    ObjectRecord* weight = nullptr;
    ObjectRecord* paris = nullptr;
    ObjectRecord* twelve = nullptr;
};

TEST_F(Labels, LabelIsPrefixValueAndPropertyValue) {
    ObjectRecord* mass = newCls(u"Mass");
    addUnit(mass, u"kg");
    ObjectRecord* wheel = newCls(u"Wheel");
    // A virtual property joins class and value with "=", a static one with "-", and without a
    // value the label ends after the class. Mass carries the unit itself, so its instance 2.5
    // reads "2.50 kg" both alone and as a property value.
    const std::pair<ObjectRecord*, std::string> cases[] = {
        {paris, "Paris"},
        {property(paris, weight, twelve), ".Weight=12"},
        {property(paris, weight, twelve, kPropertyStatic), ".Weight-12"},
        {property(paris, weight, nullptr), ".Weight"},
        {property(paris, mass, valued(mass, u"2.5")), ".Mass=2.50 kg"},
        {valued(mass, u"2.5"), "2.50 kg"},
        {obj_.createRef(myData(), paris, kRef, 1), "->Paris"},
        {obj_.createIncRef(myData(), wheel, 1), "+>Wheel"},
        {byId(sys::kUomAlias), "..Uom"},
        {obj_.findClsAlias(city), "..City"},
    };
    for (const auto& [o, expected] : cases)
        EXPECT_EQ(label(o), expected);
    EXPECT_EQ(label(nullptr), "");
}

TEST_F(Labels, ClsStrIsTheClassValueOrUnknown) {
    const std::pair<ObjectRecord*, std::string> cases[] = {
        {paris, "City"},
        {byId(sys::kRoot), "Unknown"},
        {property(paris, weight, twelve), "Weight"},
        {city, "Root"},
    };
    for (const auto& [o, expected] : cases) {
        // Starts out filled, so a call that appended to the text or left it untouched would fail
        // the comparison.
        std::u16string out = u"stale";
        obj_.getClsStr(o, out);
        EXPECT_EQ(toUtf8(out), expected) << o->id;
    }
}

TEST_F(Labels, DisplayTextAddsQuantityAndClassAndId) {
    // A Blob gives no text, so an instance of it has an empty class part in its suffix: "v [,id]".
    ObjectRecord* blob = obj_.createObj(myData(), byId(sys::kRoot), 1, kEntity, kBlob);
    ObjectRecord* inBlob = valued(blob, u"v", kText);
    ObjectRecord* ref = obj_.createRef(myData(), paris, kRef, 1);
    ObjectRecord* prop = property(paris, weight, twelve);
    ObjectRecord* alias = obj_.findClsAlias(city);
    struct Case {
        ObjectRecord* o;
        int32_t qty;
        bool clsAndId;
        std::string expected;
    };
    // A quantity is shown when it is 0 or above 1; 1 and negative ones stay hidden. A Ref or a
    // property names only its id in the suffix, since its label already tells what it points at,
    // while an Alias keeps the class.
    const Case cases[] = {
        {paris, 1, false, "Paris"},
        {paris, 1, true, "Paris [City," + id(paris) + "]"},
        {paris, 3, true, "Paris(3) [City," + id(paris) + "]"},
        {paris, 0, false, "Paris(0)"},
        {paris, -4, true, "Paris [City," + id(paris) + "]"},
        {ref, 1, true, "->Paris [" + id(ref) + "]"},
        {prop, 2, true, ".Weight=12(2) [" + id(prop) + "]"},
        {alias, 1, true, "..City [City," + id(alias) + "]"},
        {byId(sys::kRoot), 1, true, "Root [Unknown,1]"},
        {inBlob, 1, true, "v [," + id(inBlob) + "]"},
    };
    for (const Case& c : cases) {
        // Written straight into the record before each call, because paris serves several cases
        // with different quantities.
        c.o->qty = c.qty;
        EXPECT_EQ(display(c.o, false, c.clsAndId), c.expected);
    }
    EXPECT_EQ(display(nullptr, true, true), "");
}

// The label is checked against 782 characters; quantity, debug text and class/id suffix are
// each added only while the display text stays within 255.
TEST_F(Labels, DisplayTextKeepsWithinItsLimits) {
    // Every object here gets a three-digit id, so the suffix " [City,NNN]" has 11 characters.
    const size_t suffix = 11;
    struct Case {
        size_t labelLength;
        int32_t qty;
        bool qtyShown;
        bool suffixShown;
    };
    // "(12)" takes 4 characters. 253 + 4 = 257 is too long, so the quantity is dropped, and 253 +
    // 11 leaves no room for the suffix either. 251 + 4 = 255 just fits. 240 + 4 + 11 = 255 holds
    // both, 244 + 11 = 255 holds the suffix, and 245 + 11 = 256 does not.
    const Case cases[] = {
        {253, 12, false, false},
        {251, 12, true, false},
        {255 - 4 - suffix, 12, true, true},
        {255 - suffix, 1, false, true},
        {256 - suffix, 1, false, false},
    };
    for (const Case& c : cases) {
        ObjectRecord* o = valued(city, std::u16string(c.labelLength, u'a'), kText);
        // The arithmetic above stands on this: " [City," is 7 characters, the id 3 and "]" 1. If
        // the fixture came to make so many objects that ids reached four digits, the lengths would
        // have to change.
        ASSERT_EQ(id(o).size(), 3u);
        o->qty = c.qty;
        std::string expected = std::string(c.labelLength, 'a');
        if (c.qtyShown) expected += "(12)";
        if (c.suffixShown) expected += " [City," + id(o) + "]";
        EXPECT_EQ(display(o, false, true), expected) << c.labelLength;
    }
}

// A property whose class and value both carry units gives labels longer than any value.
TEST_F(Labels, ALabelOverItsLimitGivesAnEmptyDisplayText) {
    ObjectRecord* big = obj_.createObj(myData(), byId(sys::kRoot), 1, kEntity, kDecimalPrecise);
    obj_.setDecimalPrecise(big, 1e200);
    // big comes from createObj and not from newCls, so its Alias is made by hand before it is used
    // as the class of a property.
    obj_.createObj(myData(), big, 1, kAlias, kUnInitialized);
    addUnit(big, std::u16string(255, u'u'));
    std::u16string number;
    obj_.ObjData_getAsStr(big, number);
    for (size_t length : {782, 783}) {
        ObjectRecord* value = obj_.createObj(myData(), big, 1, kEntity, kDecimalPrecise);
        obj_.setDecimalPrecise(value, 1e200);
        // "." number " " unit "=" number " " unit
        size_t valueUnit = length - 4 - 2 * number.size() - 255;
        // The unit can fill the gap only if the number's text is long enough: for 783 the rest is
        // 524 - 2 * number.size(), which needs at least 135 characters to stay within 255. A
        // number that is too long would wrap the unsigned subtraction and fail here too.
        ASSERT_LE(valueUnit, 255u);
        addUnit(value, std::u16string(valueUnit, u'v'));
        ObjectRecord* prop = property(myData(), big, value);
        prop->qty = 5;
        ASSERT_EQ(label(prop).size(), length);
        // At 782 the label passes its own check but is already beyond 255, so quantity, debug text
        // and suffix are left out and the label stands alone. One character more and nothing is
        // shown.
        EXPECT_EQ(display(prop, true, true), length == 782 ? label(prop) : "") << length;
    }
}

// The debug text, formatted as the file layout reads: ids of the neighbours, link values of
// the instance list ends and of the record itself.
std::string debugText(ObjectDatabase& db, const ObjectRecord* o, const char* objType,
                      const char* dataType, const char* clsText, bool root) {
    db.settleLists();  // the lists' words as their readers see them
    auto idOf = [&](uint32_t link) { return Obj::getId(db.rec(link)); };
    auto unlessRoot = [&](uint32_t link) { return root ? 0 : idOf(link); };
    char buffer[512];
    // Fi, Li and da are raw link values in hexadecimal; the other neighbours are printed as
    // decimal ids. The two child links skip unlessRoot, so Root still shows its children.
    std::snprintf(buffer, sizeof buffer,
                  " [%d,q%d,o%s%d,d%s%d,Cls%s%d,Fi%X,Li%X,Iq%d,cSPv%d,cSNx%d,Par%d,Fc%d,Lc%d,SPv%d,"
                  "SNx%d,da%X]",
                  o->id, o->qty, objType, static_cast<int>(Obj::getObjType(o)), dataType,
                  static_cast<int>(Obj::getDataType(o)), clsText, unlessRoot(o->cls), o->firstInst,
                  o->lastInst, o->instQty, unlessRoot(o->clsSibPrev), unlessRoot(o->clsSibNext),
                  unlessRoot(o->parent), idOf(o->firstChild), idOf(o->lastChild),
                  unlessRoot(o->sibPrev), unlessRoot(o->sibNext), db.linkOf(o));
    return buffer;
}

TEST_F(Labels, DebugTextListsTheLinks) {
    // Paris between two siblings, with two children and two references to it.
    obj_.createObj(paris, city, 1, kEntity, kUnInitialized);
    obj_.createObj(paris, city, 1, kEntity, kUnInitialized);
    obj_.createRef(myData(), paris, kRef, 1);
    obj_.createRef(myData(), paris, kRef, 1);
    paris->qty = 7;
    // These checks keep the expected text telling: with siblings on both sides and two different
    // ends of the instance list, fields printed in the wrong place cannot pass as equal zeros or
    // equal links.
    ASSERT_NE(paris->sibPrev, 0u);
    ASSERT_NE(paris->sibNext, 0u);
    ASSERT_NE(paris->firstInst, paris->lastInst);

    std::string expected = "Paris(7)" + debugText(db_, paris, "Entity", "Text", "City", false);
    EXPECT_EQ(display(paris, true, false), expected);
    // When the debug text is shown, asking for class and id as well adds nothing.
    EXPECT_EQ(display(paris, true, true), expected);
    EXPECT_NE(expected.find("da" + toUtf8(formatHex(db_.linkOf(paris)))), std::string::npos);
}

TEST_F(Labels, DebugTextOfRootShowsNoNeighboursButItsChildren) {
    ObjectRecord* root = byId(sys::kRoot);
    // Whatever the neighbour fields hold, they print as 0.
    root->sibNext = db_.linkOf(paris);
    root->clsSibPrev = db_.linkOf(city);
    std::string expected = "Root" + debugText(db_, root, "Entity", "Text", "Unknown", true);
    EXPECT_EQ(display(root, true, false), expected);
    // Fc must be the real id of the first child, which the comparison above could not tell if the
    // helper blanked it as well.
    EXPECT_NE(expected.find(",Fc" + std::to_string(obj_.firstChildOf(root)->id) + ","),
              std::string::npos);
    // Put back to 0 so that the made-up links do not outlive the test body.
    root->sibNext = 0;
    root->clsSibPrev = 0;
}

// The fixed letters and the sixteen numbers of the debug text take more than the 55 characters
// left after a label of 200. The suffix of class and id would fit, but it does not step in for a
// debug text that was asked for and dropped.
TEST_F(Labels, DebugTextIsLeftOutWhenItDoesNotFit) {
    ObjectRecord* longName = valued(city, std::u16string(200, u'a'), kText);
    EXPECT_EQ(display(longName, true, true), std::string(200, 'a'));
}

}  // namespace
}  // namespace kvo
