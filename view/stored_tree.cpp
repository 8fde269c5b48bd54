/*
 * Turns handles into slots and answers from the store, giving 0, null or an empty text when a
 * handle names no item. Questions about sub-items look the handle up directly, so 0 stands for the
 * top level; those about the item itself go through find, which refuses 0. The remaining helpers
 * insert a batch, or work out removals and new orders for a deriving control to carry out.
 */
#include "view/stored_tree.h"

#include <algorithm>
#include <utility>

#include "storage/text.h"

namespace kvo {

ItemHandle StoredTree::topItem() const {
    return firstChild(0);
}

ItemHandle StoredTree::firstChild(ItemHandle item) const {
    Slot s = store_.slotOf(item);
    if (s == TreeStore::kNoSlot || store_.children(s).empty()) return 0;
    return store_.handle(store_.children(s).front());
}

ItemHandle StoredTree::nextSibling(ItemHandle item) const {
    Slot s = find(item);
    return s == TreeStore::kNoSlot ? 0 : store_.nextSibling(s);
}

ItemHandle StoredTree::parentItem(ItemHandle item) const {
    Slot s = find(item);
    // A top-level item's parent is the top slot, whose handle is 0, so it gets the same answer as
    // an unknown item.
    return s == TreeStore::kNoSlot ? 0 : store_.handle(store_.parent(s));
}

ObjectRecord* StoredTree::object(ItemHandle item) const {
    Slot s = find(item);
    return s == TreeStore::kNoSlot ? nullptr : store_.object(s);
}

size_t StoredTree::childCount(ItemHandle item) const {
    Slot s = store_.slotOf(item);
    return s == TreeStore::kNoSlot ? 0 : store_.children(s).size();
}

size_t StoredTree::rowOf(ItemHandle item) const {
    Slot s = find(item);
    return s == TreeStore::kNoSlot ? 0 : store_.rowOf(s);
}

ItemHandle StoredTree::childAt(ItemHandle item, size_t row) const {
    Slot s = store_.slotOf(item);
    if (s == TreeStore::kNoSlot || row >= store_.children(s).size()) return 0;
    return store_.handle(store_.children(s)[row]);
}

int StoredTree::compareLabels(ItemHandle a, ItemHandle b) const {
    Slot x = find(a);
    Slot y = find(b);
    if (x == TreeStore::kNoSlot || y == TreeStore::kNoSlot) return 0;
    return compareNoCase(store_.label(x), store_.label(y));
}

std::u16string StoredTree::label(ItemHandle item) const {
    Slot s = find(item);
    return s == TreeStore::kNoSlot ? std::u16string() : store_.label(s);
}

int StoredTree::icon(ItemHandle item) const {
    Slot s = find(item);
    return s == TreeStore::kNoSlot ? 0 : store_.icon(s);
}

std::vector<ItemHandle> StoredTree::insertEach(ItemHandle parent, const std::vector<NewItem>& items,
                                               bool sorted) {
    std::vector<ItemHandle> handles(items.size(), 0);
    for (size_t i = 0; i < items.size(); ++i)
        handles[i] = insert(parent, items[i].label, items[i].icon, items[i].object,
                            sorted ? InsertAt::kSorted : InsertAt::kLast);
    return handles;
}

std::vector<StoredTree::RowRun> StoredTree::runsOf(const std::vector<ItemHandle>& items) const {
    std::vector<std::pair<Slot, size_t>> places;  // parent slot, row
    places.reserve(items.size());
    for (ItemHandle h : items)
        if (Slot s = find(h); s != TreeStore::kNoSlot)
            places.push_back({store_.parent(s), store_.rowOf(s)});
    // Rows fall within a parent, so removing one run leaves the rows of its later runs in place.
    // Equal places end up side by side, where unique drops an item named twice.
    std::sort(places.begin(), places.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second > b.second;
    });
    places.erase(std::unique(places.begin(), places.end()), places.end());
    std::vector<RowRun> runs;
    for (auto [parent, row] : places) {
        // The run keeps the handle, since a freed slot can pass to another item while a handle
        // cannot.
        ItemHandle h = store_.handle(parent);
        // Rows 5, 3 and 2 give the runs {5, 1} and {2, 2}: row 2 comes just before 3, so that run
        // starts one earlier and grows.
        if (!runs.empty() && runs.back().parent == h && runs.back().row == row + 1) {
            --runs.back().row;
            ++runs.back().count;
        } else {
            runs.push_back({h, row, 1});
        }
    }
    return runs;
}

std::vector<TreeStore::Slot> StoredTree::childSlots(Slot parent,
                                                    const std::vector<ItemHandle>& order) const {
    size_t count = store_.children(parent).size();
    if (order.size() != count) return {};
    std::vector<Slot> slots;
    slots.reserve(count);
    std::vector<bool> seen(count);
    for (ItemHandle h : order) {
        Slot s = find(h);
        // Equal lengths, no repeats and the right parent together prove the order complete. The
        // parent is checked before seen is read, as a row under another parent could lie past its
        // end.
        if (s == TreeStore::kNoSlot || store_.parent(s) != parent || seen[store_.rowOf(s)])
            return {};
        seen[store_.rowOf(s)] = true;
        slots.push_back(s);
    }
    return slots;
}

}  // namespace kvo
