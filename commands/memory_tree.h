// MemoryTree: the object tree control in memory, for tests and the headless front-end.
//
// Owns the items (label, icon index, object shown, expanded flag), their order among their
// siblings, the selection, the label editor and the item last scrolled into view. It keeps and
// shows what it is told and never calls back into the view.
//
// Invariants:
//  1. Every handle is non-zero and names one item only for the whole life of the control,
//     even after that item is gone.
//  2. Each item sits exactly once in the sub-item list of its parent (0 for the top level);
//     removing an item removes everything below it.
//  3. selected(), editing() and lastEnsuredVisible() are 0 or the handle of an existing item.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/controls.h"

namespace kvo {

class MemoryTree : public TreeControl {
  public:
    MemoryTree();

    // Gives 0 (and inserts nothing) when parent is neither 0 nor an existing item.
    ItemHandle insert(ItemHandle parent, std::u16string_view label, int icon, ObjectRecord* object,
                      InsertAt where) override;
    // Removing the selected or edited item (or one above it) clears the selection or ends
    // the edit. Handles are not reused afterwards.
    std::vector<ItemHandle> insertAll(ItemHandle parent, const std::vector<NewItem>& items,
                                      bool sorted) override;
    void remove(ItemHandle item) override;
    void removeAll() override;
    ItemHandle topItem() const override;
    // firstChild(0) is the first top-level item.
    ItemHandle firstChild(ItemHandle item) const override;
    ItemHandle nextSibling(ItemHandle item) const override;
    ItemHandle parentItem(ItemHandle item) const override;
    ObjectRecord* object(ItemHandle item) const override;
    std::u16string label(ItemHandle item) const override;
    void setLabel(ItemHandle item, std::u16string_view label) override;
    int icon(ItemHandle item) const override;
    void setIcon(ItemHandle item, int icon) override;
    bool isExpanded(ItemHandle item) const override;
    void setExpanded(ItemHandle item, bool expanded) override;
    // A handle that names no item clears the selection.
    void select(ItemHandle item) override;
    ItemHandle selected() const override { return selected_; }
    void ensureVisible(ItemHandle item) override;
    void beginEdit(ItemHandle item, std::u16string_view text) override;
    void setIconsShown(bool shown) override { iconsShown_ = shown; }

    bool contains(ItemHandle item) const { return item != 0 && items_.count(item) != 0; }
    size_t itemCount() const { return items_.size() - 1; }
    bool iconsShown() const { return iconsShown_; }
    ItemHandle lastEnsuredVisible() const { return ensuredVisible_; }

    // The label editor: the item being edited (0 when none) and the text in the editor.
    ItemHandle editing() const { return editing_; }
    const std::u16string& editorText() const { return editorText_; }
    void setEditorText(std::u16string_view text) { editorText_ = text; }
    // Closes the editor; editing() is 0 afterwards.
    void endEdit();

    // The tree as shown, in UTF-8: one line per item in tree order, the placeholder left out;
    // two blanks per level, "* " for the selected item, "+ " for an item that holds only the
    // placeholder, then the label.
    std::string print() const;

  private:
    struct Item {
        std::u16string label;
        int icon = 0;
        ObjectRecord* object = nullptr;
        bool expanded = false;
        ItemHandle parent = 0;
        ItemHandle first = 0;  // sub-items, a doubly linked list
        ItemHandle last = 0;
        ItemHandle prev = 0;
        ItemHandle next = 0;
    };

    // The item of a handle, or none; node() also gives the invisible top (handle 0).
    const Item* find(ItemHandle item) const;
    Item* find(ItemHandle item);
    const Item* node(ItemHandle item) const;
    Item* node(ItemHandle item);
    // The sibling that a new item with this label goes after (0: first).
    ItemHandle sortedPlace(const Item& parent, std::u16string_view label) const;
    void link(ItemHandle item, ItemHandle parent, ItemHandle after);
    void unlink(ItemHandle item);
    bool holdsOnlyPlaceholder(const Item& item) const;
    static bool isPlaceholder(const Item& item) { return !item.object && item.label.empty(); }

    std::unordered_map<ItemHandle, Item> items_;  // always holds the top, handle 0
    ItemHandle nextHandle_ = 1;
    ItemHandle selected_ = 0;
    ItemHandle editing_ = 0;
    ItemHandle ensuredVisible_ = 0;
    std::u16string editorText_;
    bool iconsShown_ = false;
};

}  // namespace kvo
