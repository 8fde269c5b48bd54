// TreeStore: the items of a tree control, kept compactly enough for a million of them.
//
// Owns the items (label, icon index, object shown, expanded flag), their order under their
// parents and the map from handles to the slots the items are kept in. The in-memory tree and
// the window's tree model both keep their items here; the store shows nothing itself.
//
// Invariants:
//  1. Every handle is non-zero and names one item only for the whole life of the store, even
//     after that item is gone; handles count up from 1.
//  2. Each item sits exactly once in the sub-item list of its parent (the top, slot kTop, for
//     the top level); removing an item removes everything below it.
//  3. An item keeps its slot while it exists; a removed item's slot may be given to a later
//     item, never its handle.
//  4. rowOf(slot) is the item's place under its parent: a stored place is used only while the
//     parent's list holds the item there, and the whole list is renumbered once otherwise.
//  5. Each item counts the neighbouring pairs of its sub-items whose labels are out of order
//     (ignoring case), so a sorted place is found by halving exactly when the walk along the
//     siblings would find the same place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "view/controls.h"

namespace kvo {

class TreeStore {
  public:
    using Slot = uint32_t;
    static constexpr Slot kTop = 0;
    static constexpr Slot kNoSlot = UINT32_MAX;

    TreeStore();

    // The slot of an item, kTop for handle 0, kNoSlot for a handle that names no item.
    Slot slotOf(ItemHandle item) const;
    bool contains(ItemHandle item) const { return item != 0 && slotOf(item) != kNoSlot; }
    size_t itemCount() const { return count_; }

    ItemHandle handle(Slot slot) const { return nodes_[slot].handle; }
    Slot parent(Slot slot) const { return nodes_[slot].parent; }
    const std::vector<Slot>& children(Slot slot) const { return nodes_[slot].children; }
    // Whether the item has sub-items, from a bit per slot: a view asks this of every row it
    // lays out, and the bits of a million slots stay in the cache where the items do not.
    bool hasChildren(Slot slot) const { return hasChildren_[slot]; }
    size_t rowOf(Slot slot) const;
    const std::u16string& label(Slot slot) const { return nodes_[slot].label; }
    void setLabel(Slot slot, std::u16string_view label);
    int icon(Slot slot) const { return nodes_[slot].icon; }
    void setIcon(Slot slot, int icon) { nodes_[slot].icon = static_cast<int16_t>(icon); }
    ObjectRecord* object(Slot slot) const { return nodes_[slot].object; }
    bool expanded(Slot slot) const { return nodes_[slot].expanded; }
    void setExpanded(Slot slot, bool expanded) { nodes_[slot].expanded = expanded; }
    // The handle of the sibling after the item, 0 for none.
    ItemHandle nextSibling(Slot slot) const;

    // Where under parent an item with this label goes: first, last, or before the first
    // sibling whose label orders after it ignoring case (by halving while the siblings are in
    // order).
    size_t placeFor(Slot parent, std::u16string_view label, InsertAt where) const;
    // Whether count more items can get handles.
    bool canInsert(size_t count) const;
    // Puts the item, or the items in their order, at row under parent (past the last row: at
    // the end); the handles, 0 once the handles have run out.
    ItemHandle insertAt(Slot parent, size_t row, NewItem item);
    std::vector<ItemHandle> insertRows(Slot parent, size_t row, std::vector<NewItem>& items);
    // Appends items[order[0]], items[order[1]]... under parent, taking their labels (order
    // lists every index of the batch once); the handles in the batch's order, 0 for all when
    // the handles would run out. `sorted`: the order is insertionOrder's
    // sorted one and parent has no sub-items yet, so no neighbours are out of order.
    std::vector<ItemHandle> appendAll(Slot parent, std::vector<NewItem>& items,
                                      const std::vector<size_t>& order, bool sorted);
    // Removes the item at row under parent, the count items from row on, or every sub-item
    // of parent, with all below them.
    void removeAt(Slot parent, size_t row) { removeRows(parent, row, 1); }
    void removeRows(Slot parent, size_t row, size_t count);
    void removeChildren(Slot parent);
    // Lists parent's sub-items in the given order, which holds each of them once; each keeps
    // its slot, its handle and everything below it.
    void reorder(Slot parent, std::vector<Slot> order);
    // Moves the sub-item at row `from` of parent to row `to` (counted with it there), with
    // everything below it.
    void moveRow(Slot parent, size_t from, size_t to);
    // Removes every item; the handles go on counting.
    void clear();

  private:
    struct Node {
        std::u16string label;
        std::vector<Slot> children;
        ObjectRecord* object = nullptr;
        ItemHandle handle = 0;  // 0: a free slot, or the top
        Slot parent = kTop;
        mutable uint32_t row = 0;
        uint32_t disorder = 0;  // neighbouring sub-items out of order
        int16_t icon = 0;       // the view's icon indexes are small
        bool expanded = false;
    };

    // Whether the sub-items at row - 1 and row of parent are out of order (false when either
    // is missing).
    bool outOfOrder(Slot parent, size_t row) const;
    // Takes the pairs around row out of parent's count (before a change there), or puts them
    // back (after it).
    void uncount(Slot parent, size_t row, size_t pairs);
    void count(Slot parent, size_t row, size_t pairs);

    Slot newSlot();
    Slot make(Slot parent, NewItem item);
    void noteChildren(Slot slot) { hasChildren_[slot] = !nodes_[slot].children.empty(); }
    // Frees the slots and every slot below them.
    void release(std::vector<Slot> pending);

    // Slot kTop is the invisible top. A deque grows without moving the nodes it holds: a
    // vector of ten million nodes would hold them twice while it grows, and more than half as
    // many again unused afterwards.
    std::deque<Node> nodes_;
    std::vector<bool> hasChildren_;  // one per slot of nodes_
    std::vector<Slot> free_;
    // The slot of each handle from firstHandle_ on, kNoSlot for a removed item.
    std::vector<Slot> slotOfHandle_;
    uint64_t firstHandle_ = 1;
    size_t count_ = 0;
};

}  // namespace kvo
