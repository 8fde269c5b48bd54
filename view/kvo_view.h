// view/ is the view logic without any toolkit: KvoView and its parts, the interfaces of the
// controls it drives, the tables of the commands and of the form's controls, the tree store,
// the settings and the texts of a failed open, and the interface the commands reach the view
// through (command_services.h). It may use storage/, objmodel/ and interchange/; nothing here
// includes the commands (commands/), which the front-ends hand to the view when they make it.
//
// KvoView: everything the view does that is not drawing.
//
// Owns the open Database and a second Obj on it, the view state (display flags, clipboard,
// last search, edit modes) and the logic of the object tree, the value list, the property
// table, the navigation buttons, the display options and the layout. It drives the controls
// through the interfaces of controls.h; the desktop shell and the headless front-end differ
// only in the controls they hand in.
//
// The view keeps the handle of each object's tree item in a table of its own, indexed by the
// object's record slot (its place in the record table); the file never holds one, so showing,
// selecting, expanding and collapsing items write nothing into the mapping and need no commit.
//
// Invariants of the tree (kept by every service here and by every caller):
//  1. An object has at most one item, in the hierarchy the tree shows; the table's entry at
//     its record slot is that item's handle, and is non-zero exactly while the item exists.
//     An entry is cleared as its item goes, so a record slot freed and taken again starts
//     without an item; when records move (open, Optimize, resize) the tree and the table are
//     emptied and made again.
//  2. The placeholder (label "", no object), when present, is the only sub-item of its item.
//     An item whose first sub-item shows an object has been filled.
//  3. An object other than Root gets an item only below the item of its parent (parent/child)
//     or of its class (class/instance).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "objmodel/obj.h"
#include "objmodel/obj_iter.h"
#include "objmodel/object_database.h"
#include "view/command_ids.h"
#include "view/command_services.h"
#include "view/command_table.h"
#include "view/controls.h"
#include "view/settings.h"

namespace kvo {

enum SplitMode : int {
    SplitStacked = 1,
    SplitSideBySide = 2,
};

// Indexes into the tree's icon list.
enum TreeIcon : int {
    kIconFolder = 0,
    kIconEntity = 1,
    kIconPropertyStatic = 2,
    kIconPropertyVirtual = 3,
    kIconReference = 4,
    kIconAlias = 5,
};

// Keys the value list's key filter distinguishes.
enum class ListKey { kEnter, kDelete, kBackspace, kOther };

class KvoView {
  public:
    struct Controls {
        TreeControl& tree;
        ValueListControl& values;
        TableControl& table;
        FormControlHost& form;
        MessageBoxes& boxes;
        Dialogs& dialogs;
    };

    // commands: the commands the view runs besides its own (commands/commands.h).
    KvoView(Controls controls, CommandRunner commands);
    ~KvoView();
    KvoView(const KvoView&) = delete;
    KvoView& operator=(const KvoView&) = delete;

    ObjectDatabase& database() { return db_; }
    Obj& obj() { return obj_; }

    // ---- start-up and the end (kvo_view.cpp, view_database.cpp) ----------------------------
    void setSettings(SettingsStore* settings) { settings_ = settings; }
    // From now on databases are opened read-only: for a report that changes nothing, on a file
    // the user may not be able to write.
    void setReadOnly(bool on) { readOnly_ = on; }
    void writeDefDb(const std::string& path);
    // The database part of the view's construction: the database of "DefDb" or the default
    // one (created when missing); a failure is reported with the file and the reason.
    int openAtStart();
    // Opens path as the application does at start: a missing file is created first, and a
    // file of another format version is refused with its message.
    // createMissing: a missing file is made as a new database (the default one, and a new name
    // chosen at start); otherwise it is reported as a failed open.
    int openAtStart(const std::string& path, bool createMissing = true);
    // After start-up could not open its database: offers the chooser "Open a Kvo database"
    // until a database opens (a new name makes a new one) and it becomes "DefDb"; false when
    // the user cancels.
    bool chooseAtStart();
    // Creates the property table, lays out the form, rebuilds the tree from Root and warns
    // when space is low; ends the application when no database could be opened.
    void initialSetUp();
    bool exitRequested() const { return exitRequested_; }
    // Makes what the user's last action changed durable, as one step; front-ends call it
    // after every action. A failure is said once, and the change is kept for the next one.
    // Then the tree, the value list and the table show what the action changed.
    void commitChanges();
    // Whether changes that a commit could not write are kept in memory, waiting for the next.
    bool changesUnwritten() const { return commitFailed_; }
    // The window's title: the open file's name and " - Kvo" ("Db1.kvo - Kvo"), with a "*" in
    // front while changesUnwritten(); "Kvo" while no database is open.
    std::u16string windowTitle() const;
    // Empties the tree and the table, forgets the objects held (the clipboard, the last find)
    // and closes the database (closeDatabase): for New..., Open... and the end of a session.
    // False when changes kept unwritten are lost, as closeDatabase says.
    bool releaseDatabase();
    // What differs between the tree as shown and what filling it afresh would show: a line per
    // item whose label, icon, expander or children (and their places) a fresh fill would give
    // otherwise. Empty when the tree shows the database as it is.
    std::vector<std::u16string> staleItems() const;
    // Fills list and table as the view fills its own after a change: for the selected object,
    // and for the shown table's current cell while the list acts on it. The headless tests
    // compare such a fill into controls of their own with what is shown.
    void fillSelectionViews(ValueListControl& list, TableControl& table);

    // ---- commands (kvo_view.cpp) ----------------------------------------------------------
    bool isEnabled(int commandId) const;
    bool isChecked(int commandId) const;
    // A command's menu text; Undo and Redo name the step they would take ("Undo Paste").
    std::u16string menuText(int commandId) const;
    // Runs a command or a navigation button by id; a disabled one does nothing.
    void onCommand(int commandId);

    // ---- what the controls report ----------------------------------------------------------
    ObjectRecord* selectedObject() const;
    // Makes the items that lead to the object, then selects its item and scrolls to it.
    void showObject(ObjectRecord* obj);
    // Selects the object's item if it has one (none clears the selection); makes no item.
    void selectTreeItem(ObjectRecord* obj);
    // The handle of the object's item; 0 when it has none, or for none.
    ItemHandle itemOf(const ObjectRecord* obj) const;
    void onItemExpanding(ItemHandle item, bool expanding);
    void onSelectionChanged();
    void onTreeFocus();
    // The begin-edit hook for the selected object: false refuses the edit (a system object's
    // after saying it cannot be edited); otherwise text is what the editor starts with.
    bool beginLabelEdit(std::u16string& text);
    // The end-edit hook: stores what was typed as a value or a quantity.
    void endLabelEdit(std::u16string_view typed);
    void onCellSelected(int row, int column);
    void onValueListChosen(int index);
    void onValueListEdited();
    // The key filter for the value list's text field; true when the key goes no further.
    bool onValueListKey(ListKey key);
    void layoutView();
    // A stylus or left-button release on the form itself at (x, y).
    void onFormTap(int x, int y);

  private:
    // The tests' way into the view's parts (tests/support/view_probe.h).
    friend class ViewProbe;
    // Setting a value from the value list (view_values.cpp).
    friend class ValueSetter;

    // ---- view state and set-up (kvo_view.cpp) ---------------------------------------------
    // Opens the database at path for the view; on success dbOpenFailed is cleared and the view
    // state reset. Returns the openFile result.
    int openDatabase(const std::string& path);
    void resetViewState();
    // Moves the focus to the tree (committing a label edit) and asks the loop to end.
    void exitApp();
    // Opens the User Guide, or says why it cannot.
    void showUserGuide();

    // ---- object tree (view_tree.cpp) ------------------------------------------------------
    // Notes item as obj's (0: obj has none), growing the table as needed.
    void setItemOf(const ObjectRecord* obj, ItemHandle item);
    // Clears the entry of every object shown by one of the items or by an item below one; an
    // entry that names another item (or none) is left alone.
    void forgetShown(std::vector<ItemHandle> items);
    void insertItem(ObjectRecord* parent, ObjectRecord* obj);
    void insertTreeItem(ObjectRecord* parent, ObjectRecord* child);
    bool hasShownChildren(const ObjectRecord* obj) const;
    void revealObject(ObjectRecord* obj);
    void refreshLabel(ObjectRecord* obj);
    void editLabel(ObjectRecord* obj);
    void forgetTreeItems(ObjectRecord* obj);
    void removeTreeItem(ObjectRecord* obj);
    // Removes the items with what is below them, clearing the entries of the objects shown.
    void removeItems(const std::vector<ItemHandle>& items);
    void refillChildren(ObjectRecord* obj);
    void rebuildTree();
    // Empties the tree and the table of items.
    void clearTree();
    // Switches between the parent/child and the class/instance hierarchy.
    void switchHierarchy(bool clsHierarchy);
    // The label, the icon and the objects shown below an object's item.
    std::u16string itemLabel(const ObjectRecord* obj) const;
    int itemIcon(const ObjectRecord* obj) const;
    ObjectRecord* startChildIter(ObjIter& it, ObjectRecord* obj) const;

    // ---- the database's life (view_database.cpp) -------------------------------------------
    std::string readDefDb() const;
    // Lets the open database go and opens the one at path, which has opened before; it
    // becomes "DefDb". A failure is said and leaves no database open.
    void switchDatabase(const std::string& path);
    // Runs `move`, which moves records, around the tree, the clipboard and (with keepFound)
    // the last find result: the tree is made afresh after it.
    void moveRecords(const std::function<void()>& move, bool keepFound);
    // Names the action under way for the history: the next commit is its step.
    void noteAction(std::u16string_view label);
    int openPath(const std::string& path, int32_t& version);
    // Lets the database go: empties the table of items, whose slots name records of this file,
    // and closes the file, which tries once more to write the changes kept. Leaves the tree
    // control alone, which may already be gone. False, after a message saying they are lost,
    // when such changes could not be written.
    bool closeDatabase();
    // Says why db, set to path, did not open.
    void reportOpenFailure(const Database& db, const std::string& path, int result, int32_t version,
                           bool atStart);
    // The folder of the database, where the exports are proposed.
    std::string exportFolder() const;

    // ---- property table and value list (view_values.cpp) ----------------------------------
    void updateForSelection();
    // The list and the table filled again after a change, the current cell kept while the
    // list acts on it.
    void refreshSelectionViews() { fillSelectionViews(values_, table_); }
    // For the selected object and, for a row of 0 or more, the table's cell.
    void fillSelectionViews(ValueListControl& list, TableControl& table, int row, int column);
    void fillValueList(ObjectRecord* cls);
    // The instances of cls, the text field showing value (none: left empty).
    void fillValueList(ValueListControl& list, ObjectRecord* cls, ObjectRecord* value);
    // The values of the table cell's property holder.
    void fillCellValueList(ValueListControl& list, ObjectRecord* holder);
    void addValueItem(ObjectRecord* obj);
    // An item's text in the value list: its value and unit.
    std::u16string valueItemText(ObjectRecord* obj) const;
    ObjectRecord* chosenValue() const;
    void focusValueList();
    void clearTable() { clearTable(table_); }
    void clearTable(TableControl& table);
    void fillTable(TableControl& table, ObjectRecord* s, ObjectRecord* c);
    void applyChosenValue();
    void applyTypedValue();
    void autoCompleteValue();

    // ---- navigation, display options, layout (view_layout.cpp) ----------------------------
    // Shows what a navigation button's link of the selected object reaches.
    void navigate(const FormControlRow& button);
    void displayOption(int commandId);

    // How many tree items or table rows are made between two reports of progress; a fill of
    // fewer reports nothing.
    static constexpr size_t kItemsPerProgressStep = 16384;
    void fillProgress(std::u16string_view what, size_t done, size_t total);
    void info(std::u16string_view text, Icon icon = Icon::kNone);
    Answer ask(std::u16string_view text, Buttons buttons, std::u16string_view caption = kAppTitle);
    void dropItemsOfFreedObjects();
    void removeSubItems(ItemHandle item);
    // Keeping the tree with the database (view_tree.cpp): the items the last commit's changes
    // reach are relabelled, those out of place among their siblings, and the items whose
    // children changed, get the children a fresh fill gives; what stays keeps its sub-items,
    // its expansion and the selection.
    void showChanges();
    // Every item as a fresh fill shows it: after a display option changed, or a commit that
    // could not tell what it changed.
    void showEveryItemAfresh();
    // The item's children as a fresh fill gives them: its expander alone while it is closed.
    void matchChildren(ObjectRecord* obj);
    // Puts the items of the objects, shown under obj's open item or to be shown there, at the
    // places a fresh fill gives them among the others, which are in order, when they are few;
    // false otherwise, with the children left for matchChildren.
    bool placeAmongShown(ObjectRecord* obj, std::vector<ObjectRecord*> objects);
    // Where among the first `rows` sub-items of item, which are in order, a fresh fill puts an
    // item with this label showing obj: by label, or without sorting after the nearest object
    // listed before obj. kNoRow when that takes too many steps: too many labels there equal
    // it, or too many objects listed before it are not shown there.
    static constexpr size_t kNoRow = SIZE_MAX;
    size_t sortedRow(ItemHandle item, size_t rows, std::u16string_view label,
                     const ObjectRecord* obj) const;
    size_t listedRow(ItemHandle item, size_t rows, const ObjectRecord* obj) const;
    // Removes the item's sub-items whose objects fresh (the fresh fill's) does not hold.
    void dropChildrenNotIn(ItemHandle item, const std::vector<ObjectRecord*>& fresh);
    // Inserts at row, in one step, items for the objects from..to that have none.
    void insertArriving(ItemHandle item, std::vector<ObjectRecord*>::const_iterator from,
                        std::vector<ObjectRecord*>::const_iterator to, size_t row);
    // Inserts items for the objects of fresh that have none at their places, when the items
    // shown are in fresh's order and the new ones come in few runs; false, with nothing done,
    // otherwise.
    bool insertArrivingInRuns(ItemHandle item, const std::vector<ObjectRecord*>& fresh);
    // The expander of an item that shows no children; false for an item that shows some.
    bool matchExpander(ObjectRecord* obj);
    // Gives the item the label and icon a fresh fill would; whether its label changed.
    bool relabelItem(ObjectRecord* obj);
    // The object under which the tree shows obj: its parent, or its class in the class
    // hierarchy.
    ObjectRecord* treeParentOf(const ObjectRecord* obj) const;
    // Whether a fresh fill shows obj under parent's item.
    bool shownUnder(const ObjectRecord* obj, const ObjectRecord* parent) const;
    // Whether a comes before b in the list of children (or instances) they share.
    bool listedBefore(const ObjectRecord* a, const ObjectRecord* b) const;
    // Whether obj's item is in order with the items beside it.
    bool placedAmongSiblings(const ObjectRecord* obj) const;
    // Whether a fresh fill shows the item first before the item second.
    bool shownInOrder(ItemHandle first, ItemHandle second) const;
    // Whether obj's item shows the children a fresh fill gives, in its order.
    bool childrenInPlace(ObjectRecord* obj) const;
    // The objects a fresh fill puts under obj's item, in the order it puts them.
    std::vector<ObjectRecord*> freshChildren(ObjectRecord* obj) const;
    void insertPlaceholder(ItemHandle item);
    void fillItem(ObjectRecord* obj);

    // ---- view state -----------------------------------------------------------------------
    bool clsHierarchy = false;
    bool showIcons = true;
    bool showProperties = true;
    bool showClassAndId = false;
    bool showDebugInfo = false;
    bool showNavButtons = false;
    bool sortTree = true;
    bool gridCellTarget = false;
    bool autoComplete = true;
    bool dbOpenFailed = true;
    CommandState state_;

    ObjectDatabase db_;
    Obj obj_;
    TreeControl& tree_;
    ValueListControl& values_;
    TableControl& table_;
    FormControlHost& form_;
    MessageBoxes& boxes_;
    Dialogs& dialogs_;
    SettingsStore* settings_ = nullptr;
    bool hasTable_ = false;
    bool exitRequested_ = false;
    bool readOnly_ = false;
    bool commitFailed_ = false;
    // The action whose changes the next commit makes durable, and the object it worked on.
    std::u16string actionLabel_;
    ObjId actionSubject_ = 0;
    // The object whose label editor the action under way opened, until its changes are shown.
    ObjectRecord* editing_ = nullptr;
    // The text the last label editor started with: closed on it, the edit changes nothing.
    std::u16string labelEditStart_;
    // The handle of each record slot's item, 0 for none; past its end no record has one.
    std::vector<ItemHandle> items_;

    // The services the commands reach the view through, and the commands it runs.
    class Services;
    std::unique_ptr<Services> services_;
    CommandRunner commands_;

    // The split between tree and table belongs to the process, not to one view.
    static inline float splitRatio_ = 0.75f;
    static inline SplitMode splitMode_ = SplitStacked;
};

}  // namespace kvo
