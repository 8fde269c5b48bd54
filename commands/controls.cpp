#include "commands/controls.h"

#include <algorithm>

#include "objmodel/text.h"

namespace kvo {

// Each label is folded once, into one buffer: comparing folded labels unit by unit is
// compareNoCase. The batch's order breaks ties, so an unstable sort gives the stable order.
std::vector<size_t> insertionOrder(const std::vector<NewItem>& items, bool sorted) {
    std::vector<size_t> order(items.size());
    if (!sorted) {
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        return order;
    }
    size_t units = 0;
    for (const NewItem& item : items)
        units += item.label.size();
    std::u16string folded;
    folded.reserve(units);
    for (const NewItem& item : items)
        for (char16_t c : item.label)
            folded += foldCase(c);
    std::vector<std::pair<std::u16string_view, size_t>> keys;
    keys.reserve(items.size());
    for (size_t i = 0, at = 0; i < items.size(); at += items[i].label.size(), ++i)
        keys.push_back({std::u16string_view(folded).substr(at, items[i].label.size()), i});
    std::sort(keys.begin(), keys.end());
    for (size_t i = 0; i < keys.size(); ++i)
        order[i] = keys[i].second;
    return order;
}

}  // namespace kvo
