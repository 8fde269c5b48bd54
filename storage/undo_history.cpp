#include "storage/undo_history.h"

#include <algorithm>

namespace kvo {

void UndoHistory::setLimit(size_t bytes) {
    limit_ = bytes;
    keepWithinLimit();
}

void UndoHistory::clear() {
    undo_.clear();
    redo_.clear();
    bytes_ = 0;
}

void UndoHistory::add(Step step) {
    for (const Step& s : redo_)
        bytes_ -= s.images.size();
    redo_.clear();
    bytes_ += step.images.size();
    undo_.push_back(std::move(step));
    keepWithinLimit();
}

UndoHistory::Step UndoHistory::takeUndo() {
    Step step = std::move(undo_.back());
    undo_.pop_back();
    bytes_ -= step.images.size();
    return step;
}

UndoHistory::Step UndoHistory::takeRedo() {
    Step step = std::move(redo_.back());
    redo_.pop_back();
    bytes_ -= step.images.size();
    return step;
}

void UndoHistory::putRedo(Step step) {
    bytes_ += step.images.size();
    redo_.push_back(std::move(step));
    keepWithinLimit();
}

void UndoHistory::putUndo(Step step) {
    bytes_ += step.images.size();
    undo_.push_back(std::move(step));
    keepWithinLimit();
}

// The oldest undo steps go first; the redo list goes only when no undo step is left, as its
// steps are the ones the user may want back next.
void UndoHistory::keepWithinLimit() {
    while (bytes_ > limit_ && !undo_.empty()) {
        bytes_ -= undo_.front().images.size();
        undo_.pop_front();
    }
    while (bytes_ > limit_ && !redo_.empty()) {
        bytes_ -= redo_.front().images.size();
        redo_.erase(redo_.begin());
    }
}

}  // namespace kvo
