/*
 * Trims blanks and an MB suffix off the typed text, then reads the digits as integers throughout,
 * so no rounding can creep in.
 */
#include "view/size_text.h"

#include "storage/text.h"

namespace kvo {

// bytes counts only when the answer is true: "12x" sets it to 12 and still returns false.
bool parseSizeText(std::u16string_view text, int64_t& bytes) {
    auto isSpace = [](char16_t c) { return c == u' ' || c == u'\t'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    bool megabytes = text.size() >= 2 && foldCase(text[text.size() - 2]) == foldCase(u'M') &&
                     foldCase(text.back()) == foldCase(u'B');
    if (megabytes) {
        text.remove_suffix(2);
        while (!text.empty() && isSpace(text.back()))
            text.remove_suffix(1);
    }
    constexpr int64_t kLimit = int64_t{1} << 40;  // far above any file size; no overflow below
    int64_t whole = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        whole = whole * 10 + (text[i] - u'0');
        if (whole > kLimit) return false;
    }
    if (i == 0) return false;
    if (!megabytes) {
        bytes = whole;
        return i == text.size();
    }
    int64_t fraction = 0;
    // scale is the worth of the last decimal read: "1.25 MB" adds 200000 and 50000, giving
    // 1250000. After six decimals it is 1, so a seventh is refused, even a zero.
    int64_t scale = 1000000;
    if (i < text.size() && text[i] == u'.') {
        for (++i; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
            if (scale == 1) return false;
            scale /= 10;
            fraction += (text[i] - u'0') * scale;
        }
    }
    if (i != text.size()) return false;
    bytes = whole * 1000000 + fraction;
    return true;
}

}  // namespace kvo
