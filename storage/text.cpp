/*
 * Converts between the UTF-16 text used in memory and UTF-8, Windows-1252 and numbers, and
 * compares text without regard to case. Decoding and encoding do not fail: ill-formed input
 * becomes U+FFFD and the work goes on behind it. The number parsers read as much of the start of
 * the text as makes sense and give 0 when there is no number. Formatting and parsing go through
 * std::to_chars, std::from_chars or plain digit arithmetic, so the user's locale does not affect
 * them. The one shared state is the case table, built on the first call of foldCase.
 */
#include "storage/text.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace kvo {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Takes 32 bits because it also checks results of towlower_l, which need not fit one code unit.
bool isSurrogate(uint32_t u) {
    return u >= 0xD800 && u <= 0xDFFF;
}
bool isHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}
bool isDigit(char16_t u) {
    return u >= u'0' && u <= u'9';
}

// Every BMP code unit folded once, so foldCase is a lookup. Built from the C.UTF-8 locale object
// rather than the global locale, so the mapping is the same whatever the user's locale is.
struct FoldTable {
    // One entry for each possible char16_t, so a lookup needs no bounds check; the table takes 128
    // KiB.
    std::array<char16_t, 0x10000> map;

    FoldTable() {
        // Returns a null locale when C.UTF-8 is not installed; fold then lowers just A to Z.
        locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        for (uint32_t c = 0; c < map.size(); ++c)
            map[c] = fold(c, utf8);
        if (utf8 != static_cast<locale_t>(0)) freelocale(utf8);
    }

    static char16_t fold(uint32_t c, locale_t utf8) {
        // Half of a surrogate pair is no character by itself, so it maps to itself. Letters
        // outside the BMP therefore compare with their case.
        if (isSurrogate(c)) return static_cast<char16_t>(c);
        if (utf8 == static_cast<locale_t>(0)) {
            return static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        }
        const auto lower = static_cast<uint32_t>(towlower_l(static_cast<wint_t>(c), utf8));
        // A mapping that leaves the BMP or lands on a surrogate cannot be one code unit.
        if (lower > 0xFFFF || isSurrogate(lower)) return static_cast<char16_t>(c);
        return static_cast<char16_t>(lower);
    }
};

// Code points for bytes 0x80..0x9F; the undefined bytes keep their own value.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

void appendUtf16(std::u16string& out, uint32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
        return;
    }
    // U+1F600 leaves 0xF600: its upper ten bits, 0x3D, give D83D and its lower ten, 0x200, give
    // DE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

void appendUtf8(std::string& out, uint32_t cp) {
    auto put = [&out](uint32_t byte) { out.push_back(static_cast<char>(byte)); };
    if (cp < 0x80) {
        put(cp);
    } else if (cp < 0x800) {
        put(0xC0 | (cp >> 6));
        put(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // U+20AC becomes E2 82 AC: the top 4 bits go into the lead byte, then 6 bits into each
        // continuation byte.
        put(0xE0 | (cp >> 12));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    } else {
        put(0xF0 | (cp >> 18));
        put(0x80 | ((cp >> 12) & 0x3F));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    }
}

// What a UTF-8 lead byte promises. The range allowed for the first continuation byte is
// narrowed for E0, ED, F0 and F4, which rules out overlong forms, surrogates and values above
// U+10FFFF.
struct LeadByte {
    int continuations;
    // The lead byte's own payload bits, the highest bits of the code point.
    uint32_t bits;
    unsigned char firstLow;
    unsigned char firstHigh;
};

bool describeLeadByte(unsigned char b, LeadByte& lead) {
    // C0 and C1 are absent because they could only start overlong forms of ASCII. Stray
    // continuation bytes 80 to BF and bytes from F5 up also end in the false branch, with lead
    // left unset.
    if (b >= 0xC2 && b <= 0xDF) {
        lead = {1, b & 0x1Fu, 0x80, 0xBF};
    } else if (b >= 0xE0 && b <= 0xEF) {
        lead = {2, b & 0x0Fu, static_cast<unsigned char>(b == 0xE0 ? 0xA0 : 0x80),
                static_cast<unsigned char>(b == 0xED ? 0x9F : 0xBF)};
    } else if (b >= 0xF0 && b <= 0xF4) {
        lead = {3, b & 0x07u, static_cast<unsigned char>(b == 0xF0 ? 0x90 : 0x80),
                static_cast<unsigned char>(b == 0xF4 ? 0x8F : 0xBF)};
    } else {
        return false;
    }
    return true;
}

// Decodes the sequence starting at `pos`, appends it (or one U+FFFD for its longest ill-formed
// prefix) and returns the position after what was consumed.
size_t decodeUtf8At(std::string_view bytes, size_t pos, std::u16string& out) {
    // Needs pos inside bytes. At least this one byte is consumed in each call, which is what makes
    // the loop in fromUtf8 end.
    const auto first = static_cast<unsigned char>(bytes[pos++]);
    if (first < 0x80) {
        out.push_back(first);
        return pos;
    }
    LeadByte lead;
    if (!describeLeadByte(first, lead)) {
        out.push_back(kReplacement);
        return pos;
    }
    uint32_t cp = lead.bits;
    unsigned char low = lead.firstLow;
    unsigned char high = lead.firstHigh;
    int consumed = 0;
    while (consumed < lead.continuations && pos < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[pos]);
        // The byte that does not fit is left for the next call: E2 82 41 gives one U+FFFD and then
        // "A".
        if (b < low || b > high) break;
        // For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3Fu);
        ++pos;
        ++consumed;
        // The narrowed range applies to the first continuation byte alone; later ones may be
        // anything from 80 to BF.
        low = 0x80;
        high = 0xBF;
    }
    if (consumed == lead.continuations) {
        appendUtf16(out, cp);
    } else {
        out.push_back(kReplacement);
    }
    return pos;
}

// Each char becomes one unit by plain conversion, which is right for ASCII alone; the callers here
// pass the output of std::to_chars.
std::u16string widenAscii(std::string_view ascii) {
    return {ascii.begin(), ascii.end()};
}

size_t skipSpaces(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    return i;
}

// Sign, digits and at most one '.' at the start of `text`, as ASCII; empty when there are no
// digits. '+' is dropped because std::from_chars does not accept it.
std::string leadingDecimalAscii(std::u16string_view text) {
    std::string ascii;
    size_t i = skipSpaces(text);
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        if (text[i] == u'-') ascii.push_back('-');
        ++i;
    }
    bool sawDigit = false;
    bool sawPoint = false;
    for (; i < text.size(); ++i) {
        if (isDigit(text[i])) {
            sawDigit = true;
        } else if (text[i] != u'.' || sawPoint) {
            break;
        } else {
            sawPoint = true;
        }
        ascii.push_back(static_cast<char>(text[i]));
    }
    // A lone sign or point is no number, so "-." comes back empty.
    if (!sawDigit) ascii.clear();
    return ascii;
}

// A decimal without exponent is out of range either because it overflows (some integer digit is
// non-zero) or because it underflows.
double outOfRangeValue(std::string_view ascii) {
    const bool negative = !ascii.empty() && ascii.front() == '-';
    const std::string_view integerPart = ascii.substr(0, ascii.find('.'));
    const bool overflow = integerPart.find_first_of("123456789") != std::string_view::npos;
    const double magnitude = overflow ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

}  // namespace

char16_t foldCase(char16_t c) {
    // Built once, on first use; the language makes that initialisation happen once even with
    // several threads.
    static const FoldTable table;
    return table.map[c];
}

std::u16string_view prefixWithin(std::u16string_view text, size_t maxUnits) {
    size_t length = std::min(text.size(), maxUnits);
    // A cut between the halves of a pair would leave a lone high surrogate, so the cut moves back:
    // D83D DE00 limited to 1 unit gives an empty view.
    while (length > 0 && isHighSurrogate(text[length - 1]))
        --length;
    return text.substr(0, length);
}

int compareNoCase(std::u16string_view a, std::u16string_view b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        // Subtracting as int avoids wrap-around. The order is that of folded code units, not a
        // dictionary's, and callers can rely on the sign but not the size of the result.
        const int diff = int{foldCase(a[i])} - int{foldCase(b[i])};
        if (diff != 0) return diff;
    }
    if (a.size() == b.size()) return 0;
    // With equal beginnings the shorter text comes first: "ab" before "ABC".
    return a.size() < b.size() ? -1 : 1;
}

std::u16string quoted(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size() + 2);
    out += u'\'';
    out += text;
    out += u'\'';
    return out;
}

std::u16string fromWindows1252(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // Outside 80 to 9F a byte equals its code point: E9 becomes U+00E9, while 80 takes table
        // entry 0, U+20AC.
        out.push_back(b >= 0x80 && b <= 0x9F ? kCp1252High[b - 0x80] : char16_t{b});
    }
    return out;
}

std::u16string fromUtf8(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    size_t pos = 0;
    while (pos < bytes.size())
        pos = decodeUtf8At(bytes, pos, out);
    return out;
}

std::string toUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            const char16_t low = text[++i];
            appendUtf8(out, 0x10000 + ((uint32_t{unit} - 0xD800) << 10) + (low - 0xDC00u));
        } else {
            // A lone surrogate has no UTF-8 form, so it is written as U+FFFD and does not survive
            // a round trip.
            appendUtf8(out, isSurrogate(unit) ? kReplacement : unit);
        }
    }
    return out;
}

std::u16string formatInt(int32_t v) {
    // The longest value, -2147483648, takes 11 characters, so the conversion cannot run out of
    // room.
    std::array<char, 12> buf;
    const auto result = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    return widenAscii({buf.data(), result.ptr});
}

std::u16string formatFixed(double v, int decimals) {
    if (std::isnan(v)) return u"nan";
    if (std::isinf(v)) return v < 0 ? u"-inf" : u"inf";
    constexpr int kMaxDecimals = 100;
    // The largest double has 309 digits before the point, so even that value with 100 decimals
    // fits the buffer.
    constexpr int kMaxIntegerDigits = std::numeric_limits<double>::max_exponent10 + 1;
    std::array<char, 1 + kMaxIntegerDigits + 1 + kMaxDecimals> buf;  // sign, digits, '.', digits
    const auto result =
        std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed,
                      std::clamp(decimals, 0, kMaxDecimals));
    if (result.ec != std::errc{}) return {};
    return widenAscii({buf.data(), result.ptr});
}

std::u16string formatHex(uint32_t v) {
    // Eight digits hold FFFFFFFF. Leading zeros are not written: 255 gives "FF".
    std::array<char, 8> buf;
    const auto result = std::to_chars(buf.data(), buf.data() + buf.size(), v, 16);
    std::u16string out = widenAscii({buf.data(), result.ptr});
    for (char16_t& c : out) {
        if (c >= u'a' && c <= u'f') c = static_cast<char16_t>(c - u'a' + u'A');
    }
    return out;
}

int32_t parseLeadingInt(std::u16string_view text) {
    size_t i = skipSpaces(text);
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    // Accumulate the magnitude in 64 bits, pinned at the limit, so any digit count is safe.
    const int64_t limit = negative ? -int64_t{std::numeric_limits<int32_t>::min()}
                                   : int64_t{std::numeric_limits<int32_t>::max()};
    int64_t magnitude = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        // "2147483650" reaches 214748365 after nine digits, and the tenth would make 2147483650,
        // which is pinned to 2147483647. As magnitude stays within 2^31, the multiplication cannot
        // overflow 64 bits.
        magnitude = std::min(limit, magnitude * 10 + (text[i] - u'0'));
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

double parseLeadingDouble(std::u16string_view text) {
    const std::string ascii = leadingDecimalAscii(text);
    if (ascii.empty()) return 0.0;
    double value = 0.0;
    const auto result = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (result.ec == std::errc::result_out_of_range) return outOfRangeValue(ascii);
    return value;
}

bool isAllDigits(std::u16string_view text) {
    // The empty check matters because all_of is true for an empty range.
    return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

bool isDigitsAndPoints(std::u16string_view text) {
    // Checks the characters, not the number's form: "1.2.3" and "." pass as well.
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char16_t c) { return isDigit(c) || c == u'.'; });
}

}  // namespace kvo
