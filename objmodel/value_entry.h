// How a value the user names or types enters the database, as the value list and the value
// edit take it; one place for the rules that the window, the query builder, the library and
// the CSV import share:
//  - the kind of value a class holds (numbers, truth values, texts, dates), told by the first
//    of its Entity instances with a value of its own;
//  - the text the value list shows for a value (its value text and its unit), which a typed
//    name is matched against, ignoring case;
//  - whether a typed text reads back as typed once stored;
//  - pointing a property at a value, as choosing it in the value list does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "objmodel/obj.h"

namespace kvo {

enum class ValueKind { kNone, kNumber, kTruth, kText, kDate };

ValueKind valueKindOf(uint32_t dataType);
// The DataType of the first Entity member of k's list whose value is of one of the kinds; 0
// when none has one.
uint32_t valuesTypeOf(const Obj& obj, const ObjectRecord* k);
// What the values of the kind are called in a message ("a number", "yes or no", "a date");
// empty for texts and classes without values.
std::u16string_view kindName(ValueKind kind);

// The text of o's item in the value list: its value text, with " " and its unit appended when
// it has one.
std::u16string valueListText(const Obj& obj, const ObjectRecord* o);

// Why `text`, stored as `type` (what dataTypeFromStr makes of it), would not read back as
// typed, or empty when it would: an Integer beyond 32 bits, digits and points that are no one
// number, a Decimal whose digits a float does not keep.
std::string conversionLoss(std::u16string_view text, uint32_t type);

enum class PointResult {
    kPointed,      // the holder's value Ref points at the value (made when it had none)
    kNoRoom,       // the Ref could not be made
    kEntityValue,  // the holder's value is an Entity of its own, which the value list refuses
    kOtherValue,   // its first child is neither a Ref nor an Entity: nothing changes
};
// Points property holder h at v: its value Ref is re-pointed, or made with quantity 1 when h
// has no value yet.
PointResult pointPropertyAt(Obj& obj, ObjectRecord* h, ObjectRecord* v);

}  // namespace kvo
