// The sizes typed into the "Resize Db" dialog, read the same in the window and in memory.
#pragma once

#include <cstdint>
#include <string_view>

namespace kvo {

// A size typed into the "Resize Db" dialog: a number of bytes, or of megabytes (1,000,000
// bytes, up to six decimals) followed by "MB" in any case. False for anything else.
bool parseSizeText(std::u16string_view text, int64_t& bytes);
// What the dialog says to a text that is no size.
inline constexpr std::u16string_view kSizeTextHelp =
    u"Enter the new size in bytes, or in MB (such as 4 MB).";

}  // namespace kvo
