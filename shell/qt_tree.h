// QtTree: the object tree control, a QTreeView over a model of the items kept here.
//
// Owns the items (in its StoredTree: a million of them cost about a hundred bytes each, and the
// view asks only for the rows it shows), the model that shows them, the six tree icons and the
// hooks through which what the user does reaches the view. The widget belongs to its parent
// widget; the model belongs to this control.
//
// Invariants:
//  1. The store's invariants hold for the handles: non-zero, never reused.
//  2. The widget shows exactly the items held here: every change is passed on to the view at
//     once, as the model's insertions, removals and data changes.
//  3. Changes made through TreeControl never reach the hooks. Only what the user does
//     (expanding, collapsing, selecting, editing a label) is reported.
//  4. At most one label editor is open; editor() is it, or none.
//  5. The item first in view before a change is noted, until keepTopItem() or the return to the
//     event loop: rows inserted, removed or moved above it would otherwise shift what the user
//     sees under the mouse.
#pragma once

#include <QIcon>
#include <QModelIndex>
#include <QPointer>
#include <QTreeView>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "view/stored_tree.h"

class QLineEdit;

namespace kvo {

class TreeModel;
class TreeWidget;

class QtTree : public StoredTree {
  public:
    struct Hooks {
        // Asked before the user's edit opens: false refuses it, otherwise the editor's text.
        std::function<bool(std::u16string& text)> begin;
        // What was typed, when the edit ends other than by Escape.
        std::function<void(std::u16string_view typed)> end;
        // Enter in the editor.
        std::function<void()> enter;
        // The user opened (true) or closed an item.
        std::function<void(ItemHandle item, bool expanding)> expanding;
        // The user changed the selection.
        std::function<void()> selectionChanged;
    };

    explicit QtTree(QWidget* parent);
    ~QtTree() override;
    QtTree(const QtTree&) = delete;
    QtTree& operator=(const QtTree&) = delete;

    QTreeView* widget() const;
    void setHooks(Hooks hooks);

    ItemHandle insert(ItemHandle parent, std::u16string_view label, int icon, ObjectRecord* object,
                      InsertAt where) override;
    std::vector<ItemHandle> insertAll(ItemHandle parent, std::vector<NewItem> items,
                                      bool sorted) override;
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
    void select(ItemHandle item) override;
    ItemHandle selected() const override;
    void ensureVisible(ItemHandle item) override;
    void beginEdit(ItemHandle item, std::u16string_view text) override;
    void setIconsShown(bool shown) override;

    // The handle of a model index, 0 for none; the index of a handle, invalid for none.
    ItemHandle handleOf(const QModelIndex& index) const;
    QModelIndex indexOf(ItemHandle item) const;
    // The part of the item's row that the widget shows, in screen coordinates; empty when none
    // of it is in view.
    QRect screenRect(ItemHandle item) const;
    // The icon the widget shows for an item: none while icons are hidden.
    QIcon shownIcon(ItemHandle item) const;
    // The open label editor, or none; committing it reports its text through the end hook.
    QLineEdit* editor() const;
    void commitEdit();
    // Puts the item first in view before the changes since the last call back at the top, then
    // scrolls to the item last passed to ensureVisible meanwhile, if it is out of view. Does
    // nothing when nothing changed, or when that item is gone or hidden under a closed item.
    void keepTopItem();

  private:
    friend class TreeModel;

    // Passes user actions to the hooks only while no change of ours is under way.
    class Quiet;
    bool reporting() const { return quiet_ == 0; }
    QModelIndex indexOfSlot(Slot slot) const;
    QIcon iconOf(Slot slot) const;
    // Ends an edit below the slot (or on it, with `itself`) without storing it.
    void dropEditBelow(Slot slot, bool itself);
    void connectWidget();
    // Notes the item first in view, before the first change since keepTopItem().
    void noteTopItem();
    // Whether every item above the index is open, so that it has a row.
    bool hasRow(const QModelIndex& index) const;

    std::unique_ptr<TreeModel> model_;
    QPointer<TreeWidget> widget_;
    Hooks hooks_;
    std::array<QIcon, 6> icons_;
    bool iconsShown_ = true;
    int quiet_ = 0;
    bool topNoted_ = false;
    ItemHandle topItem_ = 0;
    ItemHandle scrolledTo_ = 0;
};

}  // namespace kvo
