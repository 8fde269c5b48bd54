// MemoryTree: the object tree control in memory, for tests and the headless front-end.
//
// Owns, beside the items it keeps in its StoredTree (the store's invariants hold for them), the
// selection, the label editor and the item last scrolled into view. It keeps and shows what it is
// told and never calls back into the view.
//
// Invariants:
//  1. selected(), editing() and lastEnsuredVisible() are 0 or the handle of an existing item.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "view/stored_tree.h"

namespace kvo {

class MemoryTree : public StoredTree {
  public:
    // Gives 0 (and inserts nothing) when parent is neither 0 nor an existing item.
    ItemHandle insert(ItemHandle parent, std::u16string_view label, int icon, ObjectRecord* object,
                      InsertAt where) override;
    std::vector<ItemHandle> insertAll(ItemHandle parent, std::vector<NewItem> items,
                                      bool sorted) override;
    // Removing the selected or edited item (or one above it) clears the selection or ends
    // the edit. Handles are not reused afterwards.
    void remove(ItemHandle item) override;
    void removeChildren(ItemHandle item) override;
    void removeItems(const std::vector<ItemHandle>& items) override;
    void moveItem(ItemHandle item, size_t row) override;
    std::vector<ItemHandle> insertRun(ItemHandle parent, size_t row,
                                      std::vector<NewItem> items) override;
    void removeAll() override;
    void reorderChildren(ItemHandle item, const std::vector<ItemHandle>& order) override;
    void setLabel(ItemHandle item, std::u16string_view label) override;
    void setIcon(ItemHandle item, int icon) override;
    bool isExpanded(ItemHandle item) const override;
    void setExpanded(ItemHandle item, bool expanded) override;
    // A handle that names no item clears the selection.
    void select(ItemHandle item) override;
    ItemHandle selected() const override { return selected_; }
    void ensureVisible(ItemHandle item) override;
    void beginEdit(ItemHandle item, std::u16string_view text) override;
    void setIconsShown(bool shown) override { iconsShown_ = shown; }

    bool contains(ItemHandle item) const { return store_.contains(item); }
    size_t itemCount() const { return store_.itemCount(); }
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
    // Clears the selection, the edit and the scrolled-to item when their items are gone.
    void forgetRemoved();
    bool holdsOnlyPlaceholder(Slot slot) const;
    bool isPlaceholder(Slot slot) const {
        return !store_.object(slot) && store_.label(slot).empty();
    }

    ItemHandle selected_ = 0;
    ItemHandle editing_ = 0;
    ItemHandle ensuredVisible_ = 0;
    std::u16string editorText_;
    bool iconsShown_ = false;
};

}  // namespace kvo
