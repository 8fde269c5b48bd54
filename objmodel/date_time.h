// Date values of the database.
//
// A date is stored as an OLE Automation date: a double counting days since 30 December 1899
// 00:00, whose fraction is the time of day. For negative values the integer part is the day
// (counted back from day zero) and the absolute value of the fraction is the time of day, so
// -1.25 is 29 December 1899 06:00. This module owns the conversions between that form, calendar
// fields (proleptic Gregorian calendar) and the text the user reads and types.
//
// Invariants:
// - Only years 100 to 9999 are valid; anything outside, NaN or infinity is rejected.
// - Calendar fields are whole seconds: conversions round the time of day to the nearest second.
// - Parsing and formatting never depend on the process locale, and formatDateTime's output is
//   always accepted by parseDateTime and gives back the same moment.

#pragma once

#include <string>
#include <string_view>

namespace kvo {

struct DateFields {
    int year, month, day, hour, minute, second;

    bool operator==(const DateFields&) const = default;
};

// Splits a date into calendar fields, rounding the time to the nearest second (23:59:59.5 and
// later carry to the next day). False, with `out` untouched, for NaN, infinities and dates
// outside years 100..9999.
bool oleDateToFields(double date, DateFields& out);

// The moment a date stands for, as days since day zero on one continuous scale: the day plus
// the time of day, before day zero too (-1.25, 29 December 1899 06:00, gives -0.75). The stored
// numbers of two dates before day zero do not order their times within a day; these do.
double oleDateToMoment(double date);

// The inverse of oleDateToFields. False, with `out` untouched, when a field is out of range
// (month 1-12, day within the month, hour 0-23, minute 0-59, second 0-59, year 100-9999).
bool fieldsToOleDate(const DateFields& fields, double& out);

// Parses the date forms users type; surrounding spaces are ignored:
//   month/day/year        "3/7/2001", "3/7/01" (a two-digit year means 1930..2029, a three- or
//                         four-digit year is taken as written)
//   year-month-day        "2001-03-07"
//   time of day           "13:05", "13:05:09", "1:05 PM", "12:00 am"
//   date and time         "3/7/2001 1:05 PM", "2001-03-07 13:05:09", "2001-03-07T13:05"
// Month, day and hour take one or two digits, minute and second exactly two. A time alone is a
// time on day zero; a date alone is midnight. False, with `out` untouched, for anything else.
bool parseDateTime(std::u16string_view text, double& out);

// The text shown to the user: "3/7/2001" at midnight, "13:05:09" for a time on day zero, and
// "3/7/2001 13:05:09" otherwise. Empty for a date oleDateToFields rejects.
std::u16string formatDateTime(double date);

}  // namespace kvo
