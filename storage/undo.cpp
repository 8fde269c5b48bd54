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

// A page may hold records, whose tree handles are all that showing them in the tree changes;
// every other byte that differs is a change of the database.
bool Database::changesMoreThanTreeItems(uint32_t pageNumber, const std::byte* old) const {
    size_t pageSize = MappedFile::pageSize();
    uint64_t offset = uint64_t{pageNumber} * pageSize;
    size_t n = std::min<uint64_t>(pageSize, file_.size() - offset);
    const std::byte* page = file_.data() + offset;
    const std::byte* end = page + n;
    auto differ = [&](const std::byte* from, const std::byte* to) {
        return from < to && std::memcmp(from, old + (from - page), to - from) != 0;
    };
    // The stretches between the tree handles of the records in the page, then the rest.
    auto* records = reinterpret_cast<const std::byte*>(recordsBegin());
    const std::byte* to = std::min(end, reinterpret_cast<const std::byte*>(recordsEnd()));
    const std::byte* at = page;
    if (std::max(page, records) < to) {
        constexpr size_t kHandle = offsetof(ObjectRecord, treeItem);
        size_t first =
            static_cast<size_t>(std::max(page, records) - records) / sizeof(ObjectRecord);
        for (const std::byte* r = records + first * sizeof(ObjectRecord); r < to;
             r += sizeof(ObjectRecord)) {
            const std::byte* handle = r + kHandle;
            if (handle < page || handle + sizeof(uint32_t) > end) continue;
            if (differ(at, handle)) return true;
            at = handle + sizeof(uint32_t);
        }
    }
    return differ(at, end);
}

bool Database::dataChanges(const std::vector<uint32_t>& pages, std::vector<uint32_t>& changed,
                           std::vector<std::byte>& before) const {
    size_t pageSize = MappedFile::pageSize();
    std::vector<std::byte> old(pageSize);
    for (uint32_t page : pages) {
        uint64_t offset = uint64_t{page} * pageSize;
        size_t n = std::min<uint64_t>(pageSize, file_.size() - offset);
        if (!preadAll(file_.fd(), old.data(), n, offset))
            std::memcpy(old.data(), file_.data() + offset, n);
        if (!changesMoreThanTreeItems(page, old.data())) continue;
        if ((changed.size() + 1) * pageSize > history_.limit()) return false;
        changed.push_back(page);
        before.insert(before.end(), old.begin(), old.end());
    }
    return true;
}

namespace {

// Whether the words a record's label is made of differ: its id, type, class or value.
bool shownWordsDiffer(const std::byte* record, const std::byte* old) {
    for (size_t at : {offsetof(ObjectRecord, id), offsetof(ObjectRecord, typeWord),
                      offsetof(ObjectRecord, cls), offsetof(ObjectRecord, data)})
        if (std::memcmp(record + at, old + at, sizeof(uint32_t))) return true;
    return false;
}

}  // namespace

void Database::noteChangedRecords(const std::vector<uint32_t>& pages,
                                  const std::vector<std::byte>& before) {
    size_t pageSize = MappedFile::pageSize();
    auto* records = reinterpret_cast<const std::byte*>(recordsBegin());
    auto* recordsStop = reinterpret_cast<const std::byte*>(recordsEnd());
    uint64_t heapFrom = offsetOf(header(kHdrHeapTop));
    constexpr size_t kHandle = offsetof(ObjectRecord, treeItem);
    std::vector<std::pair<uint64_t, uint64_t>> heapChanges;  // byte ranges of the file
    for (size_t i = 0; i < pages.size(); ++i) {
        uint64_t offset = uint64_t{pages[i]} * pageSize;
        size_t n = std::min<uint64_t>(pageSize, file_.size() - offset);
        const std::byte* page = file_.data() + offset;
        const std::byte* old = before.data() + i * pageSize;
        const std::byte* from = std::max(page, records);
        const std::byte* to = std::min(page + n, recordsStop);
        if (from < to) {
            size_t first = static_cast<size_t>(from - records) / sizeof(ObjectRecord);
            for (const std::byte* r = records + first * sizeof(ObjectRecord); r < to;
                 r += sizeof(ObjectRecord)) {
                // The part of the record in this page, but its tree handle.
                const std::byte* a = std::max(r, page);
                const std::byte* b = std::min(r + sizeof(ObjectRecord), page + n);
                bool differs = false;
                for (const std::byte* x = a; x < b && !differs; ++x) {
                    bool handle = x >= r + kHandle && x < r + kHandle + sizeof(uint32_t);
                    differs = !handle && *x != old[x - page];
                }
                if (!differs) continue;
                auto* record = const_cast<ObjectRecord*>(reinterpret_cast<const ObjectRecord*>(r));
                changed_.push_back(record);
                if (shownWordsDiffer(r, old + (r - page))) changedValues_.push_back(record);
            }
        }
        if (offset + n > heapFrom) {
            uint64_t start = std::max(offset, heapFrom);
            if (std::memcmp(page + (start - offset), old + (start - offset), offset + n - start))
                heapChanges.push_back({start, offset + n});
        }
    }
    // A value's block changes without its record when a text is overwritten in place.
    if (!heapChanges.empty()) {
        for (ObjectRecord* r = recordsBegin(); r < recordsEnd(); ++r) {
            if (!r->id || !dataIsLink(dataTypeOfWord(r->typeWord)) || !r->data) continue;
            uint64_t at = offsetOf(r->data);
            uint64_t end = at + kMaxTextLength * sizeof(char16_t) + 8;
            for (auto [a, b] : heapChanges)
                if (at < b && end + 8 > a) {
                    changed_.push_back(r);
                    changedValues_.push_back(r);
                    break;
                }
        }
    }
    for (std::vector<ObjectRecord*>* list : {&changed_, &changedValues_}) {
        std::sort(list->begin(), list->end());
        list->erase(std::unique(list->begin(), list->end()), list->end());
    }
}

bool Database::applyStep(UndoHistory::Step& step) {
    size_t pageSize = MappedFile::pageSize();
    std::vector<std::byte> replaced(step.images.size());
    auto copy = [&](const std::vector<std::byte>& from, std::vector<std::byte>* save) {
        for (size_t i = 0; i < step.pages.size(); ++i) {
            uint64_t offset = uint64_t{step.pages[i]} * pageSize;
            if (offset >= file_.size()) continue;
            size_t n = std::min<uint64_t>(pageSize, file_.size() - offset);
            if (save) std::memcpy(save->data() + i * pageSize, file_.data() + offset, n);
            std::memcpy(file_.data() + offset, from.data() + i * pageSize, n);
        }
    };
    copy(step.images, &replaced);
    applyingStep_ = true;
    bool committed = commit();
    applyingStep_ = false;
    if (!committed) {
        copy(replaced, nullptr);
        return false;
    }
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

void Database::clearTreeItems() {
    for (ObjectRecord* r = recordsBegin(); r < recordsEnd(); ++r)
        if (r->treeItem) r->treeItem = 0;
}

}  // namespace kvo
