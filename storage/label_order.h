// The order of a batch of labels as inserting them one by one at their sorted places gives it:
// by label ignoring case (compareNoCase, text.h), equal labels in the given order. The tree and
// the value list place a batch of new items in this order (insertionOrder, view/controls.h).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace kvo {

// The indexes of the labels in that order.
std::vector<size_t> labelOrder(const std::vector<std::u16string_view>& labels);

}  // namespace kvo
