/*
 * Moves the cursor by following either sibling or instance links, as the mode says, and passes
 * over objects the mode rejects, so that start and next share one skipping loop.
 */
#include "objmodel/obj_iter.h"

namespace kvo {

ObjectRecord* ObjIter::start(ObjectRecord* owner, Mode mode, ObjectRecord* filter) {
    owner_ = owner;
    mode_ = mode;
    filter_ = filter;
    ObjectRecord* first = mode == kInstances ? obj_.firstInstOf(owner) : obj_.firstChildOf(owner);
    current_ = skipToYielded(first);
    return current_;
}

ObjectRecord* ObjIter::next() {
    // At the end current_ stays null, so further calls keep returning nullptr until a new start.
    if (current_) current_ = skipToYielded(successor(current_));
    return current_;
}

bool ObjIter::yields(const ObjectRecord* o) const {
    switch (mode_) {
        case kChildren:
            return true;
        case kPropChildren:
            return Obj::isProperty(o);
        case kMemberChildren:
            return Obj::isMember(o);
        case kClsChildren:
        case kInstances:
            // For an instance list the filter is the class itself, so a member must also point
            // back to it.
            return obj_.clsOf(o) == filter_;
        default:
            return false;
    }
}

ObjectRecord* ObjIter::skipToYielded(ObjectRecord* o) const {
    while (o && !yields(o))
        o = successor(o);
    return o;
}

}  // namespace kvo
