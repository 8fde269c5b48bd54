// The command table and the form's control table: every fact the front-ends show of a command
// or a control, in one row each, read by the view logic, the Qt shell, kvo-tool and the
// in-memory controls alike.
//
// A command row gives its menu item (menu, text, a separator before it, a check mark for the
// display options), its tool bar button (place, picture, status text, tooltip), its keys (Ctrl
// shortcuts, a function key) and the rule that enables it. A control row gives the control's
// id, its caption (a button's text; the name scripts use for the others), the link a navigation
// button follows, where the layout puts that button and a button's tooltip. Invariants: ids are
// unique in each table; the menu rows stand in menu order with each menu's rows together; tool bar
// places count 1, 2, 3 ... without gaps; a button's command is its control id.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "storage/format.h"
#include "view/controls.h"

namespace kvo {

// When a command is enabled, from the selected object S (every rule allows no selection).
enum class EnableRule {
    kAlways,
    kNotRoot,         // S is not Root
    kClipboardHeld,   // the clipboard holds an object
    kPropertyOrNone,  // S is a property
    kQtyEditable,     // S is neither a system object nor a property
    kDataEditable,    // S is an Entity or Alias and not a system object
    kQueryOrNone,     // S has no class or is an instance of Query
    kFolder,          // S is a folder (an instance of Folder)
    kCsvImportable,   // S is a class, or a folder of a class's instances (csvImportClass)
    kUndoable,        // the history holds a step to undo (with or without a selection)
    kRedoable,        // the history holds a step to redo (with or without a selection)
};

struct CommandRow {
    int id;
    // "File", "Edit", "Tools" or "Help", whose first letter is its mnemonic; empty for a
    // command without a menu item.
    std::u16string_view menu = {};
    std::u16string_view text = {};  // the menu item
    bool separatorBefore = false;
    int toolbarPlace = 0;             // 1 for the first tool bar button; 0 for none
    std::u16string_view image = {};   // what the tool bar picture shows
    std::u16string_view status = {};  // the status bar text of the tool bar button
    std::u16string_view tooltip = {};
    char16_t shortcut = 0;       // the key pressed with Ctrl; 0 for none
    char16_t shiftShortcut = 0;  // a second one, the key pressed with Ctrl and Shift
    int functionKey = 0;         // n for the function key Fn pressed alone; 0 for none
    bool checkable = false;      // a display option, which shows a check mark
    EnableRule enable = EnableRule::kAlways;
};

// Where the layout puts a navigation button: its left edge and width in forms at least 239
// pixels wide and in narrower ones.
struct ButtonSlot {
    int wideLeft = 0;
    int wideWidth = 0;
    int narrowLeft = 0;
    int narrowWidth = 0;
};

struct FormControlRow {
    FormControl control;
    int id;
    std::u16string_view caption;
    uint32_t ObjectRecord::*link = nullptr;  // what a navigation button goes to; none else
    ButtonSlot slot{};                       // a navigation button's place
    std::u16string_view tooltip = {};        // a button's; none for the other controls
    bool isButton() const { return control == FormControl::kApplyButton || link; }
};

std::span<const CommandRow> commandRows();
// The row of a command id; none for an id that is no command.
const CommandRow* commandRow(int id);
// The commands of the tool bar, left to right.
std::vector<const CommandRow*> toolbarRows();
// The commands of the tree's context menu, top to bottom, 0 standing for a separator: those
// that act on the item clicked.
std::span<const int> itemMenuIds();

// The controls in the order the headless form lists them: value list, "S", tree, table, then
// the eight navigation buttons left to right.
std::span<const FormControlRow> formControlRows();
const FormControlRow& formControlRow(FormControl control);
// The row of a button's id (its command); none for other ids.
const FormControlRow* buttonRow(int id);

// The id a user-facing name stands for: a menu text, a tool bar tooltip or a button caption
// exactly as shown, or a number; 0 when the name is none of these.
int commandIdByName(std::u16string_view name);

}  // namespace kvo
