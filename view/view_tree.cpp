// The object tree: lazy filling behind the placeholder, item labels and icons, and the
// services through which every change of the database is shown in the tree.
//
// Walks along parent, class and item chains use loops with explicit lists, never recursion,
// so hierarchies of any depth are handled.
#include <algorithm>
#include <functional>
#include <unordered_set>
#include <vector>

#include "storage/text.h"
#include "view/kvo_view.h"

namespace kvo {

namespace {

// The placeholder is never drawn, so its icon does not matter.
constexpr int kPlaceholderIcon = kIconFolder;

// An item that holds the placeholder: its first sub-item shows no object.
bool holdsPlaceholder(const TreeControl& tree, ItemHandle item) {
    ItemHandle first = tree.firstChild(item);
    return first && !tree.object(first);
}

}  // namespace

// ---- the table of items -------------------------------------------------------------------

ItemHandle KvoView::itemOf(const ObjectRecord* obj) const {
    // An empty table names no item, and needs no open file to say so.
    if (!obj || items_.empty()) return 0;
    auto slot = static_cast<size_t>(obj - db_.recordsBegin());
    return slot < items_.size() ? items_[slot] : 0;
}

void KvoView::setItemOf(const ObjectRecord* obj, ItemHandle item) {
    auto slot = static_cast<size_t>(obj - db_.recordsBegin());
    if (slot >= items_.size()) {
        if (!item) return;
        auto records = static_cast<size_t>(db_.recordsEnd() - db_.recordsBegin());
        items_.resize(std::max(slot + 1, records));
    }
    items_[slot] = item;
}

void KvoView::forgetShown(std::vector<ItemHandle> pending) {
    while (!pending.empty()) {
        ItemHandle x = pending.back();
        pending.pop_back();
        ObjectRecord* o = tree_.object(x);
        if (o && itemOf(o) == x) setItemOf(o, 0);
        for (ItemHandle c = tree_.firstChild(x); c; c = tree_.nextSibling(c))
            pending.push_back(c);
    }
}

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
    // An object that already has an item keeps it: it never gets a second one. One that a
    // fresh fill leaves out (a property while properties are hidden) gets none.
    if (!obj || itemOf(obj)) return;
    bool isRoot = obj->id == sys::kRoot;
    ItemHandle parentItem = isRoot ? 0 : itemOf(parent);
    if (!isRoot && (!parentItem || !shownUnder(obj, parent))) return;
    ItemHandle item = tree_.insert(parentItem, itemLabel(obj), itemIcon(obj), obj,
                                   sortTree ? InsertAt::kSorted : InsertAt::kLast);
    if (!item) return;
    setItemOf(obj, item);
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
        if (!itemOf(x)) shown.push_back(x);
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
        setItemOf(shown[i], handles[i]);
        if (hasShownChildren(shown[i])) insertPlaceholder(handles[i]);
    }
}

void KvoView::removeSubItems(ItemHandle item) {
    ItemHandle selected = tree_.selected();
    // By row: finding an item's next sibling asks more of the tree than its row does. Taken in
    // the order of their handles, the items of one fill are met in the order they were made,
    // close together in the tree's store and in the table of items, where a sorted tree's
    // rows jump all over both.
    std::vector<ItemHandle> subs(tree_.childCount(item));
    for (size_t row = 0; row < subs.size(); ++row)
        subs[row] = tree_.childAt(item, row);
    std::sort(subs.begin(), subs.end(), std::greater<>());
    forgetShown(std::move(subs));
    tree_.removeChildren(item);
    if (tree_.selected() != selected) onSelectionChanged();
}

// Among filled siblings the child goes where a fresh fill puts it: an object moved into the
// parent it was in is its first child again, before the items of equal labels.
void KvoView::insertTreeItem(ObjectRecord* parent, ObjectRecord* child) {
    if (!child) return;
    ItemHandle parentItem = itemOf(parent);
    // An item without sub-items that has no placeholder to show may list objects all the
    // same: references and aliases while properties are hidden.
    bool unmarked = parentItem && !tree_.firstChild(parentItem) && !hasShownChildren(parent);
    if (parentItem && (unmarked || holdsPlaceholder(tree_, parentItem))) {
        // Filling the parent completely shows the child too, and only once.
        removeSubItems(parentItem);
        fillItem(parent);
    } else if (!placeAmongShown(parent, {child})) {
        insertItem(parent, child);
    }
}

void KvoView::revealObject(ObjectRecord* obj) {
    // The objects without an item from obj up to the nearest one with an item (or Root),
    // nearest first; a looping chain is cut after as many steps as there are records.
    std::vector<ObjectRecord*> path;
    size_t steps = obj_.chainLimit();
    for (ObjectRecord* x = obj; x && x->id != sys::kRoot && !itemOf(x) && steps > 0;
         x = treeParentOf(x), --steps)
        path.push_back(x);
    for (auto x = path.rbegin(); x != path.rend(); ++x)
        insertTreeItem(treeParentOf(*x), *x);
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
    if (!item || !beginLabelEdit(text)) return;
    tree_.beginEdit(item, text);
    editing_ = obj;
}

void KvoView::forgetTreeItems(ObjectRecord* obj) {
    if (!obj) return;
    setItemOf(obj, 0);
    // Each object is listed once: its entry is cleared as it is listed.
    std::vector<ObjectRecord*> pending{obj};
    while (!pending.empty()) {
        ObjectRecord* o = pending.back();
        pending.pop_back();
        ObjIter it(obj_);
        for (ObjectRecord* x = clsHierarchy ? it.setInstances(o) : it.setChildren(o); x;
             x = it.next()) {
            if (!itemOf(x)) continue;
            setItemOf(x, 0);
            pending.push_back(x);
        }
    }
}

void KvoView::removeTreeItem(ObjectRecord* obj) {
    ItemHandle selected = tree_.selected();
    if (ItemHandle item = itemOf(obj)) {
        forgetShown({item});
        tree_.remove(item);
    }
    forgetTreeItems(obj);
    if (tree_.selected() != selected) onSelectionChanged();
}

void KvoView::removeItems(const std::vector<ItemHandle>& items) {
    if (items.empty()) return;
    ItemHandle selected = tree_.selected();
    forgetShown(items);
    tree_.removeItems(items);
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
    ItemHandle selected = tree_.selected();
    items_.clear();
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

// ---- keeping the tree with the database ---------------------------------------------------

std::vector<ObjectRecord*> KvoView::freshChildren(ObjectRecord* obj) const {
    std::vector<NewItem> items;
    ObjIter it(obj_);
    ItemHandle item = itemOf(obj);
    for (ObjectRecord* x = startChildIter(it, obj); x; x = it.next()) {
        // An object shown under another item keeps that item.
        if (ItemHandle shown = itemOf(x); shown && tree_.parentItem(shown) != item) continue;
        items.push_back({itemLabel(x), 0, x});
    }
    std::vector<ObjectRecord*> order;
    order.reserve(items.size());
    for (size_t i : insertionOrder(items, sortTree))
        order.push_back(items[i].object);
    return order;
}

namespace {

// Sorted, each once, none null.
void unique(std::vector<ObjectRecord*>& objects) {
    std::sort(objects.begin(), objects.end());
    objects.erase(std::unique(objects.begin(), objects.end()), objects.end());
    if (!objects.empty() && !objects.front()) objects.erase(objects.begin());
}

// Every item of the tree, each before its sub-items.
std::vector<ItemHandle> everyItem(const TreeControl& tree) {
    std::vector<ItemHandle> items;
    std::vector<ItemHandle> pending;
    if (ItemHandle top = tree.topItem()) pending.push_back(top);
    while (!pending.empty()) {
        ItemHandle x = pending.back();
        pending.pop_back();
        items.push_back(x);
        for (ItemHandle c = tree.firstChild(x); c; c = tree.nextSibling(c))
            pending.push_back(c);
    }
    return items;
}

std::vector<ObjectRecord*> shownChildren(const TreeControl& tree, ItemHandle item) {
    std::vector<ObjectRecord*> shown;
    for (ItemHandle c = tree.firstChild(item); c; c = tree.nextSibling(c))
        shown.push_back(tree.object(c));
    return shown;
}

}  // namespace

// One walk along obj's children, without making their labels again: the items' labels are
// current, as every change relabels the items it reaches before their places are checked.
bool KvoView::childrenInPlace(ObjectRecord* obj) const {
    ItemHandle item = itemOf(obj);
    constexpr uint32_t kNotShown = UINT32_MAX;
    // The place of each row's object in obj's list.
    std::vector<uint32_t> placeOfRow(tree_.childCount(item), kNotShown);
    uint32_t place = 0;
    ObjIter it(obj_);
    for (ObjectRecord* x = startChildIter(it, obj); x; x = it.next()) {
        ItemHandle shown = itemOf(x);
        if (!shown) return false;
        if (tree_.parentItem(shown) != item) continue;  // shown under another item
        size_t row = tree_.rowOf(shown);
        if (row >= placeOfRow.size() || placeOfRow[row] != kNotShown) return false;
        placeOfRow[row] = place++;
    }
    if (place != placeOfRow.size()) return false;
    ItemHandle previous = 0;
    size_t row = 0;
    for (ItemHandle c = tree_.firstChild(item); c; previous = c, c = tree_.nextSibling(c), ++row) {
        if (!previous) continue;
        int order = sortTree ? tree_.compareLabels(previous, c) : 0;
        if (order > 0 || (order == 0 && placeOfRow[row - 1] > placeOfRow[row])) return false;
    }
    return true;
}

bool KvoView::matchExpander(ObjectRecord* obj) {
    ItemHandle item = itemOf(obj);
    if (!item) return true;
    ItemHandle first = tree_.firstChild(item);
    if (first && tree_.object(first)) return false;
    // Collapsed, or open and empty: only the expander can be wrong.
    bool wanted = hasShownChildren(obj);
    if (first && !wanted) {
        tree_.removeChildren(item);
    } else if (!first && wanted) {
        if (tree_.isExpanded(item))
            fillItem(obj);
        else
            insertPlaceholder(item);
    }
    return true;
}

// The items that stay keep everything below them and go to their places; the others go and
// the new ones come. Where the items that stay are in order already, the new ones are put at
// their places in a step per run of them; otherwise they are appended and every item moves.
void KvoView::matchChildren(ObjectRecord* obj) {
    if (matchExpander(obj) || childrenInPlace(obj)) return;
    ItemHandle item = itemOf(obj);
    std::vector<ObjectRecord*> fresh = freshChildren(obj);
    dropChildrenNotIn(item, fresh);
    if (!insertArrivingInRuns(item, fresh)) {
        insertArriving(item, fresh.begin(), fresh.end(), tree_.childCount(item));
        std::vector<ItemHandle> order;
        order.reserve(fresh.size());
        for (ObjectRecord* x : fresh)
            if (ItemHandle shown = itemOf(x)) order.push_back(shown);
        tree_.reorderChildren(item, order);
    }
}

// fresh holds every object shown under the item that stays, so when it holds as many with
// an item as the item has sub-items, none goes.
void KvoView::dropChildrenNotIn(ItemHandle item, const std::vector<ObjectRecord*>& fresh) {
    size_t staying = 0;
    for (ObjectRecord* x : fresh)
        staying += itemOf(x) ? 1 : 0;
    if (staying == tree_.childCount(item)) return;
    std::vector<ObjectRecord*> wanted = fresh;
    std::sort(wanted.begin(), wanted.end());
    std::vector<ItemHandle> leaving;
    for (ItemHandle c = tree_.firstChild(item); c; c = tree_.nextSibling(c))
        if (!std::binary_search(wanted.begin(), wanted.end(), tree_.object(c)))
            leaving.push_back(c);
    removeItems(leaving);
}

void KvoView::insertArriving(ItemHandle item, std::vector<ObjectRecord*>::const_iterator from,
                             std::vector<ObjectRecord*>::const_iterator to, size_t row) {
    std::vector<NewItem> arriving;
    arriving.reserve(static_cast<size_t>(to - from));
    for (auto x = from; x != to; ++x)
        if (!itemOf(*x)) arriving.push_back({itemLabel(*x), itemIcon(*x), *x});
    std::vector<ItemHandle> handles = tree_.insertRun(item, row, arriving);
    for (size_t i = 0; i < handles.size(); ++i) {
        setItemOf(arriving[i].object, handles[i]);
        if (handles[i] && hasShownChildren(arriving[i].object)) insertPlaceholder(handles[i]);
    }
}

bool KvoView::insertArrivingInRuns(ItemHandle item, const std::vector<ObjectRecord*>& fresh) {
    // Each run costs a move of the rows after it: a few are cheaper than moving every row.
    constexpr size_t kMaxRuns = 64;
    struct Run {
        size_t row;    // where it goes
        size_t first;  // its first object in fresh
        size_t count;
    };
    std::vector<Run> runs;
    size_t shownRow = 0;
    for (size_t i = 0, row = 0; i < fresh.size(); ++row) {
        if (ItemHandle x = itemOf(fresh[i])) {
            if (tree_.rowOf(x) != shownRow++) return false;
            ++i;
            continue;
        }
        size_t first = i;
        while (i < fresh.size() && !itemOf(fresh[i]))
            ++i;
        runs.push_back({row, first, i - first});
        if (runs.size() > kMaxRuns) return false;
        row += i - first - 1;
    }
    for (const Run& run : runs)
        insertArriving(item, fresh.begin() + static_cast<ptrdiff_t>(run.first),
                       fresh.begin() + static_cast<ptrdiff_t>(run.first + run.count), run.row);
    return true;
}

ObjectRecord* KvoView::treeParentOf(const ObjectRecord* obj) const {
    return clsHierarchy ? obj_.clsOf(obj) : obj_.parentOf(obj);
}

bool KvoView::shownUnder(const ObjectRecord* obj, const ObjectRecord* parent) const {
    if (!obj || !parent || treeParentOf(obj) != parent) return false;
    return clsHierarchy || showProperties || Obj::isMember(obj);
}

// The two walks race to the end of the list, so the answer costs the distance between the
// two or to the end, whichever is shorter.
bool KvoView::listedBefore(const ObjectRecord* a, const ObjectRecord* b) const {
    auto next = [this](const ObjectRecord* o) {
        return clsHierarchy ? obj_.clsSibNextOf(o) : obj_.sibNextOf(o);
    };
    const ObjectRecord* x = a;
    const ObjectRecord* y = b;
    for (size_t steps = obj_.chainLimit(); steps > 0; --steps) {
        x = next(x);
        y = next(y);
        if (x == b) return true;
        if (y == a || !x) return false;
        if (!y) return true;
    }
    return false;
}

bool KvoView::shownInOrder(ItemHandle first, ItemHandle second) const {
    const ObjectRecord* a = tree_.object(first);
    const ObjectRecord* b = tree_.object(second);
    if (!a || !b) return false;
    int order = sortTree ? tree_.compareLabels(first, second) : 0;
    return order < 0 || (order == 0 && listedBefore(a, b));
}

bool KvoView::placedAmongSiblings(const ObjectRecord* obj) const {
    ItemHandle item = itemOf(obj);
    size_t row = tree_.rowOf(item);
    ItemHandle before = row > 0 ? tree_.childAt(tree_.parentItem(item), row - 1) : 0;
    ItemHandle after = tree_.nextSibling(item);
    return (!before || shownInOrder(before, item)) && (!after || shownInOrder(item, after));
}

size_t KvoView::sortedRow(ItemHandle item, size_t rows, std::u16string_view label,
                          const ObjectRecord* obj) const {
    constexpr size_t kMaxEqual = 64;  // each costs a walk along the list
    auto order = [&](size_t row) {
        return compareNoCase(tree_.label(tree_.childAt(item, row)), label);
    };
    size_t lo = 0;
    size_t hi = rows;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (order(mid) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Equal labels stand in the order of their list.
    for (size_t equal = 0; lo < rows && order(lo) == 0; ++lo, ++equal) {
        if (equal == kMaxEqual) return kNoRow;
        if (listedBefore(obj, tree_.object(tree_.childAt(item, lo)))) break;
    }
    return lo;
}

size_t KvoView::listedRow(ItemHandle item, size_t rows, const ObjectRecord* obj) const {
    constexpr size_t kMaxSteps = 64;
    const ObjectRecord* before = obj;
    for (size_t steps = 0; steps < kMaxSteps; ++steps) {
        before = clsHierarchy ? obj_.clsSibPrevOf(before) : obj_.sibPrevOf(before);
        if (!before) return 0;
        if (ItemHandle x = itemOf(before); x && tree_.parentItem(x) == item) {
            size_t row = tree_.rowOf(x);
            if (row < rows) return row + 1;
        }
    }
    return kNoRow;
}

// The items out of place move to the end, and each, like each new one, then goes to its place
// among the others, found by halving or along the list: a few steps where a fresh fill of a
// large folder makes every label again. The neighbours each left must be in order once they
// meet.
bool KvoView::placeAmongShown(ObjectRecord* obj, std::vector<ObjectRecord*> objects) {
    constexpr size_t kMaxPlaced = 16;
    ItemHandle item = itemOf(obj);
    if (!item) return false;
    ItemHandle first = tree_.firstChild(item);
    if (!first || !tree_.object(first)) return false;
    unique(objects);
    if (objects.size() > kMaxPlaced) return false;
    std::vector<ItemHandle> moving;
    std::vector<ObjectRecord*> arriving;
    for (ObjectRecord* o : objects) {
        ItemHandle shown = itemOf(o);
        if (!shown) {
            if (shownUnder(o, obj)) arriving.push_back(o);
        } else if (tree_.parentItem(shown) == item) {
            moving.push_back(shown);
        } else {
            return false;
        }
    }
    std::vector<ItemHandle> sortedMoving = moving;
    std::sort(sortedMoving.begin(), sortedMoving.end());
    auto stays = [&](ItemHandle x) {
        return !std::binary_search(sortedMoving.begin(), sortedMoving.end(), x);
    };
    size_t count = tree_.childCount(item);
    std::vector<std::pair<ItemHandle, ItemHandle>> meeting;
    for (ItemHandle m : moving) {
        size_t row = tree_.rowOf(m);
        ItemHandle before = 0;
        ItemHandle after = 0;
        for (size_t r = row; r > 0 && !before;)
            if (ItemHandle x = tree_.childAt(item, --r); stays(x)) before = x;
        for (size_t r = row + 1; r < count && !after; ++r)
            if (ItemHandle x = tree_.childAt(item, r); stays(x)) after = x;
        meeting.push_back({before, after});
    }
    for (ItemHandle m : moving)
        tree_.moveItem(m, count - 1);
    for (auto [before, after] : meeting)
        if (before && after && !shownInOrder(before, after)) return false;
    size_t inOrder = count - moving.size();
    auto rowFor = [&](std::u16string_view label, const ObjectRecord* o) {
        return sortTree ? sortedRow(item, inOrder, label, o) : listedRow(item, inOrder, o);
    };
    for (ItemHandle m : moving) {
        size_t row = rowFor(tree_.label(m), tree_.object(m));
        if (row == kNoRow) return false;
        tree_.moveItem(m, row);
        ++inOrder;
    }
    for (ObjectRecord* o : arriving) {
        size_t row = rowFor(itemLabel(o), o);
        if (row == kNoRow) return false;
        std::vector<ObjectRecord*> one{o};
        insertArriving(item, one.begin(), one.end(), row);
        if (!itemOf(o)) return false;
        ++inOrder;
    }
    return true;
}

void KvoView::showChanges() {
    if (!tree_.topItem()) return;
    if (db_.changedAll()) {
        showEveryItemAfresh();
        return;
    }
    std::vector<ObjectRecord*> relabel;
    std::vector<ObjectRecord*> expanders;  // whose expander may be wrong
    std::vector<ObjectRecord*> placed;     // whose place among their siblings may be wrong
    // The objects to put at their places under a parent, whose children may be wrong: new
    // ones, and those out of place.
    std::vector<std::pair<ObjectRecord*, ObjectRecord*>> toPlace;  // the parent, the object
    // The items of objects the change freed (a delete has removed its own already; those an
    // undo or a redo freed are found here) and of objects that moved to another parent go
    // first, each run of neighbours in one step.
    std::vector<ItemHandle> leaving;
    for (ObjectRecord* r : db_.changedRecords()) {
        ItemHandle item = itemOf(r);
        if (!item || r->id == sys::kRoot) continue;
        if (!r->id || tree_.parentItem(item) != itemOf(treeParentOf(r))) leaving.push_back(item);
    }
    removeItems(leaving);
    for (ObjectRecord* r : db_.changedRecords()) {
        if (!r->id) continue;
        relabel.push_back(r);
        // A property's label shows its value. The value list relabels the property as it
        // sets the value, so its place is checked whether or not its label changes here.
        ObjectRecord* owner = obj_.parentOf(r);
        relabel.push_back(owner);
        if (Obj::isProperty(owner)) placed.push_back(owner);
        // Its children's changes are changes of their own; here only its expander.
        expanders.push_back(r);
        if (itemOf(r)) {
            placed.push_back(r);
        } else {
            toPlace.push_back({treeParentOf(r), r});
        }
    }
    // The references, aliases and properties that show a changed text, the properties whose
    // value it is, and the instances without a value of their own, which show their class's,
    // and theirs in turn.
    std::vector<ObjectRecord*> shownTexts;
    for (ObjectRecord* r : db_.changedValues())
        if (r->id) shownTexts.push_back(r);
    std::unordered_set<ObjectRecord*> reached;
    size_t steps = obj_.chainLimit();
    while (!shownTexts.empty()) {
        ObjectRecord* r = shownTexts.back();
        shownTexts.pop_back();
        for (ObjectRecord* m = obj_.firstInstOf(r); m && steps > 0; m = obj_.clsSibNextOf(m)) {
            --steps;
            if (itemOf(m) || Obj::isRef(m)) relabel.push_back(m);
            if (Obj::isRef(m)) relabel.push_back(obj_.parentOf(m));
            if (Obj::getDataType(m) == kUnInitialized && reached.insert(m).second)
                shownTexts.push_back(m);
        }
    }
    unique(relabel);
    for (ObjectRecord* o : relabel)
        if (relabelItem(o)) placed.push_back(o);
    unique(placed);
    for (ObjectRecord* o : placed) {
        ItemHandle item = itemOf(o);
        if (!item || o->id == sys::kRoot) continue;
        ObjectRecord* parent = tree_.object(tree_.parentItem(item));
        if (!shownUnder(o, parent)) {
            removeTreeItem(o);
        } else if (!placedAmongSiblings(o)) {
            toPlace.push_back({parent, o});
        }
    }
    unique(expanders);
    for (ObjectRecord* o : expanders)
        matchExpander(o);
    // The item whose label editor the action opened stays where it is until the edit ends,
    // which is a change of its own.
    ObjectRecord* editedParent = editing_ ? treeParentOf(editing_) : nullptr;
    std::sort(toPlace.begin(), toPlace.end());
    for (auto from = toPlace.begin(); from != toPlace.end();) {
        ObjectRecord* parent = from->first;
        std::vector<ObjectRecord*> objects;
        for (; from != toPlace.end() && from->first == parent; ++from)
            objects.push_back(from->second);
        if (parent && parent != editedParent && !placeAmongShown(parent, std::move(objects)))
            matchChildren(parent);
    }
}

void KvoView::showEveryItemAfresh() {
    std::vector<ObjectRecord*> shown;
    for (ItemHandle x : everyItem(tree_))
        if (ObjectRecord* o = tree_.object(x); o && o->id) shown.push_back(o);
    for (ObjectRecord* o : shown)
        relabelItem(o);
    for (ObjectRecord* o : shown)
        matchChildren(o);
}

bool KvoView::relabelItem(ObjectRecord* obj) {
    ItemHandle item = itemOf(obj);
    if (!item || obj == editing_) return false;
    int icon = itemIcon(obj);
    if (tree_.icon(item) != icon) tree_.setIcon(item, icon);
    std::u16string label = itemLabel(obj);
    if (tree_.label(item) == label) return false;
    tree_.setLabel(item, label);
    return true;
}

std::vector<std::u16string> KvoView::staleItems() const {
    std::vector<std::u16string> stale;
    auto named = [&](ItemHandle item, std::u16string_view what) {
        ObjectRecord* o = tree_.object(item);
        stale.push_back(tree_.label(item) + u" [" + formatInt(o ? o->id : 0) + u"]: " +
                        std::u16string(what));
    };
    for (ItemHandle item : everyItem(tree_)) {
        ObjectRecord* o = tree_.object(item);
        if (!o) continue;
        if (!o->id) {
            named(item, u"shows a deleted object");
            continue;
        }
        if (tree_.label(item) != itemLabel(o)) named(item, u"label, not " + itemLabel(o));
        if (tree_.icon(item) != itemIcon(o)) named(item, u"icon");
        ItemHandle first = tree_.firstChild(item);
        if (!first || !tree_.object(first)) {
            // Collapsed with the placeholder or without, or open and empty.
            bool wanted = hasShownChildren(o);
            bool openEmpty = !first && tree_.isExpanded(item);
            if (openEmpty ? wanted : (first != 0) != wanted)
                named(item, wanted ? u"no expander" : u"an expander");
        } else if (shownChildren(tree_, item) != freshChildren(o)) {
            named(item, u"children or their places");
        }
    }
    return stale;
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
    state_.qtyEditMode = false;
    gridCellTarget = false;
    updateForSelection();
}

void KvoView::onTreeFocus() {
    form_.raise(FormControl::kTree);
}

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
            forgetShown({item});
            freed.push_back(item);
            continue;
        }
        if (ItemHandle child = tree_.firstChild(item)) pending.push_back(child);
    }
    tree_.removeItems(freed);
}

}  // namespace kvo
