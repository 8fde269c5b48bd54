// ViewProbe: the tests' way into the parts of KvoView that no front-end calls (the tree, value
// list and table services and the view state), so each can be tested apart from the commands.
#pragma once

#include <string>

#include "view/kvo_view.h"
#include "view/view_services.h"

namespace kvo {

class ViewProbe {
  public:
    explicit ViewProbe(KvoView& view) : v_(view) {}

    // The view state.
    bool& clsHierarchy() { return v_.clsHierarchy; }
    bool& showProperties() { return v_.showProperties; }
    bool& showClassAndId() { return v_.showClassAndId; }
    bool& sortTree() { return v_.sortTree; }
    bool& gridCellTarget() { return v_.gridCellTarget; }
    bool& autoComplete() { return v_.autoComplete; }
    bool& newClassPending() { return v_.state_.newClassPending; }
    bool& qtyEditMode() { return v_.state_.qtyEditMode; }
    bool& dbOpenFailed() { return v_.dbOpenFailed; }
    ObjectRecord*& clipObj() { return v_.state_.clipObj; }
    int& clipMode() { return v_.state_.clipMode; }
    static SplitMode splitMode() { return KvoView::splitMode_; }
    static float splitRatio() { return KvoView::splitRatio_; }

    int openDatabase(const std::string& path) { return v_.openDatabase(path); }

    // The tree.
    void insertItem(ObjectRecord* parent, ObjectRecord* obj) { v_.insertItem(parent, obj); }
    void insertTreeItem(ObjectRecord* parent, ObjectRecord* child) {
        v_.insertTreeItem(parent, child);
    }
    bool hasShownChildren(const ObjectRecord* obj) const { return v_.hasShownChildren(obj); }
    void revealObject(ObjectRecord* obj) { v_.revealObject(obj); }
    void refreshLabel(ObjectRecord* obj) { v_.refreshLabel(obj); }
    void editLabel(ObjectRecord* obj) { v_.editLabel(obj); }
    void forgetTreeItems(ObjectRecord* obj) { v_.forgetTreeItems(obj); }
    void removeTreeItem(ObjectRecord* obj) { v_.removeTreeItem(obj); }
    void refillChildren(ObjectRecord* obj) { v_.refillChildren(obj); }
    void rebuildTree() { v_.rebuildTree(); }
    void clearTree() { v_.clearTree(); }
    void switchHierarchy(bool clsHierarchy) { v_.switchHierarchy(clsHierarchy); }
    int itemIcon(const ObjectRecord* obj) const { return v_.itemIcon(obj); }

    // The value list and the table.
    void fillValueList(ObjectRecord* cls) { v_.fillValueList(cls); }
    ObjectRecord* chosenValue() const { return v_.chosenValue(); }
    void clearTable() { v_.clearTable(); }
    void fillTable(ObjectRecord* s, ObjectRecord* c) { v_.fillTable(v_.table_, s, c); }
    void applyTypedValue() { v_.applyTypedValue(); }

    // What the commands reach the view through: a command run on it skips its enable check.
    CommandServices& services() { return *v_.services_; }

  private:
    KvoView& v_;
};

inline ViewProbe probe(KvoView& view) {
    return ViewProbe(view);
}

}  // namespace kvo
