// The in-memory tree control.
#include "commands/memory_tree.h"

#include <vector>

#include "objmodel/text.h"

namespace kvo {

// Item 0 is a hidden root whose children are the top-level items. Thanks to it, link and unlink
// need no special case for the top level.
MemoryTree::MemoryTree() {
    items_[0] = Item{};
}

// ---- lookup -------------------------------------------------------------------------------

const MemoryTree::Item* MemoryTree::find(ItemHandle item) const {
    // Handle 0 means "no item" to find, while node also accepts it as the hidden root. Use find
    // where the root must not be reached.
    return item ? node(item) : nullptr;
}

MemoryTree::Item* MemoryTree::find(ItemHandle item) {
    return item ? node(item) : nullptr;
}

const MemoryTree::Item* MemoryTree::node(ItemHandle item) const {
    auto it = items_.find(item);
    return it == items_.end() ? nullptr : &it->second;
}

MemoryTree::Item* MemoryTree::node(ItemHandle item) {
    auto it = items_.find(item);
    return it == items_.end() ? nullptr : &it->second;
}

// ---- structure ----------------------------------------------------------------------------

ItemHandle MemoryTree::sortedPlace(const Item& parent, std::u16string_view label) const {
    // Relies on the siblings already being in order, as it stops at the first greater label. Equal
    // labels are passed, so a new "b" goes after an existing "B". A result of 0 means the first
    // place.
    ItemHandle after = 0;
    for (ItemHandle s = parent.first; s; s = node(s)->next) {
        if (compareNoCase(node(s)->label, label) > 0) break;
        after = s;
    }
    return after;
}

// The item's own links are set first, because the neighbours are then found through them. Linking
// 9 after 3 in the list 3, 7 gives 9 the links prev 3 and next 7, then points 3 and 7 at 9.
void MemoryTree::link(ItemHandle item, ItemHandle parent, ItemHandle after) {
    Item& it = *node(item);
    Item& p = *node(parent);
    it.parent = parent;
    it.prev = after;
    it.next = after ? node(after)->next : p.first;
    (after ? node(after)->next : p.first) = item;
    (it.next ? node(it.next)->prev : p.last) = item;
}

// Only the sibling list is mended: the item stays in items_ with its parent and children, and the
// caller erases it.
void MemoryTree::unlink(ItemHandle item) {
    Item& it = *node(item);
    Item& p = *node(it.parent);
    (it.prev ? node(it.prev)->next : p.first) = it.next;
    (it.next ? node(it.next)->prev : p.last) = it.prev;
    it.prev = it.next = 0;
}

ItemHandle MemoryTree::insert(ItemHandle parent, std::u16string_view label, int icon,
                              ObjectRecord* object, InsertAt where) {
    const Item* p = node(parent);
    // A counter that has come round to 0 ends insertion, since 0 must keep meaning "no item".
    if (!p || nextHandle_ == 0) return 0;
    // Stays 0, the first place, unless one of the two modes below applies.
    ItemHandle after = 0;
    if (where == InsertAt::kLast) after = p->last;
    if (where == InsertAt::kSorted) after = sortedPlace(*p, label);
    ItemHandle item = nextHandle_++;
    items_[item] = Item{std::u16string(label), icon, object};
    link(item, parent, after);
    return item;
}

std::vector<ItemHandle> MemoryTree::insertAll(ItemHandle parent, const std::vector<NewItem>& items,
                                              bool sorted) {
    std::vector<ItemHandle> handles(items.size(), 0);
    const Item* p = node(parent);
    if (!p) return handles;
    InsertAt where = sorted ? InsertAt::kSorted : InsertAt::kLast;
    // Read before the loop, as the first insertion changes it. An empty parent gets the items
    // sorted once and appended, which saves a walk over the siblings for each. Otherwise each item
    // is placed among the existing ones.
    bool empty = p->first == 0;
    items_.reserve(items_.size() + items.size());
    for (size_t i : insertionOrder(items, sorted && empty)) {
        const NewItem& n = items[i];
        // Stored under the item's index in the input, so handles match items whatever the order of
        // insertion.
        handles[i] = insert(parent, n.label, n.icon, n.object, empty ? InsertAt::kLast : where);
    }
    return handles;
}

void MemoryTree::remove(ItemHandle item) {
    if (!find(item)) return;
    unlink(item);
    std::vector<ItemHandle> pending{item};
    while (!pending.empty()) {
        ItemHandle x = pending.back();
        pending.pop_back();
        // The children are queued before the erase below, which destroys the links leading to
        // them.
        for (ItemHandle c = node(x)->first; c; c = node(c)->next)
            pending.push_back(c);
        if (selected_ == x) selected_ = 0;
        if (editing_ == x) endEdit();
        if (ensuredVisible_ == x) ensuredVisible_ = 0;
        items_.erase(x);
    }
}

void MemoryTree::removeAll() {
    items_.clear();
    // The hidden root must be back before the next insert. nextHandle_ is left as it is, so old
    // handles do not match new items.
    items_[0] = Item{};
    selected_ = 0;
    ensuredVisible_ = 0;
    endEdit();
}

// ---- navigation and item data -------------------------------------------------------------

ItemHandle MemoryTree::topItem() const {
    return node(0)->first;
}

ItemHandle MemoryTree::firstChild(ItemHandle item) const {
    // Uses node, not find, so handle 0 gives the first top-level item.
    const Item* it = node(item);
    return it ? it->first : 0;
}

ItemHandle MemoryTree::nextSibling(ItemHandle item) const {
    const Item* it = find(item);
    return it ? it->next : 0;
}

ItemHandle MemoryTree::parentItem(ItemHandle item) const {
    const Item* it = find(item);
    return it ? it->parent : 0;
}

ObjectRecord* MemoryTree::object(ItemHandle item) const {
    const Item* it = find(item);
    return it ? it->object : nullptr;
}

std::u16string MemoryTree::label(ItemHandle item) const {
    const Item* it = find(item);
    return it ? it->label : std::u16string();
}

void MemoryTree::setLabel(ItemHandle item, std::u16string_view label) {
    // The item keeps its place among its siblings, even if the new label sorts elsewhere.
    if (Item* it = find(item)) it->label = label;
}

int MemoryTree::icon(ItemHandle item) const {
    const Item* it = find(item);
    return it ? it->icon : 0;
}

void MemoryTree::setIcon(ItemHandle item, int icon) {
    if (Item* it = find(item)) it->icon = icon;
}

bool MemoryTree::isExpanded(ItemHandle item) const {
    const Item* it = find(item);
    return it && it->expanded;
}

void MemoryTree::setExpanded(ItemHandle item, bool expanded) {
    if (Item* it = find(item)) it->expanded = expanded;
}

// ---- selection, scrolling and editing -----------------------------------------------------

void MemoryTree::select(ItemHandle item) {
    // An unknown handle clears the selection, whereas ensureVisible ignores one.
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
    // The editor's text is dropped, not stored: a caller that wants it as the label must read it
    // first.
    editing_ = 0;
    editorText_.clear();
}

// ---- printing -----------------------------------------------------------------------------

bool MemoryTree::holdsOnlyPlaceholder(const Item& item) const {
    return item.first && item.first == item.last && isPlaceholder(*node(item.first));
}

std::string MemoryTree::print() const {
    std::string out;
    size_t depth = 0;
    // A walk in tree order along the links: down to the first sub-item, else on to the next
    // sibling of the nearest item that has one.
    ItemHandle x = topItem();
    while (x) {
        const Item& it = *node(x);
        // Placeholders print nothing, but their parent gets "+ " when one is its only child. A
        // selected item of that kind at depth 1 prints as two spaces, "* + " and its label.
        // Expansion is not consulted, so collapsed branches are printed too.
        if (!isPlaceholder(it)) {
            out.append(2 * depth, ' ');
            if (x == selected_) out += "* ";
            if (holdsOnlyPlaceholder(it)) out += "+ ";
            out += toUtf8(it.label);
            out += '\n';
        }
        if (it.first) {
            x = it.first;
            ++depth;
            continue;
        }
        // Climbs until an item has a next sibling. With A holding B and C, followed by D, the walk
        // goes from C up to A and on to D. Above the top level x becomes 0, which ends both loops.
        while (x && !node(x)->next) {
            x = node(x)->parent;
            --depth;
        }
        if (x) x = node(x)->next;
    }
    return out;
}

}  // namespace kvo
