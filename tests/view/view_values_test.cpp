// The property table and the value list: the in-memory controls on their own, then the view
// driving them for tree selections, table cells, chosen and typed values and auto-completion.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "headless/memory_form.h"
#include "headless/memory_lists.h"
#include "headless/memory_tree.h"
#include "storage/text.h"
#include "support/temp_db.h"
#include "support/view_probe.h"
#include "view/kvo_view.h"

namespace kvo {
namespace {

template <typename Control>
std::string printed(const Control& control) {
    std::ostringstream out;
    control.print(out);
    return out.str();
}

// ---- MemoryValueList ----------------------------------------------------------------------

ObjectRecord* fakeObject(int n) {
    return reinterpret_cast<ObjectRecord*>(0x1000 * n);
}

TEST(MemoryValueListTest, KeepsItemsSortedIgnoringCaseWithNewOnesAfterEqualTexts) {
    MemoryValueList list;
    EXPECT_EQ(list.add(u"b", fakeObject(1)), 0);
    EXPECT_EQ(list.add(u"A", fakeObject(2)), 0);
    EXPECT_EQ(list.add(u"a", fakeObject(3)), 1);
    EXPECT_EQ(list.add(u"C", fakeObject(4)), 3);
    std::vector<std::u16string> texts;
    for (int i = 0; i < list.count(); ++i)
        texts.push_back(list.itemText(i));
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"A", u"a", u"b", u"C"}));
    EXPECT_EQ(list.itemObject(1), fakeObject(3));
    EXPECT_EQ(list.itemObject(3), fakeObject(4));
    EXPECT_EQ(list.itemText(4), u"");
    EXPECT_EQ(list.itemObject(-1), nullptr);
}

TEST(MemoryValueListTest, SelectionStaysOnItsItemAndOnlyValidIndexesSelect) {
    MemoryValueList list;
    list.add(u"m", fakeObject(1));
    list.setCurrent(0);
    list.add(u"a", fakeObject(2));
    EXPECT_EQ(list.current(), 1);
    list.add(u"z", fakeObject(3));
    EXPECT_EQ(list.current(), 1);
    list.setCurrent(3);
    EXPECT_EQ(list.current(), -1);
    list.setCurrent(2);
    list.setCurrent(-5);
    EXPECT_EQ(list.current(), -1);
}

TEST(MemoryValueListTest, SelectingAnItemLeavesTheFieldAndClearEmptiesBoth) {
    MemoryValueList list;
    list.add(u"Red", fakeObject(1));
    list.setText(u"re");
    list.setCurrent(0);
    EXPECT_EQ(list.text(), u"re");
    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.current(), -1);
    EXPECT_EQ(list.text(), u"");
}

TEST(MemoryValueListTest, TextSelectionIsClippedAndSettingTheTextRemovesIt) {
    MemoryValueList list;
    list.setText(u"abc");
    int start = 0, end = 0;
    struct Case {
        int start, end, wantStart, wantEnd;
    };
    for (Case c : {Case{1, 10, 1, 3}, Case{5, 2, 3, 3}, Case{2, 1, 2, 2}, Case{-1, 2, -1, -1}}) {
        list.setTextSelection(c.start, c.end);
        list.textSelection(start, end);
        EXPECT_EQ(start, c.wantStart) << c.start << "," << c.end;
        EXPECT_EQ(end, c.wantEnd) << c.start << "," << c.end;
    }
    list.setTextSelection(0, 3);
    list.setText(u"xyz");
    list.textSelection(start, end);
    EXPECT_EQ(start, -1);
}

TEST(MemoryValueListTest, TypingReplacesTheSelectionAndBackspaceRemovesIt) {
    struct Case {
        std::u16string text;
        int start, end;
        char16_t typed;  // 0 for a backspace
        std::u16string want;
        int caret;
    };
    const Case cases[] = {
        {u"Abacus", 2, 6, u'o', u"Abo", 3}, {u"Ab", -1, -1, u'c', u"Abc", 3},
        {u"Abc", 1, 1, u'x', u"Axbc", 2},   {u"Abacus", 2, 6, 0, u"Ab", 2},
        {u"Abc", -1, -1, 0, u"Ab", 2},      {u"Abc", 1, 1, 0, u"bc", 0},
        {u"", -1, -1, 0, u"", 0},
    };
    for (const Case& c : cases) {
        MemoryValueList list;
        list.setText(c.text);
        list.setTextSelection(c.start, c.end);
        if (c.typed)
            list.typeChar(c.typed);
        else
            list.backspace();
        int start = 0, end = 0;
        list.textSelection(start, end);
        EXPECT_EQ(list.text(), c.want);
        EXPECT_EQ(start, c.caret);
        EXPECT_EQ(end, c.caret);
    }
}

TEST(MemoryValueListTest, PrintsItemsWithTheSelectedMarkedThenTheField) {
    MemoryValueList list;
    EXPECT_EQ(printed(list), "text: \n");
    list.add(u"Rot", fakeObject(1));
    list.add(u"Blau", fakeObject(2));
    list.add(u"Grün", fakeObject(3));
    list.setCurrent(1);
    list.setText(u"gr");
    EXPECT_EQ(printed(list), "Blau\n* Grün\nRot\ntext: gr\n");
}

// ---- MemoryTable --------------------------------------------------------------------------

TEST(MemoryTableTest, FixedCountsGrowTheTableAndNewCellsAreEmpty) {
    MemoryTable table;
    table.setFixed(1, 1);
    EXPECT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.columnCount(), 1);
    EXPECT_EQ(table.appendColumn(), 1);
    EXPECT_EQ(table.appendRow(), 1);
    table.setCell(1, 1, u"x", fakeObject(1));
    table.setCell(2, 0, u"outside", fakeObject(2));
    table.setCell(0, -1, u"outside", fakeObject(2));
    EXPECT_EQ(table.cellText(1, 1), u"x");
    EXPECT_EQ(table.cellObject(1, 1), fakeObject(1));
    EXPECT_EQ(table.cellText(0, 1), u"");
    EXPECT_EQ(table.cellObject(1, 0), nullptr);
    EXPECT_EQ(table.cellText(2, 0), u"");
    EXPECT_EQ(table.rowCount(), 2);
    EXPECT_EQ(table.columnCount(), 2);
    EXPECT_EQ(table.rowHeight(1), MemoryTable::kDefaultRowHeight);
    table.setRowHeight(1, 17);
    table.setColumnWidth(0, 40);
    table.setColumnWidth(7, 40);
    EXPECT_EQ(table.rowHeight(1), 17);
    EXPECT_EQ(table.columnWidth(0), 40);
    EXPECT_EQ(table.columnWidth(7), 0);
}

TEST(MemoryTableTest, ClearRemovesCellsFixedCountsAndTheCurrentCell) {
    MemoryTable table;
    table.setFixed(2, 2);
    table.setCurrentCell(1, 1);
    int row = 0, column = 0;
    table.currentCell(row, column);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 1);
    table.clear();
    table.currentCell(row, column);
    EXPECT_EQ(row, -1);
    EXPECT_EQ(column, -1);
    EXPECT_EQ(table.rowCount(), 0);
    EXPECT_EQ(table.columnCount(), 0);
    EXPECT_EQ(table.fixedRows(), 0);
    EXPECT_EQ(table.fixedColumns(), 0);
    EXPECT_EQ(printed(table), "");
}

TEST(MemoryTableTest, CurrentCellOutsideTheTableIsNone) {
    MemoryTable table;
    table.setFixed(2, 2);
    table.setCurrentCell(2, 0);
    int row = 0, column = 0;
    table.currentCell(row, column);
    EXPECT_EQ(row, -1);
    EXPECT_EQ(column, -1);
}

// A table with a header row and data rows, each row's cells given as texts; every cell
// carries an object numbered by its row, and row r is r + 10 pixels high.
MemoryTable tableOf(const std::vector<std::vector<std::u16string>>& rows) {
    MemoryTable table;
    for (size_t c = 0; c < rows[0].size(); ++c)
        table.appendColumn();
    for (size_t r = 0; r < rows.size(); ++r) {
        int row = table.appendRow();
        table.setRowHeight(row, row + 10);
        for (size_t c = 0; c < rows[r].size(); ++c)
            table.setCell(row, static_cast<int>(c), rows[r][c], fakeObject(row + 1));
    }
    table.setFixed(1, 1);
    return table;
}

TEST(MemoryTableTest, HeaderClicksSortDataRowsAscendingThenDescending) {
    MemoryTable table = tableOf({{u"K", u"V"}, {u"r1", u"b"}, {u"r2", u"A"}, {u"r3", u"c"}});
    table.setHeaderSort(true);
    table.clickHeader(1);
    EXPECT_EQ(printed(table), "K | V\nr2 | A\nr1 | b\nr3 | c\n");
    EXPECT_EQ(table.cellObject(1, 0), fakeObject(3));
    EXPECT_EQ(table.rowHeight(1), 12);
    table.clickHeader(1);
    EXPECT_EQ(printed(table), "K | V\nr3 | c\nr1 | b\nr2 | A\n");
    table.clickHeader(1);
    EXPECT_EQ(printed(table), "K | V\nr2 | A\nr1 | b\nr3 | c\n");
    table.clickHeader(0);
    EXPECT_EQ(printed(table), "K | V\nr1 | b\nr2 | A\nr3 | c\n");
}

TEST(MemoryTableTest, HeaderClicksKeepEqualTextsInTheirOrder) {
    MemoryTable table = tableOf({{u"K", u"V"}, {u"r1", u"x"}, {u"r2", u"a"}, {u"r3", u"X"}});
    table.setHeaderSort(true);
    table.clickHeader(1);
    EXPECT_EQ(printed(table), "K | V\nr2 | a\nr1 | x\nr3 | X\n");
    table.clickHeader(1);
    EXPECT_EQ(printed(table), "K | V\nr1 | x\nr3 | X\nr2 | a\n");
}

TEST(MemoryTableTest, HeaderClicksDoNothingWhileSortingIsOffOrOutsideTheColumns) {
    MemoryTable table = tableOf({{u"K", u"V"}, {u"r1", u"b"}, {u"r2", u"a"}});
    const std::string before = printed(table);
    table.clickHeader(1);
    EXPECT_EQ(printed(table), before);
    table.setHeaderSort(true);
    table.clickHeader(2);
    table.clickHeader(-1);
    EXPECT_EQ(printed(table), before);
}

// ---- the view -----------------------------------------------------------------------------

// Message boxes that remember what they showed and answer OK.
struct RecordingBoxes : MessageBoxes {
    struct Shown {
        std::u16string text, caption;
        Buttons buttons;
        Icon icon;
    };
    std::vector<Shown> shown;
    Answer show(std::u16string_view text, std::u16string_view caption, Buttons buttons,
                Icon icon) override {
        shown.push_back({std::u16string(text), std::u16string(caption), buttons, icon});
        return Answer::kOk;
    }
};

class ViewValuesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ObjectDatabase fresh;
        fresh.setPath(path_);
        ASSERT_EQ(fresh.createFile(kDefaultFileSize), kCreateOk);
        ASSERT_EQ(probe(view_).openDatabase(path_), kOpenOk);
        view_.initialSetUp();
    }
    void TearDown() override { std::remove(path_.c_str()); }

    Obj& obj() { return view_.obj(); }
    ObjectRecord* byId(ObjId id) { return view_.database().findById(id); }

    ObjectRecord* makeClass(std::u16string_view name) {
        return obj().newClass(byId(sys::kRoot), byId(sys::kMyData), name);
    }
    // An instance of k with a value, in k's "Instances" folder unless a parent is given.
    ObjectRecord* makeInstance(ObjectRecord* k, std::u16string_view value,
                               ObjectRecord* parent = nullptr) {
        if (!parent) parent = obj().parentOf(obj().findClsAlias(k));
        ObjectRecord* o = obj().newInstance(k, parent, 1);
        obj().Data_setAsStr_(o, value, 0);
        return o;
    }
    // A property of class k on o, with a reference to value unless value is none.
    ObjectRecord* makeProperty(ObjectRecord* o, ObjectRecord* k, ObjectRecord* value) {
        ObjectRecord* p =
            obj().createObj(o, obj().findClsAlias(k), 1, kPropertyVirtual, kUnInitialized);
        if (value) obj().createRef(p, value, kRef, 1);
        return p;
    }
    // Gives k the unit `unit`: a Uom property whose value is a new unit of that name.
    void giveUnit(ObjectRecord* k, std::u16string_view unit) {
        makeProperty(k, byId(sys::kUom), makeInstance(byId(sys::kUom), unit));
    }

    // The user selects o's item in the tree (the view hears of the change).
    void select(ObjectRecord* o) { view_.showObject(o); }
    // The user types text into the value list's field, key by key.
    void typeKeys(std::u16string_view text) {
        for (char16_t c : text) {
            EXPECT_FALSE(view_.onValueListKey(ListKey::kOther));
            values_.typeChar(c);
            view_.onValueListEdited();
        }
    }
    void pressBackspace() {
        EXPECT_FALSE(view_.onValueListKey(ListKey::kBackspace));
        values_.backspace();
        view_.onValueListEdited();
    }
    // The user puts text into the field as a whole and presses Enter.
    void enterText(std::u16string_view text) {
        values_.setText(text);
        EXPECT_TRUE(view_.onValueListKey(ListKey::kEnter));
    }
    void chooseItem(std::u16string_view text) {
        for (int i = 0; i < values_.count(); ++i)
            if (values_.itemText(i) == text) return view_.onValueListChosen(i);
        ADD_FAILURE() << "no item " << toUtf8(text);
    }

    std::u16string label(const ObjectRecord* o) { return tree_.label(view_.itemOf(o)); }
    std::u16string valueOf(const ObjectRecord* o) {
        std::u16string text;
        obj().ObjData_getAsStr(o, text);
        return text;
    }
    int refusals() const { return static_cast<int>(boxes_.shown.size()); }

    std::string path_ = test::tempDbPath("view_values");
    std::ostringstream log_;
    MemoryTree tree_;
    MemoryValueList values_;
    MemoryTable table_;
    MemoryForm form_{240, 268};
    RecordingBoxes boxes_;
    ScriptedDialogs dialogs_{log_};
    KvoView view_{{tree_, values_, table_, form_, boxes_, dialogs_}, runCommand};
};

// A class Color with Red, Blue and Green, and a car with a Color property valued Red.
class ColorPropertyTest : public ViewValuesTest {
  protected:
    void SetUp() override {
        ViewValuesTest::SetUp();
        color_ = makeClass(u"Color");
        red_ = makeInstance(color_, u"Red");
        blue_ = makeInstance(color_, u"Blue");
        green_ = makeInstance(color_, u"Green");
        car_ = makeInstance(makeClass(u"Car"), u"MyCar");
        prop_ = makeProperty(car_, color_, red_);
        ref_ = obj().firstChildOf(prop_);
    }

    ObjectRecord* color_ = nullptr;
    ObjectRecord *red_ = nullptr, *blue_ = nullptr, *green_ = nullptr;
    ObjectRecord* car_ = nullptr;
    ObjectRecord* prop_ = nullptr;
    ObjectRecord* ref_ = nullptr;
};

// The text field shows the property's value.
const std::string kColorList = "Blue\nGreen\nRed\nUnknown\ntext: Red\n";
const std::string kColorListNoValue = "Blue\nGreen\nRed\nUnknown\ntext: \n";

// ---- filling the value list ---------------------------------------------------------------

TEST_F(ColorPropertyTest, PropertyOrItsReferenceListsTheEntityInstancesOfTheValueClass) {
    select(prop_);
    EXPECT_EQ(printed(values_), kColorList);  // the alias of Color is left out
    EXPECT_EQ(values_.itemObject(0), blue_);
    select(car_);
    EXPECT_EQ(printed(values_), "text: \n");
    select(ref_);
    EXPECT_EQ(printed(values_), kColorList);
}

TEST_F(ColorPropertyTest, PropertyHeldByAnEntityLeavesTheListAsItWas) {
    ObjectRecord* held =
        obj().createObj(car_, obj().findClsAlias(color_), 1, kPropertyVirtual, kUnInitialized);
    makeInstance(color_, u"Teal", held);
    select(car_);
    select(held);
    EXPECT_EQ(printed(values_), "text: \n");
    select(prop_);
    select(held);
    EXPECT_EQ(printed(values_), "Blue\nGreen\nRed\nTeal\nUnknown\ntext: Red\n");
}

TEST_F(ViewValuesTest, ListItemsOfNumericValuesCarryTheirUnit) {
    ObjectRecord* weight = makeClass(u"Weight");
    giveUnit(weight, u"kg");
    makeInstance(weight, u"2.5");
    makeInstance(weight, u"10");
    makeInstance(weight, u"heavy");
    probe(view_).fillValueList(weight);
    EXPECT_EQ(printed(values_), "10 kg\n2.50 kg\nheavy\nUnknown\ntext: \n");
    EXPECT_EQ(values_.current(), -1);
}

TEST_F(ViewValuesTest, FillingWithoutClassKeepsTheList) {
    probe(view_).fillValueList(makeClass(u"Size"));
    const std::string before = printed(values_);
    probe(view_).fillValueList(nullptr);
    EXPECT_EQ(printed(values_), before);
}

// ---- choosing a value ---------------------------------------------------------------------

TEST_F(ColorPropertyTest, ChoosingRepointsThePropertyAndRelabelsItAndItsShownValue) {
    view_.showObject(ref_);  // the property's item is filled
    select(prop_);
    chooseItem(u"Blue");
    EXPECT_EQ(obj().clsOf(ref_), blue_);
    EXPECT_EQ(obj().firstChildOf(prop_), ref_);
    EXPECT_EQ(values_.text(), u"Blue");
    EXPECT_EQ(probe(view_).chosenValue(), blue_);
    EXPECT_EQ(label(prop_), u".Color=Blue");
    EXPECT_EQ(label(ref_), u"->Blue");
}

TEST_F(ColorPropertyTest, ChoosingForAPropertyWithoutValueMakesAReferenceOutsideTheTree) {
    ObjectRecord* empty = makeProperty(car_, color_, nullptr);
    select(empty);
    EXPECT_EQ(printed(values_), kColorListNoValue);
    chooseItem(u"Green");
    ObjectRecord* made = obj().firstChildOf(empty);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(Obj::isRef(made));
    EXPECT_EQ(made->qty, 1);
    EXPECT_EQ(obj().clsOf(made), green_);
    EXPECT_EQ(view_.itemOf(made), 0u);
    EXPECT_EQ(label(empty), u".Color=Green");
}

// A property whose first child is no reference: an Entity value is refused with a message,
// any other kind of child silently.
TEST_F(ColorPropertyTest, ChoosingForAPropertyHeldByNoReferenceIsRefused) {
    struct Case {
        uint32_t childType;
        int messages;
    };
    for (Case c : {Case{kEntity, 1}, Case{kIncRef, 0}, Case{kAlias, 0}}) {
        boxes_.shown.clear();
        ObjectRecord* held =
            obj().createObj(car_, obj().findClsAlias(color_), 1, kPropertyVirtual, kUnInitialized);
        ObjectRecord* child = obj().createObj(held, red_, 1, c.childType, kUnInitialized);
        probe(view_).fillValueList(color_);
        select(held);
        chooseItem(u"Blue");
        ASSERT_EQ(refusals(), c.messages) << c.childType;
        EXPECT_EQ(obj().firstChildOf(held), child);
        EXPECT_EQ(obj().clsOf(child), red_);
        EXPECT_EQ(child->sibNext, 0u);
    }
}

TEST_F(ColorPropertyTest, RefusalIsAnInformationWithOk) {
    ObjectRecord* held =
        obj().createObj(car_, obj().findClsAlias(color_), 1, kPropertyVirtual, kUnInitialized);
    makeInstance(color_, u"Teal", held);
    probe(view_).fillValueList(color_);
    select(held);
    chooseItem(u"Blue");
    ASSERT_EQ(refusals(), 1);
    EXPECT_EQ(boxes_.shown[0].text, u"Can't change via drop-down list.");
    EXPECT_EQ(boxes_.shown[0].caption, u"Kvo");
    EXPECT_EQ(boxes_.shown[0].buttons, Buttons::kOk);
    EXPECT_EQ(boxes_.shown[0].icon, Icon::kInformation);
}

TEST_F(ColorPropertyTest, ChoosingForASelectedReferenceRepointsIt) {
    select(ref_);
    chooseItem(u"Green");
    EXPECT_EQ(obj().clsOf(ref_), green_);
    EXPECT_EQ(label(ref_), u"->Green");
    EXPECT_EQ(label(prop_), u".Color=Green");
}

TEST_F(ColorPropertyTest, ChoosingWithNothingSelectedOrNoItemChangesNothing) {
    select(car_);
    probe(view_).fillValueList(color_);
    chooseItem(u"Blue");
    select(prop_);
    view_.onValueListChosen(7);
    EXPECT_EQ(obj().clsOf(ref_), red_);
    EXPECT_EQ(obj().firstChildOf(car_), prop_);
    EXPECT_EQ(prop_->sibNext, 0u);
}

// A second reference under the property: re-pointing it by choice leaves the property's label
// alone (it is not the property's value), re-pointing it by typing refreshes that label.
TEST_F(ColorPropertyTest, PropertyOfASecondReferenceIsRelabelledOnlyWhenTyped) {
    ObjectRecord* second = obj().createRef(prop_, green_, kRef, 1);
    view_.showObject(second);
    obj().setCls(ref_, blue_);  // behind the tree's back: the property's label is stale
    for (bool typed : {false, true}) {
        select(second);
        if (typed)
            enterText(u"Red");
        else
            chooseItem(u"Red");
        EXPECT_EQ(obj().clsOf(second), red_);
        EXPECT_EQ(label(second), u"->Red");
        EXPECT_EQ(label(prop_), typed ? u".Color=Blue" : u".Color=Red") << typed;
    }
}

// ---- typing a value -----------------------------------------------------------------------

TEST_F(ColorPropertyTest, TypedTextMatchingAnItemIgnoringCaseUsesIt) {
    select(prop_);
    int before = color_->instQty;
    enterText(u"bLUE \t");
    EXPECT_EQ(obj().clsOf(ref_), blue_);
    EXPECT_EQ(color_->instQty, before);
    EXPECT_EQ(probe(view_).chosenValue(), blue_);
    EXPECT_EQ(label(prop_), u".Color=Blue");
}

TEST_F(ColorPropertyTest, TypedTextNotInTheListMakesANewValueBesideTheFirstInstance) {
    select(prop_);
    ObjectRecord* folder = obj().parentOf(obj().firstEntityInst(color_));
    enterText(u"Cyan");
    ObjectRecord* cyan = obj().clsOf(ref_);
    ASSERT_NE(cyan, nullptr);
    EXPECT_EQ(valueOf(cyan), u"Cyan");
    EXPECT_EQ(obj().clsOf(cyan), color_);
    EXPECT_EQ(obj().parentOf(cyan), folder);
    EXPECT_EQ(printed(values_), "Blue\nCyan\nGreen\nRed\nUnknown\ntext: Cyan\n");
    EXPECT_EQ(label(prop_), u".Color=Cyan");
}

TEST_F(ColorPropertyTest, TypedTextIsTakenWholeTrimmedAtItsEndAndCutAt254Characters) {
    // A cut that would split a surrogate pair leaves the whole pair out.
    struct Case {
        std::u16string typed, value;
    };
    const Case cases[] = {{u"Bl", u"Bl"},
                          {u" Blue ", u" Blue"},
                          {std::u16string(300, u'x'), std::u16string(254, u'x')},
                          {std::u16string(253, u'x') + u"\U0001F600", std::u16string(253, u'x')}};
    for (const Case& c : cases) {
        select(prop_);
        enterText(c.typed);
        EXPECT_NE(obj().clsOf(ref_), blue_);
        EXPECT_EQ(valueOf(obj().clsOf(ref_)), c.value);
    }
}

TEST_F(ColorPropertyTest, EmptyOrBlankTypedTextDoesNothing) {
    select(prop_);
    int before = color_->instQty;
    for (std::u16string_view typed : {u"", u"   ", u" \t\r\n"})
        enterText(typed);
    probe(view_).applyTypedValue();
    EXPECT_EQ(obj().clsOf(ref_), red_);
    EXPECT_EQ(color_->instQty, before);
}

TEST_F(ColorPropertyTest, TypingForAPropertyHeldByAnEntityMakesTheValueThenRefuses) {
    ObjectRecord* held =
        obj().createObj(car_, obj().findClsAlias(color_), 1, kPropertyVirtual, kUnInitialized);
    ObjectRecord* teal = makeInstance(color_, u"Teal", held);
    select(held);
    probe(view_).fillValueList(color_);
    enterText(u"Cyan");
    EXPECT_EQ(refusals(), 1);
    EXPECT_EQ(obj().firstChildOf(held), teal);
    EXPECT_EQ(teal->sibNext, 0u);
    EXPECT_EQ(printed(values_), "Blue\nCyan\nGreen\nRed\nTeal\nUnknown\ntext: Cyan\n");
}

TEST_F(ColorPropertyTest, PropertyWhoseClassIsNoAliasIsListedButIgnoresTypedText) {
    ObjectRecord* direct = obj().createObj(car_, color_, 1, kPropertyVirtual, kUnInitialized);
    select(direct);
    EXPECT_EQ(printed(values_), kColorListNoValue);
    int before = color_->instQty;
    enterText(u"Cyan");
    enterText(u"Blue");
    EXPECT_EQ(color_->instQty, before);
    EXPECT_EQ(obj().firstChildOf(direct), nullptr);
}

TEST_F(ColorPropertyTest, TypingForASelectedReferenceMakesAValueOfItsTargetsClass) {
    select(ref_);
    values_.setText(u"Cyan");
    probe(view_).applyTypedValue();
    ObjectRecord* cyan = obj().clsOf(ref_);
    EXPECT_EQ(valueOf(cyan), u"Cyan");
    EXPECT_EQ(obj().clsOf(cyan), color_);
    EXPECT_EQ(label(ref_), u"->Cyan");
}

TEST_F(ViewValuesTest, OnlyEnterIsKeptFromTheListAndErasingKeysStopCompletion) {
    struct Case {
        ListKey key;
        bool kept;
        bool completes;
    };
    for (Case c : {Case{ListKey::kOther, false, true}, Case{ListKey::kDelete, false, false},
                   Case{ListKey::kBackspace, false, false}, Case{ListKey::kEnter, true, true}}) {
        probe(view_).autoComplete() = !c.completes;
        EXPECT_EQ(view_.onValueListKey(c.key), c.kept);
        EXPECT_EQ(probe(view_).autoComplete(), c.completes);
    }
}

// ---- auto-completion ----------------------------------------------------------------------

class AutoCompleteTest : public ViewValuesTest {
  protected:
    void SetUp() override {
        ViewValuesTest::SetUp();
        ObjectRecord* word = makeClass(u"Word");
        about_ = makeInstance(word, u"About");
        abacus_ = makeInstance(word, u"Abacus");
        probe(view_).fillValueList(word);
    }
    void expectField(std::u16string_view text, int start, int end) {
        int s = 0, e = 0;
        values_.textSelection(s, e);
        EXPECT_EQ(values_.text(), text);
        EXPECT_EQ(s, start);
        EXPECT_EQ(e, end);
    }

    ObjectRecord *about_ = nullptr, *abacus_ = nullptr;
};

TEST_F(AutoCompleteTest, TypingCompletesFromTheFirstMatchAndSelectsTheRest) {
    typeKeys(u"a");
    expectField(u"Abacus", 1, 6);
    typeKeys(u"b");
    expectField(u"Abacus", 2, 6);
    EXPECT_EQ(probe(view_).chosenValue(), abacus_);
    pressBackspace();
    expectField(u"Ab", 2, 2);
    typeKeys(u"o");
    expectField(u"About", 3, 5);
    EXPECT_EQ(probe(view_).chosenValue(), about_);
}

TEST_F(AutoCompleteTest, TextWithoutMatchStaysAsTyped) {
    typeKeys(u"abz");
    expectField(u"Abz", 3, 3);
    EXPECT_EQ(probe(view_).chosenValue(), abacus_);  // from the completion of "ab"
}

TEST_F(AutoCompleteTest, TypingInsideTheTextKeepsTheCaretWhereItWas) {
    values_.setText(u"Abut");
    values_.setTextSelection(2, 2);
    typeKeys(u"o");
    expectField(u"About", 3, 3);
    EXPECT_EQ(probe(view_).chosenValue(), about_);
    values_.setText(u"Abxt");
    values_.setTextSelection(1, 2);
    typeKeys(u"q");
    expectField(u"Aqxt", 2, 2);
}

TEST_F(AutoCompleteTest, NothingIsCompletedWhileCompletionIsOff) {
    values_.typeChar(u'a');
    probe(view_).autoComplete() = false;
    view_.onValueListEdited();
    expectField(u"a", 1, 1);
    EXPECT_EQ(probe(view_).chosenValue(), nullptr);
}

// ---- the property table -------------------------------------------------------------------

// A team of people against the class Person with the properties Age (in years) and City.
class PersonTableTest : public ViewValuesTest {
  protected:
    void SetUp() override {
        ViewValuesTest::SetUp();
        person_ = makeClass(u"Person");
        age_ = makeClass(u"Age");
        giveUnit(age_, u"yr");
        city_ = makeClass(u"City");
        team_ = makeInstance(makeClass(u"Team"), u"Blue Team");
        ann_ = makeInstance(person_, u"Ann", team_);
        bob_ = makeInstance(person_, u"Bob", team_);
        obj().createObj(team_, person_, 1, kAlias, kUnInitialized);
        makeInstance(city_, u"Lima", team_);
        annAge_ = makeProperty(ann_, age_, makeInstance(age_, u"30"));
        makeInstance(age_, u"40");
        annCity_ = makeProperty(ann_, city_, makeInstance(city_, u"Oslo"));
        makeProperty(bob_, city_, makeInstance(city_, u"Rome"));
    }
    void giveColumns(bool brokenInMiddle) {
        makeProperty(person_, age_, nullptr);
        if (brokenInMiddle) {
            ObjectRecord* broken = makeProperty(person_, city_, nullptr);
            obj().unlinkInst(broken);
            broken->cls = 0;
        }
        makeProperty(person_, city_, nullptr);
    }

    ObjectRecord *person_ = nullptr, *age_ = nullptr, *city_ = nullptr, *team_ = nullptr;
    ObjectRecord *ann_ = nullptr, *bob_ = nullptr;
    ObjectRecord *annAge_ = nullptr, *annCity_ = nullptr;
};

TEST_F(PersonTableTest, ShowsTheChildrenOfTheFirstMembersClassAgainstItsProperties) {
    giveColumns(false);
    select(team_);
    EXPECT_EQ(printed(table_), "Person | Age | City\nAnn | 30 yr | Oslo\nBob |  | Rome\n");
    EXPECT_EQ(table_.fixedRows(), 1);
    EXPECT_EQ(table_.fixedColumns(), 1);
    EXPECT_EQ(table_.columnWidth(0), 40);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(table_.rowHeight(row), 17);
    EXPECT_EQ(table_.cellObject(1, 1), annAge_);
    EXPECT_EQ(table_.cellObject(1, 0), nullptr);
    EXPECT_EQ(table_.cellObject(2, 1), nullptr);
    EXPECT_TRUE(table_.headerSort());
}

TEST_F(PersonTableTest, PropertyWithoutClassEndsTheTableAfterTheCellsToItsLeft) {
    giveColumns(true);
    table_.setHeaderSort(false);  // as a fill of another table may have left it
    select(team_);
    EXPECT_EQ(printed(table_), "Person | Age | Age | City\nAnn | 30 yr |  | \n");
    EXPECT_FALSE(table_.headerSort());
}

TEST_F(PersonTableTest, ClassWithoutPropertiesGivesHeadingsOnly) {
    select(team_);
    EXPECT_EQ(printed(table_), "Person\nAnn\nBob\n");
    EXPECT_NE(table_.columnWidth(0), 40);
}

TEST_F(PersonTableTest, SelectionWithoutMemberChildClearsTheTable) {
    giveColumns(false);
    select(team_);
    select(bob_);  // only properties below
    EXPECT_EQ(table_.rowCount(), 0);
    EXPECT_EQ(table_.columnCount(), 0);
}

TEST_F(PersonTableTest, ChoosingInACellSetsThatHolderAndTheTableShowsItAsAFreshFill) {
    giveColumns(false);
    view_.showObject(annAge_);
    select(team_);
    view_.onCellSelected(1, 1);
    EXPECT_TRUE(probe(view_).gridCellTarget());
    EXPECT_EQ(printed(values_), "30 yr\n40 yr\nUnknown\ntext: 30 yr\n");
    chooseItem(u"40 yr");
    view_.commitChanges();
    EXPECT_EQ(valueOf(obj().clsOf(obj().firstChildOf(annAge_))), u"40");
    EXPECT_EQ(table_.cellText(1, 1), u"40 yr");
    EXPECT_EQ(table_.cellObject(1, 1), annAge_);
    EXPECT_EQ(label(annAge_), u".Age=40 yr");
    // The table is filled again after the change; the cell stays current and the list its.
    EXPECT_TRUE(probe(view_).gridCellTarget());
    int row = -1, column = -1;
    table_.currentCell(row, column);
    EXPECT_EQ(row * 10 + column, 11);
    EXPECT_EQ(printed(values_), "30 yr\n40 yr\nUnknown\ntext: 40 yr\n");
    select(ann_);
    EXPECT_FALSE(probe(view_).gridCellTarget());
    select(team_);
    EXPECT_EQ(table_.cellText(1, 1), u"40 yr");
}

TEST_F(PersonTableTest, TypingInACellMakesANewValueOfThatColumnsClass) {
    giveColumns(false);
    select(team_);
    view_.onCellSelected(1, 2);
    enterText(u"Paris");
    ObjectRecord* paris = obj().clsOf(obj().firstChildOf(annCity_));
    EXPECT_EQ(valueOf(paris), u"Paris");
    EXPECT_EQ(obj().clsOf(paris), city_);
    EXPECT_EQ(table_.cellText(1, 2), u"Paris");
}

TEST_F(PersonTableTest, CellWithoutHolderKeepsTheTreeAsTarget) {
    giveColumns(false);
    select(team_);
    const std::pair<int, int> cells[] = {{0, 1}, {2, 1}, {1, 0}, {9, 9}};
    for (auto [row, column] : cells) {
        view_.onCellSelected(row, column);
        EXPECT_FALSE(probe(view_).gridCellTarget()) << row << "," << column;
    }
}

TEST_F(PersonTableTest, HeaderClickSortsTheFilledTable) {
    giveColumns(false);
    select(team_);
    table_.clickHeader(2);
    table_.clickHeader(2);
    EXPECT_EQ(printed(table_), "Person | Age | City\nBob |  | Rome\nAnn | 30 yr | Oslo\n");
}

TEST(ViewWithoutTableTest, TableOperationsDoNothing) {
    std::string path = test::tempDbPath("view_values");
    {
        ObjectDatabase fresh;
        fresh.setPath(path);
        ASSERT_EQ(fresh.createFile(kDefaultFileSize), kCreateOk);
    }
    std::ostringstream log;
    MemoryTree tree;
    MemoryValueList values;
    MemoryTable table;
    MemoryForm form{240, 268};
    RecordingBoxes boxes;
    ScriptedDialogs dialogs{log};
    {
        KvoView view{{tree, values, table, form, boxes, dialogs}, runCommand};
        ASSERT_EQ(probe(view).openDatabase(path), kOpenOk);
        Obj& obj = view.obj();
        ObjectRecord* myData = view.database().findById(sys::kMyData);
        ObjectRecord* color = obj.newClass(view.database().findById(sys::kRoot), myData, u"Color");
        ObjectRecord* prop =
            obj.createObj(myData, obj.findClsAlias(color), 1, kPropertyVirtual, kUnInitialized);
        // What a grid the view did not make may hold.
        table.setFixed(1, 1);
        table.setCell(0, 0, u"x", prop);
        table.setCurrentCell(0, 0);

        probe(view).fillTable(obj.parentOf(color), color);
        probe(view).clearTable();
        view.onCellSelected(0, 0);
        EXPECT_FALSE(probe(view).gridCellTarget());
        EXPECT_EQ(printed(table), "x\n");
        EXPECT_EQ(table.redrawCount(), 0);

        probe(view).gridCellTarget() = true;
        values.setText(u"Cyan");
        probe(view).applyTypedValue();
        EXPECT_EQ(color->instQty, 2);  // the alias and the prototype
        EXPECT_EQ(obj.firstChildOf(prop), nullptr);
    }
    std::remove(path.c_str());
}

}  // namespace
}  // namespace kvo
