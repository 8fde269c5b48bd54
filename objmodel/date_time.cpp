#include "objmodel/date_time.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "storage/text.h"

namespace kvo {

namespace {

constexpr int kMinYear = 100;
constexpr int kMaxYear = 9999;
constexpr int64_t kSecondsPerDay = 86400;
constexpr DateFields kDayZero = {1899, 12, 30, 0, 0, 0};

// Day number relative to 1 January 1970 in the proleptic Gregorian calendar, counted in 400-year
// eras of 146097 days so no month or leap-year table is needed.
constexpr int64_t daysFromCivil(int64_t year, int month, int day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The inverse of daysFromCivil.
void civilFromDays(int64_t days, DateFields& f) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 = March
    f.day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    f.month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    f.year = static_cast<int>(yearOfEra + era * 400 + (f.month <= 2));
}

constexpr int64_t kOleEpochDays = daysFromCivil(1899, 12, 30);

// Loose bounds: every date that can round into a valid year lies inside, and the day count stays
// far from int64 overflow. The exact check is done on the resulting year.
constexpr double kLowestDate =
    static_cast<double>(daysFromCivil(kMinYear, 1, 1) - kOleEpochDays - 2);
constexpr double kHighestDate =
    static_cast<double>(daysFromCivil(kMaxYear, 12, 31) - kOleEpochDays + 2);

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

bool fieldsAreValid(const DateFields& f) {
    return f.year >= kMinYear && f.year <= kMaxYear && f.month >= 1 && f.month <= 12 &&
           f.day >= 1 && f.day <= daysInMonth(f.year, f.month) && f.hour >= 0 && f.hour <= 23 &&
           f.minute >= 0 && f.minute <= 59 && f.second >= 0 && f.second <= 59;
}

// Reads the date forms left to right; every read either advances past what it accepted or
// reports failure, after which the whole form is abandoned.
class Cursor {
  public:
    explicit Cursor(std::u16string_view text) : text_(text) {}

    bool atEnd() const { return pos_ == text_.size(); }

    bool accept(char16_t c) {
        if (atEnd() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }

    // Accepts an ASCII letter in either case; `lower` is its lower-case form.
    bool acceptLetter(char16_t lower) {
        return accept(lower) || accept(static_cast<char16_t>(lower - u'a' + u'A'));
    }

    int skipSpaces() {
        int count = 0;
        while (accept(u' '))
            ++count;
        return count;
    }

    // Reads a number of at most `maxDigits` digits and returns how many there were; 0 when there
    // is no digit or the run of digits is longer.
    int readNumber(int maxDigits, int& value) {
        int count = 0;
        int result = 0;
        while (!atEnd() && isDigitAt(pos_)) {
            if (++count > maxDigits) return 0;
            result = result * 10 + (text_[pos_++] - u'0');
        }
        if (count > 0) value = result;
        return count;
    }

  private:
    bool isDigitAt(size_t i) const { return text_[i] >= u'0' && text_[i] <= u'9'; }

    std::u16string_view text_;
    size_t pos_ = 0;
};

std::u16string_view trimSpaces(std::u16string_view text) {
    const size_t first = text.find_first_not_of(u' ');
    if (first == std::u16string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

int expandTwoDigitYear(int year) {
    return year < 30 ? 2000 + year : 1900 + year;
}

// month/day/year with a year of two, three or four digits.
bool readUsDate(Cursor& c, DateFields& f) {
    if (c.readNumber(2, f.month) == 0 || !c.accept(u'/')) return false;
    if (c.readNumber(2, f.day) == 0 || !c.accept(u'/')) return false;
    const int yearDigits = c.readNumber(4, f.year);
    if (yearDigits == 2) f.year = expandTwoDigitYear(f.year);
    return yearDigits >= 2;
}

// year-month-day with a four-digit year.
bool readIsoDate(Cursor& c, DateFields& f) {
    return c.readNumber(4, f.year) == 4 && c.accept(u'-') && c.readNumber(2, f.month) > 0 &&
           c.accept(u'-') && c.readNumber(2, f.day) > 0;
}

// Converts a 12-hour clock reading; only hours 1..12 exist on that clock.
bool applyMeridiem(bool pm, int& hour) {
    if (hour < 1 || hour > 12) return false;
    hour = hour % 12 + (pm ? 12 : 0);
    return true;
}

// hour:minute[:second] with an optional AM/PM marker, which may follow after spaces.
bool readTime(Cursor& c, DateFields& f) {
    if (c.readNumber(2, f.hour) == 0 || !c.accept(u':') || c.readNumber(2, f.minute) != 2) {
        return false;
    }
    if (c.accept(u':') && c.readNumber(2, f.second) != 2) return false;
    c.skipSpaces();
    const bool am = c.acceptLetter(u'a');
    const bool pm = !am && c.acceptLetter(u'p');
    if (!am && !pm) return true;
    return c.acceptLetter(u'm') && applyMeridiem(pm, f.hour);
}

std::optional<double> toOleDate(const DateFields& f) {
    double date = 0.0;
    if (!fieldsToOleDate(f, date)) return std::nullopt;
    return date;
}

using DateReader = bool (*)(Cursor&, DateFields&);

// A date, optionally followed by a time after spaces (or after 'T' when `allowT`).
std::optional<double> parseDateForm(std::u16string_view text, DateReader readDate, bool allowT) {
    Cursor c(text);
    DateFields f{};
    if (!readDate(c, f)) return std::nullopt;
    if (!c.atEnd()) {
        const bool separated = (allowT && c.accept(u'T')) || c.skipSpaces() > 0;
        if (!separated || !readTime(c, f)) return std::nullopt;
    }
    if (!c.atEnd()) return std::nullopt;
    return toOleDate(f);
}

std::optional<double> parseTimeOnly(std::u16string_view text) {
    Cursor c(text);
    DateFields f = kDayZero;
    if (!readTime(c, f) || !c.atEnd()) return std::nullopt;
    return toOleDate(f);
}

void appendTwoDigits(std::u16string& out, int value) {
    out.push_back(static_cast<char16_t>(u'0' + value / 10));
    out.push_back(static_cast<char16_t>(u'0' + value % 10));
}

void appendDate(std::u16string& out, const DateFields& f) {
    out += formatInt(f.month);
    out += u'/';
    out += formatInt(f.day);
    out += u'/';
    out += formatInt(f.year);
}

void appendTime(std::u16string& out, const DateFields& f) {
    out += formatInt(f.hour);
    out += u':';
    appendTwoDigits(out, f.minute);
    out += u':';
    appendTwoDigits(out, f.second);
}

}  // namespace

bool oleDateToFields(double date, DateFields& out) {
    if (!(date >= kLowestDate && date <= kHighestDate)) return false;  // also rejects NaN
    const double wholeDays = std::trunc(date);
    auto day = static_cast<int64_t>(wholeDays);
    int64_t seconds = std::llround(std::fabs(date - wholeDays) * kSecondsPerDay);
    if (seconds == kSecondsPerDay) {
        ++day;
        seconds = 0;
    }
    DateFields f{};
    civilFromDays(day + kOleEpochDays, f);
    if (f.year < kMinYear || f.year > kMaxYear) return false;
    f.hour = static_cast<int>(seconds / 3600);
    f.minute = static_cast<int>(seconds / 60 % 60);
    f.second = static_cast<int>(seconds % 60);
    out = f;
    return true;
}

double oleDateToMoment(double date) {
    const double wholeDays = std::trunc(date);
    return wholeDays + std::fabs(date - wholeDays);
}

bool fieldsToOleDate(const DateFields& fields, double& out) {
    if (!fieldsAreValid(fields)) return false;
    const int64_t day = daysFromCivil(fields.year, fields.month, fields.day) - kOleEpochDays;
    const double time =
        static_cast<double>(fields.hour * 3600 + fields.minute * 60 + fields.second) /
        static_cast<double>(kSecondsPerDay);
    const auto wholeDays = static_cast<double>(day);
    // Before day zero the time still counts forward within the day, away from zero.
    out = day < 0 ? wholeDays - time : wholeDays + time;
    return true;
}

bool parseDateTime(std::u16string_view text, double& out) {
    text = trimSpaces(text);
    std::optional<double> date = parseDateForm(text, readIsoDate, true);
    if (!date) date = parseDateForm(text, readUsDate, false);
    if (!date) date = parseTimeOnly(text);
    if (!date) return false;
    out = *date;
    return true;
}

std::u16string formatDateTime(double date) {
    DateFields f;
    if (!oleDateToFields(date, f)) return {};
    const bool midnight = f.hour == 0 && f.minute == 0 && f.second == 0;
    const bool dayZero =
        f.year == kDayZero.year && f.month == kDayZero.month && f.day == kDayZero.day;
    std::u16string out;
    if (midnight || !dayZero) appendDate(out, f);
    if (midnight) return out;
    if (!dayZero) out += u' ';
    appendTime(out, f);
    return out;
}

}  // namespace kvo
