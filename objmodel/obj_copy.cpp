// Deep copy of an object with its children down to a depth (PasteX and propagation's copies).
//
// The walk keeps an explicit stack, as trees have unbounded depth. A copy that runs out of
// space stops where it is: the copies made so far stay.
#include <vector>

#include "objmodel/obj.h"

namespace kvo {

// One object of a deep copy, without its children. The copy comes into its class's list
// without a value, which mostly sorts it to the head, and moves once to its value's place when
// it gets the value.
ObjectRecord* Obj::copyOne(ObjectRecord* source, ObjectRecord* newParent, ObjectRecord* root) {
    if (!source || !source->cls || !newParent || source == root) return nullptr;
    ObjectRecord* copy =
        createObj(newParent, clsOf(source), source->qty, getObjType(source), kUnInitialized);
    if (copy && getDataType(source) != kUnInitialized) copyData(source, copy);
    return copy;
}

ObjectRecord* Obj::deepCopy(ObjectRecord* source, ObjectRecord* newParent, int32_t depth,
                            ObjectRecord* root) {
    ObjectRecord* top = copyOne(source, newParent, root);
    if (!top) return nullptr;
    ObjectRecord* guard = root ? root : top;
    struct Frame {
        ObjectRecord* nextChild;  // next child of the source level
        ObjectRecord* copy;       // where its copy goes
        int32_t depth;
    };
    std::vector<Frame> frames{{firstChildOf(source), top, depth}};
    while (!frames.empty()) {
        Frame& f = frames.back();
        ObjectRecord* child = f.nextChild;
        if (!child) {
            frames.pop_back();
            continue;
        }
        f.nextChild = sibNextOf(child);
        int32_t childDepth = isProperty(child) ? kUnlimitedDepth : f.depth > 1 ? f.depth - 1 : 0;
        if (childDepth <= 0) continue;
        ObjectRecord* copy = copyOne(child, f.copy, guard);
        if (!copy) {
            if (db_.lowOnSpace() || db_.indexSpaceAvail() < 9) break;  // out of space: stop here
            continue;
        }
        frames.push_back({firstChildOf(child), copy, childDepth});
    }
    return top;
}

}  // namespace kvo
