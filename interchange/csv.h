// CSV as RFC 4180 has it, UTF-8: fields separated by commas, a field that holds a comma, a
// double quote, CR or LF written in double quotes with each of its quotes doubled, and every
// row, the header row included, ended by CR LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kvo {

// One row of fields.
std::string csvRow(const std::vector<std::u16string>& fields);

}  // namespace kvo
