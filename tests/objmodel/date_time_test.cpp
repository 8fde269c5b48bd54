/*
 * Checks the conversions between OLE dates, calendar fields and text. An OLE date is a double that
 * counts days from 30 December 1899, with the time of day as its fraction. Tables of known values
 * pin down each direction, then long walks over the range and round trips cover what the tables
 * leave out. Parsed and formatted dates are mostly compared as fields, because a double rarely
 * holds a second exactly. A refused conversion must return false and leave its output as it was,
 * while formatDateTime answers with empty text.
 */
#include "objmodel/date_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string_view>

#include "storage/text.h"

namespace kvo {

// Internal linkage keeps this test-only printer from clashing with any other translation unit.
static void PrintTo(const DateFields& f, std::ostream* os) {
    *os << f.year << '-' << f.month << '-' << f.day << ' ' << f.hour << ':' << f.minute << ':'
        << f.second;
}

namespace {

constexpr double kSecond = 1.0 / 86400.0;
constexpr int kFirstDay = -657434;  // 1 January 100
constexpr int kLastDay = 2958465;   // 31 December 9999
// The date of day number 0, which is also the date given to a time that stands alone.
constexpr DateFields kDayZero = {1899, 12, 30, 0, 0, 0};

// An OLE date from a day number and a time of day in seconds.
double oleDate(int64_t day, double secondsOfDay) {
    // The fraction counts forward from midnight even when the day is negative, so there the time
    // is subtracted. Day -1 at 6:00 is -1 - 0.25 = -1.25, not -0.75, which would be 18:00 on day
    // 0.
    const double time = secondsOfDay * kSecond;
    return static_cast<double>(day) + (day < 0 ? -time : time);
}

TEST(OleDateToFields, SplitsKnownDates) {
    // The negative rows show that the whole part and the fraction are read apart: -367.75 is day
    // -367 at 18:00, and -0.5 is noon on day 0, the same moment as 0.5.
    const struct {
        double date;
        DateFields expected;
    } cases[] = {
        {0.0, kDayZero},
        {1.0, {1899, 12, 31, 0, 0, 0}},
        {2.0, {1900, 1, 1, 0, 0, 0}},
        {60.0, {1900, 2, 28, 0, 0, 0}},
        {61.0, {1900, 3, 1, 0, 0, 0}},  // 1900 is not a leap year
        {36585.0, {2000, 2, 29, 0, 0, 0}},
        {36951.0, {2001, 3, 1, 0, 0, 0}},
        {36951.5, {2001, 3, 1, 12, 0, 0}},
        {oleDate(36951, 47109), {2001, 3, 1, 13, 5, 9}},
        {-1.0, {1899, 12, 29, 0, 0, 0}},
        {-1.25, {1899, 12, 29, 6, 0, 0}},
        {-0.5, {1899, 12, 30, 12, 0, 0}},
        {-367.75, {1898, 12, 28, 18, 0, 0}},
        {kFirstDay, {100, 1, 1, 0, 0, 0}},
        {kLastDay + 86399 * kSecond, {9999, 12, 31, 23, 59, 59}},
    };
    for (const auto& c : cases) {
        DateFields f{};
        ASSERT_TRUE(oleDateToFields(c.date, f)) << c.date;
        EXPECT_EQ(f, c.expected) << c.date;
    }
}

TEST(OleDateToFields, RoundsToNearestSecondAndCarriesMidnight) {
    // Rounding can carry through minutes and hours into the next day. On the negative side that
    // means a step up in the day number: day -1 at 86399.6 seconds becomes day 0. The last row
    // starts before the first valid day but rounds into it, so the range has to be judged after
    // rounding.
    const struct {
        double date;
        DateFields expected;
    } cases[] = {
        {oleDate(36951, 0.49), {2001, 3, 1, 0, 0, 0}},
        {oleDate(36951, 0.51), {2001, 3, 1, 0, 0, 1}},
        {oleDate(36951, 59.6), {2001, 3, 1, 0, 1, 0}},
        {oleDate(36951, 86399.6), {2001, 3, 2, 0, 0, 0}},
        {oleDate(36950, 86399.6), {2001, 3, 1, 0, 0, 0}},
        {oleDate(-1, 86399.6), kDayZero},
        {oleDate(-2, 86399.6), {1899, 12, 29, 0, 0, 0}},
        {-0.9999999, {1899, 12, 31, 0, 0, 0}},
        {oleDate(kFirstDay - 1, 86399.6), {100, 1, 1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        DateFields f{};
        ASSERT_TRUE(oleDateToFields(c.date, f)) << c.date;
        EXPECT_EQ(f, c.expected) << c.date;
    }
}

TEST(OleDateToFields, RejectsUnrepresentableDates) {
    const double inf = std::numeric_limits<double>::infinity();
    // NaN, the infinities and 1e300 must be caught before the day is turned into an integer, since
    // converting a double that does not fit is undefined in C++.
    const double rejected[] = {
        std::numeric_limits<double>::quiet_NaN(),
        inf,
        -inf,
        kFirstDay - 1.0,
        kFirstDay - 1.5,
        kFirstDay - 3.0,
        kLastDay + 1.0,
        oleDate(kLastDay, 86399.6),  // rounds into the year 10000
        1e300,
        -1e300,
    };
    for (double date : rejected) {
        // Six different values, none of them a default, reveal a refusal that wrote even one
        // field.
        DateFields f = {1, 2, 3, 4, 5, 6};
        EXPECT_FALSE(oleDateToFields(date, f)) << date;
        EXPECT_EQ(f, (DateFields{1, 2, 3, 4, 5, 6}));
    }
}

// Steps the calendar by the Gregorian rule alone, without the conversions, so it can serve as an
// independent check on them. The month must be 1 to 12, as it indexes the table. For 28 February
// 1900, leap is false because 1900 divides by 100 but not by 400, so day 29 exceeds 28 and the
// result is 1 March.
DateFields nextDay(DateFields f) {
    const bool leap = (f.year % 4 == 0 && f.year % 100 != 0) || f.year % 400 == 0;
    const int monthLength[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (++f.day > monthLength[f.month - 1]) {
        f.day = 1;
        if (++f.month > 12) {
            f.month = 1;
            ++f.year;
        }
    }
    return f;
}

// Visits all 3,615,900 valid days. The expected date advances from its own previous value and not
// from the converted one, so an error in the conversion cannot carry over into the expectation.
TEST(OleDateToFields, EveryDayNumberIsTheDayAfterThePreviousOne) {
    DateFields expected = {100, 1, 1, 0, 0, 0};
    for (int day = kFirstDay; day <= kLastDay; ++day) {
        DateFields f{};
        ASSERT_TRUE(oleDateToFields(day, f)) << day;
        ASSERT_EQ(f, expected) << day;
        double back = 0.0;
        ASSERT_TRUE(fieldsToOleDate(f, back)) << day;
        // Exact equality is right here because a double holds whole numbers of this size without
        // loss.
        ASSERT_EQ(back, day);
        expected = nextDay(expected);
    }
}

TEST(FieldsToOleDate, BuildsKnownDates) {
    // Before day 0 a later time gives a smaller number: on 29 December 1899, 6:00 is -1.25 and
    // 18:00 is -1.75. Quarters and halves are exact in binary, so the results can be compared with
    // EXPECT_EQ.
    const struct {
        DateFields fields;
        double expected;
    } cases[] = {
        {kDayZero, 0.0},
        {{1900, 1, 1, 0, 0, 0}, 2.0},
        {{2001, 3, 1, 0, 0, 0}, 36951.0},
        {{2001, 3, 1, 18, 0, 0}, 36951.75},
        {{1899, 12, 30, 6, 0, 0}, 0.25},
        {{1899, 12, 29, 6, 0, 0}, -1.25},
        {{1899, 12, 29, 18, 0, 0}, -1.75},
        {{100, 1, 1, 0, 0, 0}, kFirstDay},
        {{9999, 12, 31, 0, 0, 0}, kLastDay},
        {{2000, 2, 29, 0, 0, 0}, 36585.0},
    };
    for (const auto& c : cases) {
        double date = 0.0;
        ASSERT_TRUE(fieldsToOleDate(c.fields, date)) << testing::PrintToString(c.fields);
        EXPECT_EQ(date, c.expected) << testing::PrintToString(c.fields);
    }
}

TEST(FieldsToOleDate, TimeOfDayRoundTripsThroughFields) {
    // The first valid day, a negative day, day 0 and an ordinary one, each with every second of
    // the day. Most of these times have no exact double, so the way back depends on rounding to
    // the nearest second.
    for (int64_t day : {int64_t{-657434}, int64_t{-1}, int64_t{0}, int64_t{36951}}) {
        DateFields base{};
        ASSERT_TRUE(oleDateToFields(static_cast<double>(day), base));
        for (int seconds = 0; seconds < 86400; ++seconds) {
            DateFields f = base;
            f.hour = seconds / 3600;
            f.minute = seconds / 60 % 60;
            f.second = seconds % 60;
            double date = 0.0;
            ASSERT_TRUE(fieldsToOleDate(f, date));
            DateFields back{};
            ASSERT_TRUE(oleDateToFields(date, back));
            ASSERT_EQ(back, f);
        }
    }
}

TEST(FieldsToOleDate, RejectsInvalidFields) {
    // Each row has one field out of range. Nothing is carried over: 24:00 does not become the next
    // day, nor 29 February 2001 the first of March.
    const DateFields rejected[] = {
        {2001, 0, 1, 0, 0, 0},  {2001, 13, 1, 0, 0, 0}, {2001, 1, 0, 0, 0, 0},
        {2001, 1, 32, 0, 0, 0}, {2001, 4, 31, 0, 0, 0}, {2001, 2, 29, 0, 0, 0},
        {1900, 2, 29, 0, 0, 0}, {2001, 1, 1, 24, 0, 0}, {2001, 1, 1, -1, 0, 0},
        {2001, 1, 1, 0, 60, 0}, {2001, 1, 1, 0, -1, 0}, {2001, 1, 1, 0, 0, 60},
        {2001, 1, 1, 0, 0, -1}, {99, 12, 31, 0, 0, 0},  {10000, 1, 1, 0, 0, 0},
        {-2001, 1, 1, 0, 0, 0},
    };
    for (const DateFields& f : rejected) {
        double date = 42.0;
        EXPECT_FALSE(fieldsToOleDate(f, date)) << testing::PrintToString(f);
        EXPECT_EQ(date, 42.0);
    }
}

TEST(ParseDateTime, AcceptsDatesAndTimes) {
    // With slashes the month comes first, so 3/7/2001 is 7 March. Two-digit years up to 29 fall in
    // the 2000s and from 30 in the 1900s, while a three-digit year is taken as written. With AM or
    // PM, hour 12 means 0 or 12. The form with hyphens puts the year first and also allows a T
    // before the time.
    const struct {
        std::u16string_view text;
        DateFields expected;
    } cases[] = {
        {u"3/7/2001", {2001, 3, 7, 0, 0, 0}},
        {u"03/07/2001", {2001, 3, 7, 0, 0, 0}},
        {u"12/31/1999", {1999, 12, 31, 0, 0, 0}},
        {u"2/29/2000", {2000, 2, 29, 0, 0, 0}},
        {u"12/30/1899", kDayZero},
        {u"1/1/100", {100, 1, 1, 0, 0, 0}},
        {u"3/7/01", {2001, 3, 7, 0, 0, 0}},
        {u"1/1/00", {2000, 1, 1, 0, 0, 0}},
        {u"1/1/29", {2029, 1, 1, 0, 0, 0}},
        {u"1/1/30", {1930, 1, 1, 0, 0, 0}},
        {u"1/1/99", {1999, 1, 1, 0, 0, 0}},
        {u"  3/7/2001  ", {2001, 3, 7, 0, 0, 0}},
        {u"13:05:09", {1899, 12, 30, 13, 5, 9}},
        {u"13:05", {1899, 12, 30, 13, 5, 0}},
        {u"0:00", kDayZero},
        {u"23:59:59", {1899, 12, 30, 23, 59, 59}},
        {u"1:05 PM", {1899, 12, 30, 13, 5, 0}},
        {u"1:05:09 am", {1899, 12, 30, 1, 5, 9}},
        {u"12:00 AM", kDayZero},
        {u"12:00 PM", {1899, 12, 30, 12, 0, 0}},
        {u"12:30pm", {1899, 12, 30, 12, 30, 0}},
        {u"11:59:59 pM", {1899, 12, 30, 23, 59, 59}},
        {u"3/7/2001 13:05:09", {2001, 3, 7, 13, 5, 9}},
        {u"3/7/2001   1:05 PM", {2001, 3, 7, 13, 5, 0}},
        {u" 3/7/01 12:15 am ", {2001, 3, 7, 0, 15, 0}},
        {u"2001-03-07", {2001, 3, 7, 0, 0, 0}},
        {u"2001-3-7", {2001, 3, 7, 0, 0, 0}},
        {u"0100-01-01", {100, 1, 1, 0, 0, 0}},
        {u"2001-03-07 13:05:09", {2001, 3, 7, 13, 5, 9}},
        {u"2001-03-07T13:05:09", {2001, 3, 7, 13, 5, 9}},
        {u"2001-03-07T13:05", {2001, 3, 7, 13, 5, 0}},
        {u"1899-12-29 06:00", {1899, 12, 29, 6, 0, 0}},
    };
    for (const auto& c : cases) {
        double date = 0.0;
        ASSERT_TRUE(parseDateTime(c.text, date)) << toUtf8(c.text);
        DateFields f{};
        ASSERT_TRUE(oleDateToFields(date, f)) << toUtf8(c.text);
        EXPECT_EQ(f, c.expected) << toUtf8(c.text);
    }
}

// Looks at the double itself, which the comparison by fields cannot do: -1.25 and a wrongly added
// -0.75 differ by more than a rounding error.
TEST(ParseDateTime, TimeAloneIsOnDayZero) {
    double date = 0.0;
    ASSERT_TRUE(parseDateTime(u"13:05:09", date));
    EXPECT_NEAR(date, 47109 * kSecond, 1e-12);
    ASSERT_TRUE(parseDateTime(u"12/29/1899 6:00", date));
    EXPECT_DOUBLE_EQ(date, -1.25);
}

TEST(ParseDateTime, RejectsEverythingElse) {
    // Near misses of the accepted forms. Plain numbers such as 2001 and 1.5 are not dates, minutes
    // and seconds need two digits, and AM or PM needs an hour from 1 to 12. T joins only the form
    // with hyphens, whose year needs four digits. 0099 is the year 99, out of range, and not a
    // short form of 1999. The last row starts with a full-width digit, which does not count as a
    // digit.
    const std::u16string_view rejected[] = {
        u"",
        u"   ",
        u"abc",
        u"2001",
        u"1.5",
        u"3/7",
        u"3/7/",
        u"13/1/2001",
        u"0/1/2001",
        u"2/30/2001",
        u"2/29/2001",
        u"3/7/5",
        u"3/7/20011",
        u"001/7/2001",
        u"3 /7/2001",
        u"+3/7/2001",
        u"12/31/0099",
        u"25:00",
        u"24:00",
        u"1:60",
        u"1:5",
        u"1:05:9",
        u"1:05:",
        u"123:00",
        u"-1:00",
        u"13:05:09:01",
        u"13:05 PM",
        u"0:30 AM",
        u"1:05 P",
        u"1:05 PMX",
        u"1:05 AM PM",
        u"1:05 M",
        u"3/7/2001 13",
        u"3/7/2001 13:05 x",
        u"3/7/2001T13:05",
        u"3/7/200113:05",
        u"3/7/2001\t13:05",
        u"2001-3-7x",
        u"2001-03",
        u"2001-03-07T",
        u"2001-03-07T 13:05",
        u"2001-03-07 T13:05",
        u"2001-03-07t13:05",
        u"2001-02-29",
        u"01-03-07",
        u"10000-01-01",
        u"0099-12-31",
        u"2001/03/07",
        u"\uFF13/7/2001",
    };
    for (std::u16string_view text : rejected) {
        double date = 42.0;
        EXPECT_FALSE(parseDateTime(text, date)) << toUtf8(text);
        EXPECT_EQ(date, 42.0) << toUtf8(text);
    }
}

TEST(FormatDateTime, ShowsDateTimeOrBoth) {
    // A time of midnight is left out, and so is the date of day 0, unless both apply: then the
    // date is shown, so 0.0 gives 12/30/1899. The choice follows rounding, which is why 0.4
    // seconds counts as midnight and 86399.6 seconds shows just the next date.
    const struct {
        double date;
        std::u16string_view expected;
    } cases[] = {
        {36951.0, u"3/1/2001"},
        {47109 * kSecond, u"13:05:09"},
        {oleDate(36951, 47109), u"3/1/2001 13:05:09"},
        {oleDate(36951, 32707), u"3/1/2001 9:05:07"},
        {36951.5, u"3/1/2001 12:00:00"},
        {0.0, u"12/30/1899"},
        {0.4 * kSecond, u"12/30/1899"},
        {-0.5, u"12:00:00"},
        {1 * kSecond, u"0:00:01"},
        {2.0, u"1/1/1900"},
        {-1.25, u"12/29/1899 6:00:00"},
        {oleDate(36950, 86399.6), u"3/1/2001"},
        {kFirstDay, u"1/1/100"},
        {oleDate(kLastDay, 86399), u"12/31/9999 23:59:59"},
        {std::numeric_limits<double>::quiet_NaN(), u""},
        {std::numeric_limits<double>::infinity(), u""},
        {kLastDay + 1.0, u""},
        {kFirstDay - 1.0, u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatDateTime(c.date), c.expected) << c.date;
    }
}

// Needs a date in the valid range, since others format to empty text that does not parse. The two
// dates are compared as fields because the text keeps whole seconds only, and because -0.5 comes
// back as 0.5. A failed ASSERT leaves this helper but not the caller's loop.
void expectRoundTrip(double date) {
    const std::u16string text = formatDateTime(date);
    double parsed = 0.0;
    ASSERT_TRUE(parseDateTime(text, parsed)) << date << " -> " << toUtf8(text);
    DateFields expected{};
    DateFields actual{};
    ASSERT_TRUE(oleDateToFields(date, expected));
    ASSERT_TRUE(oleDateToFields(parsed, actual));
    ASSERT_EQ(actual, expected) << date << " -> " << toUtf8(text);
}

TEST(FormatDateTime, ParsesBackToTheSameSecond) {
    // Covers each shape of text: date alone, time alone and both, on either side of day 0 and at
    // the ends of the range. With 86399.7 seconds the date rounds up to midnight and the time
    // disappears.
    const double samples[] = {
        0.0,
        -0.5,
        -1.25,
        -1.999,
        36951.0,
        oleDate(36951, 47109),
        oleDate(36951, 47109.4),
        oleDate(36951, 86399.7),
        kFirstDay,
        oleDate(kFirstDay, 1),
        oleDate(kLastDay, 86399),
        oleDate(-400138, 43200),  // 6/15/804: a three-digit year must read back as written
    };
    for (double date : samples)
        expectRoundTrip(date);
}

TEST(FormatDateTime, ParsesBackToTheSameSecondAcrossTheRange) {
    // Prime strides visit every month, day and time-of-day pattern without an exhaustive loop.
    int64_t seconds = 0;
    for (int64_t day = kFirstDay; day <= kLastDay; day += 997) {
        // 7919 shares no factor with 86400, so the time would repeat only after 86400 steps, far
        // more than the roughly 3,600 days visited. The added 0.3 below must round down to the
        // same second.
        seconds = (seconds + 7919) % 86400;
        expectRoundTrip(oleDate(day, 0));
        expectRoundTrip(oleDate(day, static_cast<double>(seconds)));
        expectRoundTrip(oleDate(day, static_cast<double>(seconds) + 0.3));
    }
    // On day 0 the text has no date, so the parser has to supply it. The negated value means the
    // same time of day and must give the same fields.
    for (int64_t s = 0; s < 86400; s += 7) {
        expectRoundTrip(oleDate(0, static_cast<double>(s)));
        expectRoundTrip(-static_cast<double>(s) * kSecond);
    }
}

}  // namespace
}  // namespace kvo
