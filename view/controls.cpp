/*
 * Builds the texts and the insertion order that front-ends share, each computed from its arguments
 * and the header's constants alone, with no state kept between calls.
 */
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
    // The views point into the caller's strings, so the loop must bind by reference: a copied item
    // would leave them dangling.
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

std::u16string csvColumnRole(const CsvColumn& column) {
    switch (column.role) {
        case CsvColumnRole::kLabel:
            return u"label";
        case CsvColumnRole::kProperty:
            return u"property " + column.heading;
        // Leaves the switch for the final return, which thus also covers a role outside the
        // enumerators.
        case CsvColumnRole::kLeftOut:
            break;
    }
    return u"left out: " + column.note;
}

std::u16string_view csvSeparatorName(char separator) {
    // Any character but ';' and tab, even '|', is named "comma".
    return separator == ';' ? u"semicolon" : separator == '\t' ? u"tab" : u"comma";
}

}  // namespace kvo
