/*
 * Keeps the items in numbered slots, with a table from handles to slots and a list of freed slots
 * that newSlot draws on first. Insertion makes the nodes and then lists them under their parent;
 * removal takes them off that list and hands them to release, which frees everything below.
 * Changes to a list or a label also keep the parent's disorder count right, on which placeFor
 * relies. Stored rows are mended only when rowOf meets a stale one.
 */
#include "view/tree_store.h"

#include <algorithm>

#include "storage/text.h"

namespace kvo {

namespace {

// Makes room for `more` elements at once, growing by at least half so that repeated batches
// still cost amortised constant time per element.
template <typename T>
void reserveMore(std::vector<T>& v, size_t more) {
    if (v.size() + more > v.capacity()) v.reserve(std::max(v.size() + more, v.capacity() * 3 / 2));
}

}  // namespace

TreeStore::TreeStore() : nodes_(1), hasChildren_(1) {}

TreeStore::Slot TreeStore::slotOf(ItemHandle item) const {
    if (item == 0) return kTop;
    // Handles given out before the last clear lie below firstHandle_ and find nothing; testing
    // that first also keeps the subtraction from going below zero.
    if (item < firstHandle_ || item - firstHandle_ >= slotOfHandle_.size()) return kNoSlot;
    return slotOfHandle_[static_cast<size_t>(item - firstHandle_)];
}

size_t TreeStore::rowOf(Slot slot) const {
    const Node& n = nodes_[slot];
    const std::vector<Slot>& siblings = nodes_[n.parent].children;
    if (n.row < siblings.size() && siblings[n.row] == slot) return n.row;
    // An insertion or removal leaves the rows stored behind it stale. One renumbering mends the
    // whole list, and n, being a reference, sees its new row.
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
    // Halving needs sorted siblings, so a single disordered pair forces the walk. Equal labels go
    // behind those already there: "B" among "a", "b", "c" gets row 2.
    auto at = nodes_[parent].disorder == 0
                  ? std::upper_bound(siblings.begin(), siblings.end(), label, after)
                  : std::find_if(siblings.begin(), siblings.end(),
                                 [&](Slot s) { return after(label, s); });
    return static_cast<size_t>(at - siblings.begin());
}

bool TreeStore::outOfOrder(Slot parent, size_t row) const {
    const std::vector<Slot>& siblings = nodes_[parent].children;
    // A pair goes by the row of its second item. Row 0 and rows past the end have no pair, so
    // callers can count around an edge without checks.
    if (row == 0 || row >= siblings.size()) return false;
    return compareNoCase(nodes_[siblings[row - 1]].label, nodes_[siblings[row]].label) > 0;
}

// Has to run while the list and labels are still as they were counted; after the change the pairs
// would compare differently and disorder would drift.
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
    size_t row = rowOf(slot);
    uncount(p, row, 2);
    nodes_[slot].label = label;
    count(p, row, 2);
}

bool TreeStore::canInsert(size_t count) const {
    // slotOfHandle_ keeps the entries of removed items, so their handles still use up the range,
    // whose last one is UINT32_MAX.
    return firstHandle_ + slotOfHandle_.size() + count - 1 <= UINT32_MAX;
}

TreeStore::Slot TreeStore::newSlot() {
    if (!free_.empty()) {
        Slot s = free_.back();
        free_.pop_back();
        return s;
    }
    nodes_.emplace_back();
    hasChildren_.push_back(false);
    return static_cast<Slot>(nodes_.size() - 1);
}

ItemHandle TreeStore::insertAt(Slot parent, size_t row, NewItem item) {
    std::vector<NewItem> one;
    one.push_back(std::move(item));
    return insertRows(parent, row, one).front();
}

std::vector<ItemHandle> TreeStore::insertRows(Slot parent, size_t row,
                                              std::vector<NewItem>& items) {
    std::vector<ItemHandle> handles(items.size(), 0);
    if (items.empty() || !canInsert(items.size())) return handles;
    row = std::min(row, nodes_[parent].children.size());
    // The new items part one pair and make one more than their number: two put between "a" and "d"
    // replace one pair with three.
    uncount(parent, row, 1);
    std::vector<Slot> made(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        made[i] = make(parent, std::move(items[i]));
        nodes_[made[i]].row = static_cast<uint32_t>(row + i);
        handles[i] = nodes_[made[i]].handle;
    }
    std::vector<Slot>& siblings = nodes_[parent].children;
    siblings.insert(siblings.begin() + static_cast<ptrdiff_t>(row), made.begin(), made.end());
    noteChildren(parent);
    count(parent, row, items.size() + 1);
    return handles;
}

// A new item under parent with the next handle, not yet in parent's list.
TreeStore::Slot TreeStore::make(Slot parent, NewItem item) {
    Slot s = newSlot();
    Node& n = nodes_[s];
    n.label = std::move(item.label);
    n.object = item.object;
    n.icon = static_cast<int16_t>(item.icon);
    // The handle matches the index its table entry is about to get, so it is taken before the
    // push_back.
    n.handle = static_cast<ItemHandle>(firstHandle_ + slotOfHandle_.size());
    n.parent = parent;
    slotOfHandle_.push_back(s);
    ++count_;
    return s;
}

// The items are made in the batch's order and only then listed in the given one: a sorted
// order jumps around the batch, and a million such jumps cost more than the rest of the work.
std::vector<ItemHandle> TreeStore::appendAll(Slot parent, std::vector<NewItem>& items,
                                             const std::vector<size_t>& order, bool sorted) {
    std::vector<ItemHandle> handles(items.size(), 0);
    if (!canInsert(items.size())) return handles;
    reserveMore(slotOfHandle_, items.size());
    std::vector<Slot> made(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        made[i] = make(parent, std::move(items[i]));
        handles[i] = nodes_[made[i]].handle;
    }
    std::vector<Slot>& siblings = nodes_[parent].children;
    reserveMore(siblings, order.size());
    for (size_t i : order) {
        nodes_[made[i]].row = static_cast<uint32_t>(siblings.size());
        siblings.push_back(made[i]);
        // Each appended item adds just the pair with the one before it, which for the first may be
        // a sub-item parent already had.
        if (!sorted) count(parent, siblings.size() - 1, 1);
    }
    noteChildren(parent);
    return handles;
}

void TreeStore::release(std::vector<Slot> pending) {
    // An explicit stack instead of recursion, so a deep tree costs no call stack. The slots passed
    // in must already be off their parent's list.
    while (!pending.empty()) {
        Slot s = pending.back();
        pending.pop_back();
        Node& n = nodes_[s];
        pending.insert(pending.end(), n.children.begin(), n.children.end());
        slotOfHandle_[static_cast<size_t>(n.handle - firstHandle_)] = kNoSlot;
        // The reset wipes the children and the handle, so both are used first, and leaves the slot
        // blank for make to fill.
        n = Node{};
        noteChildren(s);
        free_.push_back(s);
        --count_;
    }
}

void TreeStore::removeRows(Slot parent, size_t row, size_t count) {
    std::vector<Slot>& siblings = nodes_[parent].children;
    if (row >= siblings.size() || count == 0) return;
    count = std::min(count, siblings.size() - row);
    // The pairs from the one before the first to the one after the last.
    uncount(parent, row, count + 1);
    auto first = siblings.begin() + static_cast<ptrdiff_t>(row);
    std::vector<Slot> gone(first, first + static_cast<ptrdiff_t>(count));
    siblings.erase(first, first + static_cast<ptrdiff_t>(count));
    noteChildren(parent);
    // Only the two items now meeting at row form a new pair; the parameter hides the method, hence
    // this->.
    this->count(parent, row, 1);
    release(std::move(gone));
}

// The slots are freed in their order, near each other in the store where the rows jump
// around it, and given out again from the lowest.
void TreeStore::removeChildren(Slot parent) {
    std::vector<Slot> children;
    children.swap(nodes_[parent].children);
    // release takes from the back, so slots 3, 4 and 5 without sub-items are freed as 5, 4, 3 and
    // newSlot gives out 3 first.
    std::sort(children.begin(), children.end());
    nodes_[parent].disorder = 0;
    noteChildren(parent);
    release(std::move(children));
}

void TreeStore::moveRow(Slot parent, size_t from, size_t to) {
    std::vector<Slot>& siblings = nodes_[parent].children;
    if (from >= siblings.size()) return;
    // The target is a row of the finished list: moving row 0 of a, b, c to 2 gives b, c, a.
    to = std::min(to, siblings.size() - 1);
    if (from == to) return;
    Slot moved = siblings[from];
    // Its two pairs go and the neighbours it leaves meet; then the pair it goes between parts.
    uncount(parent, from, 2);
    siblings.erase(siblings.begin() + static_cast<ptrdiff_t>(from));
    count(parent, from, 1);
    uncount(parent, to, 1);
    siblings.insert(siblings.begin() + static_cast<ptrdiff_t>(to), moved);
    nodes_[moved].row = static_cast<uint32_t>(to);
    count(parent, to, 2);
}

void TreeStore::reorder(Slot parent, std::vector<Slot> order) {
    std::vector<Slot>& siblings = nodes_[parent].children;
    siblings.swap(order);
    // The order is not checked here, so it must hold the same sub-items. Any pair may be new, so
    // counting starts afresh; the hasChildren_ bit stands.
    nodes_[parent].disorder = 0;
    for (size_t i = 0; i < siblings.size(); ++i) {
        nodes_[siblings[i]].row = static_cast<uint32_t>(i);
        count(parent, i, 1);
    }
}

void TreeStore::clear() {
    // Comes before the table is emptied: after five handles from 1 on it becomes 6, so slotOf
    // finds nothing for the old ones.
    firstHandle_ += slotOfHandle_.size();
    nodes_.assign(1, Node{});
    nodes_.shrink_to_fit();
    hasChildren_.assign(1, false);
    free_ = {};
    slotOfHandle_ = {};
    count_ = 0;
}

}  // namespace kvo
