// The Delete command: removes the selected object with its subtree after confirmation,
// optionally its counterparts in the instances of its owner too.
#include "storage/text.h"
#include "view/kvo_view.h"

namespace kvo {

// Deleting stops at the first blocker with whatever it freed before gone; freed records are
// zeroed, so their items are found by their objects' id 0 and removed together, a step per run
// of neighbours: a delete can free all but one of a large folder's items. Their entries go
// with them, as a later object may take a freed record's slot.
void KvoView::dropItemsOfFreedObjects() {
    std::vector<ItemHandle> freed;
    std::vector<ItemHandle> pending;
    if (ItemHandle top = tree_.topItem()) pending.push_back(top);
    while (!pending.empty()) {
        ItemHandle item = pending.back();
        pending.pop_back();
        ObjectRecord* o = tree_.object(item);
        ItemHandle next = tree_.nextSibling(item);
        if (next) pending.push_back(next);
        if (o && o->id == 0) {
            forgetShown(item);
            freed.push_back(item);
            continue;
        }
        if (ItemHandle child = tree_.firstChild(item)) pending.push_back(child);
    }
    tree_.removeItems(freed);
}

void KvoView::deleteSelected() {
    if (clsHierarchyGuard()) return;
    ObjectRecord* s = selectedObject();
    if (!s) return;
    if (Obj::isSystem(s)) {
        info(u"Can't delete system object", Icon::kInformation);
        return;
    }
    ItemHandle item = itemOf(s);
    if (!item) return;
    ItemHandle following = tree_.nextSibling(item);
    size_t row = tree_.rowOf(item);
    ItemHandle preceding = row > 0 ? tree_.childAt(tree_.parentItem(item), row - 1) : 0;
    ObjectRecord* parent = obj_.parentOf(s);
    if (!parent || !itemOf(parent)) return;
    std::u16string sText, parentText;
    obj_.ObjData_getAsStr(s, sText);
    if (boxes_.show(u"Delete " + quoted(sText) + u"?", u"Confirm", Buttons::kOkCancel,
                    Icon::kQuestion) != Answer::kOk)
        return;
    obj_.ObjData_getAsStr(parent, parentText);
    ObjectRecord* owner = obj_.ownerOf(s);
    ObjectRecord* blocker = nullptr;
    bool fromInstances =
        owner && owner->id != sys::kRoot && obj_.firstValuedInst(owner) &&
        ask(u"Delete " + quoted(sText) + u" from instances of " + quoted(parentText) + u" also?",
            Buttons::kYesNo) == Answer::kYes;
    if (fromInstances) {
        int32_t leftAlone = 0;
        blocker = obj_.deleteFromInstances(s, nullptr, &leftAlone);
        if (blocker)
            info(u"Failed to delete " + quoted(sText) + u" from all instances of " +
                     quoted(parentText),
                 Icon::kInformation);
        else if (leftAlone > 0)
            info(quoted(sText) + u" was left in " + formatInt(leftAlone) +
                     (leftAlone == 1 ? u" instance" : u" instances") + u" of " +
                     quoted(parentText) + u": its copy there cannot be told apart.",
                 Icon::kInformation);
    } else {
        blocker = obj_.deleteObj(s);
    }
    dropItemsOfFreedObjects();
    if (blocker) {
        // The selection stays on S: its table and value list must not show freed objects.
        updateForSelection();
        if (ask(u"Can't complete delete. Jump to referring obj?", Buttons::kYesNo) == Answer::kYes)
            showObject(blocker);
        return;
    }
    ItemHandle next = following ? following : preceding ? preceding : itemOf(parent);
    selectTreeItem(tree_.object(next));
}

}  // namespace kvo
