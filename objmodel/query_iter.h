// QueryIter: runs a stored query, a structure of objects under an instance of Query (70).
//
// A query names a search mode (its first child of class SearchMode, whose first child must
// be Instances; that mode's first child refers to the target class) and optionally a
// criteria object (its first child of class Criteria) whose children must all hold. The
// iterator walks the target class's instance list and stops at each instance that meets the
// criteria; when the list is in order and a Data criterion bounds the value, the walk covers
// only the run of members equal to it, with the same hits in the same order. A Data criterion
// compares with "=" unless its second child is an instance of one of the operators under
// Data; the orderings hold only between values of one kind. An incomplete query yields
// nothing and a criterion without its argument fails; nothing in a query changes the database.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "objmodel/obj.h"

namespace kvo {

class QueryIter {
  public:
    QueryIter() = default;
    explicit QueryIter(Database& db) { setDatabase(db); }

    void setDatabase(Database& db);
    // Reads query q and places the cursor on the first hit (none when q is no query, its
    // mode is not Instances, or nothing matches).
    ObjectRecord* start(const ObjectRecord* q);
    ObjectRecord* current() const { return current_; }
    ObjectRecord* next();

    // Whether x satisfies every child of holder h (the criteria object, or the argument of
    // a navigation criterion, whose children are nested criteria).
    bool matchCriteria(const ObjectRecord* x, const ObjectRecord* h) const {
        memo_.clear();
        return matchCriteria(x, h, 0);
    }

    // Nesting of criteria deeper than this fails, so a hostile query cannot exhaust the stack.
    static constexpr int kMaxNesting = 200;

  private:
    bool matchCriteria(const ObjectRecord* x, const ObjectRecord* h, int depth) const;
    // A criterion as it is tested: its kind (the id of its cls), its argument (first child),
    // the argument's cls and, for Data, its operator (the id of one under Data).
    struct Criterion {
        ObjId kind;
        const ObjectRecord* argument;
        const ObjectRecord* argumentCls;
        ObjId op = sys::kCritEquals;
    };
    Criterion criterionOf(const ObjectRecord* c) const;
    bool matchCriterion(const ObjectRecord* x, const Criterion& k, int depth) const;
    // Whether x stands to value v as operator op says.
    bool compares(ObjId op, const ObjectRecord* v, const ObjectRecord* x) const;
    ObjectRecord* firstMatchFrom(ObjectRecord* candidate) const;
    // Where the walk of target's list starts; sets runValue_ when a Data criterion bounds it.
    ObjectRecord* firstCandidate(ObjectRecord* target);
    ObjectRecord* firstChildOfClass(const ObjectRecord* o, ObjId clsId) const;

    std::unique_ptr<Obj> obj_;
    // Results of matchCriteria during one step of the cursor, by object and holder. Nested
    // navigation criteria test the same ancestors again and again; without it a query a few
    // dozen objects deep would take exponential time.
    mutable std::unordered_map<const ObjectRecord*, std::unordered_map<const ObjectRecord*, bool>>
        memo_;
    const ObjectRecord* criteria_ = nullptr;
    // The value of the Data criterion whose run of equal members the walk covers; none when
    // the walk covers the whole list.
    const ObjectRecord* runValue_ = nullptr;
    ObjectRecord* current_ = nullptr;
};

}  // namespace kvo
