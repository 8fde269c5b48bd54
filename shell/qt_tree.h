// QtTree: the object tree control on a QTreeWidget.
//
// Owns the map from item handles to the widget's items and the objects they show, the six
// tree icons and the label editor's hooks. The widget itself belongs to its parent widget.
//
// Invariants:
//  1. Every handle is non-zero, names one item for the whole life of the control and is
//     never reused; the map holds exactly the items that exist.
//  2. Changes made through TreeControl never reach the view: the widget's signals are blocked
//     while they are made. Only what the user does (expanding, collapsing, selecting, editing a
//     label) is reported, through the widget's signals and the edit hooks.
//  3. At most one label editor is open; editor() is it, or none.
#pragma once

#include <QIcon>
#include <QPointer>
#include <QTreeWidget>
#include <array>
#include <functional>
#include <string>
#include <unordered_map>

#include "commands/controls.h"

class QLineEdit;

namespace kvo {

class TreeWidget;

class QtTree : public TreeControl {
  public:
    struct EditHooks {
        // Asked before the user's edit opens: false refuses it, otherwise the editor's text.
        std::function<bool(std::u16string& text)> begin;
        // What was typed, when the edit ends other than by Escape.
        std::function<void(std::u16string_view typed)> end;
        // Enter in the editor.
        std::function<void()> enter;
    };

    explicit QtTree(QWidget* parent);
    QtTree(const QtTree&) = delete;
    QtTree& operator=(const QtTree&) = delete;

    QTreeWidget* widget() const;
    void setEditHooks(EditHooks hooks);

    ItemHandle insert(ItemHandle parent, std::u16string_view label, int icon, ObjectRecord* object,
                      InsertAt where) override;
    std::vector<ItemHandle> insertAll(ItemHandle parent, const std::vector<NewItem>& items,
                                      bool sorted) override;
    void remove(ItemHandle item) override;
    void removeAll() override;
    ItemHandle topItem() const override;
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
    void select(ItemHandle item) override;
    ItemHandle selected() const override;
    void ensureVisible(ItemHandle item) override;
    void beginEdit(ItemHandle item, std::u16string_view text) override;
    void setIconsShown(bool shown) override;

    // The handle of a widget item, 0 for none; the widget item of a handle, or none.
    ItemHandle handleOf(const QTreeWidgetItem* item) const;
    QTreeWidgetItem* itemOf(ItemHandle item) const;
    // The open label editor, or none; committing it reports its text through the end hook.
    QLineEdit* editor() const;
    void commitEdit();

  private:
    struct Entry {
        QTreeWidgetItem* item = nullptr;
        ObjectRecord* object = nullptr;
        int icon = 0;
    };
    const Entry* find(ItemHandle item) const;
    QTreeWidgetItem* parentOrTop(ItemHandle parent) const;
    void forget(QTreeWidgetItem* item);
    void showIcon(const Entry& entry) const;
    // A widget item for a new handle, not yet in the tree.
    QTreeWidgetItem* newItem(ItemHandle handle, const NewItem& n);

    TreeWidget* widget_;
    std::unordered_map<ItemHandle, Entry> items_;
    std::array<QIcon, 6> icons_;
    ItemHandle nextHandle_ = 1;
    bool iconsShown_ = true;
};

}  // namespace kvo
