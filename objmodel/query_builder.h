// The query builder: makes a stored query from a draft (the class to search and up to four
// criteria) out of the same objects a query edited by hand in the tree has, so that QueryIter
// runs it and the tree shows it like any other.
//
// A built query is an instance of Query whose search mode is Instances with a Ref to the
// class, and whose criteria list holds the draft's criteria in order:
//  - on the object's own value: Data, holding a Ref to the value and an instance of the operator;
//  - on a property: NavProp, holding a Ref to the property class's alias, which holds a
//    Criteria object with such a Data criterion on the property's value;
//  - on the ObjType: ObjType, holding a Ref to the ObjType's system object.
// Each value is an object of its own, an instance of its DataType's system object, kept at the
// head of the query: deleting the query frees the Refs to the values before the values.
// A draft is checked before anything is made (queryDraftProblem); a build that runs out of
// space removes what it made.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "objmodel/obj.h"

namespace kvo {

enum class CriterionOn { kOwnValue, kProperty, kObjType };

struct CriterionDraft {
    CriterionOn on = CriterionOn::kOwnValue;
    ObjectRecord* property = nullptr;  // the property class, for kProperty
    ObjId op = sys::kCritEquals;       // one of the operators under Data
    std::u16string value;              // the value; for kObjType the ObjType's name
};

struct QueryDraft {
    std::u16string name;  // the query's own value; empty leaves it that of Query
    ObjectRecord* target = nullptr;
    std::vector<CriterionDraft> criteria;
};

inline constexpr size_t kMaxDraftCriteria = 4;

// The classes a query can search or a property criterion can name: every class with an alias
// (one pass over the record table), with its label, in order of the labels.
std::vector<std::pair<std::u16string, ObjectRecord*>> queryableClasses(const Obj& obj);
// The text of an operator ("=", "<", ...); the operator of a text, 0 for none.
std::u16string_view operatorText(ObjId op);
ObjId operatorOfText(std::u16string_view text);

// Why the draft cannot be built, as the user is told; empty when it can. A value must read as
// the values of the class it is compared with read (a number, a date, yes or no); a class
// without values of its own takes any value.
std::u16string queryDraftProblem(const Obj& obj, const QueryDraft& draft);
// The query built under folder from a draft without problem; none, with nothing left of it,
// when the database has no space for it.
ObjectRecord* buildQuery(Obj& obj, ObjectRecord* folder, const QueryDraft& draft);

}  // namespace kvo
