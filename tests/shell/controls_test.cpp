// The form's controls as the user works them: the tree with its label editor, the value list,
// the property table, the layout and the split.
#include <QHeaderView>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>

#include "headless/memory_lists.h"
#include "headless/memory_tree.h"
#include "shell/pictures.h"
#include "shell/qt_table.h"
#include "shell/qt_tree.h"
#include "shell/qt_value_list.h"
#include "shell_fixture.h"
#include "support/view_probe.h"

namespace kvo {
namespace {

using test::ShellTest;

// Starts the window on a garage database and leaves it active, so that a test can click, type and
// read back at once. Tests act through widget events and then check two sides: what the controls
// show, through label and listItems, and what the database holds, through valueOf and colorOf. The
// garage is kept as ids, and byId looks the record up at the moment it is needed.
class ShellControlsTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(startOnGarage(ids_));
        // Qt gives the keyboard focus to widgets of the active window, so the tests that ask
        // hasFocus or QApplication::focusWidget depend on this wait. A failed ASSERT here makes
        // googletest skip the test body.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
    }

    std::u16string valueOf(ObjId id) {
        // Read from the database and not from a control, so a test can tell a stored value from a
        // label that merely looks right.
        std::u16string text;
        view().obj().ObjData_getAsStr(byId(id), text);
        return text;
    }
    // The value a property holder of `owner` for the Color class points at.
    ObjectRecord* colorOf(ObjId owner) {
        Obj& obj = view().obj();
        // The way from owner to value has three hops: the alias of the Color class finds the
        // holder among the owner's children, the holder's first child is the reference, and that
        // reference's class is the value. Callers compare the returned record by address with byId
        // of a known colour, so two colours with the same text would still count as different.
        ObjectRecord* holder = obj.findPropChild(byId(owner), obj.findClsAlias(byId(ids_.color)));
        return obj.clsOf(obj.firstChildOf(holder));
    }
    QStringList listItems() {
        QStringList items;
        // The texts come in row order, so comparing the result with a fixed list checks the order
        // of the values as well as their presence.
        for (int i = 0; i < valueList().count(); ++i)
            items << valueList().itemText(i);
        return items;
    }
    QString label(ObjId id) { return shownLabel(itemOf(byId(id))); }

    Garage ids_;
};

// ---- tree -------------------------------------------------------------------------------

TEST_F(ShellControlsTest, NewClassIsNamedInTheTreeEditorAndEnterCommits) {
    // The order matters: Root is the selection when the tool command is given, and My Data is the
    // selection when Ctrl+V arrives, so the new class is made from the first and placed under the
    // second.
    clickObject(sys::kRoot);
    give(cmd::kToolInstance);
    clickObject(sys::kMyData);
    QTest::keyClick(&treeWidget(), Qt::Key_V, Qt::ControlModifier);
    QLineEdit* editor = labelEditor();
    ASSERT_NE(editor, nullptr) << "Paste opens the editor on the new class";
    ObjectRecord* cls = view().selectedObject();
    ASSERT_NE(cls, nullptr);
    std::u16string startText;
    view().obj().ObjData_getAsStr(cls, startText);
    EXPECT_EQ(toU16(editor->text()), startText) << "the editor starts with the class's text";
    // The editor opens with the class's present text in it. Selecting all makes the typed letters
    // replace that text, so the result is "Engine" whatever the starting name was.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Engine"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(labelEditor(), nullptr);
    EXPECT_EQ(shownLabel(itemOf(cls)), QStringLiteral("Engine"));
    // One edit has to reach two tree items, the class and the folder that is its parent, so both
    // labels are read after the single Return.
    EXPECT_EQ(shownLabel(itemOf(view().obj().parentOf(cls))), QStringLiteral("Engine"))
        << "the class's folder is named too";
    EXPECT_FALSE(probe(view()).newClassPending());
    EXPECT_TRUE(treeWidget().hasFocus());
}

// A batch lands where inserting its items one by one would, sorted or in order, under a parent
// with sub-items or without.
TEST(QtTreeBatch, InsertAllPlacesABatchAsOneByOneInsertion) {
    // The labels hold an empty text, pairs that differ in case alone, and "b" twice. The icon i %
    // 3 tells the two equal ones apart: the "b" at index 3 gets icon 0 and the one at index 8 gets
    // icon 2, so swapping them changes the string that shown builds.
    const std::vector<std::u16string> labels = {u"m", u"B",  u"a", u"b", u"",
                                                u"A", u"ab", u"z", u"b", u"M"};
    std::vector<NewItem> batch;
    for (size_t i = 0; i < labels.size(); ++i)
        batch.push_back({labels[i], static_cast<int>(i % 3), nullptr});
    auto shown = [](const QtTree& tree, ItemHandle top) {
        std::string out;
        for (ItemHandle c = tree.firstChild(top); c; c = tree.nextSibling(c))
            out += toUtf8(tree.label(c)) + "/" + std::to_string(tree.icon(c)) + " ";
        return out;
    };
    // The number is how many items the parent has before the batch comes. With 0 the batch makes
    // the first sub-items, with 2 it has to fit in with "Z" and "k", which both trees get in that
    // order through kLast.
    for (auto [sorted, before] : {std::pair{true, 0}, {false, 0}, {true, 2}, {false, 2}}) {
        SCOPED_TRACE((sorted ? "sorted, " : "in order, ") + std::to_string(before));
        QWidget host;
        QtTree one(&host);
        QtTree all(&host);
        ItemHandle oneTop = one.insert(0, u"top", 0, nullptr, InsertAt::kLast);
        ItemHandle allTop = all.insert(0, u"top", 0, nullptr, InsertAt::kLast);
        for (int i = 0; i < before; ++i)
            for (QtTree* tree : {&one, &all})
                tree->insert(tree->topItem(), i ? u"k" : u"Z", 0, nullptr, InsertAt::kLast);
        // The reference result: the same items in the same order, one call for each, with the
        // insertion mode that matches the flag given to insertAll below.
        for (const NewItem& n : batch)
            one.insert(oneTop, n.label, n.icon, nullptr,
                       sorted ? InsertAt::kSorted : InsertAt::kLast);
        std::vector<ItemHandle> handles = all.insertAll(allTop, batch, sorted);
        EXPECT_EQ(shown(all, allTop), shown(one, oneTop));
        // The strings above come from the tree's own links. This asks the Qt model too, which is
        // what the widget draws from: with 2 items before, it must count 12 rows under the top
        // item.
        QAbstractItemModel* model = all.widget()->model();
        EXPECT_EQ(model->rowCount(model->index(0, 0)), before + static_cast<int>(batch.size()));
        // The handles come back in the order of the batch and not in the order of the rows, so
        // handles[i] names batch[i] even after a sorted insertion has scattered the items.
        for (size_t i = 0; i < batch.size(); ++i)
            EXPECT_EQ(all.label(handles[i]), batch[i].label);
    }
}

// Removing a list of items takes each with what is below it, in either tree: neighbours,
// an item below another on the list, items under two parents, a handle that names none; the
// label editor on a removed item closes.
TEST(QtTreeRemoval, RemoveItemsTakesWhatRemovingEachTakes) {
    // Makes a to h under one top item, with c1 under c, and f1 and f2 under f. The list of items
    // to remove is filled through the second parameter, because the handles belong to the tree
    // they were made in and have to be collected anew for the other one.
    auto build = [](TreeControl& tree, std::vector<ItemHandle>& listed) {
        ItemHandle top = tree.insert(0, u"top", 0, nullptr, InsertAt::kLast);
        std::vector<ItemHandle> items;
        for (const char16_t* label : {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h"})
            items.push_back(tree.insert(top, label, 0, nullptr, InsertAt::kLast));
        ItemHandle c1 = tree.insert(items[2], u"c1", 0, nullptr, InsertAt::kLast);
        ItemHandle f1 = tree.insert(items[5], u"f1", 0, nullptr, InsertAt::kLast);
        tree.insert(items[5], u"f2", 0, nullptr, InsertAt::kLast);
        tree.beginEdit(c1, u"typed");
        // The handles are not in tree order, and c1 stands before its parent c. Taking out d, b, c
        // and g leaves a, e, f and h, and f keeps f2 after losing f1, hence the expected "a() e()
        // f(f2) h()".
        listed = {items[3], items[1], c1, items[2], items[6], f1, 999999};
        return top;
    };
    auto shown = [](const TreeControl& tree, ItemHandle top) {
        std::string out;
        for (ItemHandle c = tree.firstChild(top); c; c = tree.nextSibling(c)) {
            out += toUtf8(tree.label(c)) + "(";
            for (ItemHandle g = tree.firstChild(c); g; g = tree.nextSibling(g))
                out += toUtf8(tree.label(g));
            out += ") ";
        }
        return out;
    };
    QWidget host;
    QtTree qt(&host);
    MemoryTree memory;
    // The casts give both elements the same type, without which the braced list in the loop could
    // not be deduced. Both trees then run the same steps through the common interface.
    for (TreeControl* tree : {static_cast<TreeControl*>(&qt), static_cast<TreeControl*>(&memory)}) {
        std::vector<ItemHandle> listed;
        ItemHandle top = build(*tree, listed);
        tree->removeItems(listed);
        EXPECT_EQ(shown(*tree, top), "a() e() f(f2) h() ");
        // Checks that positions still hold after the removal: among a, e, f and h a sorted "b"
        // belongs at row 1, and childAt has to find it there.
        ItemHandle b = tree->insert(top, u"b", 0, nullptr, InsertAt::kSorted);
        EXPECT_EQ(tree->childAt(top, 1), b);
    }
    EXPECT_EQ(memory.editing(), 0u);
    EXPECT_EQ(qt.editor(), nullptr);
    // Five rows and not four, because the loop put a new "b" back after the removal: a, b, e, f
    // and h.
    EXPECT_EQ(qt.widget()->model()->rowCount(qt.widget()->model()->index(0, 0)), 5);
}

// A moved item keeps its handle, its sub-items, its expansion and the selection, down and up,
// in either tree; the window's view shows the rows in their new order.
TEST(QtTreeMove, MoveItemKeepsAllBelowTheItemAndTheSelection) {
    QWidget host;
    QtTree qt(&host);
    MemoryTree memory;
    for (TreeControl* tree : {static_cast<TreeControl*>(&qt), static_cast<TreeControl*>(&memory)}) {
        ItemHandle top = tree->insert(0, u"top", 0, nullptr, InsertAt::kLast);
        tree->setExpanded(top, true);
        std::vector<ItemHandle> items;
        for (const char16_t* label : {u"a", u"b", u"c", u"d", u"e"})
            items.push_back(tree->insert(top, label, 0, nullptr, InsertAt::kLast));
        ItemHandle b = items[1];
        ItemHandle b1 = tree->insert(b, u"b1", 0, nullptr, InsertAt::kLast);
        tree->setExpanded(b, true);
        tree->select(b);
        auto order = [&] {
            std::string out;
            for (ItemHandle c = tree->firstChild(top); c; c = tree->nextSibling(c))
                out += toUtf8(tree->label(c));
            return out;
        };
        // The row counts as the place after the move, with the item itself taken out first.
        // Without b the rows are a, c, d, e, and putting b in at 3 gives a, c, d, b, e. Counting
        // with b still in its old place would have given a, c, b, d, e.
        tree->moveItem(b, 3);
        EXPECT_EQ(order(), "acdbe");
        EXPECT_EQ(tree->rowOf(b), 3u);
        tree->moveItem(b, 0);
        EXPECT_EQ(order(), "bacde");
        // The item moved is e, which is the last already, so a row beyond the end has to leave the
        // order as it is.
        tree->moveItem(items[4], 99);
        EXPECT_EQ(order(), "bacde") << "past the last row: the last";
        EXPECT_EQ(tree->selected(), b);
        EXPECT_TRUE(tree->isExpanded(b));
        EXPECT_EQ(tree->firstChild(b), b1);
        EXPECT_EQ(tree->parentItem(b1), b);
    }
    // The checks in the loop ask the tree by handle. These go through the Qt model and the view: a
    // QTreeView keeps its current and expanded rows as persistent indexes, which follow an item to
    // its new row when the model announces the move properly.
    QAbstractItemModel* model = qt.widget()->model();
    QModelIndex top = model->index(0, 0);
    std::string rows;
    for (int row = 0; row < model->rowCount(top); ++row)
        rows += model->index(row, 0, top).data().toString().toStdString();
    EXPECT_EQ(rows, "bacde");
    EXPECT_EQ(qt.widget()->currentIndex(), model->index(0, 0, top));
    EXPECT_TRUE(qt.widget()->isExpanded(model->index(0, 0, top)));
}

// Each value goes after the equal ones already there, as in the in-memory list.
TEST(QtValueListOrder, AddsAtTheSamePlacesAsTheMemoryList) {
    QWidget host;
    QtValueList shown(&host);
    MemoryValueList kept;
    // The returned row is compared at every addition, so a difference shows at the text that
    // causes it and not just in the final order.
    for (std::u16string_view text : {u"m", u"B", u"a", u"b", u"", u"A", u"ab", u"z", u"b", u"M"})
        EXPECT_EQ(shown.add(text, nullptr), kept.add(text, nullptr)) << toUtf8(text);
    for (int i = 0; i < kept.count(); ++i)
        EXPECT_EQ(shown.itemText(i), kept.itemText(i)) << i;
}

// A batch added to an empty list lands where adding its items one by one would, in both lists.
TEST(QtValueListOrder, AddAllGivesWhatAddingEachGives) {
    // The records are never filled in, as only their addresses count. The two "b" texts look the
    // same in the list, but carry &records[3] and &records[8], so itemObject shows whether equal
    // texts kept the order in which they were added.
    ObjectRecord records[10] = {};
    const std::u16string_view texts[] = {u"m", u"B",  u"a", u"b", u"",
                                         u"A", u"ab", u"z", u"b", u"M"};
    std::vector<NewItem> batch;
    MemoryValueList each;
    for (size_t i = 0; i < std::size(texts); ++i) {
        batch.push_back({std::u16string(texts[i]), 0, &records[i]});
        each.add(texts[i], &records[i]);
    }
    QWidget host;
    QtValueList shown(&host);
    MemoryValueList kept;
    shown.addAll(batch);
    kept.addAll(batch);
    ASSERT_EQ(shown.count(), each.count());
    ASSERT_EQ(kept.count(), each.count());
    // A QComboBox makes its first row current by itself when rows come into an empty one. Filling
    // the list must not count as a choice, so no row may be current afterwards.
    EXPECT_EQ(shown.current(), -1);
    for (int i = 0; i < each.count(); ++i) {
        EXPECT_EQ(shown.itemText(i), each.itemText(i)) << i;
        EXPECT_EQ(shown.itemObject(i), each.itemObject(i)) << i;
        EXPECT_EQ(kept.itemObject(i), each.itemObject(i)) << i;
    }
}

// Rows appended at once are the rows appended one by one: their number, height and cells.
TEST(QtTableRows, AppendRowsGivesWhatAppendingEachRowGives) {
    QWidget host;
    QtTable each(&host);
    QtTable all(&host);
    for (QtTable* t : {&each, &all}) {
        t->setFixed(1, 1);
        t->appendColumn();
        t->setRowHeight(0, 17);
    }
    for (int i = 0; i < 5; ++i)
        each.setRowHeight(each.appendRow(), 17);
    // The return value is the first of the new rows. Row 0, the heading row, is there already, so
    // five rows appended at once start at 1, just as the first appendRow in the other table does.
    EXPECT_EQ(all.appendRows(5, 17), 1);
    ASSERT_EQ(all.rowCount(), each.rowCount());
    for (int row = 1; row < all.rowCount(); ++row) {
        all.setCell(row, 1, u"v" + formatInt(row), nullptr);
        each.setCell(row, 1, u"v" + formatInt(row), nullptr);
        // The table counts its heading row as row 0 and the Qt header does not, so table row n is
        // section n - 1 of the vertical header.
        EXPECT_EQ(all.widget()->verticalHeader()->sectionSize(row - 1),
                  each.widget()->verticalHeader()->sectionSize(row - 1));
        EXPECT_EQ(all.shownText(row, 1), each.shownText(row, 1));
    }
    EXPECT_EQ(all.widget()->verticalHeader()->sectionSize(0), 17);
}

// Cells written over and over (their old texts dropped now and then), a column added late and a
// header sort keep every cell's own text and object.
TEST(QtTableCells, RewrittenCellsKeepTheirTextsThroughAColumnAddedAndASort) {
    QWidget host;
    QtTable table(&host);
    table.setFixed(1, 2);
    table.appendRows(4, 20);
    ObjectRecord records[4] = {};
    // Each round replaces all four texts, which grow from one digit to three. After the last
    // round, 49, rows 1 to 4 hold 490 + 5 - row, which is 494, 493, 492 and 491, in falling order,
    // so that the sort below has to turn all of them round.
    for (int round = 0; round < 50; ++round)
        for (int row = 1; row < 5; ++row)
            table.setCell(row, 1, formatInt(round * 10 + 5 - row), &records[row - 1]);
    // The column is added after the cells have been written 50 times, so the texts and objects
    // already there must keep their places when the table becomes wider.
    table.appendColumn();
    table.setCell(2, 2, u"late", nullptr);
    table.setHeaderSort(true);
    table.clickHeader(1);
    const std::u16string texts[] = {u"491", u"492", u"493", u"494"};
    for (int row = 1; row < 5; ++row) {
        EXPECT_EQ(table.cellText(row, 1), texts[row - 1]);
        // The sort reverses the rows, so row 1 now holds 491, written at row 4 with &records[3],
        // which is records[4 - 1]. The "late" text was set at row 2 next to 493 and has to travel
        // with it to row 3.
        EXPECT_EQ(table.cellObject(row, 1), &records[4 - row]);
        EXPECT_EQ(table.cellText(row, 2), row == 3 ? u"late" : u"") << row;
    }
}

// The view hears of the cells a fill sets in one notification per part (the column headings,
// the row headings, the data), when events are next handled or at the redraw; a cell set after
// that is heard of again.
TEST(QtTableCells, TheViewHearsOfSetCellsOnceAndOfEveryLaterChange) {
    QWidget host;
    QtTable table(&host);
    table.setFixed(1, 1);
    table.appendColumn();
    table.appendColumn();
    table.appendRows(1000, 20);
    QAbstractItemModel* model = table.widget()->model();
    // The spies are attached after the rows and columns have been made, so that they count the
    // notifications about cells and nothing from building the table.
    QSignalSpy data(model, &QAbstractItemModel::dataChanged);
    QSignalSpy headings(model, &QAbstractItemModel::headerDataChanged);
    table.setCell(0, 1, u"Color", nullptr);
    for (int row = 1; row < table.rowCount(); ++row) {
        table.setCell(row, 0, u"r" + formatInt(row), nullptr);
        table.setCell(row, 2, u"v" + formatInt(row), nullptr);
    }
    EXPECT_EQ(data.count(), 0);
    table.redraw();
    ASSERT_EQ(data.count(), 1);
    // The fill made 2001 calls of setCell, and the view gets three notifications for them: one for
    // the data and two for the headings, across and down.
    EXPECT_EQ(headings.count(), 2);
    // One rectangle covers the whole fill. It starts at model column 0 although the data cells
    // were set in table column 2, which is model column 1, and it ends at the last row, 999.
    EXPECT_EQ(data[0][0].toModelIndex(), model->index(0, 0));
    EXPECT_EQ(data[0][1].toModelIndex(), model->index(999, 1));

    // This time no redraw follows, so the notification has to arrive by way of the event loop. It
    // names just the one cell, table cell (500, 1), which is model index (499, 0).
    table.setCell(500, 1, u"late", nullptr);
    QCoreApplication::processEvents();
    ASSERT_EQ(data.count(), 2);
    EXPECT_EQ(data[1][0].toModelIndex(), model->index(499, 0));
    EXPECT_EQ(data[1][1].toModelIndex(), model->index(499, 0));
    EXPECT_EQ(table.shownText(500, 1), QStringLiteral("late"));
}

// A folder of cars longer than the window.
class ShellScrollTest : public ShellTest {
  protected:
    static constexpr int kCars = 80;
    void SetUp() override {
        ShellTest::SetUp();
        QString path = homePath() + QStringLiteral("/garage.kvo");
        ASSERT_TRUE(createGarage(path, ids_));
        {
            // The cars are added through a database of the test's own, in a block that closes the
            // file before the window opens it. The ids are kept and not the records, since the
            // window reads the file into a database of its own.
            ObjectDatabase db;
            db.setPath(pathFromQString(path));
            ASSERT_EQ(db.openFile(), kOpenOk);
            Obj& obj = db.obj();
            for (int i = 0; i < kCars; ++i) {
                ObjectRecord* car =
                    obj.newInstance(db.findById(ids_.car), db.findById(ids_.garage), 1);
                ASSERT_NE(car, nullptr);
                // Two digits keep the order of the names the same as the order of making: "Car 02"
                // comes before "Car 10", where "Car 2" would come after it. So cars_[30] and
                // cars_[35] are five rows apart in the tree.
                QString name = QStringLiteral("Car %1").arg(i, 2, 10, QLatin1Char('0'));
                obj.Data_setAsStr_(car, toU16(name), 0);
                cars_.push_back(car->id);
            }
            db.closeFile();
        }
        setDefDb(path);
        ASSERT_TRUE(start());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
        clickObject(cars_[40]);
    }
    ObjectRecord* topObject() {
        return tree().object(tree().handleOf(treeWidget().indexAt(QPoint(0, 0))));
    }
    bool selectionInView() {
        QRect item = treeWidget().visualRect(itemOf(view().selectedObject()));
        // The whole row has to lie inside the viewport. A row cut off at the edge counts as out of
        // view, and scrolling to it is then allowed.
        return treeWidget().viewport()->rect().contains(item);
    }
    // The first visible row is still `top`, unless the selection was out of view with `top`
    // first and has been scrolled into view.
    void expectTopKept(ObjectRecord* top, const std::string& after) {
        // If the first row has changed, the old position is put back for a moment to see whether
        // the selection was hidden there, which is the one accepted reason to scroll. The scroll
        // bar then returns to where the view had left it, both to check that the selection is
        // visible now and to leave the position unchanged for the next key.
        if (topObject() == top) return;
        QScrollBar* bar = treeWidget().verticalScrollBar();
        int scrolled = bar->value();
        treeWidget().scrollTo(itemOf(top), QAbstractItemView::PositionAtTop);
        EXPECT_FALSE(selectionInView()) << after << ": scrolled with the selection in view";
        bar->setValue(scrolled);
        EXPECT_TRUE(selectionInView()) << after << ": scrolled, not to the selection";
    }

    Garage ids_;
    std::vector<ObjId> cars_;
};

// After each step, its undo and its redo, the first visible row is the one before: rows that
// come, go or move above it do not shift it under the mouse, and the view scrolls only to
// bring the selection into view.
TEST_F(ShellScrollTest, UndoRedoAndCommandsKeepTheFirstVisibleRow) {
    struct Step {
        const char* name;
        std::function<void()> run;
    };
    // All steps act on cars_[35], five rows below the first visible one. "Car 30b" keeps it in
    // view, while "Car 00a" sorts it far above the first row, which is the case where scrolling to
    // the selection is allowed.
    const Step steps[] = {
        {"Add Folder",
         [&] {
             // Add Folder opens the label editor on the new folder. Escape closes it, so that the
             // undo key which follows works on the database and not on text being typed.
             give(cmd::kAddFolder);
             QTest::keyClick(labelEditor(), Qt::Key_Escape);
         }},
        {"a new name in view", [&] { editLabel(QStringLiteral("Car 30b")); }},
        {"a new name above", [&] { editLabel(QStringLiteral("Car 00a")); }},
        {"Delete",
         [&] {
             // The answer is queued before the key is sent, because keyClick returns only after
             // the key has been handled, and the confirmation is asked for during that time.
             queueAnswer(QMessageBox::Ok);
             QTest::keyClick(&treeWidget(), Qt::Key_Delete);
         }},
        {"Cut and Paste",
         [&] {
             give(cmd::kCut);
             clickObject(cars_[36]);
             give(cmd::kPaste);
         }},
    };
    ObjectRecord* top = byId(cars_[30]);
    for (const Step& step : steps) {
        treeWidget().scrollTo(itemOf(top), QAbstractItemView::PositionAtTop);
        clickObject(cars_[35]);
        // Confirms the starting position: clicking car 35 must not have scrolled the tree, or the
        // comparison after the step would mean nothing.
        ASSERT_EQ(topObject(), top);
        step.run();
        expectTopKept(top, step.name);
        // Undo, redo, undo: the last key leaves the step undone, so the next step finds car 35 in
        // its old place with its old name, even after Delete. The first visible row is read again
        // before each key, since an earlier one may rightly have scrolled.
        for (int key : {Qt::Key_Z, Qt::Key_Y, Qt::Key_Z}) {
            ObjectRecord* before = topObject();
            QTest::keyClick(&treeWidget(), Qt::Key(key), Qt::ControlModifier);
            expectTopKept(before, std::string(step.name) + ", Ctrl+" + char(key));
        }
        ASSERT_EQ(view().staleItems(), std::vector<std::u16string>{});
    }
}

TEST_F(ShellControlsTest, EscapeLeavesTheLabelAndTheNextEditStillOpens) {
    clickObject(ids_.beetle);
    QTest::keyClick(&treeWidget(), Qt::Key_F2);
    ASSERT_NE(labelEditor(), nullptr);
    QTest::keyClicks(labelEditor(), QStringLiteral("Lemon"));
    QTest::keyClick(labelEditor(), Qt::Key_Escape);
    EXPECT_EQ(labelEditor(), nullptr);
    EXPECT_EQ(valueOf(ids_.beetle), u"Beetle");
    EXPECT_EQ(label(ids_.beetle), QStringLiteral("Beetle"));
    // A second edit after the cancelled one shows that Escape left nothing behind: the editor
    // opens again and this time the text reaches both the database and the label.
    editLabel(QStringLiteral("Bug"));
    EXPECT_EQ(valueOf(ids_.beetle), u"Bug");
    EXPECT_EQ(label(ids_.beetle), QStringLiteral("Bug"));
}

TEST_F(ShellControlsTest, EditingAPropertyMovesTheFocusToTheValueList) {
    clickObject(ids_.beetleColor);
    QTest::keyClick(&treeWidget(), Qt::Key_F2);
    EXPECT_EQ(labelEditor(), nullptr);
    // Either widget may report the focus, because an editable combo box and its line edit share it
    // between them.
    EXPECT_TRUE(valueList().hasFocus() || valueList().lineEdit()->hasFocus());
}

TEST_F(ShellControlsTest, CollapsingForgetsTheItemsAndExpandingFillsThemAgain) {
    ObjectRecord* garage = byId(ids_.garage);
    probe(view()).revealObject(garage);
    QModelIndex item = itemOf(garage);
    // Read through the Qt model, since the single row of an unfilled item stands for no object.
    // That row lets the tree offer the item for expanding before its sub-items have been read.
    const QAbstractItemModel& shown = *treeWidget().model();
    ASSERT_EQ(shown.rowCount(item), 1);
    EXPECT_TRUE(shownLabel(shown.index(0, 0, item)).isEmpty())
        << "an unfilled item holds the placeholder";
    treeWidget().expand(item);
    ASSERT_EQ(shown.rowCount(item), 2);
    EXPECT_EQ(shownLabel(shown.index(0, 0, item)), QStringLiteral("Beetle"));
    EXPECT_EQ(shownLabel(shown.index(1, 0, item)), QStringLiteral("Mini"));
    EXPECT_NE(view().itemOf(byId(ids_.beetle)), 0u);
    treeWidget().collapse(item);
    EXPECT_EQ(shown.rowCount(item), 1);
    // A handle of 0 means that the view has no item for the object. Collapsing must clear these
    // entries along with the rows, or the view would go on using handles of items that are gone.
    EXPECT_EQ(view().itemOf(byId(ids_.beetle)), 0u);
    EXPECT_EQ(view().itemOf(byId(ids_.mini)), 0u);
}

TEST_F(ShellControlsTest, ItemsCarryTheirIconsSharpAndTheOptionHidesThem) {
    const std::pair<ObjId, int> shown[] = {
        {ids_.garage, kIconFolder},
        {ids_.beetle, kIconEntity},
        {ids_.beetleColor, kIconPropertyVirtual},
        {view().obj().firstChildOf(byId(ids_.beetleColor))->id, kIconReference},
    };
    for (const auto& [id, icon] : shown) {
        probe(view()).revealObject(byId(id));
        QModelIndex item = itemOf(byId(id));
        ASSERT_TRUE(item.isValid());
        EXPECT_EQ(tree().icon(view().itemOf(byId(id))), icon) << id;
        // Asks for 16 by 16 at a device pixel ratio of 2, which is 32 by 32 real pixels. QIcon
        // does not enlarge a picture that is too small, so the size check below fails if the icon
        // has nothing finer than 16 pixels.
        QPixmap sharp = item.data(Qt::DecorationRole).value<QIcon>().pixmap(QSize(16, 16), 2.0);
        EXPECT_EQ(sharp.size(), QSize(32, 32));
        EXPECT_TRUE(test::isDrawn(sharp));
    }
    // The command is a switch: the first call hides the icons and the second brings them back,
    // which also leaves the option as it was for later tests.
    give(u"Show Object Icons");
    for (const auto& [id, icon] : shown)
        EXPECT_TRUE(tree().shownIcon(view().itemOf(byId(id))).isNull()) << id;
    give(u"Show Object Icons");
    for (const auto& [id, icon] : shown)
        EXPECT_FALSE(tree().shownIcon(view().itemOf(byId(id))).isNull()) << id;
}

// Counters take the place of the tree's and the table's callbacks, and then the view is driven by
// its own methods instead of by clicks. A change that the view makes itself must not come back to
// it as if the user had made it, so all the counters have to stay at 0.
TEST_F(ShellControlsTest, ChangesTheViewMakesAreNotReportedBack) {
    int selections = 0;
    int expansions = 0;
    QtTree::Hooks hooks;
    hooks.expanding = [&expansions](ItemHandle, bool) { ++expansions; };
    hooks.selectionChanged = [&selections] { ++selections; };
    tree().setHooks(hooks);
    QSignalSpy chosen(&valueList(), &QComboBox::activated);
    int cells = 0;
    frame().form().table().setCellChosen([&cells](int, int) { ++cells; });
    view().showObject(byId(ids_.beetleColor));
    view().showObject(byId(ids_.garage));
    view().onCellSelected(1, 1);
    view().showObject(byId(ids_.beetleColor));
    EXPECT_EQ(selections, 0);
    EXPECT_EQ(expansions, 0);
    EXPECT_EQ(chosen.count(), 0);
    EXPECT_EQ(cells, 0);
    // Shows that the calls above did change the selection, so the zeros are not due to nothing
    // having happened.
    EXPECT_TRUE(isSelected(itemOf(byId(ids_.beetleColor))));
}

// ---- value list -------------------------------------------------------------------------

TEST_F(ShellControlsTest, ChoosingAValueRepointsThePropertyAndItsLabel) {
    clickObject(ids_.beetleColor);
    EXPECT_EQ(listItems(), (QStringList{QStringLiteral("Blue"), QStringLiteral("Red"),
                                        QStringLiteral("Unknown")}));
    // The list offers the values without any row being current. The present value is shown in the
    // field alone, so choosing a row is always a change from -1.
    EXPECT_EQ(valueList().currentIndex(), -1);
    chooseFromList(QStringLiteral("Blue"));
    EXPECT_EQ(colorOf(ids_.beetle), byId(ids_.blue));
    EXPECT_TRUE(label(ids_.beetleColor).endsWith(QStringLiteral("Blue")));
    // The other car pointed at the same Red. It must stay there: the choice repoints the property
    // of one car and leaves the shared value as it is.
    EXPECT_EQ(colorOf(ids_.mini), byId(ids_.red));
}

TEST_F(ShellControlsTest, TypingCompletesFromTheListAndEnterApplies) {
    clickObject(ids_.beetleColor);
    QLineEdit* field = valueList().lineEdit();
    EXPECT_EQ(field->text(), QStringLiteral("Red")) << "the field shows the property's value";
    valueList().setFocus(Qt::TabFocusReason);  // a tab into the field selects its text
    QTest::keyClicks(field, QStringLiteral("b"));
    EXPECT_EQ(field->text(), QStringLiteral("Blue"));
    EXPECT_EQ(field->selectedText(), QStringLiteral("lue"));
    // The completed part "lue" is selected, so Backspace removes just that and leaves "B", in the
    // list's spelling. The "l" typed next completes again, this time with "ue" selected.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), QStringLiteral("B")) << "erasing does not complete again";
    QTest::keyClicks(field, QStringLiteral("l"));
    EXPECT_EQ(field->text(), QStringLiteral("Blue"));
    EXPECT_EQ(field->selectedText(), QStringLiteral("ue"));
    // Counted before Return, so that the check after it can tell taking the existing Blue from
    // making a second one.
    int values = valueList().count();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(colorOf(ids_.beetle), byId(ids_.blue));
    EXPECT_EQ(valueList().count(), values) << "an existing value is used, none made";

    field->clear();
    typeIntoList(QStringLiteral("cyan"));
    EXPECT_TRUE(listItems().contains(QStringLiteral("cyan")));
    EXPECT_TRUE(label(ids_.beetleColor).endsWith(QStringLiteral("cyan")));
    // The new value has no id in the garage, so it is found through the property and recognised by
    // its text.
    EXPECT_EQ(valueOf(colorOf(ids_.beetle)->id), u"cyan");
}

TEST_F(ShellControlsTest, LeavingTheValueListChoosesNothing) {
    clickObject(ids_.beetleColor);
    QLineEdit* field = valueList().lineEdit();
    typeIntoList(QStringLiteral("cyan"));  // a new value, which is not the list's choice
    // Sets up the case that matters: the text in the field is not that of the current row. An
    // editable QComboBox may look such a text up when editing ends and report the match as
    // activated. The spy is made after the typing, so it counts what leaving the field does and
    // nothing earlier.
    ASSERT_NE(valueList().itemText(valueList().currentIndex()), QStringLiteral("cyan"));
    QSignalSpy chosen(&valueList(), &QComboBox::activated);
    treeWidget().setFocus();
    ASSERT_FALSE(field->hasFocus());
    EXPECT_EQ(chosen.count(), 0);
    EXPECT_EQ(valueOf(colorOf(ids_.beetle)->id), u"cyan");
}

TEST_F(ShellControlsTest, SButtonAppliesTheTypedText) {
    clickObject(ids_.beetleColor);
    valueList().setFocus(Qt::TabFocusReason);
    // None of Blue, Red and Unknown begins with M, so nothing is completed and the field holds
    // exactly what was typed. Return is not pressed, which leaves the button as the one thing that
    // can apply the text.
    QTest::keyClicks(valueList().lineEdit(), QStringLiteral("Mauve"));
    QTest::mouseClick(frame().form().button(cmd::kApplyButton), Qt::LeftButton);
    EXPECT_EQ(valueOf(colorOf(ids_.beetle)->id), u"Mauve");
}

// The keys reach the value list as the user types them: at the widget with the focus, which
// hands them to the field. Enter there does what "S" does.
TEST_F(ShellControlsTest, EnterInTheValueFieldDoesWhatSDoes) {
    clickObject(ids_.beetleColor);
    valueList().setFocus(Qt::TabFocusReason);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QTest::keyClicks(focused, QStringLiteral("Mauve"));
    ASSERT_EQ(valueList().lineEdit()->text(), QStringLiteral("Mauve"));
    QTest::keyClick(focused, Qt::Key_Return);
    EXPECT_EQ(valueOf(colorOf(ids_.beetle)->id), u"Mauve");
    EXPECT_TRUE(label(ids_.beetleColor).endsWith(QStringLiteral("Mauve")));
    EXPECT_TRUE(frame().action(cmd::kUndo)->isEnabled()) << "a step of its own";

    clickObject(ids_.mini);
    // The colour property of the Mini is reached as its first child. The car is clicked first, and
    // its property after that.
    clickObject(view().obj().firstChildOf(byId(ids_.mini))->id);
    valueList().setFocus(Qt::TabFocusReason);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Mauve"));
    // Key_Enter is the key on the number pad, while the first half used Key_Return, so both keys
    // are covered.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
    // Compares records and not texts: both cars must point at the same Mauve, which a second value
    // of the same name would not satisfy.
    EXPECT_EQ(colorOf(ids_.mini), colorOf(ids_.beetle)) << "the value Enter made is taken";
}

TEST_F(ShellControlsTest, TheWheelDoesNotChooseFromTheClosedList) {
    clickObject(ids_.beetleColor);
    // An angle of -120 is one notch of an ordinary wheel, turned towards the user. A QComboBox
    // normally moves to the next row on this, which here would change the car's colour while the
    // user just wants to scroll.
    QWheelEvent wheel(QPointF(5, 5), valueList().mapToGlobal(QPointF(5, 5)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&valueList(), &wheel);
    EXPECT_EQ(valueList().currentIndex(), -1);
    EXPECT_EQ(colorOf(ids_.beetle), byId(ids_.red));
}

// ---- property table ---------------------------------------------------------------------

TEST_F(ShellControlsTest, TableShowsTheChildrenAgainstTheirClassProperties) {
    clickObject(ids_.garage);
    QtTable& grid = frame().form().table();
    EXPECT_EQ(grid.cellText(0, 0), u"Car");
    // The Qt model counts data cells alone, here one property and two cars. The headings are row 0
    // and column 0 in the table's own counting, which is why the cells below are read from (1, 1)
    // on.
    ASSERT_EQ(table().model()->columnCount(), 1);
    ASSERT_EQ(table().model()->rowCount(), 2);
    EXPECT_EQ(shownCell(0, 1), QStringLiteral("Color"));
    EXPECT_EQ(shownCell(1, 0), QStringLiteral("Beetle"));
    EXPECT_EQ(shownCell(2, 0), QStringLiteral("Mini"));
    EXPECT_EQ(shownCell(1, 1), QStringLiteral("Red"));
    EXPECT_EQ(table().horizontalHeader()->height(), 17);
    EXPECT_EQ(table().verticalHeader()->sectionSize(0), 17);
    EXPECT_GE(table().verticalHeader()->width(), 40);
    // Read-only: a double click opens no editor.
    QRect cell = table().visualRect(table().model()->index(0, 0));
    QTest::mouseDClick(table().viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(table().findChild<QLineEdit*>(), nullptr);
    EXPECT_EQ(shownCell(1, 1), QStringLiteral("Red"));
}

// Records the texts drawn, as they are drawn: a header's labels after they have been cut.
class DrawnTexts : public QProxyStyle {
  public:
    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette,
                      bool enabled, const QString& text,
                      QPalette::ColorRole role = QPalette::NoRole) const override {
        drawn.append(text);
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, role);
    }
    // Mutable because drawItemText is const in QStyle and still has to record.
    mutable QStringList drawn;
};

// The row headings get the room their texts need; one too long for half the table is cut in the
// middle, so that headings that differ at their ends still differ, and its tooltip is all of it.
TEST_F(ShellControlsTest, RowHeadingsAreNotCut) {
    // The name is 86 characters long, too much for half the table. It shares its beginning with
    // the two shorter names and differs from them at its end, so cutting it at the right would
    // hide what tells it apart.
    const QString longName = QStringLiteral("Red cars of the year with the long name ") +
                             QString(40, QLatin1Char('x')) + QStringLiteral(" end 2");
    Obj& obj = view().obj();
    for (const QString& name : {QStringLiteral("Red cars"), QStringLiteral("Red cars 2"), longName})
        obj.Data_setAsStr_(obj.newInstance(byId(ids_.car), byId(ids_.garage), 1), toU16(name), 0);
    // The cars are made directly in the database, so the changes are committed before the folder
    // is clicked and the table filled with five rows.
    view().commitChanges();
    clickObject(ids_.garage);
    QHeaderView* headings = table().verticalHeader();
    ASSERT_EQ(headings->count(), 5);
    // The order in which the rows are expected: "Red cars 2" comes before the long name, because
    // the digit 2 sorts before the "o" of "of".
    const QStringList texts = {"Beetle", "Mini", "Red cars", "Red cars 2", longName};
    for (int row = 0; row < headings->count(); ++row) {
        EXPECT_EQ(toQString(frame().form().table().cellText(row + 1, 0)), texts[row]);
        EXPECT_EQ(table().model()->headerData(row, Qt::Vertical, Qt::ToolTipRole).toString(),
                  texts[row]);
    }
    EXPECT_LE(headings->width(), table().width() / 2);

    DrawnTexts labels;
    // setStyle does not take ownership, and the style lives on the stack. It is therefore taken
    // off again before the function ends, or the header would keep a pointer to a dead object. The
    // grab in between paints at once, without waiting for a paint event.
    headings->setStyle(&labels);
    headings->viewport()->grab();
    headings->setStyle(nullptr);
    ASSERT_EQ(labels.drawn.size(), texts.size());
    EXPECT_EQ(labels.drawn.mid(0, 4), texts.mid(0, 4));
    QString cut = labels.drawn[4];
    // The character is the ellipsis that marks the cut. With the two checks that follow, it shows
    // that the middle was dropped and both ends were kept.
    EXPECT_TRUE(cut.contains(QChar(0x2026))) << cut.toStdString();
    EXPECT_TRUE(cut.startsWith(QStringLiteral("Red"))) << cut.toStdString();
    EXPECT_TRUE(cut.endsWith(QStringLiteral("end 2"))) << cut.toStdString();
    EXPECT_LE(headings->fontMetrics().horizontalAdvance(cut), headings->width());
}

TEST_F(ShellControlsTest, ACellChosenInTheTableIsWhatTheValueListChanges) {
    clickObject(ids_.garage);
    clickCell(2, 1);
    // The tree selection is still the folder, but the value list now acts on the clicked cell, row
    // 2 and column 1, the colour of the Mini. The choice below must therefore change that car and
    // leave the Beetle red.
    EXPECT_TRUE(probe(view()).gridCellTarget());
    EXPECT_EQ(listItems(), (QStringList{QStringLiteral("Blue"), QStringLiteral("Red"),
                                        QStringLiteral("Unknown")}));
    chooseFromList(QStringLiteral("Blue"));
    EXPECT_EQ(shownCell(2, 1), QStringLiteral("Blue"));
    EXPECT_EQ(colorOf(ids_.mini), byId(ids_.blue));
    EXPECT_EQ(colorOf(ids_.beetle), byId(ids_.red));
    // A new tree selection takes the value list back to the tree.
    clickObject(ids_.beetle);
    EXPECT_FALSE(probe(view()).gridCellTarget());
}

TEST_F(ShellControlsTest, HeaderClicksSortTheRows) {
    clickObject(ids_.garage);
    clickCell(2, 1);
    // Both cars are red at first, and sorting equal values would show nothing. With Blue for the
    // Mini, rising order by colour puts it before the Beetle, the opposite of the order by name.
    chooseFromList(QStringLiteral("Blue"));  // Beetle Red, Mini Blue
    auto rows = [&] { return shownCell(1, 0) + QLatin1Char(' ') + shownCell(2, 0); };
    QHeaderView* header = table().horizontalHeader();
    auto clickHeader = [&] {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(0) + 4, header->height() / 2));
    };
    clickHeader();
    EXPECT_EQ(rows(), QStringLiteral("Mini Beetle"));
    EXPECT_EQ(shownCell(1, 1), QStringLiteral("Blue"));
    clickHeader();
    EXPECT_EQ(rows(), QStringLiteral("Beetle Mini"));
    // The corner sorts by the row headings. Its first click gives the order that is already there,
    // so it is the second click, which reverses it, that proves the corner does anything.
    QTest::mouseClick(frame().form().table().corner(), Qt::LeftButton);
    EXPECT_EQ(rows(), QStringLiteral("Beetle Mini"));
    QTest::mouseClick(frame().form().table().corner(), Qt::LeftButton);
    EXPECT_EQ(rows(), QStringLiteral("Mini Beetle"));
    // Sorting is the table's own business: the cell the value list acts on stays.
    EXPECT_TRUE(probe(view()).gridCellTarget());
}

// ---- layout -----------------------------------------------------------------------------

class ShellLayoutTest : public ShellTest {
  protected:
    // Makes the form `width` x `height` pixels by resizing the window around it.
    void sizeForm(int width, int height) {
        FormView& form = frame().form();
        // The window grows or shrinks by what the form is off, on the assumption that the parts
        // around the form keep their size. The posted events are then delivered, so that the
        // geometry read next belongs to the new size.
        frame().resize(frame().width() + width - form.width(),
                       frame().height() + height - form.height());
        QCoreApplication::sendPostedEvents();
    }
    Rect rectOf(FormControl control) {
        QRect r = frame().form().controlWidget(control)->geometry();
        return {r.x(), r.y(), r.width(), r.height()};
    }
    // A click at a point of the form, delivered to whatever widget is there.
    void tap(int x, int y) {
        QPoint at = frame().form().mapTo(&frame(), QPoint(x, y));
        // Sent to the native window and not to a widget, so that Qt itself finds the widget under
        // the point. This is how a tap in a gap reaches the form and a tap on the tree reaches the
        // tree.
        QTest::mouseClick(frame().windowHandle(), Qt::LeftButton, {}, at);
    }
};

TEST_F(ShellLayoutTest, FormIsLaidOutForItsSizeAndATapBetweenControlsMovesTheSplit) {
    ASSERT_TRUE(start());
    sizeForm(240, 268);
    ASSERT_EQ(frame().form().size(), QSize(240, 268));
    EXPECT_EQ(rectOf(FormControl::kValueList), (Rect{0, 0, 217, 20}));
    EXPECT_EQ(rectOf(FormControl::kApplyButton), (Rect{218, 0, 20, 20}));
    // Below the 22 pixels of the top band, 246 are left to share, and the tree gets 184 of them:
    // three quarters, rounded down. With the navigation buttons shown, 20 pixels go to their row,
    // and three quarters of the remaining 226 give 169.
    EXPECT_EQ(rectOf(FormControl::kTree), (Rect{0, 22, 238, 184}));
    EXPECT_EQ(rectOf(FormControl::kTable), (Rect{0, 206, 238, 62}));
    EXPECT_FALSE(frame().form().button(cmd::kNavCls)->isVisible());

    give(u"Show Navigation Buttons");
    EXPECT_EQ(rectOf(FormControl::kTree), (Rect{0, 22, 238, 169}));
    EXPECT_EQ(rectOf(FormControl::kTable), (Rect{0, 191, 238, 57}));
    EXPECT_EQ(rectOf(FormControl::kButtonCls), (Rect{0, 248, 30, 20}));
    EXPECT_EQ(rectOf(FormControl::kButtonNextSibling), (Rect{209, 248, 29, 20}));
    EXPECT_TRUE(frame().form().button(cmd::kNavCls)->isVisible());
    // Hides the buttons again, so that the full 246 pixels are back for the split calculations
    // that follow.
    give(u"Show Navigation Buttons");

    // The strip at the right edge: a stacked split at the tap's height.
    tap(239, 100);
    EXPECT_EQ(ViewProbe::splitMode(), SplitStacked);
    // The tap at height 100 lies 78 pixels below the top band, which ends at 22, and that share of
    // the 246 becomes the ratio. The x of 239 is free because the controls end at 238.
    EXPECT_FLOAT_EQ(ViewProbe::splitRatio(), 78.0f / 246.0f);
    EXPECT_EQ(rectOf(FormControl::kTree), (Rect{0, 22, 238, 78}));
    // The gap in the top band: side by side at the tap's horizontal position.
    tap(217, 10);
    EXPECT_EQ(ViewProbe::splitMode(), SplitSideBySide);
    EXPECT_FLOAT_EQ(ViewProbe::splitRatio(), 217.0f / 238.0f);
    // Worked out in float and cut to a whole pixel, because the product may come out a hair under
    // 217 and then give 216. Writing 217 here would tie the test to how the division rounds.
    auto t = static_cast<int>(238.0f * (217.0f / 238.0f));
    EXPECT_EQ(rectOf(FormControl::kTree), (Rect{0, 22, t, 246}));
    EXPECT_EQ(rectOf(FormControl::kTable), (Rect{t, 22, 238 - t, 246}));
    // A tap on a control is the control's.
    tap(100, 100);
    EXPECT_EQ(ViewProbe::splitMode(), SplitSideBySide);
    // Back to a split near the first one, for whatever runs next in this process.
    tap(239, 206);
    EXPECT_EQ(ViewProbe::splitMode(), SplitStacked);
}

}  // namespace
}  // namespace kvo
