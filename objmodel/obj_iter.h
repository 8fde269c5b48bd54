// ObjIter: a cursor over a parent's children or a class's instances.
//
// The cursor reads the links live, so a caller that unlinks the current object must take its
// successor first. A start operation places the cursor on the first object its mode yields
// (none when there is none); next() steps along the list and skips what the mode does not
// yield.
#pragma once

#include "objmodel/obj.h"

namespace kvo {

class ObjIter {
  public:
    enum Mode : int {
        kNone = 0,
        kChildren = 1,        // every child
        kPropChildren = 2,    // children that are PropertyVirtual or PropertyStatic
        kMemberChildren = 3,  // children that are Entity, Ref, IncRef or Alias
        kClsChildren = 4,     // children whose cls is the given class
        kInstances = 5,       // the class's instance list
    };

    explicit ObjIter(const Obj& obj) : obj_(obj) {}

    ObjectRecord* setChildren(ObjectRecord* parent) { return start(parent, kChildren, nullptr); }
    ObjectRecord* setPropChildren(ObjectRecord* parent) {
        return start(parent, kPropChildren, nullptr);
    }
    ObjectRecord* setMemberChildren(ObjectRecord* parent) {
        return start(parent, kMemberChildren, nullptr);
    }
    // Starts nothing when the class is missing.
    ObjectRecord* setClsChildren(ObjectRecord* parent, ObjectRecord* cls) {
        return cls ? start(parent, kClsChildren, cls) : start(nullptr, kClsChildren, nullptr);
    }
    ObjectRecord* setInstances(ObjectRecord* cls) { return start(cls, kInstances, cls); }

    ObjectRecord* current() const { return current_; }
    ObjectRecord* next();

  private:
    ObjectRecord* start(ObjectRecord* owner, Mode mode, ObjectRecord* filter);
    bool yields(const ObjectRecord* o) const;
    ObjectRecord* skipToYielded(ObjectRecord* o) const;
    ObjectRecord* successor(const ObjectRecord* o) const {
        return mode_ == kInstances ? obj_.clsSibNextOf(o) : obj_.sibNextOf(o);
    }

    const Obj& obj_;
    ObjectRecord* owner_ = nullptr;
    Mode mode_ = kNone;
    ObjectRecord* filter_ = nullptr;
    ObjectRecord* current_ = nullptr;
};

}  // namespace kvo
