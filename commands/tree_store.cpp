/*
 * Keeps a tree of labelled items in one vector of nodes, linked by slot numbers; the slots of
 * removed items are used again. Callers hold on to handles instead, which count upwards and are
 * not reused, and slotOfHandle_ turns them into slots. Each parent keeps in disorder how many
 * neighbouring children have labels out of order. Insertion, removal and relabelling uncount the
 * pairs they touch before the change and count the new ones after it, so that a sorted insertion
 * knows whether it may use a binary search.
 */
#include "commands/tree_store.h"

#include <algorithm>

#include "objmodel/text.h"

namespace kvo {

TreeStore::TreeStore() : nodes_(1) {}

TreeStore::Slot TreeStore::slotOf(ItemHandle item) const {
    if (item == 0) return kTop;
    // With firstHandle_ at 101 and three handles given out, 101 to 103 lead to an entry; 100, from
    // before a clear, and 104 give kNoSlot. The first test also keeps the unsigned subtraction
    // from wrapping.
    if (item < firstHandle_ || item - firstHandle_ >= slotOfHandle_.size()) return kNoSlot;
    return slotOfHandle_[static_cast<size_t>(item - firstHandle_)];
}

size_t TreeStore::rowOf(Slot slot) const {
    const Node& n = nodes_[slot];
    const std::vector<Slot>& siblings = nodes_[n.parent].children;
    // The stored row is only a hint, since inserting or removing a sibling further up does not
    // update it. When it no longer fits, one pass renumbers all siblings, which makes the next
    // lookups under this parent direct.
    if (n.row < siblings.size() && siblings[n.row] == slot) return n.row;
    for (size_t i = 0; i < siblings.size(); ++i)
        nodes_[siblings[i]].row = static_cast<uint32_t>(i);
    return n.row;
}

ItemHandle TreeStore::nextSibling(Slot slot) const {
    if (slot == kTop) return 0;
    const std::vector<Slot>& siblings = nodes_[nodes_[slot].parent].children;
    size_t next = rowOf(slot) + 1;
    return next < siblings.size() ? nodes_[siblings[next]].handle : 0;
}

size_t TreeStore::placeFor(Slot parent, std::u16string_view label, InsertAt where) const {
    const std::vector<Slot>& siblings = nodes_[parent].children;
    if (where == InsertAt::kFirst) return 0;
    if (where == InsertAt::kLast) return siblings.size();
    auto after = [this](std::u16string_view l, Slot s) {
        return compareNoCase(l, nodes_[s].label) < 0;
    };
    // Both searches stop at the first sibling with a greater label, so an equal label goes after
    // its equals: b goes to row 2 of a, b, c. The binary search needs ordered siblings.
    auto at = nodes_[parent].disorder == 0
                  ? std::upper_bound(siblings.begin(), siblings.end(), label, after)
                  : std::find_if(siblings.begin(), siblings.end(),
                                 [&](Slot s) { return after(label, s); });
    return static_cast<size_t>(at - siblings.begin());
}

// Judges the pair of row - 1 and row; a row without such a pair is never out of order, so callers
// may pass the ends.
bool TreeStore::outOfOrder(Slot parent, size_t row) const {
    const std::vector<Slot>& siblings = nodes_[parent].children;
    if (row == 0 || row >= siblings.size()) return false;
    return compareNoCase(nodes_[siblings[row - 1]].label, nodes_[siblings[row]].label) > 0;
}

// Must run before the change, while the labels and rows still are those that were counted.
void TreeStore::uncount(Slot parent, size_t row, size_t pairs) {
    for (size_t i = 0; i < pairs; ++i)
        nodes_[parent].disorder -= outOfOrder(parent, row + i) ? 1 : 0;
}

void TreeStore::count(Slot parent, size_t row, size_t pairs) {
    for (size_t i = 0; i < pairs; ++i)
        nodes_[parent].disorder += outOfOrder(parent, row + i) ? 1 : 0;
}

void TreeStore::setLabel(Slot slot, std::u16string_view label) {
    Slot p = nodes_[slot].parent;
    size_t row = slot == kTop ? 0 : rowOf(slot);
    uncount(p, row, 2);
    nodes_[slot].label = label;
    count(p, row, 2);
}

bool TreeStore::canInsert(size_t count) const {
    // The sum is the last handle that count more items would get, which has to fit in 32 bits.
    return firstHandle_ + slotOfHandle_.size() + count - 1 <= UINT32_MAX;
}

TreeStore::Slot TreeStore::newSlot() {
    if (!free_.empty()) {
        Slot s = free_.back();
        free_.pop_back();
        return s;
    }
    nodes_.emplace_back();
    return static_cast<Slot>(nodes_.size() - 1);
}

ItemHandle TreeStore::insertAt(Slot parent, size_t row, NewItem item) {
    if (!canInsert(1)) return 0;
    row = std::min(row, nodes_[parent].children.size());
    // The new item splits one pair of neighbours and forms two.
    uncount(parent, row, 1);
    ItemHandle h = place(parent, row, std::move(item));
    count(parent, row, 2);
    return h;
}

// The item at row under parent, the order of its neighbours not counted.
ItemHandle TreeStore::place(Slot parent, size_t row, NewItem item) {
    // A new slot may move the nodes in memory, so references into nodes_ are taken only
    // afterwards.
    Slot s = newSlot();
    auto h = static_cast<ItemHandle>(firstHandle_ + slotOfHandle_.size());
    slotOfHandle_.push_back(s);
    Node& n = nodes_[s];
    n.label = std::move(item.label);
    n.object = item.object;
    n.icon = static_cast<int16_t>(item.icon);
    n.handle = h;
    n.parent = parent;
    n.row = static_cast<uint32_t>(row);
    std::vector<Slot>& siblings = nodes_[parent].children;
    siblings.insert(siblings.begin() + static_cast<ptrdiff_t>(row), s);
    ++count_;
    return h;
}

std::vector<ItemHandle> TreeStore::appendAll(Slot parent, std::vector<NewItem>& items,
                                             const std::vector<size_t>& order, bool sorted) {
    std::vector<ItemHandle> handles(items.size(), 0);
    // All or nothing: when the handles would run out, no item is added and every handle returned
    // is 0.
    if (!canInsert(order.size())) return handles;
    std::vector<Slot>& siblings = nodes_[parent].children;
    if (siblings.empty()) siblings.reserve(order.size());
    for (size_t i : order) {
        size_t row = nodes_[parent].children.size();
        handles[i] = place(parent, row, std::move(items[i]));
        // For sorted input nothing is counted, so order must already list the labels ascending and
        // continue the children present.
        if (!sorted) count(parent, row, 1);
    }
    return handles;
}

void TreeStore::release(std::vector<Slot> pending) {
    while (!pending.empty()) {
        Slot s = pending.back();
        pending.pop_back();
        Node& n = nodes_[s];
        // The children are listed before the node is reset, which would lose them. The explicit
        // list copes with any depth.
        pending.insert(pending.end(), n.children.begin(), n.children.end());
        slotOfHandle_[static_cast<size_t>(n.handle - firstHandle_)] = kNoSlot;
        n = Node{};
        free_.push_back(s);
        --count_;
    }
}

void TreeStore::removeAt(Slot parent, size_t row) {
    std::vector<Slot>& siblings = nodes_[parent].children;
    if (row >= siblings.size()) return;
    Slot s = siblings[row];
    // Removal breaks up to two pairs and joins the outer neighbours into one. For b, c, a,
    // removing c takes off the pair c, a and adds b, a, so disorder stays 1.
    uncount(parent, row, 2);
    siblings.erase(siblings.begin() + static_cast<ptrdiff_t>(row));
    count(parent, row, 1);
    release({s});
}

void TreeStore::removeChildren(Slot parent) {
    std::vector<Slot> children;
    children.swap(nodes_[parent].children);
    nodes_[parent].disorder = 0;
    release(std::move(children));
}

void TreeStore::clear() {
    // Moves past every handle given out so far, so old handles stay invalid; it must come before
    // slotOfHandle_ is emptied.
    firstHandle_ += slotOfHandle_.size();
    nodes_.assign(1, Node{});
    nodes_.shrink_to_fit();
    free_ = {};
    slotOfHandle_ = {};
    count_ = 0;
}

}  // namespace kvo
