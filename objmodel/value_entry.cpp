/*
 * Sorts stored types into kinds of value, words values for lists, checks typed numbers for loss
 * and points properties at values. valuesTypeOf uses valueKindOf to skip instances without a value
 * of a known kind, and its result can go back through valueKindOf to kindName. pointPropertyAt
 * alone changes the database; the others only read.
 */
#include "objmodel/value_entry.h"

#include <charconv>

#include "objmodel/numeric.h"
#include "storage/text.h"

namespace kvo {

ValueKind valueKindOf(uint32_t dataType) {
    switch (dataType) {
        case kInteger:
        case kDecimal:
        case kDecimalPrecise:
            return ValueKind::kNumber;
        case kBoolean0:
        case kBoolean1:
            return ValueKind::kTruth;
        case kText:
            return ValueKind::kText;
        case kDateTime:
            return ValueKind::kDate;
        default:
            return ValueKind::kNone;
    }
}

uint32_t valuesTypeOf(const Obj& obj, const ObjectRecord* k) {
    // The limit on steps ends the walk even if the chain of instances loops.
    size_t steps = obj.chainLimit();
    for (const ObjectRecord* i = obj.firstInstOf(k); i && steps-- > 0; i = obj.clsSibNextOf(i))
        if (Obj::isEntity(i) && valueKindOf(Obj::getDataType(i)) != ValueKind::kNone)
            return Obj::getDataType(i);
    return 0;
}

std::u16string_view kindName(ValueKind kind) {
    switch (kind) {
        case ValueKind::kNumber:
            return u"a number";
        case ValueKind::kTruth:
            return u"yes or no";
        case ValueKind::kDate:
            return u"a date";
        default:
            return {};
    }
}

std::u16string valueListText(const Obj& obj, const ObjectRecord* o) {
    std::u16string text;
    obj.ObjData_getAsStr(o, text);
    std::u16string unit;
    if (obj.getUomStr(o, unit)) text += u" " + unit;
    return text;
}

namespace {

// "%.*g" of v, with '.' whatever the process's locale.
std::string significant(double v, int digits) {
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, v, std::chars_format::general, digits);
    return ec == std::errc() ? std::string(text, end) : std::string();
}

}  // namespace

std::string conversionLoss(std::u16string_view text, uint32_t type) {
    // Built by appending: GCC 12 at -O2 takes "'" + a temporary for an overlapping copy.
    std::string quotedText = "'";
    quotedText += toUtf8(text);
    quotedText += '\'';
    if (type == kInteger) {
        // Leading zeros do not count towards the size; for a text of zeros only, the min turns
        // npos into the length and digits is empty. Ten digits compare as text just as they do as
        // numbers, so 0002147483648 is refused and 2147483647 passes.
        std::u16string_view digits =
            text.substr(std::min(text.find_first_not_of(u'0'), text.size()));
        if (digits.size() > 10 || (digits.size() == 10 && digits > u"2147483647"))
            return quotedText + " is beyond the 32-bit range of an Integer (to 2147483647).";
        return {};
    }
    if (type != kDecimal && type != kDecimalPrecise) return {};
    size_t point = text.find(u'.');
    double typed = parseLeadingDouble(text);
    double kept = type == kDecimal ? narrowToFloat(typed) : typed;
    // Without a point, point + 1 wraps to 0 and the search finds nothing, so this catches a second
    // point, as in 1.2.3, or a text of one character.
    if (text.size() == 1 || text.find(u'.', point + 1) != std::u16string_view::npos)
        return quotedText + " is no number: it would be stored as " +
               significant(kept, type == kDecimal ? 7 : 15) + ".";
    if (type == kDecimalPrecise || point == std::u16string_view::npos) return {};
    // Both values are compared at the number of decimals typed: 0.1 shows as 0.1 either way and
    // passes, while 16777217.0 becomes 16777216.0 as a float and is reported.
    int decimals = static_cast<int>(text.size() - point - 1);
    std::u16string shown = formatFixed(kept, decimals);
    if (shown == formatFixed(typed, decimals)) return {};
    return quotedText + " has more digits than a Decimal keeps: it would be stored as " +
           toUtf8(shown) + ".";
}

PointResult pointPropertyAt(Obj& obj, ObjectRecord* h, ObjectRecord* v) {
    ObjectRecord* old = obj.firstChildOf(h);
    if (!old) return obj.createRef(h, v, kRef, 1) ? PointResult::kPointed : PointResult::kNoRoom;
    // The existing Ref is reused, so choosing another value adds no child to h.
    if (Obj::isRef(old)) {
        obj.setCls(old, v);
        return PointResult::kPointed;
    }
    return Obj::isEntity(old) ? PointResult::kEntityValue : PointResult::kOtherValue;
}

}  // namespace kvo
