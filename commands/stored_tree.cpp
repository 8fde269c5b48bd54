/*
 * Answers questions about a tree whose items live in store_. A handle is turned into a slot of the
 * store first; a handle that names no item gives 0, a null object or an empty label, so callers
 * need not check it beforehand.
 */
#include "commands/stored_tree.h"

namespace kvo {

ItemHandle StoredTree::topItem() const {
    return firstChild(0);
}

// Uses slotOf and not find because slotOf maps handle 0 to the top slot, which makes firstChild(0)
// the first top-level item.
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
    return s == TreeStore::kNoSlot ? 0 : store_.handle(store_.parent(s));
}

ObjectRecord* StoredTree::object(ItemHandle item) const {
    Slot s = find(item);
    return s == TreeStore::kNoSlot ? nullptr : store_.object(s);
}

std::u16string StoredTree::label(ItemHandle item) const {
    Slot s = find(item);
    return s == TreeStore::kNoSlot ? std::u16string() : store_.label(s);
}

int StoredTree::icon(ItemHandle item) const {
    Slot s = find(item);
    return s == TreeStore::kNoSlot ? 0 : store_.icon(s);
}

// The handles come back in the order of items, even when sorted places them differently in the
// tree.
std::vector<ItemHandle> StoredTree::insertEach(ItemHandle parent, const std::vector<NewItem>& items,
                                               bool sorted) {
    std::vector<ItemHandle> handles(items.size(), 0);
    for (size_t i = 0; i < items.size(); ++i)
        handles[i] = insert(parent, items[i].label, items[i].icon, items[i].object,
                            sorted ? InsertAt::kSorted : InsertAt::kLast);
    return handles;
}

}  // namespace kvo
