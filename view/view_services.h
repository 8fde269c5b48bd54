// KvoView::Services: the view's side of CommandServices, which hands each service to the
// view's own member that does it. Only the view makes one (kvo_view.cpp).
#pragma once

#include "view/command_services.h"
#include "view/kvo_view.h"

namespace kvo {

// Being nested, the class reaches the view's private members directly. It holds a reference and no
// state of its own, so the view must outlive it, and whatever a command changes through
// database(), obj() or state() is changed in the view itself.
class KvoView::Services final : public CommandServices {
  public:
    explicit Services(KvoView& view) : v_(view) {}

    ObjectDatabase& database() override { return v_.db_; }
    Obj& obj() override { return v_.obj_; }
    CommandState& state() override { return v_.state_; }
    bool classHierarchyShown() const override { return v_.clsHierarchy; }
    bool readOnly() const override { return v_.readOnly_; }

    ObjectRecord* selectedObject() const override { return v_.selectedObject(); }
    void showObject(ObjectRecord* obj) override { v_.showObject(obj); }
    // Opens collapsed items above obj but makes no item for it; showObject reveals the object
    // first.
    void selectTreeItem(ObjectRecord* obj) override { v_.selectTreeItem(obj); }
    ItemHandle itemOf(const ObjectRecord* obj) const override { return v_.itemOf(obj); }
    // Null for the placeholder, which is inserted without an object.
    ObjectRecord* objectOf(ItemHandle item) const override { return v_.tree_.object(item); }
    // The next sibling's item, else the previous one: for the last of three, row 2, that is row 1.
    // It is 0 when obj has no item or no sibling. Removing obj's item clears its entry, so ask
    // before the removal.
    ItemHandle siblingItemOf(const ObjectRecord* obj) const override {
        ItemHandle item = v_.itemOf(obj);
        if (!item) return 0;
        if (ItemHandle following = v_.tree_.nextSibling(item)) return following;
        size_t row = v_.tree_.rowOf(item);
        return row > 0 ? v_.tree_.childAt(v_.tree_.parentItem(item), row - 1) : 0;
    }
    void updateForSelection() override { v_.updateForSelection(); }
    void refreshSelectionViews() override { v_.refreshSelectionViews(); }

    void insertTreeItem(ObjectRecord* parent, ObjectRecord* child) override {
        v_.insertTreeItem(parent, child);
    }
    void removeTreeItem(ObjectRecord* obj) override { v_.removeTreeItem(obj); }
    // Sub-items are removed and made anew, so handles to them become stale and whatever was open
    // below them is collapsed.
    void refillChildren(ObjectRecord* obj) override { v_.refillChildren(obj); }
    void revealObject(ObjectRecord* obj) override { v_.revealObject(obj); }
    void refreshLabel(ObjectRecord* obj) override { v_.refreshLabel(obj); }
    // Sets label and icon but leaves the item's place among its siblings alone; showChanges is
    // what checks places.
    void refreshItem(ObjectRecord* obj) override {
        if (ItemHandle item = v_.itemOf(obj)) {
            v_.refreshLabel(obj);
            v_.tree_.setIcon(item, v_.itemIcon(obj));
        }
    }
    // Whether editing is allowed, and the starting text, come from the selected object, while the
    // editor opens on obj's item; obj must therefore be selected first.
    void editLabel(ObjectRecord* obj) override { v_.editLabel(obj); }
    void dropItemsOfFreedObjects() override { v_.dropItemsOfFreedObjects(); }
    // With afresh false only the recorded changes are followed, unless the database reports that
    // everything changed; with true every item is relabelled and its children matched.
    void showStepChanges(bool afresh) override {
        if (afresh)
            v_.showEveryItemAfresh();
        else
            v_.showChanges();
    }

    void info(std::u16string_view text, Icon icon) override { v_.info(text, icon); }
    Answer ask(std::u16string_view text, Buttons buttons, std::u16string_view caption) override {
        return v_.ask(text, buttons, caption);
    }
    MessageBoxes& boxes() override { return v_.boxes_; }
    Dialogs& dialogs() override { return v_.dialogs_; }
    // Null while the view has no table, so callers must test it.
    const TableControl* propertyTable() const override {
        return v_.hasTable_ ? &v_.table_ : nullptr;
    }
    std::string exportFolder() const override { return v_.exportFolder(); }

    void switchDatabase(const std::string& path) override { v_.switchDatabase(path); }
    void reportOpenFailure(const Database& db, const std::string& path, int result,
                           int32_t version) override {
        v_.reportOpenFailure(db, path, result, version, false);
    }
    void commitChanges() override { v_.commitChanges(); }
    void moveRecords(const std::function<void()>& move, bool keepFound) override {
        v_.moveRecords(move, keepFound);
    }
    bool changesUnwritten() const override { return v_.commitFailed_; }
    void setChangesUnwritten(bool unwritten) override { v_.commitFailed_ = unwritten; }

  private:
    KvoView& v_;
};

}  // namespace kvo
