// UndoHistory: the page images that take a database back to the state before each of its last
// changes, and forward again.
//
// A step is one action that changed the database: its label ("Paste"), the object it worked
// on, the object shown when it was done, and the images of the pages it changed as they were
// before it (for a step on the redo list: as they were when it was undone). Invariants:
//  1. Each step's pages ascend without repeats, with one image of the page size per page.
//  2. A new step clears the redo list.
//  3. The images of both lists together stay within the limit: the oldest steps go first, and
//     a step larger than the limit is not kept at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "storage/format.h"

namespace kvo {

class UndoHistory {
  public:
    struct Step {
        std::u16string label;
        ObjId subject = 0;
        ObjId shownAfter = 0;
        std::vector<uint32_t> pages;
        std::vector<std::byte> images;
    };

    static constexpr size_t kDefaultLimit = size_t{64} << 20;

    explicit UndoHistory(size_t limit = kDefaultLimit) : limit_(limit) {}
    void setLimit(size_t bytes);
    size_t limit() const { return limit_; }
    size_t bytes() const { return bytes_; }
    void clear();

    // The step undo or redo would take next; none when the list is empty.
    const Step* nextUndo() const { return undo_.empty() ? nullptr : &undo_.back(); }
    const Step* nextRedo() const { return redo_.empty() ? nullptr : &redo_.back(); }
    size_t undoCount() const { return undo_.size(); }

    // A new change: the redo list goes.
    void add(Step step);
    // Moves a step between the lists: taken from one, it is given back to the other with the
    // images its pages had before it was undone or redone.
    Step takeUndo();
    Step takeRedo();
    void putRedo(Step step);
    void putUndo(Step step);

  private:
    void keepWithinLimit();

    std::deque<Step> undo_;  // oldest first
    std::vector<Step> redo_;
    size_t bytes_ = 0;
    size_t limit_;
};

}  // namespace kvo
