#include "view/controls.h"

#include <numeric>

#include "storage/label_order.h"
#include "storage/text.h"

namespace kvo {

std::vector<size_t> insertionOrder(const std::vector<NewItem>& items, bool sorted) {
    if (!sorted) {
        std::vector<size_t> order(items.size());
        std::iota(order.begin(), order.end(), size_t{0});
        return order;
    }
    std::vector<std::u16string_view> labels;
    labels.reserve(items.size());
    for (const NewItem& item : items)
        labels.push_back(item.label);
    return labelOrder(labels);
}

std::u16string objectDataTooLong() {
    return u"Data is longer than " + formatInt(static_cast<int32_t>(kMaxObjectDataText)) +
           u" chars";
}

std::u16string pasteXOutOfRange() {
    return u"Please enter an integer between " + formatInt(kMinPasteX) + u" and " +
           formatInt(kMaxPasteX) + u".";
}

}  // namespace kvo
