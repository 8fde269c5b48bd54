// The in-memory tree control.
#include "headless/memory_tree.h"

#include <vector>

#include "storage/text.h"

namespace kvo {

namespace {
constexpr TreeStore::Slot kNone = TreeStore::kNoSlot;
}  // namespace

// ---- structure ----------------------------------------------------------------------------

ItemHandle MemoryTree::insert(ItemHandle parent, std::u16string_view label, int icon,
                              ObjectRecord* object, InsertAt where) {
    Slot p = store_.slotOf(parent);
    if (p == kNone) return 0;
    size_t row = store_.placeFor(p, label, where);
    return store_.insertAt(p, row, {std::u16string(label), icon, object});
}

std::vector<ItemHandle> MemoryTree::insertAll(ItemHandle parent, std::vector<NewItem> items,
                                              bool sorted) {
    Slot p = store_.slotOf(parent);
    if (p == kNone) return std::vector<ItemHandle>(items.size(), 0);
    if (store_.children(p).empty())
        return store_.appendAll(p, items, insertionOrder(items, sorted), sorted);
    return insertEach(parent, items, sorted);
}

void MemoryTree::forgetRemoved() {
    if (!contains(selected_)) selected_ = 0;
    if (!contains(editing_)) endEdit();
    if (!contains(ensuredVisible_)) ensuredVisible_ = 0;
}

void MemoryTree::remove(ItemHandle item) {
    Slot s = find(item);
    if (s == kNone) return;
    store_.removeAt(store_.parent(s), store_.rowOf(s));
    forgetRemoved();
}

void MemoryTree::removeChildren(ItemHandle item) {
    Slot s = store_.slotOf(item);
    if (s == kNone) return;
    store_.removeChildren(s);
    forgetRemoved();
}

std::vector<ItemHandle> MemoryTree::insertRun(ItemHandle parent, size_t row,
                                              std::vector<NewItem> items) {
    Slot p = store_.slotOf(parent);
    if (p == kNone) return std::vector<ItemHandle>(items.size(), 0);
    return store_.insertRows(p, row, items);
}

void MemoryTree::removeItems(const std::vector<ItemHandle>& items) {
    for (const RowRun& run : runsOf(items))
        if (Slot p = store_.slotOf(run.parent); p != kNone)
            store_.removeRows(p, run.row, run.count);
    forgetRemoved();
}

void MemoryTree::removeAll() {
    store_.clear();
    forgetRemoved();
}

void MemoryTree::reorderChildren(ItemHandle item, const std::vector<ItemHandle>& order) {
    Slot s = store_.slotOf(item);
    if (s == kNone) return;
    std::vector<Slot> slots = childSlots(s, order);
    if (!slots.empty()) store_.reorder(s, std::move(slots));
}

void MemoryTree::moveItem(ItemHandle item, size_t row) {
    if (Slot s = find(item); s != kNone) store_.moveRow(store_.parent(s), store_.rowOf(s), row);
}

// ---- item data ----------------------------------------------------------------------------

void MemoryTree::setLabel(ItemHandle item, std::u16string_view label) {
    if (Slot s = find(item); s != kNone) store_.setLabel(s, label);
}

void MemoryTree::setIcon(ItemHandle item, int icon) {
    if (Slot s = find(item); s != kNone) store_.setIcon(s, icon);
}

bool MemoryTree::isExpanded(ItemHandle item) const {
    Slot s = find(item);
    return s != kNone && store_.expanded(s);
}

void MemoryTree::setExpanded(ItemHandle item, bool expanded) {
    if (Slot s = find(item); s != kNone) store_.setExpanded(s, expanded);
}

// ---- selection, scrolling and editing -----------------------------------------------------

void MemoryTree::select(ItemHandle item) {
    selected_ = contains(item) ? item : 0;
}

void MemoryTree::ensureVisible(ItemHandle item) {
    if (contains(item)) ensuredVisible_ = item;
}

void MemoryTree::beginEdit(ItemHandle item, std::u16string_view text) {
    if (!contains(item)) return;
    editing_ = item;
    editorText_ = text;
}

void MemoryTree::endEdit() {
    editing_ = 0;
    editorText_.clear();
}

// ---- printing -----------------------------------------------------------------------------

bool MemoryTree::holdsOnlyPlaceholder(Slot slot) const {
    const std::vector<Slot>& children = store_.children(slot);
    return children.size() == 1 && isPlaceholder(children.front());
}

std::string MemoryTree::print() const {
    std::string out;
    // Depth first in tree order: a stack of the sub-item lists being walked and the place in
    // each.
    std::vector<std::pair<Slot, size_t>> walk{{TreeStore::kTop, 0}};
    while (!walk.empty()) {
        auto& [parent, next] = walk.back();
        const std::vector<Slot>& children = store_.children(parent);
        if (next == children.size()) {
            walk.pop_back();
            continue;
        }
        Slot s = children[next++];
        if (!isPlaceholder(s)) {
            out.append(2 * (walk.size() - 1), ' ');
            if (store_.handle(s) == selected_) out += "* ";
            if (holdsOnlyPlaceholder(s)) out += "+ ";
            out += toUtf8(store_.label(s));
            out += '\n';
        }
        walk.push_back({s, 0});
    }
    return out;
}

}  // namespace kvo
