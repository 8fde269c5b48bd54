#include "commands/controls.h"

#include <algorithm>

#include "objmodel/text.h"

namespace kvo {

namespace {

// Four folded units of a label from `at` on, as one number that orders as they do (a missing
// unit counts as 0, so equal numbers still need the whole labels compared).
uint64_t fourUnits(std::u16string_view folded, size_t at) {
    uint64_t key = 0;
    for (size_t i = at; i < at + 4; ++i)
        key = (key << 16) | (i < folded.size() ? folded[i] : 0);
    return key;
}

// How many leading units all the labels share.
size_t sharedPrefix(const std::vector<std::u16string_view>& labels) {
    size_t shared = labels.front().size();
    for (std::u16string_view l : labels) {
        shared = std::min(shared, l.size());
        auto differ = std::mismatch(l.begin(), l.begin() + shared, labels.front().begin());
        shared = static_cast<size_t>(differ.first - l.begin());
    }
    return shared;
}

}  // namespace

// Each label is folded once, into one buffer: comparing folded labels unit by unit is
// compareNoCase. The sort compares numbers made of the eight units after the prefix that all
// labels share, and whole labels only where those are equal; the batch's order breaks ties, so
// an unstable sort gives the stable order.
std::vector<size_t> insertionOrder(const std::vector<NewItem>& items, bool sorted) {
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    if (!sorted || items.size() < 2) return order;
    size_t units = 0;
    for (const NewItem& item : items)
        units += item.label.size();
    std::u16string folded;
    folded.reserve(units);
    std::vector<std::u16string_view> labels;
    labels.reserve(items.size());
    for (const NewItem& item : items)
        for (char16_t c : item.label)
            folded += foldCase(c);
    for (size_t i = 0, at = 0; i < items.size(); at += items[i].label.size(), ++i)
        labels.push_back(std::u16string_view(folded).substr(at, items[i].label.size()));
    size_t shared = sharedPrefix(labels);
    struct Key {
        uint64_t first;
        uint64_t second;
        size_t index;
    };
    std::vector<Key> keys;
    keys.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        keys.push_back({fourUnits(labels[i], shared), fourUnits(labels[i], shared + 4), i});
    std::sort(keys.begin(), keys.end(), [&labels](const Key& a, const Key& b) {
        if (a.first != b.first) return a.first < b.first;
        if (a.second != b.second) return a.second < b.second;
        if (int c = labels[a.index].compare(labels[b.index])) return c < 0;
        return a.index < b.index;
    });
    for (size_t i = 0; i < keys.size(); ++i)
        order[i] = keys[i].index;
    return order;
}

}  // namespace kvo
