// StoredTree: a tree control whose items live in a TreeStore.
//
// Answers every question about the items (navigation, object, label, icon) from the store, and
// inserts a batch under a parent that already has sub-items one by one through insert().
// What changes the items, and how a change is shown, is left to the control deriving from it:
// the in-memory tree and the window's tree.
#pragma once

#include <string>
#include <vector>

#include "view/controls.h"
#include "view/tree_store.h"

namespace kvo {

class StoredTree : public TreeControl {
  public:
    ItemHandle topItem() const override;
    // firstChild(0) is the first top-level item.
    ItemHandle firstChild(ItemHandle item) const override;
    ItemHandle nextSibling(ItemHandle item) const override;
    ItemHandle parentItem(ItemHandle item) const override;
    size_t childCount(ItemHandle item) const override;
    size_t rowOf(ItemHandle item) const override;
    ItemHandle childAt(ItemHandle item, size_t row) const override;
    int compareLabels(ItemHandle a, ItemHandle b) const override;
    ObjectRecord* object(ItemHandle item) const override;
    std::u16string label(ItemHandle item) const override;
    int icon(ItemHandle item) const override;

  protected:
    using Slot = TreeStore::Slot;
    // The slot of an existing item, kNoSlot for none (0 included).
    Slot find(ItemHandle item) const { return item ? store_.slotOf(item) : TreeStore::kNoSlot; }
    // The slots of order, when it names every sub-item of parent once; empty otherwise.
    std::vector<Slot> childSlots(Slot parent, const std::vector<ItemHandle>& order) const;
    // The batch inserted item by item, each at its sorted place or last.
    std::vector<ItemHandle> insertEach(ItemHandle parent, const std::vector<NewItem>& items,
                                       bool sorted);
    // Neighbouring rows under the item `parent` (0: the top level) that go in one step.
    struct RowRun {
        ItemHandle parent;
        size_t row;
        size_t count;
    };
    // The runs that remove the items, the last of each parent's first: taken in this order,
    // each run's rows are still where they were; a run whose parent went with an earlier run
    // is to be passed over.
    std::vector<RowRun> runsOf(const std::vector<ItemHandle>& items) const;

    TreeStore store_;
};

}  // namespace kvo
