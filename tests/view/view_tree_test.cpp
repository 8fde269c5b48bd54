// The object tree: the in-memory tree control, and the view's tree services driven through it.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "headless/memory_form.h"
#include "headless/memory_lists.h"
#include "headless/memory_tree.h"
#include "storage/text.h"
#include "support/sample_dbs.h"
#include "support/temp_db.h"
#include "support/view_probe.h"
#include "view/kvo_view.h"

namespace kvo {
namespace {

// The labels of an item's sub-items in order, each followed by a blank.
std::string subLabels(const TreeControl& tree, ItemHandle item) {
    // Handle 0 ends the walk. An empty label still adds its blank, so a lone placeholder gives " "
    // while an item without sub-items gives "".
    std::string out;
    for (ItemHandle c = tree.firstChild(item); c; c = tree.nextSibling(c))
        out += toUtf8(tree.label(c)) + ' ';
    return out;
}

// ---- the control --------------------------------------------------------------------------

struct InsertCase {
    const char* name;
    std::vector<std::pair<std::u16string, InsertAt>> steps;
    std::string order;
};

// Each case starts from an empty tree and inserts its steps in order. In the first, b is followed
// by A before it, c after it, and then a, which passes the equal A and stops before b: "A a b c ".
TEST(MemoryTreeTest, InsertPlacesItemsAmongTheirSiblings) {
    const std::vector<InsertCase> cases = {
        {"sorted ignoring case, after equal labels",
         {{u"b", InsertAt::kSorted},
          {u"A", InsertAt::kSorted},
          {u"c", InsertAt::kSorted},
          {u"a", InsertAt::kSorted}},
         "A a b c "},
        {"a prefix sorts first",
         {{u"ab", InsertAt::kSorted}, {u"a", InsertAt::kSorted}, {u"abc", InsertAt::kSorted}},
         "a ab abc "},
        {"first and last",
         {{u"m", InsertAt::kLast}, {u"z", InsertAt::kFirst}, {u"a", InsertAt::kLast}},
         "z m a "},
    };
    for (const InsertCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryTree tree;
        ItemHandle top = tree.insert(0, u"top", 0, nullptr, InsertAt::kLast);
        for (const auto& [label, where] : c.steps)
            tree.insert(top, label, 0, nullptr, where);
        EXPECT_EQ(subLabels(tree, top), c.order);
    }
}

// Reordering moves the items with what is below them; an order that does not name every
// sub-item once changes nothing.
TEST(MemoryTreeTest, ReorderChildrenMovesItemsWithTheirSubItems) {
    MemoryTree tree;
    ItemHandle top = tree.insert(0, u"top", 0, nullptr, InsertAt::kLast);
    ItemHandle a = tree.insert(top, u"a", 0, nullptr, InsertAt::kLast);
    ItemHandle b = tree.insert(top, u"b", 0, nullptr, InsertAt::kLast);
    ItemHandle c = tree.insert(top, u"c", 0, nullptr, InsertAt::kLast);
    tree.insert(b, u"under b", 0, nullptr, InsertAt::kLast);
    // The item that is expanded and selected is also the one with a sub-item, so one reorder shows
    // whether all three stay with it.
    tree.setExpanded(b, true);
    tree.select(b);
    // In turn: one sub-item short, the right length with one named twice, the right length with a
    // handle that is no sub-item, and all of them plus a repeat. The second and third show that
    // comparing lengths is not enough.
    for (const std::vector<ItemHandle>& wrong :
         {std::vector<ItemHandle>{c, a}, {c, a, a}, {c, a, top}, {c, a, b, c}}) {
        tree.reorderChildren(top, wrong);
        EXPECT_EQ(subLabels(tree, top), "a b c ");
    }
    tree.reorderChildren(top, {c, b, a});
    EXPECT_EQ(subLabels(tree, top), "c b a ");
    EXPECT_EQ(tree.rowOf(b), 1u);
    EXPECT_EQ(subLabels(tree, b), "under b ");
    EXPECT_TRUE(tree.isExpanded(b));
    EXPECT_EQ(tree.selected(), b);
    ItemHandle b2 = tree.insert(top, u"b2", 0, nullptr, InsertAt::kSorted);
    EXPECT_EQ(tree.childAt(top, 0), b2)
        << "out of order, the siblings are walked: b2 goes before the first label after it";
}

// A batch lands where inserting its items one by one would: sorted or in order, under an
// empty parent and under one that already has sub-items.
TEST(MemoryTreeTest, InsertAllPlacesABatchAsOneByOneInsertion) {
    // Holds b and B, a and A, m and M, so the sorted batch has runs of equal labels whose inner
    // order matters.
    const std::vector<std::u16string> labels = {u"m", u"B",  u"a", u"b", u"",
                                                u"A", u"ab", u"z", u"b", u"M"};
    std::vector<NewItem> batch;
    // The icon carries the index in the batch; it tells equal labels apart and ties each returned
    // handle to its entry.
    for (size_t i = 0; i < labels.size(); ++i)
        batch.push_back({labels[i], static_cast<int>(i), nullptr});
    for (bool sorted : {true, false}) {
        for (bool filled : {false, true}) {
            SCOPED_TRACE(std::string(sorted ? "sorted" : "in order") +
                         (filled ? ", after sub-items" : ""));
            MemoryTree one;
            MemoryTree all;
            ItemHandle oneTop = one.insert(0, u"top", 0, nullptr, InsertAt::kLast);
            ItemHandle allTop = all.insert(0, u"top", 0, nullptr, InsertAt::kLast);
            // The sub-item already there sorts into the middle of the batch, so a sorted insertion
            // has to place items on both sides of it.
            if (filled) {
                one.insert(oneTop, u"c", 0, nullptr, InsertAt::kLast);
                all.insert(allTop, u"c", 0, nullptr, InsertAt::kLast);
            }
            // The tree filled one item at a time is the reference for the other.
            for (const NewItem& n : batch)
                one.insert(oneTop, n.label, n.icon, nullptr,
                           sorted ? InsertAt::kSorted : InsertAt::kLast);
            std::vector<ItemHandle> handles = all.insertAll(allTop, batch, sorted);
            EXPECT_EQ(subLabels(all, allTop), subLabels(one, oneTop));
            std::string icons;
            std::string oneIcons;
            for (ItemHandle c = all.firstChild(allTop); c; c = all.nextSibling(c))
                icons += std::to_string(all.icon(c)) + ' ';
            for (ItemHandle c = one.firstChild(oneTop); c; c = one.nextSibling(c))
                oneIcons += std::to_string(one.icon(c)) + ' ';
            EXPECT_EQ(icons, oneIcons) << "equal labels keep the batch's order";
            // The handles come back in the order of the batch, not in the order shown, so a caller
            // can pair handles[i] with batch[i] even when sorting.
            for (size_t i = 0; i < batch.size(); ++i)
                EXPECT_EQ(all.icon(handles[i]), static_cast<int>(i));
        }
    }
}

TEST(MemoryTreeTest, HandlesAreNonZeroAndNeverReused) {
    MemoryTree tree;
    std::unordered_set<ItemHandle> seen;
    // False for 0 and for a handle seen before; the set is kept across remove and removeAll, so a
    // handle of a removed item must not come back.
    auto fresh = [&](ItemHandle h) { return h != 0 && seen.insert(h).second; };
    ItemHandle a = tree.insert(0, u"a", 0, nullptr, InsertAt::kLast);
    ItemHandle b = tree.insert(a, u"b", 0, nullptr, InsertAt::kLast);
    EXPECT_TRUE(fresh(a));
    EXPECT_TRUE(fresh(b));
    tree.remove(b);
    EXPECT_TRUE(fresh(tree.insert(a, u"c", 0, nullptr, InsertAt::kLast)));
    tree.removeAll();
    EXPECT_TRUE(fresh(tree.insert(0, u"d", 0, nullptr, InsertAt::kLast)));
    // Under a handle that names no item nothing is inserted.
    EXPECT_EQ(tree.insert(a, u"e", 0, nullptr, InsertAt::kLast), 0u);
    // Just d is left: the refused insertion added nothing.
    EXPECT_EQ(tree.itemCount(), 1u);
}

TEST(MemoryTreeTest, RemoveTakesSubItemsAndTheStateOnThem) {
    MemoryTree tree;
    ItemHandle top = tree.insert(0, u"top", 0, nullptr, InsertAt::kLast);
    ItemHandle a = tree.insert(top, u"a", 0, nullptr, InsertAt::kLast);
    ItemHandle a1 = tree.insert(a, u"a1", 0, nullptr, InsertAt::kLast);
    ItemHandle b = tree.insert(top, u"b", 0, nullptr, InsertAt::kLast);
    ItemHandle c = tree.insert(top, u"c", 0, nullptr, InsertAt::kLast);
    // Selection, last visible item and editor are all put on a1, one level below the item removed
    // later, so the removal has to look through the whole subtree and not just at the item named.
    tree.select(a1);
    tree.ensureVisible(a1);
    tree.beginEdit(a1, u"typed");
    tree.remove(b);  // state on other items stays
    EXPECT_EQ(tree.selected(), a1);
    EXPECT_EQ(tree.editing(), a1);
    EXPECT_EQ(tree.editorText(), u"typed");
    tree.remove(a);
    EXPECT_FALSE(tree.contains(a1));
    EXPECT_EQ(tree.selected(), 0u);
    EXPECT_EQ(tree.editing(), 0u);
    EXPECT_EQ(tree.lastEnsuredVisible(), 0u);
    EXPECT_EQ(subLabels(tree, top), "c ");
    // With a and b gone from before it, c must be both the first and the last sub-item, so the
    // links on either side were closed.
    EXPECT_EQ(tree.nextSibling(tree.firstChild(top)), 0u);
    EXPECT_EQ(tree.parentItem(c), top);
    EXPECT_EQ(tree.itemCount(), 2u);
}

// An item with no object is a placeholder: it gets no line of its own and shows as a + before its
// parent's label. Each level indents by two blanks, and the star of the selected item comes before
// the +.
TEST(MemoryTreeTest, PrintShowsLevelsSelectionAndPlaceholders) {
    MemoryTree tree;
    // The records stay zeroed: here they serve to give the items a non-null object, which tells
    // them from placeholders, while the printed labels come from the insert calls.
    ObjectRecord records[3] = {};
    ItemHandle top = tree.insert(0, u"Root", 0, &records[0], InsertAt::kLast);
    ItemHandle closed = tree.insert(top, u"Closed", 0, &records[1], InsertAt::kLast);
    tree.insert(closed, u"", 0, nullptr, InsertAt::kFirst);
    ItemHandle open = tree.insert(top, u"Open", 0, &records[2], InsertAt::kLast);
    ItemHandle leaf = tree.insert(open, u"Grün", 0, &records[2], InsertAt::kLast);
    tree.insert(open, u"Leaf", 0, &records[2], InsertAt::kLast);
    tree.select(leaf);
    EXPECT_EQ(tree.print(), "Root\n  + Closed\n  Open\n    * Grün\n    Leaf\n");
    tree.select(closed);
    EXPECT_EQ(tree.print(), "Root\n  * + Closed\n  Open\n    Grün\n    Leaf\n");
}

// ---- the view's tree services -------------------------------------------------------------

class ViewTreeTest : public ::testing::Test {
  protected:
    // A derived fixture can pass another file size, as DeepViewTreeTest does to make room for its
    // chain.
    explicit ViewTreeTest(int32_t size = kDefaultFileSize) : size_(size) {}

    // The file is made through a database object of its own and then opened by the view's
    // database. A failed ASSERT here ends SetUp, and the test body is then not run.
    void SetUp() override {
        path_ = test::tempDbPath("view_tree");
        ObjectDatabase fresh;
        fresh.setPath(path_);
        ASSERT_EQ(fresh.createFile(size_), kCreateOk);
        ASSERT_EQ(probe(view_).openDatabase(path_), kOpenOk);
        // Must follow the opening, since the first tree is filled from the database. The tests
        // start from what it leaves: Root expanded and selected.
        view_.initialSetUp();
    }
    void TearDown() override {
        // Closed first, so that the view's database has let go of the file before it is removed.
        view_.database().closeFile();
        std::remove(path_.c_str());
    }

    // Gives null for an id that no record has, which the undo test uses to see that an object is
    // gone.
    ObjectRecord* byId(ObjId id) { return view_.database().findById(id); }

    // A new object as last child of parent and instance of cls, named by a typed text when
    // one is given; the tree is not told.
    ObjectRecord* add(ObjectRecord* parent, ObjectRecord* cls, std::u16string_view name = {},
                      ObjType type = kEntity) {
        // Returns null if no object could be made, and then sets no name. Without a name the label
        // comes from the class, such as "->T" for a reference to T. To see the new object in the
        // tree, a test must then expand, refill, insert, show or commit.
        ObjectRecord* o = sample::addObject(view_.database(), parent, cls, type);
        if (o && !name.empty()) view_.obj().Data_setAsStr_(o, name, 0);
        return o;
    }

    // What the user does on an object's item.
    void expand(ObjectRecord* o) {
        // The hook runs first, as it puts the sub-items in place of the placeholder; setExpanded
        // then records the state that isExpanded reports. The object must have an item already, so
        // its parent has to be filled before it.
        view_.onItemExpanding(view_.itemOf(o), true);
        tree_.setExpanded(view_.itemOf(o), true);
    }
    void collapse(ObjectRecord* o) {
        // Here the hook takes the sub-items away and leaves a placeholder, so handles taken below
        // this object are no longer valid afterwards.
        view_.onItemExpanding(view_.itemOf(o), false);
        tree_.setExpanded(view_.itemOf(o), false);
    }

    std::string shownBelow(ObjectRecord* o) { return subLabels(tree_, view_.itemOf(o)); }
    // Looks at the first sub-item alone; that a placeholder has no siblings is checked by
    // invariantsHold. False when there are no sub-items.
    bool hasPlaceholder(ObjectRecord* o) {
        ItemHandle first = tree_.firstChild(view_.itemOf(o));
        return first && !tree_.object(first);
    }
    // Goes through the tree and not through the database, so it tells where the item really hangs,
    // in either hierarchy.
    ObjectRecord* shownAbove(ObjectRecord* o) {
        return tree_.object(tree_.parentItem(view_.itemOf(o)));
    }

    // Every invariant of the tree, over all items and all records; the records hold no handle.
    ::testing::AssertionResult invariantsHold() {
        // Two passes: the first walks the items and checks each against its record, the second
        // walks the records and finds entries that name an item the first pass did not meet.
        // Neither alone would do, as an entry left behind by a removed item cannot be reached from
        // the tree.
        Obj& obj = view_.obj();
        std::unordered_set<const ObjectRecord*> shown;
        ItemHandle top = tree_.topItem();
        if (top && tree_.nextSibling(top))
            return ::testing::AssertionFailure() << "more than one top-level item";
        // A list of pending items instead of recursion, since DeepViewTreeTest runs this over a
        // chain of 10000 levels.
        std::vector<ItemHandle> pending;
        if (top) pending.push_back(top);
        while (!pending.empty()) {
            ItemHandle item = pending.back();
            pending.pop_back();
            ItemHandle parent = tree_.parentItem(item);
            ObjectRecord* o = tree_.object(item);
            if (!o) {
                // A placeholder must have a parent, be its only sub-item, have nothing below it
                // and carry no label.
                if (!parent || tree_.firstChild(parent) != item || tree_.nextSibling(item) ||
                    tree_.firstChild(item) || !tree_.label(item).empty())
                    return ::testing::AssertionFailure() << "misplaced placeholder " << item;
                continue;
            }
            if (view_.itemOf(o) != item)
                return ::testing::AssertionFailure()
                       << "record " << o->id << " names item " << view_.itemOf(o)
                       << " but is shown by " << item;
            if (!shown.insert(o).second)
                return ::testing::AssertionFailure() << "record " << o->id << " has two items";
            // The object expected above depends on the hierarchy shown: the class in one, the
            // parent in the other.
            ObjectRecord* above = probe(view_).clsHierarchy() ? obj.clsOf(o) : obj.parentOf(o);
            // Root alone may stand at the top level. Testing parent for the others keeps an item
            // without one from passing when the database, too, has nothing above its object.
            bool placed =
                o->id == sys::kRoot ? parent == 0 : parent && tree_.object(parent) == above;
            if (!placed)
                return ::testing::AssertionFailure() << "record " << o->id << " is misplaced";
            for (ItemHandle c = tree_.firstChild(item); c; c = tree_.nextSibling(c))
                pending.push_back(c);
        }
        ObjectDatabase& db = view_.database();
        for (ObjectRecord* r = db.recordsBegin(); r < db.recordsEnd(); ++r) {
            if (view_.itemOf(r) && !shown.count(r))
                return ::testing::AssertionFailure() << "record " << r->id << " names item "
                                                     << view_.itemOf(r) << " that is gone";
            // The record's own field must stay 0, because which item shows an object is kept by
            // the view and not in the file.
            if (r->treeItem)
                return ::testing::AssertionFailure() << "record " << r->id << " holds a handle";
        }
        return ::testing::AssertionSuccess();
    }

    int32_t size_;
    std::string path_;
    // Boxes and dialogs write to this one stream, so their messages appear in the order they were
    // shown; it is declared before both because they take it when built.
    std::ostringstream shownMessages_;
    MemoryTree tree_;
    MemoryValueList values_;
    MemoryTable table_;
    MemoryForm form_{240, 268};
    ScriptedBoxes boxes_{shownMessages_};
    ScriptedDialogs dialogs_{shownMessages_};
    // Declared last, as it is built from the members above; it is therefore also destroyed first,
    // while they still exist.
    KvoView view_{{tree_, values_, table_, form_, boxes_, dialogs_}, runCommand};
};

// MyData and System have something to show below and so carry a +; Queries is empty in a new
// database.
constexpr const char* kNewTree = "* Root\n  + MyData\n  Queries\n  + System\n";

TEST_F(ViewTreeTest, NewDatabaseShowsRootExpandedAndSelected) {
    EXPECT_EQ(tree_.print(), kNewTree);
    ObjectRecord* root = byId(sys::kRoot);
    EXPECT_EQ(view_.selectedObject(), root);
    EXPECT_TRUE(tree_.isExpanded(view_.itemOf(root)));
    EXPECT_EQ(tree_.lastEnsuredVisible(), view_.itemOf(root));
    EXPECT_TRUE(invariantsHold());
}

TEST_F(ViewTreeTest, HierarchySwitchRebuildsEachWayWithRootSelected) {
    view_.onCommand(cmd::kHierarchyClsInst);
    EXPECT_TRUE(probe(view_).clsHierarchy());
    EXPECT_EQ(tree_.print(),
              "* Root\n  + DataType\n  + Folder\n  + ObjType\n  + Primitive\n  + Query\n"
              "  + Spare\n  + Uom\n");
    EXPECT_TRUE(invariantsHold());
    // Opening a class first gives the way back deeper items to forget; an entry left for one of
    // them would fail the last check.
    expand(byId(sys::kFolder));
    EXPECT_TRUE(invariantsHold());
    view_.onCommand(cmd::kHierarchyParChild);
    EXPECT_EQ(tree_.print(), kNewTree);
    EXPECT_TRUE(invariantsHold());
}

TEST_F(ViewTreeTest, CollapseEmptiesAnItemAndExpandFillsItAnew) {
    ObjectRecord* myData = byId(sys::kMyData);
    ObjectRecord* uomFolder = byId(sys::kUomFolder);
    // The order matters: the Uom folder has no item until MyData is filled.
    expand(myData);
    expand(uomFolder);
    EXPECT_EQ(shownBelow(myData), "Uom ");
    EXPECT_TRUE(invariantsHold());

    // Expanding a filled item changes nothing.
    ItemHandle before = view_.itemOf(uomFolder);
    expand(myData);
    // The same handle shows that the sub-items were left alone, not removed and made again.
    EXPECT_EQ(view_.itemOf(uomFolder), before);

    ObjectRecord* added = add(myData, byId(sys::kRoot), u"Added");
    // The object is in the database but not in the tree: a filled item is not read again until it
    // is collapsed and expanded.
    EXPECT_EQ(shownBelow(myData), "Uom ");
    // Puts the selection inside the part about to be collapsed, and the flag set next serves as a
    // mark that a selection change clears.
    view_.showObject(byId(sys::kUom));
    probe(view_).qtyEditMode() = true;
    collapse(myData);
    EXPECT_TRUE(hasPlaceholder(myData));
    EXPECT_EQ(view_.itemOf(uomFolder), 0u);
    EXPECT_EQ(view_.selectedObject(), nullptr);
    EXPECT_FALSE(probe(view_).qtyEditMode()) << "losing the selection is a selection change";
    EXPECT_TRUE(invariantsHold());

    expand(myData);
    EXPECT_EQ(shownBelow(myData), "Added Uom ");
    EXPECT_NE(view_.itemOf(added), 0u);
    EXPECT_TRUE(hasPlaceholder(uomFolder)) << "refilled items start unfilled";
    EXPECT_TRUE(invariantsHold());

    collapse(byId(sys::kRoot));
    // The earlier collapse left nothing selected, so Root is selected here to get its star in the
    // printout.
    view_.selectTreeItem(byId(sys::kRoot));
    EXPECT_EQ(tree_.print(), "* + Root\n");
    EXPECT_TRUE(invariantsHold());
}

// What the user does to look at the database writes nothing into the mapping, so there is
// nothing to commit: the tree's items are the view's own.
TEST_F(ViewTreeTest, LookingAtTheDatabaseWritesNothing) {
    struct Look {
        const char* name;
        std::function<void()> act;
    };
    ObjectRecord* myData = byId(sys::kMyData);
    // Each look starts from the state the one before it left, so the order counts: MyData is
    // collapsed after the first look has filled it, and a class is expanded while the class
    // hierarchy is shown.
    const std::vector<Look> looks = {
        {"showing an object deep down", [&] { view_.showObject(byId(sys::kUomAlias)); }},
        {"selecting", [&] { view_.selectTreeItem(byId(sys::kUomFolder)); }},
        {"collapsing", [&] { collapse(myData); }},
        {"expanding", [&] { expand(myData); }},
        {"selecting none", [&] { view_.selectTreeItem(nullptr); }},
        {"the class hierarchy", [&] { view_.onCommand(cmd::kHierarchyClsInst); }},
        {"expanding a class", [&] { expand(byId(sys::kFolder)); }},
        {"class and id shown", [&] { view_.onCommand(cmd::kShowClassAndId); }},
        {"the parent hierarchy", [&] { view_.onCommand(cmd::kHierarchyParChild); }},
    };
    // The file was created through another database object, so pages listed here could come only
    // from opening it and building the first tree.
    EXPECT_TRUE(view_.database().writtenPages().empty()) << "after opening and the first fill";
    for (const Look& look : looks) {
        look.act();
        EXPECT_TRUE(view_.database().writtenPages().empty()) << look.name;
        EXPECT_TRUE(invariantsHold()) << look.name;
    }
}

// An undone creation frees the record at the end of the table, where the next creation takes
// the same slot: the item of the undone object goes with it, and the new object gets an item
// of its own.
TEST_F(ViewTreeTest, ANewObjectInTheSlotOfAnUndoneOneGetsAFreshItem) {
    ObjectRecord* myData = byId(sys::kMyData);
    // MyData is shown first so that it is selected and the folder goes under it. After the commit
    // the new object is the selected one, which is how its record is found.
    auto addFolder = [&] {
        view_.showObject(myData);
        view_.onCommand(cmd::kAddFolder);
        view_.commitChanges();
        return view_.selectedObject();
    };
    ObjectRecord* first = addFolder();
    ASSERT_NE(first, myData);
    ItemHandle firstItem = view_.itemOf(first);
    ASSERT_NE(firstItem, 0u);
    view_.onCommand(cmd::kUndo);
    // The pointer still points into the record table, where the freed slot now has id 0.
    EXPECT_EQ(first->id, 0);
    EXPECT_EQ(view_.itemOf(first), 0u);
    EXPECT_EQ(tree_.parentItem(firstItem), 0u) << "the item is gone";
    EXPECT_EQ(shownBelow(myData), "Uom ");
    EXPECT_TRUE(invariantsHold());

    ObjectRecord* second = addFolder();
    // The rest of the test depends on this: if the second object took another slot, a fresh item
    // would prove nothing about entries left over from the first.
    ASSERT_EQ(second, first) << "the same slot";
    ItemHandle secondItem = view_.itemOf(second);
    EXPECT_NE(secondItem, 0u);
    EXPECT_NE(secondItem, firstItem);
    EXPECT_EQ(tree_.object(secondItem), second);
    EXPECT_EQ(shownAbove(second), myData);
    EXPECT_TRUE(invariantsHold());
}

struct PlaceholderCase {
    const char* name;
    bool showProperties;
    std::vector<ObjType> children;
    // Can be false while listed is not empty: references and aliases alone give no placeholder,
    // yet expanding the item lists them.
    bool placeholder;
    std::string listed;  // what expanding the item shows, in child order
};

TEST_F(ViewTreeTest, PlaceholderFollowsWhatExpandingWouldShow) {
    const std::vector<PlaceholderCase> cases = {
        {"properties only, hidden", false, {kPropertyVirtual, kPropertyStatic}, false, ""},
        {"references and aliases only", false, {kRef, kAlias, kIncRef}, false, "->T ..T +>T "},
        {"an Entity among others",
         false,
         {kPropertyVirtual, kRef, kEntity, kAlias},
         true,
         "->T e ..T "},
        {"properties shown", true, {kPropertyStatic}, true, ".T "},
    };
    ObjectRecord* myData = byId(sys::kMyData);
    ObjectRecord* target = add(byId(sys::kQueries), byId(sys::kRoot), u"T");
    // With sorting off the items come in child order, so listed can be read straight off children.
    probe(view_).sortTree() = false;
    for (const PlaceholderCase& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectRecord* holder = add(myData, byId(sys::kRoot), u"holder");
        // The entity alone gets a name; the others take their labels from the class T, with a
        // prefix that shows their type.
        for (ObjType type : c.children)
            add(holder, target, type == kEntity ? u"e" : u"", type);
        // Set before the refill, because it is the refill that makes the holder's item and decides
        // on its placeholder.
        probe(view_).showProperties() = c.showProperties;
        probe(view_).refillChildren(myData);
        EXPECT_EQ(hasPlaceholder(holder), c.placeholder);
        EXPECT_EQ(probe(view_).hasShownChildren(holder), c.placeholder);
        expand(holder);
        EXPECT_EQ(shownBelow(holder), c.listed);
        EXPECT_TRUE(invariantsHold());
        // The item goes before the object is unlinked, so the next case starts with no holder in
        // the tree or among the children of MyData.
        probe(view_).removeTreeItem(holder);
        view_.obj().unlinkChild(holder);
    }
}

TEST_F(ViewTreeTest, ClassHierarchyShowsReferencesAndPropertiesUnderTheirClass) {
    ObjectRecord* myData = byId(sys::kMyData);
    ObjectRecord* city = add(myData, byId(sys::kRoot), u"City");
    ObjectRecord* paris = add(myData, city, u"Paris");
    // By parent, this reference and Paris are siblings under MyData; by class it belongs below
    // Paris, because Paris is its class.
    ObjectRecord* ref = add(myData, paris, u"", kRef);
    ObjectRecord* alias = add(myData, city, u"", kAlias);
    // Its parent is Paris and its class is the alias, so the two hierarchies place it differently
    // and a mix-up would show.
    ObjectRecord* prop = add(paris, alias, u"", kPropertyVirtual);
    probe(view_).switchHierarchy(true);

    view_.showObject(ref);
    EXPECT_EQ(view_.selectedObject(), ref);
    EXPECT_EQ(shownAbove(ref), paris);
    EXPECT_EQ(shownAbove(paris), city);
    EXPECT_TRUE(invariantsHold());

    view_.showObject(prop);
    EXPECT_EQ(view_.selectedObject(), prop);
    EXPECT_EQ(shownAbove(prop), alias);
    EXPECT_EQ(shownAbove(alias), city);
    EXPECT_TRUE(invariantsHold());
}

TEST_F(ViewTreeTest, ShowObjectFillsAndOpensThePathAndSelects) {
    ObjectRecord* root = byId(sys::kRoot);
    // Every level gets a second object, which shows that opening the path lists all children of
    // each level and not just the one on the way.
    ObjectRecord* a = add(byId(sys::kMyData), root, u"A");
    add(byId(sys::kMyData), root, u"A2");
    ObjectRecord* b = add(a, root, u"B");
    add(a, root, u"B2");
    ObjectRecord* c = add(b, root, u"C");
    add(b, root, u"C2");
    // Gives C something to show below, so the printout can tell that the target itself gets a
    // placeholder and stays closed.
    add(c, root, u"D");

    view_.showObject(c);
    EXPECT_EQ(tree_.print(),
              "Root\n  MyData\n    A\n      B\n        * + C\n        C2\n      B2\n    A2\n"
              "    + Uom\n  Queries\n  + System\n");
    for (ObjectRecord* o : {byId(sys::kMyData), a, b})
        EXPECT_TRUE(tree_.isExpanded(view_.itemOf(o)));
    EXPECT_FALSE(tree_.isExpanded(view_.itemOf(c)));
    EXPECT_EQ(tree_.lastEnsuredVisible(), view_.itemOf(c));
    EXPECT_TRUE(invariantsHold());

    // An object whose chain does not reach Root gets no item and leaves nothing selected.
    ObjectRecord* stray = view_.database().newRecord();
    view_.showObject(stray);
    EXPECT_EQ(view_.itemOf(stray), 0u);
    EXPECT_EQ(tree_.selected(), 0u);
    EXPECT_TRUE(invariantsHold());
}

TEST_F(ViewTreeTest, InsertTreeItemShowsAChildOnce) {
    ObjectRecord* myData = byId(sys::kMyData);
    ObjectRecord* queries = byId(sys::kQueries);
    ObjectRecord* root = byId(sys::kRoot);

    // Under an item holding only the placeholder: the parent is filled, the child among them.
    ObjectRecord* x = add(myData, root, u"X");
    probe(view_).insertTreeItem(myData, x);
    EXPECT_EQ(shownBelow(myData), "Uom X ");
    // Under a filled item: just the child, at its sorted place.
    ObjectRecord* k = add(myData, root, u"K");
    probe(view_).insertTreeItem(myData, k);
    EXPECT_EQ(shownBelow(myData), "K Uom X ");
    probe(view_).insertTreeItem(myData, k);
    EXPECT_EQ(shownBelow(myData), "K Uom X ") << "an object gets one item only";
    // Under an item without sub-items: just the child, though the parent has more.
    add(queries, root, u"Q1");
    ObjectRecord* q2 = add(queries, root, u"Q2");
    // Queries had no children when its item was made and so holds no placeholder. It therefore
    // does not count as unfilled, and Q1, which the tree was not told of, stays out.
    probe(view_).insertTreeItem(queries, q2);
    EXPECT_EQ(shownBelow(queries), "Q2 ");
    EXPECT_TRUE(invariantsHold());

    // Nothing for none, or below an object without an item.
    size_t count = tree_.itemCount();
    probe(view_).insertTreeItem(myData, nullptr);
    // Instances has no item, as the Uom folder above it was not expanded in this test.
    probe(view_).insertTreeItem(byId(sys::kUomInstances), byId(sys::kUomAlias));
    probe(view_).insertItem(byId(sys::kUomInstances), byId(sys::kUomAlias));
    EXPECT_EQ(tree_.itemCount(), count);
    EXPECT_TRUE(invariantsHold());
}

TEST_F(ViewTreeTest, SortTreePutsEveryShownItemInItsPlaceKeepingWhatIsOpenAndSelected) {
    ObjectRecord* system = byId(sys::kSystem);
    ObjectRecord* roots = byId(sys::kRoots);
    // The command switches sorting over, and a new view starts sorted, so this first use turns it
    // off.
    view_.onCommand(cmd::kSortTree);
    expand(system);
    expand(roots);
    const std::string databaseOrder = "Roots ObjTypes Primitives DataTypes QueryClasses Spares ";
    EXPECT_EQ(shownBelow(system), databaseOrder);
    EXPECT_EQ(shownBelow(roots), "ObjType Primitive DataType Folder Spare ");
    // With sorting off each new child goes to the end, so Zeta stays before Alpha until the order
    // is switched.
    probe(view_).insertTreeItem(system, add(system, byId(sys::kRoot), u"Zeta"));
    probe(view_).insertTreeItem(system, add(system, byId(sys::kRoot), u"Alpha"));
    EXPECT_EQ(shownBelow(system), databaseOrder + "Zeta Alpha ");
    // Selects an item that the sorting is going to move, to see that the selection goes with it.
    view_.showObject(byId(sys::kPrimitives));

    view_.onCommand(cmd::kSortTree);
    EXPECT_EQ(shownBelow(system),
              "Alpha DataTypes ObjTypes Primitives QueryClasses Roots Spares Zeta ");
    EXPECT_TRUE(tree_.isExpanded(view_.itemOf(roots)));
    EXPECT_EQ(shownBelow(roots), "DataType Folder ObjType Primitive Spare ");
    EXPECT_EQ(view_.selectedObject(), byId(sys::kPrimitives));
    probe(view_).insertTreeItem(system, add(system, byId(sys::kRoot), u"Aaa"));
    // The first ten characters hold exactly the first two labels with their blanks: Aaa now goes
    // to its sorted place before Alpha.
    EXPECT_EQ(shownBelow(system).substr(0, 10), "Aaa Alpha ");

    view_.onCommand(cmd::kSortTree);
    // Back in database order Aaa comes last, since it was added last, although it had been
    // inserted in the first place while sorting was on.
    EXPECT_EQ(shownBelow(system), databaseOrder + "Zeta Alpha Aaa ");
    EXPECT_TRUE(invariantsHold());
}

// In a large folder, sorted or not, a renamed object goes to its place with its item, what is
// open below it and the selection; so does a new object, among equal labels too, more of them
// than a place is looked for among.
TEST_F(ViewTreeTest, ChangedObjectsOfALargeFolderGoToTheirPlacesWithTheirItems) {
    ObjectRecord* folder = add(byId(sys::kMyData), byId(sys::kFolder), u"Big");
    std::vector<ObjectRecord*> parts;
    // 37 and 100 share no factor, so each number from 0 to 99 comes up once, in scattered order:
    // 0, 37, 74, 11 and so on. parts[5] gets 5 * 37 = 185, so it starts as n85.
    for (int i = 0; i < 100; ++i)
        parts.push_back(add(folder, byId(sys::kFolder), u"n" + formatInt((i * 37) % 100)));
    for (int i = 0; i < 70; ++i)
        add(folder, byId(sys::kFolder), u"same");
    // Something below the object to be renamed, so that it can be expanded and what is open can be
    // seen to stay.
    add(parts[5], byId(sys::kFolder), u"inside");
    view_.commitChanges();
    view_.showObject(folder);
    expand(folder);
    expand(parts[5]);
    view_.showObject(parts[5]);
    ItemHandle item = view_.itemOf(parts[5]);
    for (bool sorted : {true, false}) {
        SCOPED_TRACE(sorted ? "sorted" : "in the database's order");
        // The names send the object before the n labels, behind the run of same, next to an equal
        // n50, in among 70 equals, and back between the n labels.
        for (const char16_t* name : {u"a", u"zz", u"n50", u"same", u"n05"}) {
            view_.obj().Data_setAsStr_(parts[5], name, 0);
            view_.commitChanges();
            // An unchanged handle means that the item was moved and not removed and made anew.
            // Whether it went to the right place is left to staleItems below.
            EXPECT_EQ(view_.itemOf(parts[5]), item) << toUtf8(name);
            EXPECT_TRUE(tree_.isExpanded(item));
            EXPECT_EQ(shownBelow(parts[5]), "inside ");
            EXPECT_EQ(view_.selectedObject(), parts[5]);
            EXPECT_EQ(view_.staleItems(), std::vector<std::u16string>{}) << toUtf8(name);
        }
        for (const char16_t* name : {u"n42", u"same", u"0"}) {
            add(folder, byId(sys::kFolder), name);
            view_.commitChanges();
            EXPECT_EQ(view_.staleItems(), std::vector<std::u16string>{}) << toUtf8(name);
        }
        // Turns sorting off after the first pass, so the same changes are made again in database
        // order, and on again after the second. Objects added in the first pass are still there in
        // the second.
        view_.onCommand(cmd::kSortTree);
    }
    EXPECT_TRUE(invariantsHold());
}

// Undo and Redo show their step as a command's changes are shown: the items that stay keep
// their handles and what is open stays open; the object the step worked on is selected.
TEST_F(ViewTreeTest, UndoAndRedoKeepTheItemsThatStay) {
    ObjectRecord* system = byId(sys::kSystem);
    ObjectRecord* roots = byId(sys::kRoots);
    expand(system);
    expand(roots);
    // Taken from a part of the tree that the undone step does not touch; a rebuild of the whole
    // tree would give this object another handle.
    ItemHandle rootsItem = view_.itemOf(roots);
    view_.showObject(byId(sys::kMyData));
    view_.onCommand(cmd::kAddFolder);
    view_.commitChanges();
    ObjectRecord* made = view_.selectedObject();
    ASSERT_NE(made, byId(sys::kMyData));
    // The id is kept because the record is freed by the undo, and what its slot holds afterwards
    // may no longer be this object.
    ObjId madeId = made->id;

    view_.onCommand(cmd::kUndo);
    EXPECT_EQ(byId(madeId), nullptr);
    EXPECT_EQ(shownBelow(byId(sys::kMyData)), "Uom ");
    EXPECT_EQ(view_.itemOf(roots), rootsItem);
    EXPECT_TRUE(tree_.isExpanded(rootsItem));
    EXPECT_EQ(view_.selectedObject(), byId(sys::kMyData));
    EXPECT_TRUE(invariantsHold());

    view_.onCommand(cmd::kRedo);
    ASSERT_NE(byId(madeId), nullptr);
    // The folder was not given a name, so it reads Folder, and sorting puts it before Uom.
    EXPECT_EQ(shownBelow(byId(sys::kMyData)), "Folder Uom ");
    EXPECT_EQ(view_.itemOf(roots), rootsItem);
    EXPECT_TRUE(tree_.isExpanded(rootsItem));
    EXPECT_TRUE(invariantsHold());
    EXPECT_TRUE(view_.staleItems().empty());
}

TEST_F(ViewTreeTest, ClassAndIdAppearInEveryShownLabelAtOnce) {
    ObjectRecord* myData = byId(sys::kMyData);
    view_.onCommand(cmd::kShowClassAndId);
    EXPECT_EQ(tree_.label(view_.itemOf(myData)), u"MyData [Folder,15]");
    // Filled after the command, so items made later get the class and id as well. MyData was
    // already shown, and its label had to be changed in place.
    expand(myData);
    EXPECT_EQ(shownBelow(myData), "Uom [Folder,16] ");
    view_.onCommand(cmd::kShowClassAndId);
    EXPECT_EQ(tree_.label(view_.itemOf(myData)), u"MyData");
    EXPECT_EQ(shownBelow(myData), "Uom ");
    EXPECT_TRUE(invariantsHold());
}

struct IconCase {
    const char* name;
    ObjType type;
    ObjId cls;  // 0: the test's own Entity class
    int icon;
};

// In the last two cases the class is MyData, itself an instance of Folder, so Folder is found
// further up the chain of classes and its icon wins over the one for the type.
TEST_F(ViewTreeTest, IconsFollowTheFolderTestThenTheObjType) {
    const std::vector<IconCase> cases = {
        {"Entity", kEntity, 0, kIconEntity},
        {"Ref", kRef, 0, kIconReference},
        {"IncRef", kIncRef, 0, kIconReference},
        {"Alias", kAlias, 0, kIconAlias},
        {"PropertyVirtual", kPropertyVirtual, 0, kIconPropertyVirtual},
        {"PropertyStatic", kPropertyStatic, 0, kIconPropertyStatic},
        {"instance of Folder", kEntity, sys::kFolder, kIconFolder},
        {"Alias of a folder", kAlias, sys::kMyData, kIconFolder},
        {"property of a folder", kPropertyStatic, sys::kMyData, kIconFolder},
    };
    ObjectRecord* myData = byId(sys::kMyData);
    ObjectRecord* plain = add(myData, byId(sys::kRoot), u"Plain");
    for (const IconCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The class Plain does not lead to Folder, so these cases get the icon of their type.
        ObjectRecord* o = add(myData, c.cls ? byId(c.cls) : plain, u"", c.type);
        view_.showObject(o);
        // Checked twice: the icon as computed for the object, and the one its item was given.
        EXPECT_EQ(probe(view_).itemIcon(o), c.icon);
        EXPECT_EQ(tree_.icon(view_.itemOf(o)), c.icon);
    }
    EXPECT_EQ(probe(view_).itemIcon(byId(sys::kFolder)), kIconEntity)
        << "Folder is no ancestor of itself";
}

TEST_F(ViewTreeTest, RemoveTreeItemTakesTheSubtreeAndTheSelection) {
    ObjectRecord* myData = byId(sys::kMyData);
    ObjectRecord* uomFolder = byId(sys::kUomFolder);
    // Opens the path down to the object, which gives items to the whole subtree counted below; the
    // folder is then selected in its place.
    view_.showObject(byId(sys::kUomNull));
    view_.selectTreeItem(uomFolder);
    probe(view_).qtyEditMode() = true;
    size_t count = tree_.itemCount();
    probe(view_).removeTreeItem(uomFolder);
    EXPECT_EQ(tree_.itemCount(), count - 5);  // the folder, Uom, Instances and its two
    // Quite empty, not " ": the parent gets no placeholder in exchange for its last sub-item.
    EXPECT_EQ(shownBelow(myData), "");
    EXPECT_EQ(view_.selectedObject(), nullptr);
    EXPECT_FALSE(probe(view_).qtyEditMode());
    EXPECT_TRUE(invariantsHold());

    // Not shown: only its entry is cleared.
    probe(view_).removeTreeItem(uomFolder);
    EXPECT_EQ(tree_.itemCount(), count - 5);
    EXPECT_TRUE(invariantsHold());
}

TEST_F(ViewTreeTest, RefillChildrenShowsTheDatabaseAsItIsNow) {
    ObjectRecord* myData = byId(sys::kMyData);
    view_.showObject(byId(sys::kUom));
    ObjectRecord* added = add(myData, byId(sys::kRoot), u"New");
    probe(view_).refillChildren(myData);
    EXPECT_EQ(shownBelow(myData), "New Uom ");
    // Uom was shown two levels down. Its folder has a new item that starts unfilled, so the old
    // item below must be gone and its entry cleared.
    EXPECT_EQ(view_.itemOf(byId(sys::kUom)), 0u);
    EXPECT_NE(view_.itemOf(added), 0u);
    EXPECT_TRUE(invariantsHold());
    size_t count = tree_.itemCount();
    // An object without an item has nothing to refill, and no item is made for it.
    probe(view_).refillChildren(byId(sys::kUom));
    EXPECT_EQ(tree_.itemCount(), count);
}

TEST_F(ViewTreeTest, SelectionChangesAreHandledOnlyWhenTheSelectionMoves) {
    ObjectRecord* root = byId(sys::kRoot);
    // Both flags are marks here: handling a selection change clears them, so a flag still set
    // means that none was handled.
    probe(view_).qtyEditMode() = true;
    probe(view_).gridCellTarget() = true;
    view_.selectTreeItem(root);  // already selected
    EXPECT_TRUE(probe(view_).qtyEditMode());
    view_.selectTreeItem(byId(sys::kUom));  // no item: the selection is cleared
    EXPECT_EQ(tree_.selected(), 0u);
    EXPECT_FALSE(probe(view_).qtyEditMode());
    EXPECT_FALSE(probe(view_).gridCellTarget());
    probe(view_).qtyEditMode() = true;
    view_.selectTreeItem(nullptr);
    // Nothing was selected before, so selecting nothing is no change and the flag stays.
    EXPECT_TRUE(probe(view_).qtyEditMode());
    view_.showObject(byId(sys::kQueries));
    EXPECT_EQ(view_.selectedObject(), byId(sys::kQueries));
    EXPECT_FALSE(probe(view_).qtyEditMode());
}

// The editor opens through the begin-edit hook of the selected object; on a system object the
// hook says that it cannot be edited and opens none.
TEST_F(ViewTreeTest, EditLabelOpensTheEditorOnTheItem) {
    ObjectRecord* box = add(byId(sys::kMyData), byId(sys::kFolder), u"Box");
    // Gives the new object an item and selects it, both of which the editor needs; Uom, tried
    // first, has neither.
    view_.showObject(box);
    probe(view_).editLabel(byId(sys::kUom));
    EXPECT_EQ(tree_.editing(), 0u);
    probe(view_).editLabel(box);
    EXPECT_EQ(tree_.editing(), view_.itemOf(box));
    EXPECT_EQ(tree_.editorText(), u"Box");
    tree_.endEdit();

    ObjectRecord* queries = byId(sys::kQueries);
    view_.showObject(queries);
    // Drops earlier messages, so that the comparison below sees this one alone.
    shownMessages_.str("");
    probe(view_).editLabel(queries);
    EXPECT_EQ(tree_.editing(), 0u);
    EXPECT_EQ(shownMessages_.str(), "message Kvo: Sys obj not editable -> ok\n");
}

TEST_F(ViewTreeTest, ForgetTreeItemsClearsTheShownSubtreeAndKeepsItems) {
    ObjectRecord* myData = byId(sys::kMyData);
    view_.showObject(byId(sys::kUomAlias));
    size_t count = tree_.itemCount();
    // Clears the view's entries for the subtree and leaves the items in the control. Items and
    // entries disagree from here until clearTree, which is why invariantsHold is not asked in
    // between.
    probe(view_).forgetTreeItems(myData);
    EXPECT_EQ(tree_.itemCount(), count);
    for (ObjId id : {sys::kMyData, sys::kUomFolder, sys::kUom, sys::kUomInstances, sys::kUomAlias})
        EXPECT_EQ(view_.itemOf(byId(id)), 0u) << id;
    EXPECT_NE(view_.itemOf(byId(sys::kSystem)), 0u);
    probe(view_).clearTree();
    EXPECT_EQ(tree_.itemCount(), 0u);
    EXPECT_TRUE(invariantsHold());
    probe(view_).rebuildTree();
    EXPECT_EQ(tree_.print(), kNewTree);
}

// A parent chain deeper than any recursion would survive.
class DeepViewTreeTest : public ViewTreeTest {
  protected:
    static constexpr int kDepth = 10000;
    // The file has to hold the whole chain beside what a new database contains.
    DeepViewTreeTest() : ViewTreeTest(4096000) {}
};

TEST_F(DeepViewTreeTest, DeepChainIsShownAndForgottenWithoutRecursion) {
    ObjectRecord* myData = byId(sys::kMyData);
    ObjectRecord* cls = add(myData, byId(sys::kRoot), u"Link");
    ObjectRecord* last = myData;
    for (int i = 0; i < kDepth; ++i) {
        // Each object becomes the child of the one before, so the chain is as deep as the loop is
        // long. The number goes straight into data as an integer, without a text being parsed for
        // each object.
        last = sample::addObject(view_.database(), last, cls, kEntity, kInteger);
        ASSERT_NE(last, nullptr);
        last->data = static_cast<uint32_t>(i);
    }
    // The whole path has to be filled and opened for one object at the bottom, so finding the way
    // up, filling and expanding all meet the full depth.
    view_.showObject(last);
    EXPECT_EQ(view_.selectedObject(), last);
    EXPECT_GE(tree_.itemCount(), static_cast<size_t>(kDepth));
    EXPECT_TRUE(invariantsHold());

    // One collapse near the top takes all the levels below it, so the removal of a subtree meets
    // the full depth too.
    collapse(myData);
    EXPECT_EQ(view_.itemOf(last), 0u);
    EXPECT_TRUE(invariantsHold());

    // Leaving the hierarchy forgets the whole chain.
    view_.showObject(last);
    probe(view_).switchHierarchy(true);
    EXPECT_EQ(view_.itemOf(last), 0u);
    EXPECT_TRUE(invariantsHold());
}

}  // namespace
}  // namespace kvo
