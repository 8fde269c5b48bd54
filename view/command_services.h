// CommandServices: what a command may ask of the view, and nothing more.
//
// The commands (commands/) reach the view through this interface alone: the open database and
// the model on it, the state they keep between commands (the clipboard, the last find, the label
// editor's modes), the selection, the tree's refresh after a change, messages and dialogs, and
// the few steps of the database's life a command starts (switching files, moving records,
// writing changes). KvoView implements it; a test can hand a command a fake instead.
//
// Invariants: a command changes the tree only through these services, so the view's table of
// items stays true (view/kvo_view.h); an object handed to a service is live (id != 0) unless
// the service says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "objmodel/obj.h"
#include "objmodel/object_database.h"
#include "view/controls.h"

namespace kvo {

// What the clipboard holds its object for: the command that filled it.
enum ClipMode : int {
    ClipNone = 0,
    ClipCut = 1,
    ClipCopy = 2,
    ClipInstance = 3,
    ClipPropVirtual = 4,
    ClipPropStatic = 5,
    ClipObjRef = 6,
    ClipIncRef = 7,
    ClipAlias = 8,
};

// What the commands keep from one command to the next. The view empties it when its database
// goes, and finds its objects again by id when records move.
struct CommandState {
    ObjectRecord* clipObj = nullptr;
    int clipMode = ClipNone;
    // The object the last Find... stopped at.
    ObjectRecord* foundObj = nullptr;
    // The DataType of the text the last "FIND" dialog searched for.
    uint32_t findDataType = 0;
    // The label editor opened on a class New made: its name also names the class's folder.
    bool newClassPending = false;
    // The label editor edits the selected object's quantity (Edit Qty).
    bool qtyEditMode = false;

    // The held object, or none when the clipboard is empty or its object was deleted.
    ObjectRecord* heldObject() const { return clipObj && clipObj->id ? clipObj : nullptr; }
};

class CommandServices {
  public:
    virtual ~CommandServices() = default;

    // ---- the database and the state of the commands ----------------------------------------
    virtual ObjectDatabase& database() = 0;
    virtual Obj& obj() = 0;
    virtual CommandState& state() = 0;
    // Whether the tree shows the class/instance hierarchy.
    virtual bool classHierarchyShown() const = 0;
    // Whether databases are opened read-only.
    virtual bool readOnly() const = 0;

    // ---- the selection ---------------------------------------------------------------------
    virtual ObjectRecord* selectedObject() const = 0;
    // Makes the items that lead to the object, then selects its item and scrolls to it.
    virtual void showObject(ObjectRecord* obj) = 0;
    // Selects the object's item if it has one (none clears the selection); makes no item.
    virtual void selectTreeItem(ObjectRecord* obj) = 0;
    // The handle of the object's item; 0 when it has none.
    virtual ItemHandle itemOf(const ObjectRecord* obj) const = 0;
    // The object an item shows; none for no item.
    virtual ObjectRecord* objectOf(ItemHandle item) const = 0;
    // The item after the object's among its siblings, else the one before; 0 for neither.
    virtual ItemHandle siblingItemOf(const ObjectRecord* obj) const = 0;
    // The value list and the property table for the selected object, filled again.
    virtual void updateForSelection() = 0;
    virtual void refreshSelectionViews() = 0;

    // ---- the tree after a change -----------------------------------------------------------
    // An item for child under parent's item, when parent's item has been filled.
    virtual void insertTreeItem(ObjectRecord* parent, ObjectRecord* child) = 0;
    virtual void removeTreeItem(ObjectRecord* obj) = 0;
    // The children of obj's item made again.
    virtual void refillChildren(ObjectRecord* obj) = 0;
    // Makes the items that lead to obj and obj's own.
    virtual void revealObject(ObjectRecord* obj) = 0;
    virtual void refreshLabel(ObjectRecord* obj) = 0;
    // The label and the icon of obj's item, when it has one.
    virtual void refreshItem(ObjectRecord* obj) = 0;
    // Opens the label editor on obj's item.
    virtual void editLabel(ObjectRecord* obj) = 0;
    // Removes the items whose objects a delete freed.
    virtual void dropItemsOfFreedObjects() = 0;
    // The changes of an undone or redone step, shown as a command's are; afresh: every item
    // brought up to date, for changes that were never shown.
    virtual void showStepChanges(bool afresh) = 0;

    // ---- messages and dialogs --------------------------------------------------------------
    virtual void info(std::u16string_view text, Icon icon = Icon::kNone) = 0;
    virtual Answer ask(std::u16string_view text, Buttons buttons,
                       std::u16string_view caption = kAppTitle) = 0;
    virtual MessageBoxes& boxes() = 0;
    virtual Dialogs& dialogs() = 0;
    // The property table as shown; none while no table is shown.
    virtual const TableControl* propertyTable() const = 0;
    // The folder of the database, where the exports are proposed.
    virtual std::string exportFolder() const = 0;

    // ---- the database's life ---------------------------------------------------------------
    // Lets the open database go and opens the one at path, which has opened before; it becomes
    // the one opened at start. A failure is said and leaves no database open.
    virtual void switchDatabase(const std::string& path) = 0;
    // Says why db, set to path, did not open.
    virtual void reportOpenFailure(const Database& db, const std::string& path, int result,
                                   int32_t version) = 0;
    // Makes the changes durable now, as the end of every action does.
    virtual void commitChanges() = 0;
    // Runs `move`, which moves records, around the tree, the clipboard and (with keepFound) the
    // last find result: the tree is made afresh after it.
    virtual void moveRecords(const std::function<void()>& move, bool keepFound) = 0;
    // Whether changes a commit could not write are kept in memory; a command that writes them
    // itself (Undo, Redo) says how it went.
    virtual bool changesUnwritten() const = 0;
    virtual void setChangesUnwritten(bool unwritten) = 0;
};

// Runs the command id on the view; false when id is no command of the set. The view is handed
// the set of commands it runs when it is made (commands/commands.h gives the application's).
using CommandRunner = bool (*)(CommandServices& view, int id);

}  // namespace kvo
