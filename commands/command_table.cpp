/*
 * Keeps the menus, tool bar, buttons and shortcuts in constant arrays and hands them out as spans.
 * The lookups by id and by name search the same arrays, so a text edited in a table also changes
 * the name that finds its command. An id is the only link between an entry and its command:
 * nothing here runs one, runCommand does. There is no changing state, so the functions can be
 * called in any order.
 */
#include "commands/command_table.h"

#include <array>
#include <charconv>
#include <string>

#include "commands/command_ids.h"
#include "storage/text.h"

namespace kvo {

namespace {

using namespace cmd;

// Order matters twice: it is the order of the items within each menu, and the order in which names
// are searched. Texts are matched whole, so "Find..." gives kFind while "Find" gives 0.
constexpr std::array kMenus = {
    MenuEntry{u"F", kExportXml, u"Export To XML"},
    MenuEntry{u"F", 0, u"-"},
    MenuEntry{u"F", kNewDb, u"New..."},
    MenuEntry{u"F", kOpenDb, u"Open..."},
    MenuEntry{u"F", kSave, u"Save"},
    MenuEntry{u"F", kExit, u"Exit"},
    MenuEntry{u"E", kAddFolder, u"Add Folder"},
    MenuEntry{u"E", kTogglePropType, u"Toggle Property Type"},
    MenuEntry{u"E", 0, u"-"},
    MenuEntry{u"E", kInstance, u"Instance"},
    MenuEntry{u"E", kAlias, u".. Alias"},
    MenuEntry{u"E", kPropVirtual, u"= Property Virtual"},
    MenuEntry{u"E", kPropStatic, u"- Property Static"},
    MenuEntry{u"E", kObjectRef, u"->Object Ref"},
    MenuEntry{u"E", kInclusionRef, u"+>Inclusion Ref"},
    MenuEntry{u"E", kCut, u"Cut"},
    MenuEntry{u"E", kCopy, u"Copy"},
    MenuEntry{u"E", kPaste, u"Paste"},
    MenuEntry{u"E", kPasteX, u"PasteX..."},
    MenuEntry{u"E", 0, u"-"},
    MenuEntry{u"E", kEditQty, u"Edit Qty"},
    MenuEntry{u"E", kEditData, u"Edit Data..."},
    MenuEntry{u"E", kFind, u"Find..."},
    MenuEntry{u"E", kFindPropInClass, u"Find Property in Class"},
    MenuEntry{u"E", kFindPropInParent, u"Find Property in Parent"},
    MenuEntry{u"T", kHierarchyParChild, u"Tree Hierarchy: Par/Child", true},
    MenuEntry{u"T", kHierarchyClsInst, u"Tree Hierarchy: Cls/Inst", true},
    MenuEntry{u"T", 0, u"-"},
    MenuEntry{u"T", kShowIcons, u"Show Object Icons", true},
    MenuEntry{u"T", kShowProperties, u"Show Object Properties", true},
    MenuEntry{u"T", kShowClassAndId, u"Show Object Class and ID", true},
    MenuEntry{u"T", kShowDebugInfo, u"Show Object Debug Info", true},
    MenuEntry{u"T", kShowNavButtons, u"Show Navigation Buttons", true},
    MenuEntry{u"T", kSortTree, u"Sort Objects in Tree", true},
    MenuEntry{u"T", 0, u"-"},
    MenuEntry{u"T", kRollupStats, u"Rollup Property Stats..."},
    MenuEntry{u"T", kCascadePropagate, u"Cascade Propagate..."},
    MenuEntry{u"T", kExecuteQuery, u"Execute Query"},
    MenuEntry{u"T", 0, u"-"},
    MenuEntry{u"T", kDbInfo, u"Db Info..."},
    MenuEntry{u"T", kOptimizeDb, u"Optimize Db..."},
    MenuEntry{u"T", kResizeDb, u"Resize Db..."},
    MenuEntry{u"T", 0, u"-"},
    MenuEntry{u"T", kAbout, u"About Kvo..."},
};

// The four kTool ids are separate from the menu ids, yet runCommand leads kToolInstance and
// kInstance to the same copyAs call. Cut, Copy and Paste reuse the menu's ids.
constexpr std::array kToolbar = {
    ToolbarEntry{kToolInstance, u"cube", u"Copy Instance into Clipboard.", u"Instance"},
    ToolbarEntry{kToolProperty, u"ball", u"Copy Property into Clipboard.", u"Property"},
    ToolbarEntry{kToolReference, u"arrow", u"Copy Reference into Clipboard.", u"Reference"},
    ToolbarEntry{kToolIncludeRef, u"arrow with a dot", u"Copy Inclusion Ref into Clipboard.",
                 u"Include Ref"},
    ToolbarEntry{kCut, u"scissors", u"Cut the selection and put it on the Clipboard", u"Cut"},
    ToolbarEntry{kCopy, u"copy", u"Copy the selection and put it on the Clipboard", u"Copy"},
    ToolbarEntry{kPaste, u"paste", u"Insert Clipboard contents", u"Paste"},
    ToolbarEntry{kDelete, u"cross", u"Delete object.", u"Delete"},
};

constexpr std::array kButtons = {
    ButtonEntry{kNavCls, u"cls"},        ButtonEntry{kNavFirstInst, u"cI"},
    ButtonEntry{kNavPrevInst, u"-cS"},   ButtonEntry{kNavNextInst, u"+cS"},
    ButtonEntry{kNavParent, u"Par"},     ButtonEntry{kNavFirstChild, u"Ch"},
    ButtonEntry{kNavPrevSibling, u"-S"}, ButtonEntry{kNavNextSibling, u"+S"},
    ButtonEntry{kApplyButton, u"S"},
};

// Ctrl+Z is the one entry in these tables for kUndo, which has no menu item or button here.
constexpr std::array kShortcuts = {
    ShortcutEntry{u'S', kSave},  ShortcutEntry{u'Q', kExit},   ShortcutEntry{u'X', kCut},
    ShortcutEntry{u'C', kCopy},  ShortcutEntry{u'V', kPaste},  ShortcutEntry{u'Z', kUndo},
    ShortcutEntry{u'N', kNewDb}, ShortcutEntry{u'O', kOpenDb},
};

}  // namespace

std::span<const MenuEntry> menuEntries() {
    // The span points into a constant array that lives as long as the program, so callers may keep
    // it.
    return kMenus;
}
std::span<const ToolbarEntry> toolbarEntries() {
    return kToolbar;
}
std::span<const ButtonEntry> buttonEntries() {
    return kButtons;
}

bool isCheckable(int id) {
    // The first entry with the id decides. Id 0 stops at the first separator and gives false, as
    // separators are not checkable.
    for (const MenuEntry& m : kMenus)
        if (m.id == id) return m.checkable;
    return false;
}

std::span<const ShortcutEntry> shortcutEntries() {
    return kShortcuts;
}

std::u16string_view menuTooltip(std::u16string_view menu) {
    // Any other menu gets its own name back as a view of the caller's text, valid only as long as
    // that text.
    return menu == u"F" ? std::u16string_view(u"File") : menu;
}

int commandIdByName(std::u16string_view name) {
    // Menus are searched first and win when a text occurs twice: "Instance" gives kInstance, not
    // kToolInstance. The test of the id skips separators, so "-" is not taken for a command.
    for (const MenuEntry& m : kMenus)
        if (m.id && m.text == name) return m.id;
    for (const ToolbarEntry& t : kToolbar)
        if (t.tooltip == name) return t.id;
    for (const ButtonEntry& b : kButtons)
        if (b.caption == name) return b.id;
    std::string digits = toUtf8(name);
    int id = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // The whole text must be a positive number that fits an int: "12" gives 12, while "12a", "-3",
    // "0" and an empty name give 0.
    return ec == std::errc() && end == digits.data() + digits.size() && id > 0 ? id : 0;
}

}  // namespace kvo
