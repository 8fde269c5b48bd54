// The command table: the menus with their items in order, the tool bar, the navigation
// buttons and the keyboard shortcuts, with the texts the user sees.
#pragma once

#include <span>
#include <string_view>

namespace kvo {

struct MenuEntry {
    std::u16string_view menu;  // "F", "E" or "T"
    int id;                    // 0 for a separator
    std::u16string_view text;
    bool checkable = false;  // a display option, which shows a check mark
};

struct ToolbarEntry {
    int id;
    std::u16string_view image;  // what the picture shows
    std::u16string_view status;
    std::u16string_view tooltip;
};

struct ButtonEntry {
    int id;
    std::u16string_view caption;
};

struct ShortcutEntry {
    char16_t key;  // with Ctrl
    int id;
};

std::span<const MenuEntry> menuEntries();
std::span<const ToolbarEntry> toolbarEntries();
// The eight navigation buttons left to right, then the "S" button.
std::span<const ButtonEntry> buttonEntries();
std::span<const ShortcutEntry> shortcutEntries();
// Whether the command's menu item carries a check mark.
bool isCheckable(int id);
// The tooltip of each menu ("File", "E", "T").
std::u16string_view menuTooltip(std::u16string_view menu);

// The id a user-facing name stands for: a menu text, a tool bar tooltip or a button caption
// exactly as shown, or a number; 0 when the name is none of these.
int commandIdByName(std::u16string_view name);

}  // namespace kvo
