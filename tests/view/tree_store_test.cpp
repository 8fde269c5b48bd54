/*
 * Compares a store of sibling lists, and the order computed for batch insertion, with plain
 * reference results that are easy to follow by eye. One parent goes through 3000 random steps, and
 * its rows and links are checked after each; a second test follows handles through repeated
 * filling and emptying; the last sets insertionOrder against std::stable_sort. Parents are
 * addressed by slot and items by handle, with slotOf and handle converting between the two. The
 * random generators have fixed seeds, so a failing step comes up again with the same standard
 * library.
 */
#include "view/tree_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "storage/text.h"

namespace kvo {
namespace {

// Where the walk along the siblings puts a sorted item: before the first that orders after it.
size_t walkedPlace(const std::vector<std::u16string>& labels, std::u16string_view label) {
    // The walk stops at the first greater label even if smaller ones follow, so it has an answer
    // for unsorted siblings too: for b, z, a and the label m it gives 1. Because of <=, a label
    // goes after its equals; with none greater the result is the size.
    size_t i = 0;
    while (i < labels.size() && compareNoCase(labels[i], label) <= 0)
        ++i;
    return i;
}

std::vector<std::u16string> labelsUnder(const TreeStore& store, TreeStore::Slot parent) {
    std::vector<std::u16string> out;
    for (TreeStore::Slot s : store.children(parent))
        out.push_back(store.label(s));
    return out;
}

// Sorted, first and last insertions, relabelling, reordering and moves (which can leave the
// siblings out of order) and removals of runs of neighbours, checked against the walk after
// every step:
// the place found, the rows, the sibling links.
TEST(TreeStoreTest, SortedPlacesAreTheWalksWhetherOrNotTheSiblingsAreInOrder) {
    // Few labels for many steps, so equal ones and ones differing only in case meet often.
    const std::u16string pool[] = {u"", u"a", u"A", u"ab", u"b", u"B", u"m", u"z", u"Z", u"zz"};
    std::mt19937 random(7);
    auto any = [&] { return pool[random() % std::size(pool)]; };
    TreeStore store;
    ItemHandle top = store.insertAt(TreeStore::kTop, 0, {u"top", 0, nullptr});
    TreeStore::Slot parent = store.slotOf(top);
    for (int step = 0; step < 3000; ++step) {
        std::vector<std::u16string> before = labelsUnder(store, parent);
        std::u16string label = any();
        // Asked before the step changes anything, so the search is tested on whatever order the
        // earlier steps left, even when this step inserts nothing.
        ASSERT_EQ(store.placeFor(parent, label, InsertAt::kSorted), walkedPlace(before, label))
            << "step " << step;
        size_t size = before.size();
        switch (random() % 8) {
            case 0:
            case 1:
                store.insertAt(parent, store.placeFor(parent, label, InsertAt::kSorted),
                               {label, 0, nullptr});
                break;
            case 2:
                store.insertAt(parent,
                               store.placeFor(parent, label,
                                              random() % 2 ? InsertAt::kFirst : InsertAt::kLast),
                               {label, 0, nullptr});
                break;
            case 3:
                if (size) store.setLabel(store.children(parent)[random() % size], label);
                break;
            case 4:
                if (size) {
                    size_t row = random() % size;
                    // One to four rows, cut to what is left from row on: with 5 siblings and row 3
                    // at most 2 go.
                    size_t count = std::min<size_t>(1 + random() % 4, size - row);
                    store.removeRows(parent, row, count);
                    ASSERT_EQ(store.children(parent).size(), size - count);
                }
                break;
            case 5: {
                // The shuffled copy is both the argument and the expected result.
                std::vector<TreeStore::Slot> order = store.children(parent);
                std::shuffle(order.begin(), order.end(), random);
                store.reorder(parent, order);
                ASSERT_EQ(store.children(parent), order);
                break;
            }
            case 6:
                if (size) {
                    std::vector<TreeStore::Slot> order = store.children(parent);
                    size_t from = random() % size;
                    size_t to = random() % size;
                    TreeStore::Slot moved = order[from];
                    order.erase(order.begin() + static_cast<ptrdiff_t>(from));
                    // The target row counts in the list without the moved item: row 0 of a, b, c
                    // moved to 2 gives b, c, a.
                    order.insert(order.begin() + static_cast<ptrdiff_t>(to), moved);
                    store.moveRow(parent, from, to);
                    ASSERT_EQ(store.children(parent), order);
                }
                break;
            default:
                // Reached in about one step of eight and then acting once in fifty, so some 400
                // steps pass between clearings and the list can grow long.
                if (random() % 50 == 0) store.removeChildren(parent);
        }
        const std::vector<TreeStore::Slot>& children = store.children(parent);
        ASSERT_EQ(store.hasChildren(parent), !children.empty());
        for (size_t row = 0; row < children.size(); ++row) {
            ASSERT_EQ(store.rowOf(children[row]), row);
            ASSERT_FALSE(store.hasChildren(children[row]));
            // The last sibling must answer 0, the handle that names no item.
            ItemHandle next = row + 1 < children.size() ? store.handle(children[row + 1]) : 0;
            ASSERT_EQ(store.nextSibling(children[row]), next);
        }
    }
}

TEST(TreeStoreTest, HandlesAreNeverReusedThoughSlotsAre) {
    TreeStore store;
    std::set<ItemHandle> seen;
    // Rounds 0 and 2 end by removing the top item, round 1 by clearing the store, so new handles
    // are checked after both ways of emptying it.
    for (int round = 0; round < 3; ++round) {
        ItemHandle top = store.insertAt(TreeStore::kTop, 0, {u"top", 0, nullptr});
        TreeStore::Slot parent = store.slotOf(top);
        std::vector<NewItem> batch(100, NewItem{u"x", 0, nullptr});
        std::vector<size_t> order(batch.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::vector<ItemHandle> handles = store.appendAll(parent, batch, order, false);
        handles.push_back(top);
        // The set outlives the rounds, so a handle repeated from an earlier round fails as well.
        for (ItemHandle h : handles)
            EXPECT_TRUE(seen.insert(h).second) << "handle " << h << " given twice";
        store.removeChildren(parent);
        EXPECT_FALSE(store.contains(handles.front()));
        // Only the top item is left; the 100 below it are gone.
        EXPECT_EQ(store.itemCount(), 1u);
        if (round == 1)
            store.clear();
        else
            store.removeAt(TreeStore::kTop, store.rowOf(parent));
        EXPECT_FALSE(store.contains(top));
        EXPECT_EQ(store.itemCount(), 0u);
    }
}

}  // namespace
}  // namespace kvo

namespace kvo {
namespace {

// The batch order is a stable sort by compareNoCase, for labels that share a long prefix (in
// either case) or all but one share it, differ only past their first six or twelve units after
// it, or hold units of 0.
TEST(InsertionOrderTest, IsTheStableSortIgnoringCase) {
    // Some tails part at the thirteenth unit, after twelve that are equal ignoring case. Those
    // with a 0 unit are built with a length, since a plain literal would end at the 0.
    const std::u16string tails[] = {u"",
                                    u"a",
                                    u"A",
                                    u"ab",
                                    u"aB\u00e9",
                                    u"abcd",
                                    u"ABCDe",
                                    u"abcdE",
                                    u"abcdf",
                                    std::u16string(1, u'\0'),
                                    std::u16string(u"\0x", 2),
                                    u"zzzz",
                                    u"zzzz\uffff",
                                    u"\u00c9",
                                    u"1234567",
                                    u"abcdefghijklm",
                                    u"ABCDEFghijkL",
                                    u"abcdefghijkl\u00e9",
                                    std::u16string(u"abcdefghijkl\0", 13)};
    std::mt19937 random(3);
    for (std::u16string prefix : {std::u16string(), std::u16string(u"Part 000")}) {
        std::vector<NewItem> batch;
        // 200 draws from 19 tails repeat labels often, which is what puts stability to the test.
        for (int i = 0; i < 200; ++i) {
            std::u16string label = prefix + tails[random() % std::size(tails)];
            if (!prefix.empty() && random() % 2)
                label[0] = u'p';  // the prefix shared ignoring case
            batch.push_back({label, 0, nullptr});
        }
        if (!prefix.empty()) batch.push_back({u"zzz", 0, nullptr});  // sharing none of it
        // Indices are sorted rather than labels, so two equal labels in the wrong order show as a
        // difference.
        std::vector<size_t> expected(batch.size());
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = i;
        std::stable_sort(expected.begin(), expected.end(), [&](size_t a, size_t b) {
            return compareNoCase(batch[a].label, batch[b].label) < 0;
        });
        EXPECT_EQ(insertionOrder(batch, true), expected) << "prefix " << toUtf8(prefix);
    }
}

}  // namespace
}  // namespace kvo
