// Values of objects: record fields, typed text, the text forms, typed accessors, copies,
// units, and what the setters do when the data heap runs out.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "objmodel/obj.h"
#include "storage/text.h"
#include "support/temp_db.h"

namespace kvo {
namespace {

using namespace std::literals;

// ---- record fields ------------------------------------------------------------------------

TEST(RecordFields, TypeWordFieldsChangeOnTheirOwn) {
    // The three fields share one word, so each setter has to leave the bits of the others alone.
    // The exact values below catch a mask that is too wide or too narrow, which reading back a
    // single field would not.
    ObjectRecord r{};
    r.typeWord = 208188;
    EXPECT_EQ(Obj::getObjType(&r), kEntity);
    EXPECT_EQ(Obj::getDataType(&r), kDecimal);
    EXPECT_EQ(Obj::getIndexState(&r), kPacked);

    Obj::setDataType(&r, kText);
    EXPECT_EQ(r.typeWord, 208956u);
    Obj::setObjType(&r, kAlias);
    // The object type sits in the lowest bits, so exchanging it changes the word by just the
    // difference of the two constants.
    EXPECT_EQ(r.typeWord, 208956u - kEntity + kAlias);
    Obj::setObjType(&r, kEntity);

    // A state outside 0 to 3 is ignored. The setter takes a wide signed value, which matters for 1
    // << 32: cut down to 32 bits before the range test it would pass as 0.
    for (int64_t bad : {int64_t{4}, int64_t{-1}, int64_t{1} << 32}) {
        Obj::setIndexState(&r, bad);
        EXPECT_EQ(r.typeWord, 208956u) << bad;
    }
    const struct {
        void (*mark)(ObjectRecord*);
        uint32_t state;
    } marks[] = {{Obj::markUnsorted, kUnsorted},
                 {Obj::markSorted, kSorted},
                 {Obj::markSortedUnpacked, kSortedUnpacked},
                 {Obj::markPacked, kPacked}};
    for (const auto& m : marks) {
        m.mark(&r);
        EXPECT_EQ(Obj::getIndexState(&r), m.state);
        EXPECT_EQ(Obj::getObjType(&r), kEntity);
        EXPECT_EQ(Obj::getDataType(&r), kText);
        // The state lies below bit 18, so nothing may spill into the bits above it.
        EXPECT_EQ(r.typeWord >> 18, 0u);
    }
}

// The rows stand on both sides of each limit: 1 and 255 are system ids, 0 and 256 are not.
// Negative ids down to the smallest are not either, so a test of the upper limit alone would be
// too little.
TEST(RecordFields, SystemIdsAreOneTo255) {
    const struct {
        ObjId id;
        bool system;
    } cases[] = {{1, true},    {255, true}, {100, true},       {0, false},
                 {256, false}, {-1, false}, {INT32_MIN, false}};
    for (const auto& c : cases) {
        ObjectRecord r{};
        r.id = c.id;
        EXPECT_EQ(Obj::isSystem(&r), c.system) << c.id;
    }
}

// isProperty joins the two property kinds, and isPropOrRef adds kRef and kIncRef to them but not
// kAlias. The values 59 and 66 match none of the tests, which keeps a range comparison from
// reaching too far.
TEST(RecordFields, ObjTypeTests) {
    // entity, ref, incRef, alias, propertyVirtual, propertyStatic, property, propOrRef
    const struct {
        uint32_t objType;
        bool e, r, i, a, pv, ps, p, pr;
    } cases[] = {
        {kEntity, 1, 0, 0, 0, 0, 0, 0, 0},
        {kRef, 0, 1, 0, 0, 0, 0, 0, 1},
        {kIncRef, 0, 0, 1, 0, 0, 0, 0, 1},
        {kAlias, 0, 0, 0, 1, 0, 0, 0, 0},
        {kPropertyVirtual, 0, 0, 0, 0, 1, 0, 1, 1},
        {kPropertyStatic, 0, 0, 0, 0, 0, 1, 1, 1},
        {59, 0, 0, 0, 0, 0, 0, 0, 0},
        {66, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        ObjectRecord r{};
        Obj::setObjType(&r, c.objType);
        EXPECT_EQ(Obj::isEntity(&r), c.e) << c.objType;
        EXPECT_EQ(Obj::isRef(&r), c.r) << c.objType;
        EXPECT_EQ(Obj::isIncRef(&r), c.i) << c.objType;
        EXPECT_EQ(Obj::isAlias(&r), c.a) << c.objType;
        EXPECT_EQ(Obj::isPropertyVirtual(&r), c.pv) << c.objType;
        EXPECT_EQ(Obj::isPropertyStatic(&r), c.ps) << c.objType;
        EXPECT_EQ(Obj::isProperty(&r), c.p) << c.objType;
        EXPECT_EQ(Obj::isPropOrRef(&r), c.pr) << c.objType;
    }
}

// The loop runs past both ends of the boolean and number types. Both tests are range checks, so
// they depend on kBoolean0 to kDecimalPrecise being consecutive, with the booleans below kInteger.
TEST(RecordFields, DataTypeTests) {
    for (uint32_t t = 39; t <= 50; ++t) {
        ObjectRecord r{};
        Obj::setDataType(&r, t);
        EXPECT_EQ(Obj::isBoolOrNumber(&r), t >= kBoolean0 && t <= kDecimalPrecise) << t;
        EXPECT_EQ(Obj::isNumber(&r), t >= kInteger && t <= kDecimalPrecise) << t;
    }
}

// These static functions accept a missing record, so callers can pass on the result of a failed
// lookup. The getters and tests answer 0 or false, and the setters do nothing.
TEST(RecordFields, NoRecordGivesFalseAndZero) {
    const ObjectRecord* none = nullptr;
    EXPECT_EQ(Obj::getId(none), 0);
    EXPECT_EQ(Obj::getQty(none), 0);
    EXPECT_EQ(Obj::getObjType(none), 0u);
    EXPECT_EQ(Obj::getDataType(none), 0u);
    EXPECT_EQ(Obj::getIndexState(none), 0u);
    for (bool test : {Obj::isSystem(none), Obj::isEntity(none), Obj::isRef(none),
                      Obj::isIncRef(none), Obj::isAlias(none), Obj::isPropertyVirtual(none),
                      Obj::isPropertyStatic(none), Obj::isProperty(none), Obj::isPropOrRef(none),
                      Obj::isBoolOrNumber(none), Obj::isNumber(none)})
        EXPECT_FALSE(test);
    Obj::setQty(nullptr, 3);
    Obj::setObjType(nullptr, kRef);
    Obj::setDataType(nullptr, kText);
    Obj::setIndexState(nullptr, kSorted);
    Obj::markPacked(nullptr);
}

// ---- values -------------------------------------------------------------------------------

// A class "Shape" under MyData; instances are made as its UnInitialized Entities.
class Values : public test::TempDbTest {
  protected:
    // The hook collects the messages that the code under test reports, so a test can check the
    // exact text or that nothing was reported. It is set after the base SetUp and after the class
    // is made, so only messages from the test itself are collected.
    void SetUp() override {
        TempDbTest::SetUp();
        cls_ = makeClass(u"Shape");
        db_.setMessageHook([this](std::u16string_view text, std::u16string_view caption) {
            messages_.emplace_back(text, caption);
        });
    }

    // With the default type the instance has no value of its own and shows the text of its class,
    // Shape.
    ObjectRecord* inst(ObjType objType = kEntity, DataType dataType = kUnInitialized) {
        return makeObject(byId(sys::kMyData), cls_, objType, dataType);
    }
    // An instance whose value is typed in.
    ObjectRecord* typed(std::u16string_view text, uint32_t forcedType = 0) {
        // A forcedType of 0 lets the text decide the DataType; any other value is used in place of
        // that decision.
        ObjectRecord* o = inst();
        obj_.Data_setAsStr_(o, text, forcedType);
        return o;
    }
    // The text may come from a class further up, since an UnInitialized object shows what it
    // inherits.
    std::u16string show(const ObjectRecord* o) const {
        std::u16string out;
        obj_.ObjData_getAsStr(o, out);
        return out;
    }
    // The link in data points just behind a 32-bit capacity, counted in characters for a text, so
    // the four bytes before it are read. This holds only for an object that has a block. The copy
    // with memcpy needs no particular alignment.
    int32_t capacity(const ObjectRecord* o) const {
        int32_t c;
        std::memcpy(&c, db_.at<std::byte>(o->data) - 4, sizeof c);
        return c;
    }

    ObjectRecord* cls_ = nullptr;
    // Text and caption of each reported message, in the order they came.
    std::vector<std::pair<std::u16string, std::u16string>> messages_;
};

// Digits alone make an Integer, even 20 of them. With a point the digits are counted: 7 still give
// a Decimal, 8 to 15 a DecimalPrecise and 16 a Text. A sign, an exponent or a leading blank makes
// it Text. The words for null and boolean ignore case but must match as a whole, so yess is Text.
TEST_F(Values, DataTypeOfTypedText) {
    const struct {
        std::u16string_view text;
        uint32_t type;
    } cases[] = {
        {u"", kUnInitialized},
        {u"0042", kInteger},
        {u"12345678901234567890", kInteger},
        {u"1234567.", kDecimal},
        {u".", kDecimal},
        {u"1.2.3", kDecimal},
        {u"12345678.", kDecimalPrecise},
        {u"123456789012345.", kDecimalPrecise},
        {u"1234567890123456.", kText},
        {u"-5", kText},
        {u"+5", kText},
        {u"1e5", kText},
        {u" 5", kText},
        {u"unknown", kNull},
        {u"UnKnown", kNull},
        {u"no", kBoolean0},
        {u"False", kBoolean0},
        {u"YES", kBoolean1},
        {u"true", kBoolean1},
        {u"yess", kText},
        {u"3/1/2001", kDateTime},
        {u"13:05:09", kDateTime},
        {u"3/1/2001 13:05:09", kDateTime},
        {u"hello", kText},
    };
    for (const auto& c : cases) {
        // The result must not depend on the object here. It matters only when the text equals that
        // of its class, which the next test covers.
        EXPECT_EQ(obj_.dataTypeFromStr(nullptr, c.text), c.type) << toUtf8(c.text);
        EXPECT_EQ(obj_.dataTypeFromStr(inst(), c.text), c.type) << toUtf8(c.text);
    }
}

TEST_F(Values, TypingTheClassTextMakesTheInstanceInherit) {
    ObjectRecord* o = typed(u"Circle");
    // Only the exact text of the class counts, so shape in lower case is an ordinary text. Without
    // an object there is no class to compare with, and the same word is Text as well.
    EXPECT_EQ(obj_.dataTypeFromStr(o, u"Shape"), kUnInitialized);
    EXPECT_EQ(obj_.dataTypeFromStr(o, u"shape"), kText);
    EXPECT_EQ(obj_.dataTypeFromStr(nullptr, u"Shape"), kText);

    // Typing the class text drops the object's own value instead of storing a copy. The returned
    // record is the one whose value was rendered, here the class itself.
    obj_.Data_setAsStr_(o, u"Shape", 0);
    EXPECT_EQ(Obj::getDataType(o), kUnInitialized);
    std::u16string out;
    EXPECT_EQ(obj_.ObjData_getAsStr(o, out), cls_);
    EXPECT_EQ(out, u"Shape");
}

// Numbers beyond the int32 range stop at 2147483647. Reading ends at the first character that does
// not fit, so 1.2.3 is stored as 1.2, and 7 days forced to Integer as 7. Booleans keep the
// spelling that was typed, even maybe when forced. Null shows Unknown whatever the text was.
TEST_F(Values, TypedTextIsStoredAndShown) {
    const struct {
        std::u16string_view text;
        uint32_t forced;
        uint32_t type;
        std::u16string_view shown;
    } cases[] = {
        {u"0042", 0, kInteger, u"42"},
        {u"2147483647", 0, kInteger, u"2147483647"},
        {u"2147483648", 0, kInteger, u"2147483647"},
        {u"99999999999999999999", 0, kInteger, u"2147483647"},
        {u".", 0, kDecimal, u"0.00"},
        {u"2.5", 0, kDecimal, u"2.50"},
        {u"1.2.3", 0, kDecimal, u"1.20"},
        {u"123456789.5", 0, kDecimalPrecise, u"123456789.500"},
        {u"unknown", 0, kNull, u"Unknown"},
        {u"Yes", 0, kBoolean1, u"Yes"},
        {u"TRUE", 0, kBoolean1, u"TRUE"},
        {u"no", 0, kBoolean0, u"no"},
        {u"FaLsE", 0, kBoolean0, u"FaLsE"},
        {u"3/1/2001", 0, kDateTime, u"3/1/2001"},
        {u"13:05:09", 0, kDateTime, u"13:05:09"},
        {u"3/1/2001 13:05:09", 0, kDateTime, u"3/1/2001 13:05:09"},
        {u"hello world", 0, kText, u"hello world"},
        {u"12", kText, kText, u"12"},
        {u"2.5", kDecimalPrecise, kDecimalPrecise, u"2.500"},
        {u"7 days", kInteger, kInteger, u"7"},
        {u"anything", kNull, kNull, u"Unknown"},
        {u"maybe", kBoolean1, kBoolean1, u"maybe"},
    };
    for (const auto& c : cases) {
        ObjectRecord* o = typed(c.text, c.forced);
        EXPECT_EQ(Obj::getDataType(o), c.type) << toUtf8(c.text);
        EXPECT_EQ(show(o), c.shown) << toUtf8(c.text);
    }
    EXPECT_TRUE(messages_.empty());
}

// How a change of DataType uses the old block: a value that fits the old one keeps it,
// anything larger, and any text replacing a value that was not text, takes a fresh one.
TEST_F(Values, ChangingDataTypeReusesTheBlockOnlyWhenTheValueFits) {
    // kSame means the link is unchanged and no heap was used, kFresh means a new link and less
    // free heap, and kNoLink means that the new type needs no block. The rows come in pairs around
    // the limits: a text of three characters has room for a DecimalPrecise and one of two has not,
    // while a date needs five.
    enum Block { kSame, kFresh, kNoLink };
    const struct {
        std::u16string_view from, to;
        uint32_t type;
        std::u16string_view shown;
        Block block;
    } cases[] = {
        {u"abc", u"123456789.5", kDecimalPrecise, u"123456789.500", kSame},
        {u"ab", u"123456789.5", kDecimalPrecise, u"123456789.500", kFresh},
        {u"abcde", u"3/1/2001", kDateTime, u"3/1/2001", kSame},
        {u"abcd", u"3/1/2001", kDateTime, u"3/1/2001", kFresh},
        {u"3/1/2001", u"123456789.5", kDecimalPrecise, u"123456789.500", kSame},
        {u"123456789.5", u"3/1/2001", kDateTime, u"3/1/2001", kFresh},
        {u"3/1/2001", u"yes", kBoolean1, u"yes", kFresh},
        {u"123456789.5", u"no", kBoolean0, u"no", kFresh},
        {u"abc", u"yes", kBoolean1, u"yes", kSame},
        {u"ab", u"yes", kBoolean1, u"yes", kFresh},
        {u"yes", u"12", kInteger, u"12", kNoLink},
        {u"no", u"12", kInteger, u"12", kNoLink},
        {u"12", u"abc", kText, u"abc", kFresh},
        {u"2.5", u"abc", kText, u"abc", kFresh},
        {u"12345", u"unknown", kNull, u"Unknown", kNoLink},
        {u"12345", u"Shape", kUnInitialized, u"Shape", kNoLink},
        {u"2.5", u"unknown", kNull, u"Unknown", kNoLink},
        {u"2.5", u"Shape", kUnInitialized, u"Shape", kNoLink},
    };
    for (const auto& c : cases) {
        ObjectRecord* o = typed(c.from);
        // Both values are read before the change, because the checks below tell a reused block
        // from a new one only by comparing with them.
        uint32_t oldData = o->data;
        int32_t oldAvail = db_.dataSpaceAvail();
        obj_.Data_setAsStr_(o, c.to, 0);
        std::string label = toUtf8(c.from) + " -> " + toUtf8(c.to);
        EXPECT_EQ(Obj::getDataType(o), c.type) << label;
        EXPECT_EQ(show(o), c.shown) << label;
        switch (c.block) {
            case kSame:
                EXPECT_EQ(o->data, oldData) << label;
                EXPECT_EQ(db_.dataSpaceAvail(), oldAvail) << label;
                break;
            case kFresh:
                EXPECT_NE(o->data, oldData) << label;
                // The free space falls even when the new value needs less room than the old one,
                // as from a date to yes. The replaced block is therefore not counted as free
                // again.
                EXPECT_LT(db_.dataSpaceAvail(), oldAvail) << label;
                break;
            case kNoLink:
                EXPECT_EQ(db_.dataSpaceAvail(), oldAvail) << label;
                // For an Integer the data field holds the number itself, so it may be anything.
                // For a type whose data is a link it must be 0: the 12345 left over from the old
                // value would otherwise be followed as a link.
                if (dataIsLink(c.type)) {
                    EXPECT_EQ(o->data, 0u) << label;
                }
                break;
        }
    }
}

// Capacity is the room of the block and not the length of the text. Four characters stay in the
// block made for ten, whose capacity remains 10. Twenty do not fit, so they get a new block with a
// capacity of 20.
TEST_F(Values, ShorterTextKeepsItsBlockAndCapacity) {
    ObjectRecord* o = typed(u"ten chars!");
    uint32_t block = o->data;
    obj_.Data_setAsStr_(o, u"four", 0);
    EXPECT_EQ(o->data, block);
    EXPECT_EQ(capacity(o), 10);
    EXPECT_EQ(obj_.getText(o), u"four");

    obj_.Data_setAsStr_(o, u"twenty characters!!!", 0);
    EXPECT_NE(o->data, block);
    EXPECT_EQ(capacity(o), 20);
    EXPECT_EQ(obj_.getText(o), u"twenty characters!!!");
}

// 255 characters are the most a text can have. The length has to be checked before the type or the
// block is changed, or a refused text would leave a number or a boolean half converted. The
// starting values cover data kept in the record as well as data kept in a block.
TEST_F(Values, OverlongTextChangesNothing) {
    const std::u16string longest(255, u'x');
    const std::u16string overlong(256, u'y');
    for (std::u16string_view start : {u"some text"sv, u"12"sv, u"yes"sv, u"2.5"sv}) {
        ObjectRecord* o = typed(start);
        ObjectRecord before = *o;
        std::u16string shown = show(o);
        int32_t avail = db_.dataSpaceAvail();
        obj_.Data_setAsStr_(o, overlong, 0);
        obj_.Data_setAsStr_(o, overlong, kText);
        obj_.setText(o, overlong);
        // Comparing the whole record also covers the type word and the links, and the free space
        // shows that no block was taken and then dropped.
        EXPECT_EQ(std::memcmp(&before, o, sizeof before), 0) << toUtf8(start);
        EXPECT_EQ(db_.dataSpaceAvail(), avail) << toUtf8(start);
        EXPECT_EQ(show(o), shown);

        obj_.Data_setAsStr_(o, longest, 0);
        EXPECT_EQ(Obj::getDataType(o), kText);
        EXPECT_EQ(show(o), longest);
    }
}

// The text 12 would turn the object into an Integer, and that change is refused while the Text has
// no block. A text that keeps the type is accepted and gets a new block, after which the object
// has a value.
TEST_F(Values, TextWithoutBlockRefusesAnotherDataType) {
    ObjectRecord* o = inst(kEntity, kText);
    EXPECT_EQ(show(o), u"");
    obj_.Data_setAsStr_(o, u"12", 0);
    EXPECT_EQ(Obj::getDataType(o), kText);
    EXPECT_EQ(o->data, 0u);
    obj_.Data_setAsStr_(o, u"now a text", 0);
    EXPECT_EQ(show(o), u"now a text");
}

// References and properties ignore both the typed text and setNull without a message. An alias is
// treated like an entity and takes the value itself.
TEST_F(Values, OnlyEntitiesAndAliasesTakeTypedText) {
    for (ObjType t : {kRef, kIncRef, kPropertyVirtual, kPropertyStatic}) {
        ObjectRecord* o = inst(t, kUnInitialized);
        obj_.Data_setAsStr_(o, u"12", 0);
        obj_.setNull(o);
        EXPECT_EQ(Obj::getDataType(o), kUnInitialized) << int{t};
    }
    ObjectRecord* alias = inst(kAlias, kUnInitialized);
    obj_.Data_setAsStr_(alias, u"12", 0);
    EXPECT_EQ(obj_.getInteger(alias), 12);
    obj_.setNull(alias);
    EXPECT_EQ(Obj::getDataType(alias), kNull);
}

TEST_F(Values, BlobAndUnknownDataTypesAreRefused) {
    using Message = std::pair<std::u16string, std::u16string>;
    // An ordinary text typed into a blob is refused silently, whatever type the text would have.
    ObjectRecord* blob = inst(kEntity, kBlob);
    obj_.Data_setAsStr_(blob, u"12", 0);
    obj_.Data_setAsStr_(blob, u"text", 0);
    EXPECT_EQ(Obj::getDataType(blob), kBlob);
    EXPECT_TRUE(messages_.empty());

    // The message appears when the object already has the requested type but that type has no way
    // to store a text, as with kBlob here and with type 50 below. Forcing such a type on an object
    // of another type is refused without a message, so the count stays at 1 in between.
    obj_.Data_setAsStr_(blob, u"12", kBlob);
    EXPECT_EQ(Obj::getDataType(blob), kBlob);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], (Message{u"Data_setAsStr_ ?", u"Obj"}));

    ObjectRecord* text = typed(u"abc");
    obj_.Data_setAsStr_(text, u"12", 50);
    obj_.Data_setAsStr_(text, u"12", kBlob);
    EXPECT_EQ(show(text), u"abc");
    EXPECT_EQ(messages_.size(), 1u);

    ObjectRecord* odd = inst(kEntity, static_cast<DataType>(50));
    obj_.Data_setAsStr_(odd, u"12", 50);
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[1], (Message{u"Data_setAsStr_ ?", u"Obj"}));
    EXPECT_EQ(Obj::getDataType(odd), 50u);
}

// Root is the one object without a class. Whatever typing a number into it does, it must
// not leave an Integer that holds what was a block link.
TEST_F(Values, TypingANumberIntoRootNeverShowsAStaleLink) {
    ObjectRecord* root = byId(sys::kRoot);
    // Root keeps its name in a block, so its data field starts out as a link.
    uint32_t nameLink = root->data;
    obj_.Data_setAsStr_(root, u"42", 0);
    std::u16string shown = show(root);
    // Two outcomes are accepted: the change is refused and the name stays, or the number is stored
    // properly. The value to exclude is the old link read as a number.
    EXPECT_TRUE(shown == u"Root" || shown == u"42") << toUtf8(shown);
    if (Obj::getDataType(root) == kInteger) {
        EXPECT_NE(root->data, nameLink);
    }
}

TEST_F(Values, SetTextAcceptsRootDespiteItsMissingClass) {
    ObjectRecord* root = byId(sys::kRoot);
    // Other objects without a class are refused by setText, so Root, which has none by design,
    // needs to be let through for its name to be changed.
    obj_.setText(root, u"Top");
    EXPECT_EQ(show(root), u"Top");
}

TEST_F(Values, UnInitializedShowsTheNearestValueUpTheClassChain) {
    ObjectRecord* sub = inst();  // an UnInitialized instance of Shape...
    ObjectRecord* leaf = makeObject(byId(sys::kMyData), sub);  // ...and an instance of that
    std::u16string out;
    // The search goes from leaf through sub up to Shape, the first with a value. Nothing is copied
    // down on the way, so when sub gets a 7 the leaf shows it at once, and the returned record
    // tells where the text came from.
    EXPECT_EQ(obj_.ObjData_getAsStr(leaf, out), cls_);
    EXPECT_EQ(out, u"Shape");
    obj_.Data_setAsStr_(sub, u"7", 0);
    EXPECT_EQ(obj_.ObjData_getAsStr(leaf, out), sub);
    EXPECT_EQ(out, u"7");
}

// A blob has no text form and gives null. The other types without a block give the object itself
// with an empty text, so a caller can tell a missing value from a type that cannot be shown.
TEST_F(Values, ValuesWithoutTextFormRenderEmpty) {
    struct Case {
        const char* name;
        ObjectRecord* o;
        bool rendered;
    };
    const Case cases[] = {
        {"blob", inst(kEntity, kBlob), false},
        {"text without block", inst(kEntity, kText), true},
        {"boolean without block", inst(kEntity, kBoolean1), true},
        {"decimal precise without block", inst(kEntity, kDecimalPrecise), true},
        {"date without block", inst(kEntity, kDateTime), true},
    };
    for (const Case& c : cases) {
        // Starting from a nonempty string proves that the function clears its output and does not
        // merely leave it alone.
        std::u16string out = u"stale";
        ObjectRecord* rendered = obj_.ObjData_getAsStr(c.o, out);
        EXPECT_EQ(out, u"") << c.name;
        EXPECT_EQ(rendered, c.rendered ? c.o : nullptr) << c.name;
    }
    EXPECT_TRUE(messages_.empty());
}

TEST_F(Values, UnknownDataTypeOrBrokenClassChainIsReported) {
    using Message = std::pair<std::u16string, std::u16string>;
    ObjectRecord* odd = inst(kEntity, static_cast<DataType>(50));
    ObjectRecord* orphan = db_.newRecord();  // UnInitialized with no class to inherit from
    Obj::setObjType(orphan, kEntity);
    Obj::setDataType(orphan, kUnInitialized);
    // Both cases end without a value to show: type 50 is not known, and the orphan has no class to
    // ask. Each gives null, an empty text and exactly one message, which is why the list is
    // cleared on each turn.
    for (ObjectRecord* o : {odd, orphan}) {
        messages_.clear();
        std::u16string out = u"stale";
        EXPECT_EQ(obj_.ObjData_getAsStr(o, out), nullptr);
        EXPECT_EQ(out, u"");
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0], (Message{u"Obj > ObjData_getAsStr ?", u"Kvo"}));
    }
}

// The typed setters work only on an object that already has their DataType, so each instance is
// made with it. A Decimal shows two places and a DecimalPrecise three.
TEST_F(Values, TypedValuesShowInTheirFormats) {
    ObjectRecord* i = inst(kEntity, kInteger);
    obj_.setInteger(i, -7);
    EXPECT_EQ(show(i), u"-7");
    ObjectRecord* d = inst(kEntity, kDecimal);
    obj_.setDecimal(d, 2.5f);
    EXPECT_EQ(show(d), u"2.50");
    ObjectRecord* p = inst(kEntity, kDecimalPrecise);
    obj_.setDecimalPrecise(p, 2.5);
    EXPECT_EQ(show(p), u"2.500");

    // Dates count days from 12/30/1899, with the time of day as the fraction. 13:05:09 is 47109
    // seconds, and divided by 86400 that is about 0.545.
    constexpr double kMarch1st2001 = 36951;
    constexpr double kFivePastOne = (13 * 3600 + 5 * 60 + 9) / 86400.0;
    // A whole number shows only the date and a fraction below 1 only the time. Zero has neither
    // part and shows as the date of day zero, not as an empty text or midnight.
    const struct {
        double date;
        std::u16string_view shown;
    } dates[] = {
        {kMarch1st2001, u"3/1/2001"},
        {kFivePastOne, u"13:05:09"},
        {kMarch1st2001 + kFivePastOne, u"3/1/2001 13:05:09"},
        {0, u"12/30/1899"},
    };
    for (const auto& c : dates) {
        ObjectRecord* t = inst(kEntity, kDateTime);
        obj_.setDateTime(t, DateValue{c.date, kDateValid});
        EXPECT_EQ(show(t), c.shown) << c.date;
        DateValue back;
        ASSERT_TRUE(obj_.getDateTime(t, back));
        // Exact equality is right here, because the double is stored and read back without any
        // arithmetic.
        EXPECT_EQ(back.date, c.date);
        EXPECT_EQ(back.status, kDateValid);
    }
}

// Two refusals are tested for each setter: the wrong DataType on an object with a class, and the
// right DataType on an object without one. In both the record must stay the same byte for byte.
TEST_F(Values, SettersRefuseAnotherDataTypeOrAMissingClass) {
    ObjectRecord* classless = db_.newRecord();
    Obj::setObjType(classless, kEntity);
    const struct {
        const char* name;
        DataType own;
        void (*set)(Obj&, ObjectRecord*);
    } setters[] = {
        {"integer", kInteger, [](Obj& o, ObjectRecord* r) { o.setInteger(r, 5); }},
        {"decimal", kDecimal, [](Obj& o, ObjectRecord* r) { o.setDecimal(r, 5.5f); }},
        {"precise", kDecimalPrecise, [](Obj& o, ObjectRecord* r) { o.setDecimalPrecise(r, 5.5); }},
        {"date", kDateTime,
         [](Obj& o, ObjectRecord* r) {
             o.setDateTime(r, DateValue{5, 0});
         }},
        {"text", kText, [](Obj& o, ObjectRecord* r) { o.setText(r, u"five"); }},
    };
    for (const auto& s : setters) {
        for (DataType other : {kUnInitialized, kNull, kInteger, kDecimal, kText, kBlob}) {
            // setText also accepts the boolean types, since they are text bearing too, so such a
            // type is no refusal case for it. The other setters accept only their own.
            if (other == s.own || (s.own == kText && isTextBearing(other))) continue;
            ObjectRecord* o = inst(kEntity, other);
            ObjectRecord before = *o;
            s.set(obj_, o);
            EXPECT_EQ(std::memcmp(&before, o, sizeof before), 0) << s.name << " on " << other;
        }
        // The record gets the type that the setter expects, so the missing class is the only
        // reason left for a refusal. The free space shows that the class is tested before a block
        // is allocated.
        Obj::setDataType(classless, s.own);
        ObjectRecord before = *classless;
        int32_t avail = db_.dataSpaceAvail();
        s.set(obj_, classless);
        EXPECT_EQ(std::memcmp(&before, classless, sizeof before), 0) << s.name;
        EXPECT_EQ(db_.dataSpaceAvail(), avail) << s.name;
    }
    Obj::setDataType(classless, kText);
    obj_.setNull(classless);
    EXPECT_EQ(Obj::getDataType(classless), kText);
}

// The DataType stays as it was and the text is not checked against it, so a boolean can hold a
// word that is neither yes nor no.
TEST_F(Values, SetTextTakesEveryTextBearingDataType) {
    for (DataType t : {kText, kBoolean0, kBoolean1}) {
        ObjectRecord* o = inst(kEntity, t);
        obj_.setText(o, u"typed");
        EXPECT_EQ(obj_.getText(o), u"typed") << int{t};
        EXPECT_EQ(Obj::getDataType(o), t);
    }
}

TEST_F(Values, GettersGiveZeroForOtherDataTypes) {
    ObjectRecord* text = typed(u"hello");
    ObjectRecord* number = typed(u"12");
    EXPECT_EQ(obj_.getInteger(text), 0);
    EXPECT_EQ(obj_.getDecimal(number), 0.0f);
    EXPECT_EQ(obj_.getDecimalPrecise(number), 0.0);
    EXPECT_EQ(obj_.getDecimalPrecise(inst(kEntity, kDecimalPrecise)), 0.0);
    // A null data pointer means that there is no text at all, which differs from an empty text
    // with a block.
    EXPECT_EQ(obj_.getText(number).data(), nullptr);
    EXPECT_EQ(obj_.getText(inst(kEntity, kText)).data(), nullptr);
    // On failure getDateTime leaves the caller's value alone. The odd numbers 123 and 7 would show
    // any write.
    DateValue untouched{123, 7};
    EXPECT_FALSE(obj_.getDateTime(text, untouched));
    EXPECT_FALSE(obj_.getDateTime(inst(kEntity, kDateTime), untouched));
    EXPECT_EQ(untouched.date, 123);
    EXPECT_EQ(untouched.status, 7);
}

TEST_F(Values, MissingObjectDoesNothing) {
    // The output is filled again before each call, because the previous one has already emptied
    // it.
    std::u16string out = u"stale";
    EXPECT_EQ(obj_.ObjData_getAsStr(nullptr, out), nullptr);
    EXPECT_EQ(out, u"");
    out = u"stale";
    EXPECT_EQ(obj_.getAsStrWithUom(nullptr, out), nullptr);
    EXPECT_EQ(out, u"");
    out = u"stale";
    EXPECT_EQ(obj_.getUomStr(nullptr, out), nullptr);
    EXPECT_EQ(out, u"");
    EXPECT_EQ(obj_.findUom(nullptr), nullptr);
    EXPECT_EQ(obj_.getAsDouble(nullptr), 0.0);
    EXPECT_EQ(obj_.getText(nullptr).size(), 0u);
    obj_.Data_setAsStr_(nullptr, u"12", 0);
    obj_.setNull(nullptr);
    obj_.setInteger(nullptr, 1);
    obj_.setDecimalPrecise(nullptr, 1);
    obj_.setDateTime(nullptr, DateValue{});
    obj_.setText(nullptr, u"x");
    // The two copy functions take their arguments in opposite order: copyData has the source
    // first, copyText the destination.
    obj_.copyData(nullptr, inst());
    obj_.copyData(typed(u"x"), nullptr);
    obj_.copyText(nullptr, typed(u"y"));
    EXPECT_TRUE(messages_.empty());
}

// Booleans count as 0 and 1 by their type, while texts, nulls and dates count as 0. A caller
// adding up values can therefore pass any object without testing its type first.
TEST_F(Values, NumericValueByDataTypeAndObjType) {
    const struct {
        std::u16string_view text;
        double value;
    } cases[] = {
        {u"no", 0.0},
        {u"yes", 1.0},
        {u"12", 12.0},
        {u"2.5", 2.5},
        {u"123456789.5", 123456789.5},
        {u"abc", 0.0},
        {u"unknown", 0.0},
        {u"3/1/2001", 0.0},
    };
    for (const auto& c : cases) {
        ObjectRecord* o = typed(c.text);
        EXPECT_EQ(obj_.getAsDouble(o), c.value) << toUtf8(c.text);
        for (ObjType t : {kRef, kIncRef, kPropertyVirtual, kPropertyStatic}) {
            // Only the object type changes and the stored value stays, so the 0 comes from the
            // object being a reference or a property.
            Obj::setObjType(o, t);
            EXPECT_EQ(obj_.getAsDouble(o), 0.0) << toUtf8(c.text) << " as " << int{t};
        }
    }
    EXPECT_EQ(obj_.getAsDouble(typed(u"Shape")), 0.0);  // UnInitialized, even below a number
}

// ---- re-ordering after a value change -----------------------------------------------------

class Reorder : public Values {
  protected:
    // The three instances get the values 1, 5 and 9 and must already be listed in that order. Both
    // assertions guard the starting point, without which the moves below would prove nothing.
    void SetUp() override {
        Values::SetUp();
        for (std::u16string_view v : {u"1"sv, u"5"sv, u"9"sv})
            made_.push_back(typed(v));
        ASSERT_EQ(order(), (std::vector<ObjectRecord*>{made_[0], made_[1], made_[2]}));
        ASSERT_EQ(Obj::getIndexState(cls_), kSorted);
    }
    std::vector<ObjectRecord*> order() const {
        std::vector<ObjectRecord*> list;
        for (ObjectRecord* i = obj_.firstInstOf(cls_); i; i = obj_.clsSibNextOf(i))
            list.push_back(i);
        return list;
    }

    // Kept in the order of creation whatever the class list does, so an index into it names the
    // same object in all cases.
    std::vector<ObjectRecord*> made_;
};

// Each change starts from the object holding 1. As 7 or 6.5 it moves between 5 and 9, and as
// 100000000.5 or as a text it moves to the end, since texts sort after numbers. As null it stays
// in front, since nulls sort before them.
TEST_F(Reorder, SettersMoveTheInstanceToItsSortedPlace) {
    const struct {
        const char* name;
        void (*change)(Obj&, ObjectRecord*);
        std::vector<int> order;  // indexes of made_
    } cases[] = {
        {"setInteger", [](Obj& o, ObjectRecord* r) { o.setInteger(r, 7); }, {1, 0, 2}},
        {"typed decimal",
         [](Obj& o, ObjectRecord* r) { o.Data_setAsStr_(r, u"6.5", 0); },
         {1, 0, 2}},
        {"typed precise",
         [](Obj& o, ObjectRecord* r) { o.Data_setAsStr_(r, u"100000000.5", 0); },
         {1, 2, 0}},
        {"setNull", [](Obj& o, ObjectRecord* r) { o.setNull(r); }, {0, 1, 2}},
        {"typed text", [](Obj& o, ObjectRecord* r) { o.Data_setAsStr_(r, u"abc", 0); }, {1, 2, 0}},
    };
    for (const auto& c : cases) {
        // Start each case from 1, 5, 9 again.
        for (size_t k = 0; k < made_.size(); ++k)
            obj_.Data_setAsStr_(made_[k], k == 0 ? u"1" : k == 1 ? u"5" : u"9", 0);
        ASSERT_EQ(order(), (std::vector<ObjectRecord*>{made_[0], made_[1], made_[2]}));
        c.change(obj_, made_[0]);
        std::vector<ObjectRecord*> expected;
        for (int k : c.order)
            expected.push_back(made_[static_cast<size_t>(k)]);
        EXPECT_EQ(order(), expected) << c.name;
        // A move within the class unlinks and inserts the instance, so the count must come out the
        // same.
        EXPECT_EQ(cls_->instQty, 3) << c.name;
        EXPECT_EQ(Obj::getIndexState(cls_), kSorted) << c.name;
    }
}

// With the index switched off the value is stored but the instance keeps its place: 7, 5, 9. The
// class has to be marked unsorted then, or a later sorted insertion would rely on an order that no
// longer holds.
TEST_F(Reorder, WithoutInstanceIndexTheClassBecomesUnsorted) {
    db_.setInstanceIndexEnabled(false);
    obj_.setInteger(made_[0], 7);
    EXPECT_EQ(order(), (std::vector<ObjectRecord*>{made_[0], made_[1], made_[2]}));
    EXPECT_EQ(Obj::getIndexState(cls_), kUnsorted);
    EXPECT_EQ(obj_.getInteger(made_[0]), 7);
}

// ---- copies -------------------------------------------------------------------------------

TEST_F(Values, CopyDataCopiesEveryDataTypeWithoutSpillingIntoOtherBlocks) {
    // Most destinations start as x, with room for a single character, so the copied values need a
    // larger block. The last two rows start with a value of the same type, where the old block
    // could serve again.
    struct Case {
        const char* name;
        ObjectRecord* source;
        std::u16string_view destStart;
        bool blockless;
    };
    const Case cases[] = {
        {"integer", typed(u"42"), u"x", false},
        {"decimal", typed(u"2.5"), u"x", false},
        {"precise", typed(u"123456789.5"), u"x", false},
        {"date", typed(u"3/1/2001 13:05:09"), u"x", false},
        {"text", typed(u"a longer text"), u"x", false},
        {"empty text", typed(u"", kText), u"x", false},
        {"true", typed(u"Yes"), u"x", false},
        {"false", typed(u"no"), u"x", false},
        {"null", typed(u"unknown"), u"x", false},
        {"uninitialized", inst(), u"x", false},
        {"blob", inst(kEntity, kBlob), u"x", false},
        {"date without block", inst(kEntity, kDateTime), u"x", true},
        {"text without block", inst(kEntity, kText), u"abc", true},
        {"precise onto precise", typed(u"123456789.5"), u"987654321.5", false},
        {"date without block onto date", inst(kEntity, kDateTime), u"3/2/2001", true},
    };
    for (const Case& c : cases) {
        // The guard's block is taken first, so it lies just above the destination's block.
        ObjectRecord* guard = typed(u"guard");
        ObjectRecord* dest = typed(c.destStart);
        // The copied value must show the same text as its source, whatever type the destination
        // had before.
        obj_.copyData(c.source, dest);
        EXPECT_EQ(Obj::getDataType(dest), Obj::getDataType(c.source)) << c.name;
        EXPECT_EQ(show(dest), show(c.source)) << c.name;
        if (c.blockless) {
            // A source without a block must also clear the old link of the destination. Otherwise
            // the previous value, such as abc, would still be shown.
            EXPECT_EQ(dest->data, 0u) << c.name;
        }
        EXPECT_EQ(obj_.getText(guard), u"guard") << c.name;
        // The capacity of the guard stands right in front of its text, so a copy that ran over the
        // end of the destination's block would damage it first.
        EXPECT_EQ(capacity(guard), 5) << c.name;
    }
}

// The old block has ample room for ab, but copyText does not reuse it. The new block is sized to
// the source, with a capacity of 2, and it is not shared: changing the source afterwards leaves
// the copy alone.
TEST_F(Values, CopyTextAlwaysTakesANewBlock) {
    ObjectRecord* source = typed(u"ab");
    ObjectRecord* dest = typed(u"a much longer text");
    uint32_t oldBlock = dest->data;
    obj_.copyText(dest, source);
    EXPECT_NE(dest->data, oldBlock);
    EXPECT_NE(dest->data, source->data);
    EXPECT_EQ(capacity(dest), 2);
    EXPECT_EQ(obj_.getText(dest), u"ab");
    obj_.setText(source, u"cd");
    EXPECT_EQ(obj_.getText(dest), u"ab");
}

TEST_F(Values, CopyTextPutsTheCopyRightAfterItsSourceInTheSameClass) {
    ObjectRecord* a = typed(u"a");
    ObjectRecord* b = typed(u"B");
    ObjectRecord* b2 = typed(u"b");  // equal to B ignoring case: goes after it
    ObjectRecord* c = typed(u"c");
    ObjectRecord* dest = typed(u"z");
    // The list was a, B, b, c, z. The copy equals both B and b, but it goes directly behind the
    // object it was copied from, so no search is needed and the order still holds.
    obj_.copyText(dest, b);
    std::vector<ObjectRecord*> list;
    for (ObjectRecord* i = obj_.firstInstOf(cls_); i; i = obj_.clsSibNextOf(i))
        list.push_back(i);
    EXPECT_EQ(list, (std::vector<ObjectRecord*>{a, b, dest, b2, c}));
    EXPECT_EQ(cls_->instQty, 5);
}

// The shortcut of placing the copy behind its source would link it into the list of another class.
// Here dest has to stay in its own class and be sorted there, where m belongs between a and n.
TEST_F(Values, CopyTextSortsACopyOfAnotherClassIntoItsOwnList) {
    ObjectRecord* other = makeClass(u"Other");
    ObjectRecord* source = typed(u"m");
    ObjectRecord* sourceNext = typed(u"n");
    auto member = [&](std::u16string_view text) {
        ObjectRecord* o = makeObject(byId(sys::kMyData), other);
        obj_.Data_setAsStr_(o, text, 0);
        return o;
    };
    ObjectRecord* a = member(u"a");
    ObjectRecord* n = member(u"n");
    ObjectRecord* z = member(u"z");
    ObjectRecord* dest = member(u"zz");
    obj_.copyText(dest, source);
    EXPECT_EQ(obj_.clsOf(dest), other);
    std::vector<ObjectRecord*> list;
    for (ObjectRecord* i = obj_.firstInstOf(other); i; i = obj_.clsSibNextOf(i))
        list.push_back(i);
    EXPECT_EQ(list, (std::vector<ObjectRecord*>{a, dest, n, z}));
    // Before the copy dest was the last member with zz, so taking it out has to move the end of
    // the list back to z.
    EXPECT_EQ(obj_.lastInstOf(other), z);
    EXPECT_EQ(other->instQty, 4);
    // The list of the source must show no trace of the copy.
    EXPECT_EQ(obj_.clsSibNextOf(source), sourceNext);
    EXPECT_EQ(cls_->instQty, 2);
}

TEST_F(Values, CopyTextWithoutInstanceIndexMarksTheClassUnsorted) {
    ObjectRecord* source = typed(u"m");
    ObjectRecord* dest = typed(u"a");
    // The index is switched off only after both values are in place, so the list starts sorted
    // with dest in front. The copy then keeps that place although its text is now m, and the class
    // is marked unsorted.
    db_.setInstanceIndexEnabled(false);
    obj_.copyText(dest, source);
    EXPECT_EQ(obj_.getText(dest), u"m");
    EXPECT_EQ(Obj::getIndexState(cls_), kUnsorted);
    EXPECT_EQ(obj_.firstInstOf(cls_), dest);
}

TEST_F(Values, CopyTextNeedsAClassAndASourceText) {
    ObjectRecord* classless = db_.newRecord();
    Obj::setObjType(classless, kEntity);
    Obj::setDataType(classless, kText);
    ObjectRecord* source = typed(u"abc");
    ObjectRecord* dest = typed(u"old");
    ObjectRecord* blockless = inst(kEntity, kText);
    ObjectRecord* number = typed(u"12");
    int32_t avail = db_.dataSpaceAvail();
    // Three reasons for a refusal: a destination without a class, a source that is a Text without
    // a block, and a source that is no text. None of them may take a block or disturb the old
    // value.
    obj_.copyText(classless, source);
    obj_.copyText(dest, blockless);
    obj_.copyText(dest, number);
    EXPECT_EQ(classless->data, 0u);
    EXPECT_EQ(obj_.getText(dest), u"old");
    EXPECT_EQ(db_.dataSpaceAvail(), avail);
}

// ---- units --------------------------------------------------------------------------------

// A class "Mass" with a property whose value refers to the unit "kg" (an instance of Uom);
// before it stands a property of another class, which carries no unit.
class Units : public Values {
  protected:
    // A unit hangs below the class as a property of the class kUomAlias, and that property's child
    // is a Ref whose class is the unit object. The search has to recognise the property by its
    // class and then go on through the Ref.
    void SetUp() override {
        Values::SetUp();
        kg_ = makeObject(byId(sys::kUomInstances), byId(sys::kUom), kEntity, kText);
        obj_.setText(kg_, u"kg");
        mass_ = makeClass(u"Mass");
        ObjectRecord* colour = makeObject(mass_, byId(sys::kFolder), kPropertyVirtual);
        // The other property has a value of the same shape, so taking the first property with a
        // Ref would give red as the unit.
        makeObject(colour, typed(u"red"), kRef);
        ObjectRecord* unit = makeObject(mass_, byId(sys::kUomAlias), kPropertyStatic);
        makeObject(unit, kg_, kRef);
    }
    ObjectRecord* massValue(std::u16string_view text) {
        ObjectRecord* o = makeObject(byId(sys::kMyData), mass_);
        obj_.Data_setAsStr_(o, text, 0);
        return o;
    }

    ObjectRecord* kg_ = nullptr;
    ObjectRecord* mass_ = nullptr;
};

// The unit is added only when the value shown is a number; booleans and texts stand alone.
// getUomStr puts just the unit into its output and empties it when there is none.
TEST_F(Units, NumbersShowTheUnitOfTheirClass) {
    const struct {
        std::u16string_view text;
        std::u16string_view shown;
        bool unit;
    } cases[] = {
        {u"2.5", u"2.50 kg", true},
        {u"12", u"12 kg", true},
        {u"123456789.5", u"123456789.500 kg", true},
        {u"yes", u"yes", false},
        {u"heavy", u"heavy", false},
        {u"Mass", u"Mass", false},  // inherits the class's text, which is no number
    };
    for (const auto& c : cases) {
        ObjectRecord* o = massValue(c.text);
        std::u16string out;
        obj_.getAsStrWithUom(o, out);
        EXPECT_EQ(out, c.shown) << toUtf8(c.text);
        EXPECT_EQ(obj_.findUom(o), c.unit ? kg_ : nullptr) << toUtf8(c.text);
        EXPECT_EQ(obj_.getUomStr(o, out), c.unit ? kg_ : nullptr) << toUtf8(c.text);
        EXPECT_EQ(out, c.unit ? u"kg" : u"") << toUtf8(c.text);
    }
}

// The number comes from five, and so does the unit, since Mass is the class of five and not the
// direct class of below. The returned record is again the one that holds the value.
TEST_F(Units, AnInstanceOfANumberInheritsItsUnit) {
    ObjectRecord* five = massValue(u"5");
    ObjectRecord* below = makeObject(byId(sys::kMyData), five);
    std::u16string out;
    EXPECT_EQ(obj_.getAsStrWithUom(below, out), five);
    EXPECT_EQ(out, u"5 kg");
}

// The property is of the right class but has no Ref below it. The number must then appear without
// a trailing blank.
TEST_F(Units, APropertyWithoutValueGivesNoUnit) {
    ObjectRecord* length = makeClass(u"Length");
    makeObject(length, byId(sys::kUomAlias), kPropertyVirtual);
    ObjectRecord* o = makeObject(byId(sys::kMyData), length);
    obj_.Data_setAsStr_(o, u"3", 0);
    std::u16string out;
    obj_.getAsStrWithUom(o, out);
    EXPECT_EQ(out, u"3");
}

// ---- running out of data heap -------------------------------------------------------------

// A small database whose objects are made first; then the heap is used up.
class FullHeap : public test::TempDbTest {
  protected:
    FullHeap() : TempDbTest(40000) {}

    void SetUp() override {
        TempDbTest::SetUp();
        cls_ = makeClass(u"Thing");
    }
    ObjectRecord* make(std::u16string_view text) {
        ObjectRecord* o = makeObject(byId(sys::kMyData), cls_);
        obj_.Data_setAsStr_(o, text, 0);
        return o;
    }
    void useUpHeap() {
        // This allocation leaves 508 bytes, and the next line shows that even 4 bytes are refused
        // from then on. Whatever a test needs in a block has to be made before this call.
        ASSERT_NE(db_.allocBlock(static_cast<uint32_t>(db_.dataSpaceAvail() - 508)), nullptr);
        ASSERT_EQ(db_.allocBlock(4), nullptr);
    }
    // A copy of the whole mapped database, header and heap included, so that two of them can be
    // compared to find any change at all.
    std::vector<std::byte> fileBytes() const {
        const std::byte* begin = db_.at<std::byte>(db_.mapBase());
        return {begin, begin + db_.sizeBytes()};
    }
    // Whether a value kept in a block links into the data heap (or has no block).
    bool soundValue(const ObjectRecord* o) const {
        // Blocks lie between the heap top recorded in the header and the end of the file. A link
        // outside that range would be a leftover number or a record offset. Values kept in the
        // record itself have no link to check.
        uint32_t type = Obj::getDataType(o);
        bool inBlock = isTextBearing(type) || type == kDecimalPrecise || type == kDateTime;
        if (!inBlock || o->data == 0) return true;
        uint32_t offset = db_.offsetOf(o->data);
        return offset >= db_.offsetOf(db_.header(kHdrHeapTop)) &&
               offset < static_cast<uint32_t>(db_.sizeBytes());
    }
    std::u16string show(const ObjectRecord* o) const {
        std::u16string out;
        obj_.ObjData_getAsStr(o, out);
        return out;
    }

    ObjectRecord* cls_ = nullptr;
};

TEST_F(FullHeap, FailedStoreLeavesTheObjectSoundAndTouchesNoOtherObject) {
    struct Sources {
        // The sources get their blocks while the heap still has room, so a failing copy fails on
        // the destination and not for lack of a source value.
        ObjectRecord *text, *date, *precise;
    };
    using Change = void (*)(Obj&, ObjectRecord * o, const Sources& from);
    // In each row the new value needs a block that the old value cannot provide: a 7 or a 2.5 has
    // none, and ab is too short for yes, for a date or for a DecimalPrecise.
    const struct {
        const char* name;
        std::u16string_view start;
        Change change;
    } cases[] = {
        {"integer to text", u"7",
         [](Obj& o, ObjectRecord* r, const Sources&) { o.Data_setAsStr_(r, u"abc", 0); }},
        {"integer to precise", u"7",
         [](Obj& o, ObjectRecord* r, const Sources&) { o.Data_setAsStr_(r, u"123456789.5", 0); }},
        {"integer to date", u"7",
         [](Obj& o, ObjectRecord* r, const Sources&) { o.Data_setAsStr_(r, u"3/1/2001", 0); }},
        {"decimal to boolean", u"2.5",
         [](Obj& o, ObjectRecord* r, const Sources&) { o.Data_setAsStr_(r, u"yes", 0); }},
        {"text to longer text", u"ab",
         [](Obj& o, ObjectRecord* r, const Sources&) { o.Data_setAsStr_(r, u"a longer one", 0); }},
        {"text to boolean", u"ab",
         [](Obj& o, ObjectRecord* r, const Sources&) { o.Data_setAsStr_(r, u"yes", 0); }},
        {"precise to date", u"123456789.5",
         [](Obj& o, ObjectRecord* r, const Sources&) { o.Data_setAsStr_(r, u"3/1/2001", 0); }},
        {"copy of a text onto an integer", u"7",
         [](Obj& o, ObjectRecord* r, const Sources& from) { o.copyData(from.text, r); }},
        {"copy of a date onto a text", u"ab",
         [](Obj& o, ObjectRecord* r, const Sources& from) { o.copyData(from.date, r); }},
        {"copy of a precise onto a text", u"ab",
         [](Obj& o, ObjectRecord* r, const Sources& from) { o.copyData(from.precise, r); }},
        {"copyText onto a text", u"ab",
         [](Obj& o, ObjectRecord* r, const Sources& from) { o.copyText(r, from.text); }},
    };
    const Sources from{make(u"some text"), make(u"3/1/2001"), make(u"123456789.5")};
    std::vector<ObjectRecord*> objects;
    for (const auto& c : cases) {
        // Each object is the only instance of its own class, so no list needs re-sorting.
        ObjectRecord* own = makeObject(byId(sys::kMyData), byId(sys::kRoot), kEntity, kText);
        obj_.setText(own, u"own class");
        ObjectRecord* o = makeObject(byId(sys::kMyData), own);
        obj_.Data_setAsStr_(o, c.start, 0);
        // The order of objects matches that of the cases, so the second loop can find both by one
        // index.
        objects.push_back(o);
    }
    useUpHeap();
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].name);
        ObjectRecord* o = objects[k];
        std::u16string before = show(o);
        std::vector<std::byte> file = fileBytes();
        // The place of the object's own record within the file, needed below to leave it out of
        // the comparison.
        size_t at = db_.offsetOf(db_.linkOf(o));

        cases[k].change(obj_, o, from);

        std::vector<std::byte> after = fileBytes();
        // The record under test may change, so its old bytes are put back into the second copy.
        // Everything else has to match exactly: the other records, the header, and the blocks, the
        // object's own old block among them.
        std::memcpy(after.data() + at, file.data() + at, sizeof(ObjectRecord));
        EXPECT_TRUE(after == file) << "another object or the header changed";
        EXPECT_TRUE(soundValue(o));
        std::u16string shown = show(o);
        // Either the old value is still there or the object has become empty. A part of the new
        // value, or old bytes read as the new type, would be neither.
        EXPECT_TRUE(shown == before || shown.empty()) << toUtf8(shown);
    }
}

// A value change that cannot be stored must not leave the instance at a place in its
// class's sorted list where its (changed) value no longer belongs.
TEST_F(FullHeap, FailedStoreKeepsTheInstanceListInOrder) {
    // The values are listed as 5, 7, 9. If the failed change leaves seven as a Text without a
    // block, it belongs after 9, so its place between the numbers would be wrong.
    ObjectRecord* seven = make(u"7");
    make(u"9");
    make(u"5");
    ASSERT_EQ(Obj::getIndexState(cls_), kSorted);
    useUpHeap();
    obj_.Data_setAsStr_(seven, u"abc", 0);
    // Marking the class unsorted is accepted as an answer, because then nothing relies on the
    // order. In any other state the neighbours must compare correctly with whatever value the
    // object now has.
    if (Obj::getIndexState(cls_) != kUnsorted) {
        for (ObjectRecord* i = obj_.firstInstOf(cls_); obj_.clsSibNextOf(i);
             i = obj_.clsSibNextOf(i))
            EXPECT_LE(obj_.compareObjs(i, obj_.clsSibNextOf(i)), 0)
                << show(i).size() << " before " << toUtf8(show(obj_.clsSibNextOf(i)));
    }
}

// These objects have the right type and only lack a block. When none can be had, the link must
// stay 0, which the getters read as no value.
TEST_F(FullHeap, TypedSettersWithoutBlockStayWithoutBlock) {
    ObjectRecord* precise = makeObject(byId(sys::kMyData), cls_, kEntity, kDecimalPrecise);
    ObjectRecord* date = makeObject(byId(sys::kMyData), cls_, kEntity, kDateTime);
    ObjectRecord* text = makeObject(byId(sys::kMyData), cls_, kEntity, kText);
    useUpHeap();
    obj_.setDecimalPrecise(precise, 2.5);
    obj_.setDateTime(date, DateValue{36951, kDateValid});
    obj_.setText(text, u"abc");
    for (ObjectRecord* o : {precise, date, text})
        EXPECT_EQ(o->data, 0u);
    // The free space is still what useUpHeap left, so no setter took part of the remainder.
    EXPECT_EQ(db_.dataSpaceAvail(), 508);
}

}  // namespace
}  // namespace kvo
