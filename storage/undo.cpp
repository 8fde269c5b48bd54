// Undo and redo of a database's steps, over the page images of its history.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "storage/database.h"

namespace kvo {

void Database::setHistoryKept(bool on) {
    historyKept_ = on;
    if (!on) history_.clear();
}

namespace {

// Calls visit with the first byte of each record of the table [records, stop) that lies in
// [from, to), in whole or in part: the table need not start at a record's place in a page, so
// a page's first and last records may reach into the pages beside it.
template <class Visit>
void forEachRecordIn(const std::byte* records, const std::byte* stop, const std::byte* from,
                     const std::byte* to, Visit&& visit) {
    from = std::max(from, records);
    to = std::min(to, stop);
    if (from >= to) return;
    size_t first = static_cast<size_t>(from - records) / sizeof(ObjectRecord);
    for (const std::byte* r = records + first * sizeof(ObjectRecord); r < to;
         r += sizeof(ObjectRecord))
        visit(r);
}

// Whether the words a record's label is made of differ: its id, type, class or value. The
// marks beside the type change as the record's own instance list is sorted or grows.
bool shownWordsDiffer(const ObjectRecord& record, const ObjectRecord& old) {
    auto shownType = [](uint32_t typeWord) { return typeWord & ~kMarkBitsMask; };
    return record.id != old.id || shownType(record.typeWord) != shownType(old.typeWord) ||
           record.cls != old.cls || record.data != old.data;
}

}  // namespace

bool Database::dataChanges(const std::vector<uint32_t>& pages, std::vector<uint32_t>& changed,
                           std::vector<std::byte>& before) const {
    size_t pageSize = MappedFile::pageSize();
    std::vector<std::byte> old(pageSize);
    for (uint32_t page : pages) {
        uint64_t offset = uint64_t{page} * pageSize;
        size_t n = std::min<uint64_t>(pageSize, file_.size() - offset);
        if (!preadAll(file_.fd(), old.data(), n, offset))
            std::memcpy(old.data(), file_.data() + offset, n);
        if (std::memcmp(old.data(), file_.data() + offset, n) == 0) continue;
        if ((changed.size() + 1) * pageSize > history_.limit()) return false;
        changed.push_back(page);
        before.insert(before.end(), old.begin(), old.end());
    }
    return true;
}

// The pages come in order, so the one the record is in and the next are looked at first.
ObjectRecord Database::recordBefore(const ObjectRecord* r, size_t near,
                                    const std::vector<uint32_t>& pages,
                                    const std::vector<std::byte>& before) const {
    size_t pageSize = MappedFile::pageSize();
    ObjectRecord was;
    std::memcpy(&was, r, sizeof was);
    auto* out = reinterpret_cast<std::byte*>(&was);
    auto from = static_cast<uint64_t>(reinterpret_cast<const std::byte*>(r) - file_.data());
    uint64_t to = from + sizeof was;
    for (uint64_t page = from / pageSize; page * pageSize < to; ++page) {
        auto at = pages.begin() + static_cast<ptrdiff_t>(near);
        if (*at != page && ++at == pages.end()) at = pages.begin();
        if (*at != page) at = std::find(pages.begin(), pages.end(), static_cast<uint32_t>(page));
        if (at == pages.end()) continue;  // unchanged: as the mapping has it
        uint64_t a = std::max(from, page * pageSize);
        uint64_t b = std::min(to, (page + 1) * pageSize);
        const std::byte* image = before.data() + static_cast<size_t>(at - pages.begin()) * pageSize;
        std::memcpy(out + (a - from), image + (a - page * pageSize), b - a);
    }
    return was;
}

void Database::noteChangedRecords(const std::vector<uint32_t>& pages,
                                  const std::vector<std::byte>& before,
                                  const ObjectRecord* inUseEnd) {
    size_t pageSize = MappedFile::pageSize();
    auto* records = reinterpret_cast<const std::byte*>(recordsBegin());
    auto* recordsStop = reinterpret_cast<const std::byte*>(inUseEnd);
    uint64_t heapFrom = offsetOf(header(kHdrHeapTop));
    std::vector<std::pair<uint64_t, uint64_t>> heapChanges;  // byte ranges of the file
    for (size_t i = 0; i < pages.size(); ++i) {
        uint64_t offset = uint64_t{pages[i]} * pageSize;
        if (offset >= file_.size()) continue;
        size_t n = std::min<uint64_t>(pageSize, file_.size() - offset);
        const std::byte* page = file_.data() + offset;
        const std::byte* old = before.data() + i * pageSize;
        forEachRecordIn(records, recordsStop, page, page + n, [&](const std::byte* r) {
            auto* record = const_cast<ObjectRecord*>(reinterpret_cast<const ObjectRecord*>(r));
            ObjectRecord was = recordBefore(record, i, pages, before);
            if (std::memcmp(record, &was, sizeof was) == 0) return;
            changed_.push_back(record);
            if (shownWordsDiffer(*record, was)) changedValues_.push_back(record);
        });
        if (offset + n > heapFrom) {
            // From the first byte that differs to the last.
            auto start = static_cast<size_t>(std::max(offset, heapFrom) - offset);
            size_t end = n;
            while (start < end && page[start] == old[start])
                ++start;
            while (end > start && page[end - 1] == old[end - 1])
                --end;
            if (start < end) heapChanges.push_back({offset + start, offset + end});
        }
    }
    // A value's block changes without its record when a text is overwritten in place. The
    // changed stretches lie in different pages, in order: the first that ends after a block's
    // start is the only one that can reach into it. A text's block is its capacity word and
    // its units; the other blocks are taken as long as the longest text's.
    std::sort(heapChanges.begin(), heapChanges.end());
    if (!heapChanges.empty()) {
        for (ObjectRecord* r = recordsBegin(); r < recordsEnd(); ++r) {
            uint32_t type = dataTypeOfWord(r->typeWord);
            if (!r->id || !dataIsLink(type) || !r->data) continue;
            uint64_t from = offsetOf(r->data);
            uint64_t to = from + kMaxTextLength * sizeof(char16_t) + 16;
            if (isTextBearing(type)) {
                int32_t capacity =
                    std::clamp(textCapacity(at<std::byte>(r->data)), 0, kMaxTextLength);
                from -= kTextCapacityBytes;
                to = from + textBlockBytes(static_cast<uint32_t>(capacity));
            }
            auto reaching =
                std::partition_point(heapChanges.begin(), heapChanges.end(),
                                     [from](const auto& c) { return c.second <= from; });
            if (reaching != heapChanges.end() && reaching->first < to) {
                changed_.push_back(r);
                changedValues_.push_back(r);
            }
        }
    }
    for (std::vector<ObjectRecord*>* list : {&changed_, &changedValues_}) {
        std::sort(list->begin(), list->end());
        list->erase(std::unique(list->begin(), list->end()), list->end());
    }
}

// The step's images go in whole. What the step changes is noted as a commit's changes are,
// over the records in use before or after: records it takes back from the end of the table
// are zeros afterwards, as the file holds past the records in use.
bool Database::applyStep(UndoHistory::Step& step) {
    size_t pageSize = MappedFile::pageSize();
    const ObjectRecord* inUse = recordsEnd();
    std::vector<std::byte> replaced(step.images.size());
    auto eachPage = [&](auto&& apply) {
        for (size_t i = 0; i < step.pages.size(); ++i) {
            uint64_t offset = uint64_t{step.pages[i]} * pageSize;
            if (offset < file_.size())
                apply(offset, std::min<uint64_t>(pageSize, file_.size() - offset), i * pageSize);
        }
    };
    eachPage([&](uint64_t offset, size_t n, size_t at) {
        std::memcpy(replaced.data() + at, file_.data() + offset, n);
        std::memcpy(file_.data() + offset, step.images.data() + at, n);
    });
    applyingStep_ = true;
    bool committed = commit();
    applyingStep_ = false;
    if (!committed) {
        eachPage([&](uint64_t offset, size_t n, size_t at) {
            std::memcpy(file_.data() + offset, replaced.data() + at, n);
        });
        return false;
    }
    changedAll_ = false;
    noteChangedRecords(step.pages, replaced, std::max<const ObjectRecord*>(inUse, recordsEnd()));
    step.images = std::move(replaced);
    instanceRanks_.clear();
    return true;
}

bool Database::undo(ObjId* shown) {
    // What is not yet committed joins the history first (a change of its own clears the
    // redo list), so the step taken is the last one.
    if (!open_ || !commit() || !history_.nextUndo()) return false;
    UndoHistory::Step step = history_.takeUndo();
    bool done = applyStep(step);
    if (done && shown) *shown = step.subject;
    if (done)
        history_.putRedo(std::move(step));
    else
        history_.putUndo(std::move(step));
    return done;
}

bool Database::redo(ObjId* shown) {
    if (!open_ || !commit() || !history_.nextRedo()) return false;
    UndoHistory::Step step = history_.takeRedo();
    bool done = applyStep(step);
    if (done && shown) *shown = step.shownAfter ? step.shownAfter : step.subject;
    if (done)
        history_.putUndo(std::move(step));
    else
        history_.putRedo(std::move(step));
    return done;
}

}  // namespace kvo
