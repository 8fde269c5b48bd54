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

void UndoHistory::join(const std::vector<uint32_t>& pages, const std::vector<std::byte>& images,
                       size_t pageSize) {
    if (undo_.empty() || pages.empty()) return;
    Step& last = undo_.back();
    Step merged{last.label, last.subject, last.shownAfter, {}, {}};
    merged.pages.reserve(last.pages.size() + pages.size());
    merged.images.reserve(last.images.size() + images.size());
    auto take = [&](const std::vector<std::byte>& from, size_t index, uint32_t page) {
        merged.pages.push_back(page);
        auto first = from.begin() + static_cast<std::ptrdiff_t>(index * pageSize);
        merged.images.insert(merged.images.end(), first,
                             first + static_cast<std::ptrdiff_t>(pageSize));
    };
    size_t a = 0;
    size_t b = 0;
    while (a < last.pages.size() || b < pages.size()) {
        bool fromLast = b == pages.size() || (a < last.pages.size() && last.pages[a] <= pages[b]);
        if (fromLast) {
            if (b < pages.size() && pages[b] == last.pages[a]) ++b;
            take(last.images, a, last.pages[a]);
            ++a;
        } else {
            take(images, b, pages[b]);
            ++b;
        }
    }
    bytes_ += merged.images.size() - last.images.size();
    last = std::move(merged);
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
