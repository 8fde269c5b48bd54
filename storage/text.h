// UTF-16 text helpers: the texts of the file and of the paths and messages around it.
//
// The engine stores text as UTF-16 code units (std::u16string). This module owns the conversions
// between that form and 8-bit encodings, case folding, and the number <-> text conversions used
// when values are shown to or typed by the user.
//
// Invariants:
// - Nothing here depends on the process locale: case folding uses a fixed Unicode mapping and
//   numbers always use '.' as the decimal point.
// - Case folding works on single code units; surrogates are never changed, so folding never
//   breaks a surrogate pair.
// - Conversions never fail: malformed input is replaced by U+FFFD.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kvo {

// Lower-cases one code unit with the locale-independent Unicode simple mapping.
char16_t foldCase(char16_t c);

// The longest prefix of text with at most maxUnits code units that does not end in a high
// surrogate, so a cut never keeps the first half of a pair without its second (nor a first
// half whose second was already cut off by a control's own length limit).
std::u16string_view prefixWithin(std::u16string_view text, size_t maxUnits);

// Case-insensitive comparison, code unit by code unit after foldCase. Returns the difference of
// the first differing folded units; when one text is a prefix of the other the shorter sorts
// first; 0 when equal.
int compareNoCase(std::u16string_view a, std::u16string_view b);

// Windows-1252 to UTF-16. The five bytes cp1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// map to the code point of the same value.
std::u16string fromWindows1252(std::string_view bytes);

// UTF-8 <-> UTF-16. Each maximal ill-formed subsequence of the UTF-8 input, and each unpaired
// surrogate of the UTF-16 input, becomes U+FFFD.
std::u16string fromUtf8(std::string_view bytes);
std::string toUtf8(std::u16string_view text);

// Decimal integer, as "%d".
std::u16string formatInt(int32_t v);
// The text between single quotes, as messages name an object.
std::u16string quoted(std::u16string_view text);

// Fixed notation with `decimals` digits after '.', as "%.*f" (decimals is clamped to 0..100).
// NaN renders as "nan", infinities as "inf" and "-inf".
std::u16string formatFixed(double v, int decimals);

// Upper-case hexadecimal without leading zeros, as "%X".
std::u16string formatHex(uint32_t v);

// Leading-number conversions: optional spaces, optional '+' or '-', then digits; conversion stops
// at the first unit that cannot continue the number and yields 0 when there are no digits.
// parseLeadingInt saturates at INT32_MIN / INT32_MAX. parseLeadingDouble also accepts one '.'
// (no exponent); values beyond the double range become +-infinity.
int32_t parseLeadingInt(std::u16string_view text);
double parseLeadingDouble(std::u16string_view text);

// Non-empty and made only of '0'..'9'.
bool isAllDigits(std::u16string_view text);

// Non-empty and made only of '0'..'9' and '.'.
bool isDigitsAndPoints(std::u16string_view text);

}  // namespace kvo
