// The object tree: lazy filling behind the placeholder, item labels and icons, and the
// services through which every change of the database is shown in the tree.
//
// Walks along parent, class and item chains use loops with explicit lists, never recursion,
// so hierarchies of any depth are handled.
#include <vector>

#include "commands/kvo_view.h"

namespace kvo {

namespace {

// The placeholder is never drawn, so its icon does not matter.
constexpr int kPlaceholderIcon = kIconFolder;

// An item that holds the placeholder: its first sub-item shows no object.
bool holdsPlaceholder(const TreeControl& tree, ItemHandle item) {
    ItemHandle first = tree.firstChild(item);
    return first && !tree.object(first);
}

// Clears the treeItem of every object shown by item or by an item below it. A record that
// names another item (or none) is left alone.
void forgetShown(const TreeControl& tree, ItemHandle item) {
    std::vector<ItemHandle> pending{item};
    while (!pending.empty()) {
        ItemHandle x = pending.back();
        pending.pop_back();
        ObjectRecord* o = tree.object(x);
        if (o && o->treeItem == x) o->treeItem = 0;
        for (ItemHandle c = tree.firstChild(x); c; c = tree.nextSibling(c))
            pending.push_back(c);
    }
}

}  // namespace

// ---- what an item shows -------------------------------------------------------------------

std::u16string KvoView::itemLabel(const ObjectRecord* obj) const {
    std::u16string text;
    obj_.getDisplayText(obj, showDebugInfo, showClassAndId, text);
    return text;
}

int KvoView::itemIcon(const ObjectRecord* obj) const {
    if (obj_.isClsAncestor(db_.findById(sys::kFolder), obj)) return kIconFolder;
    switch (Obj::getObjType(obj)) {
        case kEntity:
            return kIconEntity;
        case kPropertyVirtual:
            return kIconPropertyVirtual;
        case kRef:
        case kIncRef:
            return kIconReference;
        case kAlias:
            return kIconAlias;
        default:
            return kIconPropertyStatic;
    }
}

ObjectRecord* KvoView::startChildIter(ObjIter& it, ObjectRecord* obj) const {
    if (clsHierarchy) return it.setInstances(obj);
    return showProperties ? it.setChildren(obj) : it.setMemberChildren(obj);
}

bool KvoView::hasShownChildren(const ObjectRecord* obj) const {
    if (!obj) return false;
    if (clsHierarchy) return obj->firstInst != 0;
    return showProperties ? obj->firstChild != 0 : obj_.firstEntityChild(obj) != nullptr;
}

ObjectRecord* KvoView::selectedObject() const {
    ItemHandle item = tree_.selected();
    return item ? tree_.object(item) : nullptr;
}

// ---- items --------------------------------------------------------------------------------

void KvoView::insertItem(ObjectRecord* parent, ObjectRecord* obj) {
    // An object that already has an item keeps it: it never gets a second one.
    if (!obj || obj->treeItem) return;
    bool isRoot = obj->id == sys::kRoot;
    ItemHandle parentItem = isRoot ? 0 : itemOf(parent);
    if (!isRoot && !parentItem) return;
    ItemHandle item = tree_.insert(parentItem, itemLabel(obj), itemIcon(obj), obj,
                                   sortTree ? InsertAt::kSorted : InsertAt::kLast);
    if (!item) return;
    obj->treeItem = item;
    if (hasShownChildren(obj)) insertPlaceholder(item);
}

void KvoView::insertPlaceholder(ItemHandle item) {
    tree_.insert(item, u"", kPlaceholderIcon, nullptr, InsertAt::kFirst);
}

// All of obj's children go to the tree in one batch, sorted once.
void KvoView::fillItem(ObjectRecord* obj) {
    ItemHandle parentItem = itemOf(obj);
    if (!parentItem) return;
    std::vector<ObjectRecord*> shown;
    ObjIter it(obj_);
    for (ObjectRecord* x = startChildIter(it, obj); x; x = it.next())
        // An object that already has an item keeps it: it never gets a second one.
        if (!x->treeItem) shown.push_back(x);
    std::vector<NewItem> items;
    items.reserve(shown.size());
    for (ObjectRecord* x : shown) {
        fillProgress(u"Filling the tree...", items.size(), shown.size());
        items.push_back({itemLabel(x), itemIcon(x), x});
    }
    fillProgress(u"Filling the tree...", shown.size(), shown.size());
    std::vector<ItemHandle> handles = tree_.insertAll(parentItem, std::move(items), sortTree);
    for (size_t i = 0; i < shown.size(); ++i) {
        if (!handles[i]) continue;
        shown[i]->treeItem = handles[i];
        if (hasShownChildren(shown[i])) insertPlaceholder(handles[i]);
    }
}

void KvoView::removeSubItems(ItemHandle item) {
    ItemHandle selected = tree_.selected();
    for (ItemHandle sub = tree_.firstChild(item); sub; sub = tree_.nextSibling(sub))
        forgetShown(tree_, sub);
    tree_.removeChildren(item);
    if (tree_.selected() != selected) onSelectionChanged();
}

void KvoView::insertTreeItem(ObjectRecord* parent, ObjectRecord* child) {
    if (!child) return;
    ItemHandle parentItem = itemOf(parent);
    if (parentItem && holdsPlaceholder(tree_, parentItem)) {
        // Filling the parent completely shows the child too, and only once.
        removeSubItems(parentItem);
        fillItem(parent);
    } else {
        insertItem(parent, child);
    }
}

void KvoView::revealObject(ObjectRecord* obj) {
    auto up = [this](const ObjectRecord* o) {
        return clsHierarchy ? obj_.clsOf(o) : obj_.parentOf(o);
    };
    // The objects without an item from obj up to the nearest one with an item (or Root),
    // nearest first; a looping chain is cut after as many steps as there are records.
    std::vector<ObjectRecord*> path;
    size_t steps = obj_.chainLimit();
    for (ObjectRecord* x = obj; x && x->id != sys::kRoot && !x->treeItem && steps > 0;
         x = up(x), --steps)
        path.push_back(x);
    for (auto x = path.rbegin(); x != path.rend(); ++x)
        insertTreeItem(up(*x), *x);
}

void KvoView::selectTreeItem(ObjectRecord* obj) {
    ItemHandle item = itemOf(obj);
    if (item) {
        // Scrolling an item into view opens every collapsed item above it, top down.
        std::vector<ItemHandle> above;
        for (ItemHandle a = tree_.parentItem(item); a; a = tree_.parentItem(a))
            above.push_back(a);
        for (auto a = above.rbegin(); a != above.rend(); ++a) {
            if (tree_.isExpanded(*a)) continue;
            onItemExpanding(*a, true);
            tree_.setExpanded(*a, true);
        }
        tree_.ensureVisible(item);
    }
    ItemHandle selected = tree_.selected();
    tree_.select(item);
    if (tree_.selected() != selected) onSelectionChanged();
}

void KvoView::showObject(ObjectRecord* obj) {
    if (!obj) return;
    revealObject(obj);
    selectTreeItem(obj);
}

void KvoView::refreshLabel(ObjectRecord* obj) {
    if (ItemHandle item = itemOf(obj)) tree_.setLabel(item, itemLabel(obj));
}

// The begin-edit hook decides whether the label may be edited and what the editor shows.
void KvoView::editLabel(ObjectRecord* obj) {
    ItemHandle item = itemOf(obj);
    std::u16string text;
    if (item && beginLabelEdit(text)) tree_.beginEdit(item, text);
}

void KvoView::forgetTreeItems(ObjectRecord* obj) {
    if (!obj) return;
    obj->treeItem = 0;
    // Each object is listed once: its treeItem is cleared as it is listed.
    std::vector<ObjectRecord*> pending{obj};
    while (!pending.empty()) {
        ObjectRecord* o = pending.back();
        pending.pop_back();
        ObjIter it(obj_);
        for (ObjectRecord* x = clsHierarchy ? it.setInstances(o) : it.setChildren(o); x;
             x = it.next()) {
            if (!x->treeItem) continue;
            x->treeItem = 0;
            pending.push_back(x);
        }
    }
}

void KvoView::removeTreeItem(ObjectRecord* obj) {
    ItemHandle selected = tree_.selected();
    if (ItemHandle item = itemOf(obj)) {
        forgetShown(tree_, item);
        tree_.remove(item);
    }
    forgetTreeItems(obj);
    if (tree_.selected() != selected) onSelectionChanged();
}

void KvoView::refillChildren(ObjectRecord* obj) {
    ItemHandle item = itemOf(obj);
    if (!item) return;
    removeSubItems(item);
    fillItem(obj);
}

// ---- the whole tree -----------------------------------------------------------------------

void KvoView::rebuildTree() {
    ObjectRecord* root = db_.findById(sys::kRoot);
    insertItem(nullptr, root);
    ItemHandle item = itemOf(root);
    if (!item) return;
    onItemExpanding(item, true);
    tree_.setExpanded(item, true);
    selectTreeItem(root);
}

void KvoView::clearTree() {
    // The records are reached through the database, not through the items: after a change
    // of database the items' objects are gone.
    ItemHandle selected = tree_.selected();
    if (tree_.topItem()) forgetTreeItems(db_.findById(sys::kRoot));
    tree_.removeAll();
    if (selected) onSelectionChanged();
}

void KvoView::switchHierarchy(bool cls) {
    clearTree();
    clsHierarchy = cls;
    rebuildTree();
}

void KvoView::fillProgress(std::u16string_view what, size_t done, size_t total) {
    if (total > kItemsPerProgressStep && (done % kItemsPerProgressStep == 0 || done == total))
        dialogs_.progress(what, static_cast<int>(done), static_cast<int>(total));
}

// ---- notifications ------------------------------------------------------------------------

void KvoView::onItemExpanding(ItemHandle item, bool expanding) {
    ObjectRecord* obj = tree_.object(item);
    if (!obj) return;
    ItemHandle first = tree_.firstChild(item);
    if (expanding && first && tree_.object(first)) return;  // already filled
    removeSubItems(item);
    if (expanding)
        fillItem(obj);
    else if (hasShownChildren(obj))
        insertPlaceholder(item);
}

void KvoView::onSelectionChanged() {
    qtyEditMode = false;
    gridCellTarget = false;
    updateForSelection();
}

void KvoView::onTreeFocus() {
    form_.raise(FormControl::kTree);
}

}  // namespace kvo
