/*
 * Holds the fixed tables from which commands, tool bar buttons, the tree's context menu and the
 * form's controls are described, and answers lookups in them. The tables are constexpr, so the
 * spans, pointers and references handed out stay valid for the whole run and need no lock. Lookups
 * go by id, by control or by the name a user reads; a name is turned into an id first, and the id
 * then leads to the row. Command ids and form button ids live in separate tables, so a caller that
 * accepts both has to ask both.
 */
#include "view/command_table.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>

#include "storage/text.h"
#include "view/command_ids.h"

namespace kvo {

namespace {

using namespace cmd;
using enum EnableRule;

// A row's filled fields decide where it appears: one with a menu can be named by its text, one
// with a nonzero toolbarPlace is also a tool bar button, and Cut, Copy and Paste are both. The
// last five rows have no menu, so only their tooltip names them. The texts double as the names
// given to the script step `do`, matched exactly with dots and capitals, so rewording "Find..."
// breaks scripts that use it. Ids must stay unique, because a lookup stops at the first match.
// Designated initializers must follow the order in which CommandRow declares its fields.
constexpr std::array kCommands = {
    // File menu.
    CommandRow{.id = kExportXml, .menu = u"File", .text = u"Export To XML"},
    CommandRow{.id = kExportJson, .menu = u"File", .text = u"Export To JSON"},
    CommandRow{.id = kImportJson, .menu = u"File", .text = u"Import JSON..."},
    CommandRow{
        .id = kImportCsv, .menu = u"File", .text = u"Import CSV...", .enable = kCsvImportable},
    CommandRow{.id = kNewDb,
               .menu = u"File",
               .text = u"New...",
               .separatorBefore = true,
               .shortcut = u'N'},
    CommandRow{.id = kOpenDb, .menu = u"File", .text = u"Open...", .shortcut = u'O'},
    CommandRow{.id = kSave, .menu = u"File", .text = u"Save", .shortcut = u'S'},
    CommandRow{.id = kExit, .menu = u"File", .text = u"Exit", .shortcut = u'Q'},
    // Edit menu.
    CommandRow{.id = kAddFolder, .menu = u"Edit", .text = u"Add Folder"},
    CommandRow{.id = kTogglePropType,
               .menu = u"Edit",
               .text = u"Toggle Property Type",
               .enable = kPropertyOrNone},
    CommandRow{.id = kInstance, .menu = u"Edit", .text = u"Instance", .separatorBefore = true},
    CommandRow{.id = cmd::kAlias, .menu = u"Edit", .text = u".. Alias"},
    CommandRow{.id = kPropVirtual, .menu = u"Edit", .text = u"= Property Virtual"},
    CommandRow{.id = kPropStatic, .menu = u"Edit", .text = u"- Property Static"},
    CommandRow{.id = kObjectRef, .menu = u"Edit", .text = u"->Object Ref"},
    CommandRow{.id = kInclusionRef, .menu = u"Edit", .text = u"+>Inclusion Ref"},
    CommandRow{.id = kCut,
               .menu = u"Edit",
               .text = u"Cut",
               .toolbarPlace = 5,
               .image = u"scissors",
               .status = u"Cut the selection and put it on the Clipboard",
               .tooltip = u"Cut",
               .shortcut = u'X',
               .enable = kNotRoot},
    CommandRow{.id = kCopy,
               .menu = u"Edit",
               .text = u"Copy",
               .toolbarPlace = 6,
               .image = u"copy",
               .status = u"Copy the selection and put it on the Clipboard",
               .tooltip = u"Copy",
               .shortcut = u'C',
               .enable = kNotRoot},
    CommandRow{.id = kPaste,
               .menu = u"Edit",
               .text = u"Paste",
               .toolbarPlace = 7,
               .image = u"paste",
               .status = u"Insert Clipboard contents",
               .tooltip = u"Paste",
               .shortcut = u'V',
               .enable = kClipboardHeld},
    CommandRow{.id = kPasteX, .menu = u"Edit", .text = u"PasteX...", .enable = kClipboardHeld},
    CommandRow{.id = kRename,
               .menu = u"Edit",
               .text = u"Rename",
               .separatorBefore = true,
               .functionKey = 2},
    CommandRow{.id = kEditQty, .menu = u"Edit", .text = u"Edit Qty", .enable = kQtyEditable},
    CommandRow{.id = kEditData, .menu = u"Edit", .text = u"Edit Data...", .enable = kDataEditable},
    CommandRow{.id = kFind, .menu = u"Edit", .text = u"Find..."},
    CommandRow{.id = kFindPropInClass, .menu = u"Edit", .text = u"Find Property in Class"},
    CommandRow{.id = kFindPropInParent, .menu = u"Edit", .text = u"Find Property in Parent"},
    CommandRow{.id = kUndo,
               .menu = u"Edit",
               .text = u"Undo",
               .separatorBefore = true,
               .shortcut = u'Z',
               .enable = kUndoable},
    CommandRow{.id = kRedo,
               .menu = u"Edit",
               .text = u"Redo",
               .shortcut = u'Y',
               .shiftShortcut = u'Z',
               .enable = kRedoable},
    // Tools menu.
    CommandRow{.id = kHierarchyParChild,
               .menu = u"Tools",
               .text = u"Tree Hierarchy: Par/Child",
               .checkable = true},
    CommandRow{.id = kHierarchyClsInst,
               .menu = u"Tools",
               .text = u"Tree Hierarchy: Cls/Inst",
               .checkable = true},
    CommandRow{.id = kShowIcons,
               .menu = u"Tools",
               .text = u"Show Object Icons",
               .separatorBefore = true,
               .checkable = true},
    CommandRow{.id = kShowProperties,
               .menu = u"Tools",
               .text = u"Show Object Properties",
               .checkable = true},
    CommandRow{.id = kShowClassAndId,
               .menu = u"Tools",
               .text = u"Show Object Class and ID",
               .checkable = true},
    CommandRow{.id = kShowDebugInfo,
               .menu = u"Tools",
               .text = u"Show Object Debug Info",
               .checkable = true},
    CommandRow{.id = kShowNavButtons,
               .menu = u"Tools",
               .text = u"Show Navigation Buttons",
               .checkable = true},
    CommandRow{
        .id = kSortTree, .menu = u"Tools", .text = u"Sort Objects in Tree", .checkable = true},
    CommandRow{.id = kRollupStats,
               .menu = u"Tools",
               .text = u"Rollup Property Stats...",
               .separatorBefore = true},
    CommandRow{.id = kCascadePropagate,
               .menu = u"Tools",
               .text = u"Cascade Propagate...",
               .enable = kNotRoot},
    CommandRow{.id = kNewQuery, .menu = u"Tools", .text = u"New Query...", .enable = kFolder},
    CommandRow{
        .id = kExecuteQuery, .menu = u"Tools", .text = u"Execute Query", .enable = kQueryOrNone},
    CommandRow{.id = kFindAll, .menu = u"Tools", .text = u"Find All..."},
    CommandRow{.id = kExportTableCsv, .menu = u"Tools", .text = u"Export Table To CSV"},
    CommandRow{.id = kWhereUsed, .menu = u"Tools", .text = u"Where Used..."},
    CommandRow{.id = kBillOfMaterials, .menu = u"Tools", .text = u"Bill of Materials..."},
    CommandRow{.id = kShowStructure, .menu = u"Tools", .text = u"Show Structure..."},
    CommandRow{.id = kDbInfo, .menu = u"Tools", .text = u"Db Info...", .separatorBefore = true},
    CommandRow{.id = kOptimizeDb, .menu = u"Tools", .text = u"Optimize Db..."},
    CommandRow{.id = kResizeDb, .menu = u"Tools", .text = u"Resize Db..."},
    // Help menu.
    CommandRow{.id = kUserGuide, .menu = u"Help", .text = u"User Guide", .functionKey = 1},
    CommandRow{.id = kAbout, .menu = u"Help", .text = u"About"},
    // Tool bar only.
    CommandRow{.id = kToolInstance,
               .toolbarPlace = 1,
               .image = u"cube",
               .status = u"Copy Instance into Clipboard.",
               .tooltip = u"Instance"},
    CommandRow{.id = kToolProperty,
               .toolbarPlace = 2,
               .image = u"ball",
               .status = u"Copy Property into Clipboard.",
               .tooltip = u"Property"},
    CommandRow{.id = kToolReference,
               .toolbarPlace = 3,
               .image = u"arrow",
               .status = u"Copy Reference into Clipboard.",
               .tooltip = u"Reference"},
    CommandRow{.id = kToolIncludeRef,
               .toolbarPlace = 4,
               .image = u"arrow with a dot",
               .status = u"Copy Inclusion Ref into Clipboard.",
               .tooltip = u"Include Ref"},
    CommandRow{.id = kDelete,
               .toolbarPlace = 8,
               .image = u"cross",
               .status = u"Delete object.",
               .tooltip = u"Delete"},
};

// These rows are positional, so the apply button spells out nullptr and {} merely to reach its
// tooltip, while rows that stop after the caption leave the rest at the defaults. Each of the
// eight navigation rows carries a pointer to the ObjectRecord member it follows, so a button is
// tied to its link here and not by its position in the table. Captions of buttons are also names
// for commandIdByName, so they should differ from menu texts and tool bar tooltips, which are
// tried earlier.
constexpr std::array kFormControls = {
    FormControlRow{FormControl::kValueList, kValueListControl, u"list"},
    FormControlRow{
        FormControl::kApplyButton, kApplyButton, u"S", nullptr, {}, u"Set the Value Typed"},
    FormControlRow{FormControl::kTree, kTreeControl, u"tree"},
    FormControlRow{FormControl::kTable, kTableControl, u"table"},
    FormControlRow{FormControl::kButtonCls,
                   kNavCls,
                   u"cls",
                   &ObjectRecord::cls,
                   {0, 30, 0, 26},
                   u"Go to Class"},
    FormControlRow{FormControl::kButtonFirstInst,
                   kNavFirstInst,
                   u"cI",
                   &ObjectRecord::firstInst,
                   {29, 31, 25, 26},
                   u"Go to First Instance"},
    FormControlRow{FormControl::kButtonPrevInst,
                   kNavPrevInst,
                   u"-cS",
                   &ObjectRecord::clsSibPrev,
                   {59, 31, 50, 31},
                   u"Go to Previous Instance of the Class"},
    FormControlRow{FormControl::kButtonNextInst,
                   kNavNextInst,
                   u"+cS",
                   &ObjectRecord::clsSibNext,
                   {89, 31, 80, 32},
                   u"Go to Next Instance of the Class"},
    FormControlRow{FormControl::kButtonParent,
                   kNavParent,
                   u"Par",
                   &ObjectRecord::parent,
                   {119, 31, 111, 31},
                   u"Go to Parent"},
    FormControlRow{FormControl::kButtonFirstChild,
                   kNavFirstChild,
                   u"Ch",
                   &ObjectRecord::firstChild,
                   {149, 31, 141, 29},
                   u"Go to First Child"},
    FormControlRow{FormControl::kButtonPrevSibling,
                   kNavPrevSibling,
                   u"-S",
                   &ObjectRecord::sibPrev,
                   {179, 31, 169, 28},
                   u"Go to Previous Sibling"},
    FormControlRow{FormControl::kButtonNextSibling,
                   kNavNextSibling,
                   u"+S",
                   &ObjectRecord::sibNext,
                   {209, 29, 196, 29},
                   u"Go to Next Sibling"},
};

// The tree's context menu: what applies to the item clicked. 0 is a separator.
constexpr std::array kItemMenu = {kCut, kCopy, kPaste, kDelete, 0, kRename, 0, kFind, kWhereUsed};

}  // namespace

// Rows come in table order and include those for the tool bar only, whose menu is empty; a caller
// building menus has to pass over them.
std::span<const CommandRow> commandRows() {
    return kCommands;
}

// Gives null for an id without a row, which includes 0, the separator of the context menu, and the
// ids of form buttons such as kNavCls; those are found by buttonRow.
const CommandRow* commandRow(int id) {
    auto it = std::ranges::find(kCommands, id, &CommandRow::id);
    return it == kCommands.end() ? nullptr : &*it;
}

// The vector is the caller's own, but its pointers lead into the static table and must not be
// freed.
std::vector<const CommandRow*> toolbarRows() {
    std::vector<const CommandRow*> rows;
    for (const CommandRow& c : kCommands)
        if (c.toolbarPlace) rows.push_back(&c);
    // Table order would give the places 5, 6, 7, 1, 2, 3, 4, 8, as the menu rows come first;
    // sorting makes it 1 to 8. This sort is not stable, so two buttons sharing a place would have
    // no defined order.
    std::ranges::sort(rows, {}, &CommandRow::toolbarPlace);
    return rows;
}

// The ids are in display order and contain 0 for separators, so a caller must check for 0 before
// looking up a row. Delete's row has a tooltip but no text, as it is in no menu of its own.
std::span<const int> itemMenuIds() {
    return kItemMenu;
}

std::span<const FormControlRow> formControlRows() {
    return kFormControls;
}

// The control must have a row in kFormControls: the result is a reference, which leaves no way to
// report a missing one. A new FormControl value therefore needs its row added along with it.
const FormControlRow& formControlRow(FormControl control) {
    return *std::ranges::find(kFormControls, control, &FormControlRow::control);
}

// An id that belongs to a control other than a button gives null, just like an unknown id.
const FormControlRow* buttonRow(int id) {
    auto it = std::ranges::find(kFormControls, id, &FormControlRow::id);
    // The comparison with end() has to come first, since isButton() reads the row found.
    return it != kFormControls.end() && it->isButton() ? &*it : nullptr;
}

// Tries menu texts, then tool bar tooltips, then button captions, and finally reads the name as a
// decimal id; 0 means none of these fit. The order settles shared names: "Instance" is both a menu
// text and a tooltip and gives kInstance, so the tool bar's command is reached by its number,
// 32772.
int commandIdByName(std::u16string_view name) {
    for (const CommandRow& c : kCommands)
        if (!c.menu.empty() && c.text == name) return c.id;
    // Reached only when no menu text matched, so "Property" gives kToolProperty here, while "Cut"
    // was already answered by its menu row.
    for (const CommandRow& c : kCommands)
        if (c.toolbarPlace && c.tooltip == name) return c.id;
    for (const FormControlRow& f : kFormControls)
        if (f.isButton() && f.caption == name) return f.id;
    // std::from_chars reads char and not char16_t, hence the conversion; the string must outlive
    // the call because end points into it.
    std::string digits = toUtf8(name);
    int id = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // The whole name must be a positive number that fits an int: "12x" stops before its end, "-5"
    // is not above 0, and an empty or too large one sets ec, so each gives 0. The number is not
    // looked up in the tables: "5" returns 5, and the caller has to check that such a command
    // exists, as the script runner does with knownCommand.
    return ec == std::errc() && end == digits.data() + digits.size() && id > 0 ? id : 0;
}

}  // namespace kvo
