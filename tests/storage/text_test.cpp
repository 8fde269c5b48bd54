/*
 * Pins down the text helpers with tables of inputs and expected results: case folding and
 * comparison, cutting, conversion from Windows-1252 and to and from UTF-8, number formatting and
 * parsing, and character tests. The functions are called directly and share no state, so the tests
 * can run in any order. Where the input range is small enough, a loop covers all of it beside the
 * chosen cases. Lengths and limits count UTF-16 units, so a character above U+FFFF takes two.
 */
#include "storage/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace kvo {
namespace {

using namespace std::literals;

// The cases include the neighbours of the ranges that fold: @ and [ around the ASCII capitals, and
// the multiplication sign 00D7 among the Latin-1 capitals. Sharp s, 00DF, stays as it is, while
// its capital 1E9E folds to it.
TEST(FoldCase, MapsKnownUnits) {
    const struct {
        char16_t in, expected;
    } cases[] = {
        {u'A', u'a'},     {u'Z', u'z'},     {u'a', u'a'},     {u'@', u'@'},     {u'[', u'['},
        {u'5', u'5'},     {0x00C0, 0x00E0}, {0x00DE, 0x00FE}, {0x00D7, 0x00D7}, {0x00DF, 0x00DF},
        {0x0391, 0x03B1}, {0x03A3, 0x03C3}, {0x0410, 0x0430}, {0x1E9E, 0x00DF}, {0xFF21, 0xFF41},
        {0x0000, 0x0000}, {0xFFFF, 0xFFFF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(foldCase(c.in), c.expected) << std::hex << int{c.in};
    }
}

// Folding works on one unit at a time; changing half of a surrogate pair would turn it into
// another character.
TEST(FoldCase, LeavesSurrogatesAlone) {
    for (uint32_t u = 0xD800; u <= 0xDFFF; ++u) {
        ASSERT_EQ(foldCase(static_cast<char16_t>(u)), u) << std::hex << u;
    }
}

TEST(FoldCase, AsciiFoldsOnlyUpperCaseLetters) {
    for (char16_t c = 0; c < 0x80; ++c) {
        const char16_t expected = (c >= u'A' && c <= u'Z') ? c + 0x20 : c;
        ASSERT_EQ(foldCase(c), expected) << int{c};
    }
}

TEST(FoldCase, IsIdempotent) {
    // The counter is wider than char16_t, which would wrap from FFFF to 0 and never end the loop.
    for (uint32_t u = 0; u <= 0xFFFF; ++u) {
        const char16_t once = foldCase(static_cast<char16_t>(u));
        ASSERT_EQ(foldCase(once), once) << std::hex << u;
    }
}

// Reduces a comparison result to -1, 0 or 1, for tests where only the order matters and not the
// size of the difference.
int sign(int v) {
    return (v > 0) - (v < 0);
}

// Texts are ordered by their folded units, so B sorts after a although its code is lower. When one
// text is the start of the other, the shorter comes first.
TEST(CompareNoCase, OrdersTexts) {
    const struct {
        std::u16string_view a, b;
        int expectedSign;
    } cases[] = {
        {u"", u"", 0},        {u"abc", u"ABC", 0}, {u"\u00C4pfel", u"\u00E4PFEL", 0},
        {u"a", u"b", -1},     {u"B", u"a", 1},     {u"ab", u"abc", -1},
        {u"ABC", u"ab", 1},   {u"", u"a", -1},     {u"abd", u"ABC", 1},
        {u"\uFFFF", u"a", 1},  // high code units must not compare as negative
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(compareNoCase(c.a, c.b)), c.expectedSign)
            << toUtf8(c.a) << " vs " << toUtf8(c.b);
        // Swapping the arguments must reverse the order, or a sort using the comparison would be
        // inconsistent.
        EXPECT_EQ(sign(compareNoCase(c.b, c.a)), -c.expectedSign);
    }
}

// The result is the difference at the first pair of folded units that differ: in xD against xa, d
// minus a gives 3. The last case gives 224 - 97 = 127.
TEST(CompareNoCase, ReturnsDifferenceOfFoldedUnits) {
    EXPECT_EQ(compareNoCase(u"a", u"c"), -2);
    EXPECT_EQ(compareNoCase(u"xD", u"xa"), 3);
    EXPECT_EQ(compareNoCase(u"\u00C0", u"A"), 0xE0 - 0x61);
}

TEST(PrefixWithin, CutsBeforeASurrogatePairItWouldSplit) {
    // 256 units in all, with the pair at positions 254 and 255: a limit of 255 falls inside the
    // pair, so only the 254 letters remain.
    const std::u16string longText = std::u16string(254, u'a') + u"\U0001F600";
    // The clean-up of the end applies even when the text is within the limit. Two unpaired first
    // halves at the end both go, so removing just one unit would not be enough.
    const struct {
        std::u16string_view in;
        size_t maxUnits;
        std::u16string_view expected;
    } cases[] = {
        {u"", 5, u""},
        {u"abc", 5, u"abc"},
        {u"abc", 3, u"abc"},
        {u"abc", 2, u"ab"},
        {u"abc", 0, u""},
        {u"a\U0001F600", 2, u"a"},
        {u"a\U0001F600", 3, u"a\U0001F600"},
        {u"\U0001F600b", 2, u"\U0001F600"},
        {u"\U0001F600", 1, u""},
        {u"\U0001F600\U0001F600", 3, u"\U0001F600"},
        {longText, 255, std::u16string_view(longText).substr(0, 254)},
        {longText, 256, longText},
        // A first half whose second half is already gone goes too; a lone second half stays.
        {u"ab\xD83D"sv, 5, u"ab"},
        {u"a\xD83D\xD83D"sv, 5, u"a"},
        {u"a\xDE00"sv, 5, u"a\xDE00"sv},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(prefixWithin(c.in, c.maxUnits) == c.expected)
            << toUtf8(c.in) << " within " << c.maxUnits;
    }
}

// Bytes 80 to 9F are where Windows-1252 departs from Latin-1. The five that it leaves undefined,
// 81, 8D, 8F, 90 and 9D, become the control characters of the same number. A zero byte is ordinary
// content and does not end the text.
TEST(FromWindows1252, MapsEveryByte) {
    const struct {
        std::string_view in;
        std::u16string_view expected;
    } cases[] = {
        {"", u""},
        {"Hello", u"Hello"},
        {"a\0b"sv, u"a\0b"sv},
        {"\x80", u"\u20AC"},
        {"\x85", u"\u2026"},
        {"\x8C", u"\u0152"},
        {"\x91\x92\x93\x94", u"\u2018\u2019\u201C\u201D"},
        {"\x96\x97", u"\u2013\u2014"},
        {"\x99", u"\u2122"},
        {"\x9F", u"\u0178"},
        {"\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},
        {"\xA0\xE9\xFF", u"\u00A0\u00E9\u00FF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fromWindows1252(c.in), c.expected) << c.in;
    }
}

TEST(FromWindows1252, OutsideC1RangeIsLatin1) {
    for (int b = 0; b < 256; ++b) {
        if (b >= 0x80 && b <= 0x9F) continue;
        // Where char is signed, bytes from 80 up are negative here; widening them without going
        // through an unsigned type would turn A0 into FFA0.
        const std::string byte(1, static_cast<char>(b));
        ASSERT_EQ(fromWindows1252(byte), std::u16string(1, static_cast<char16_t>(b))) << b;
    }
}

// Decoding never fails; it puts U+FFFD in place of bad bytes and goes on. E2 82 followed by a
// letter is one cut-off sequence, giving one U+FFFD, and the letter survives. In E0 80 AF the 80
// cannot follow E0, so each of the three bytes is replaced separately.
TEST(Utf8, DecodesWellFormedAndReplacesMalformedInput) {
    const struct {
        // Some literals are split in two because a hex escape takes in every hex digit after it,
        // and a letter such as a would become part of the number.
        std::string_view in;
        std::u16string_view expected;
    } cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\0"sv, u"\0"sv},
        {"\xC2\x80", u"\u0080"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xDF\xBF", u"\u07FF"},
        {"\xE0\xA0\x80", u"\u0800"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xF0\x90\x80\x80", u"\U00010000"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        // Malformed: each maximal ill-formed subsequence is one U+FFFD.
        {"\x80", u"\uFFFD"},
        {"\xBF\x80", u"\uFFFD\uFFFD"},
        {"\xC3", u"\uFFFD"},
        {"\xC3"
         "a",
         u"\uFFFDa"},
        {"\xE2\x82", u"\uFFFD"},
        {"\xE2\x82"
         "a",
         u"\uFFFDa"},
        {"\xF0\x9F\x98", u"\uFFFD"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
        {"\xC1\xBF", u"\uFFFD\uFFFD"},                      // overlong
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},            // overlong
        {"\xF0\x80\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xF5\x80", u"\uFFFD\uFFFD"},
        {"\xFE\xFF", u"\uFFFD\uFFFD"},
        {"a\xE2\x82\xACz\xFF", u"a\u20ACz\uFFFD"},
    };
    for (const auto& c : cases) {
        // Printed in escaped form, since the malformed inputs are not readable as text.
        EXPECT_EQ(fromUtf8(c.in), c.expected) << testing::PrintToString(std::string(c.in));
    }
}

// Each unpaired half becomes EF BF BD, the encoding of U+FFFD. In D83D D83D DE00 only the first
// unit is replaced; the second still joins DE00 as a pair.
TEST(Utf8, EncodesAndReplacesUnpairedSurrogates) {
    const struct {
        std::u16string_view in;
        std::string_view expected;
    } cases[] = {
        {u"", ""},
        {u"abc", "abc"},
        {u"\0"sv, "\0"sv},
        {u"\u007F", "\x7F"},
        {u"\u0080", "\xC2\x80"},
        {u"\u07FF", "\xDF\xBF"},
        {u"\u0800", "\xE0\xA0\x80"},
        {u"\uFFFF", "\xEF\xBF\xBF"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        {u"\xD800"sv, "\xEF\xBF\xBD"},
        {u"\xDC00"sv, "\xEF\xBF\xBD"},
        {u"\xD83D"
         "a"sv,
         "\xEF\xBF\xBD"
         "a"},
        {u"\xDE00\xD83D"sv, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {u"\xD83D\xD83D\xDE00"sv, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toUtf8(c.in), c.expected);
    }
}

TEST(Utf8, RoundTripsEveryCodePoint) {
    std::u16string all;
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Surrogates are no characters of their own: alone they would come back as U+FFFD and
        // break the round trip.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        if (cp < 0x10000) {
            all.push_back(static_cast<char16_t>(cp));
        } else {
            // The value above 10000 is split into two groups of ten bits. For U+1F600 it is F600:
            // the upper bits 3D give D83D, the lower bits 200 give DE00.
            all.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            all.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
    }
    // Comparing inside EXPECT_TRUE keeps a failure from printing both texts, each over two million
    // units long.
    EXPECT_TRUE(fromUtf8(toUtf8(all)) == all);
}

// The smallest value has no positive counterpart in 32 bits, so negating it before taking digits
// would overflow.
TEST(FormatInt, MatchesPrintfD) {
    const struct {
        int32_t in;
        std::u16string_view expected;
    } cases[] = {
        {0, u"0"},
        {7, u"7"},
        {-1, u"-1"},
        {1234567, u"1234567"},
        {std::numeric_limits<int32_t>::max(), u"2147483647"},
        {std::numeric_limits<int32_t>::min(), u"-2147483648"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatInt(c.in), c.expected) << c.in;
    }
}

TEST(FormatFixed, MatchesPrintfF) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double in;
        int decimals;
        std::u16string_view expected;
    } cases[] = {
        {0.0, 2, u"0.00"},
        {1.5, 2, u"1.50"},
        {-1.5, 3, u"-1.500"},
        {0.125, 2, u"0.12"},  // exact tie rounds to even
        {0.375, 2, u"0.38"},
        {2.675, 2, u"2.67"},  // stored just below 2.675
        {1234567.891, 3, u"1234567.891"},
        {0.0005, 3, u"0.001"},
        {-0.001, 2, u"-0.00"},
        {2.5, 0, u"2"},
        {3.5, 0, u"4"},
        {1e20, 2, u"100000000000000000000.00"},
        {1.0, -3, u"1"},
        {inf, 2, u"inf"},
        {-inf, 2, u"-inf"},
        {nan, 2, u"nan"},
        {-nan, 3, u"nan"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatFixed(c.in, c.decimals), c.expected) << c.in << " " << c.decimals;
    }
}

TEST(FormatFixed, HandlesExtremeMagnitudes) {
    const std::u16string max = formatFixed(std::numeric_limits<double>::max(), 3);
    // The largest double has 309 digits before the point; the point and three decimals add 4.
    EXPECT_EQ(max.size(), 309u + 4u);
    EXPECT_EQ(max.substr(0, 6), u"179769");
    EXPECT_EQ(max.substr(max.size() - 4), u".000");
    EXPECT_EQ(formatFixed(-std::numeric_limits<double>::max(), 0).size(), 310u);
    const std::u16string hundredZeros = u"0." + std::u16string(100, u'0');
    // The smallest positive double is about 4.9e-324, far below the hundredth decimal. Asking for
    // 1000 decimals gives the same text as 100, so the count is capped there.
    EXPECT_EQ(formatFixed(std::numeric_limits<double>::denorm_min(), 100), hundredZeros);
    EXPECT_EQ(formatFixed(std::numeric_limits<double>::denorm_min(), 1000), hundredZeros);
}

// Capital digits with no prefix and no leading zeros; zero still gives one digit.
TEST(FormatHex, MatchesPrintfUpperX) {
    const struct {
        uint32_t in;
        std::u16string_view expected;
    } cases[] = {
        {0, u"0"},
        {9, u"9"},
        {10, u"A"},
        {255, u"FF"},
        {0x10, u"10"},
        {0xABCDEF, u"ABCDEF"},
        {0xDEADBEEF, u"DEADBEEF"},
        {0xFFFFFFFF, u"FFFFFFFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatHex(c.in), c.expected) << c.in;
    }
}

// Leading spaces and a single sign are accepted, then digits up to the first other character;
// without a digit right after the sign the result is 0. Values beyond 32 bits stop at the nearest
// limit, so 2147483648 gives 2147483647. Leading zeros do not count towards overflow, however many
// there are.
TEST(ParseLeadingInt, ConvertsLeadingNumber) {
    const int32_t max = std::numeric_limits<int32_t>::max();
    const int32_t min = std::numeric_limits<int32_t>::min();
    const struct {
        std::u16string_view in;
        int32_t expected;
    } cases[] = {
        {u"", 0},
        {u"42", 42},
        {u"   42", 42},
        {u"+7", 7},
        {u"-42", -42},
        {u"-0", 0},
        {u"12abc", 12},
        {u"1 2", 1},
        {u"3.9", 3},
        {u"abc", 0},
        {u"-", 0},
        {u"+", 0},
        {u"- 5", 0},
        {u"--5", 0},
        {u"x5", 0},
        {u"\uFF15", 0},  // full-width digit is not a digit
        {u"000000000000000000000000000000012", 12},
        {u"2147483647", max},
        {u"2147483648", max},
        {u"-2147483648", min},
        {u"-2147483649", min},
        {u"99999999999999999999999999999999999999", max},
        {u"-99999999999999999999999999999999999999", min},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseLeadingInt(c.in), c.expected) << toUtf8(c.in);
    }
}

// A digit is needed on at least one side of the point, so 5. and .5 are numbers and a lone point
// gives 0. Exponents are not read: 1e5 stops at the e and gives 1. A second point or a comma ends
// the number as well.
TEST(ParseLeadingDouble, ConvertsLeadingNumber) {
    const struct {
        std::u16string_view in;
        double expected;
    } cases[] = {
        {u"", 0.0},
        {u"abc", 0.0},
        {u".", 0.0},
        {u"-", 0.0},
        {u"-.", 0.0},
        {u"+.x", 0.0},
        {u"42", 42.0},
        {u"0.1", 0.1},
        {u"  3.75xyz", 3.75},
        {u"+2.25", 2.25},
        {u"-2.25", -2.25},
        {u"1.2.3", 1.2},
        {u"5.", 5.0},
        {u".5", 0.5},
        {u"-.5", -0.5},
        {u"1e5", 1.0},
        {u"1,5", 1.0},
        {u"- 1", 0.0},
        {u"1234567890123456789012345678901234567890", 1234567890123456789012345678901234567890.0},
        {u"0.1234567890123456789012345678901234567890", 0.1234567890123456789012345678901234567890},
    };
    for (const auto& c : cases) {
        // Compared without tolerance: even the 40-digit inputs must give the very double the
        // compiler makes of the same literal.
        EXPECT_EQ(parseLeadingDouble(c.in), c.expected) << toUtf8(c.in);
    }
}

TEST(ParseLeadingDouble, OutOfRangeValuesRoundToInfinityOrZero) {
    // A 1 followed by 400 zeros, or 1e400, is beyond the largest double of about 1.8e308; tiny is
    // 1e-401, below the smallest.
    std::u16string huge(401, u'0');
    huge[0] = u'1';
    const std::u16string tiny = u"0." + std::u16string(400, u'0') + u"1";
    EXPECT_EQ(parseLeadingDouble(huge), std::numeric_limits<double>::infinity());
    EXPECT_EQ(parseLeadingDouble(u"-" + huge + u".5"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(parseLeadingDouble(tiny), 0.0);
    // Minus zero compares equal to zero, so only the sign bit shows that the minus was kept.
    EXPECT_TRUE(std::signbit(parseLeadingDouble(u"-" + tiny)));
    // Over 400 leading zeros must not be taken for a large magnitude.
    EXPECT_EQ(parseLeadingDouble(u"000" + std::u16string(400, u'0') + u"7.5"), 7.5);
}

// An empty text is in neither class. The second class looks at the characters only, not at whether
// they form a number, so a lone point and 1.2.3 belong to it. The slash and the colon are the
// ASCII neighbours of 0 and 9 and catch a range that is one too wide.
TEST(CharacterClasses, DigitsAndPoints) {
    const struct {
        std::u16string_view in;
        bool allDigits, digitsAndPoints;
    } cases[] = {
        {u"", false, false},    {u"0", true, true},      {u"0123456789", true, true},
        {u".", false, true},    {u"1.2.3", false, true}, {u"12a", false, false},
        {u" 12", false, false}, {u"-1", false, false},   {u"1,5", false, false},
        {u"/", false, false},   {u":", false, false},    {u"\uFF11", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isAllDigits(c.in), c.allDigits) << toUtf8(c.in);
        EXPECT_EQ(isDigitsAndPoints(c.in), c.digitsAndPoints) << toUtf8(c.in);
    }
}

}  // namespace
}  // namespace kvo
