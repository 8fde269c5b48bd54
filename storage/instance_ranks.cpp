/*
 * Keeps a list of records in chunks, so that a position is found by a binary search over chunk
 * starts and a change moves entries of one chunk only. Three vectors must stay in step: the
 * chunks, the words of each chunk's first entry, and the starts, which have one element more.
 * Every change of a chunk therefore ends by shifting or rebuilding the starts, unless only the
 * first chunk changed its length. Above this, a small table of lists ordered by use maps a class
 * record to its index and evicts from the front.
 */
#include "storage/instance_ranks.h"

#include <algorithm>

namespace kvo {

namespace {

// Records per chunk when a list is indexed; a chunk that grows to twice this splits in two.
constexpr size_t kChunkRecords = 128;
// The first chunk holds at most this many before a new first chunk is started.
constexpr size_t kHeadRecords = 16;

RankedList::Words wordsOf(const ObjectRecord* r) {
    return {r->typeWord, r->data};
}

RankedList::Entry entryOf(ObjectRecord* r) {
    return {r, wordsOf(r)};
}

}  // namespace

// ---- RankedList -----------------------------------------------------------------------------

RankedList::RankedList(const std::vector<ObjectRecord*>& records) : size_(records.size()) {
    for (size_t i = 0; i < records.size(); i += kChunkRecords) {
        size_t end = std::min(i + kChunkRecords, records.size());
        std::vector<Entry>& chunk = chunks_.emplace_back();
        // Room for the size at which insert splits a chunk, so these chunks grow to it without
        // reallocating.
        chunk.reserve(2 * kChunkRecords);
        for (size_t k = i; k < end; ++k)
            chunk.push_back(entryOf(records[k]));
        firsts_.push_back(chunk.front().words);
    }
    // One chunk exists even for an empty list, because the other methods read chunks_.front()
    // unchecked.
    if (chunks_.empty()) {
        chunks_.emplace_back();
        firsts_.emplace_back();
    }
    rebuildStarts();
}

// Starts leave out the first chunk's length: chunks of 128, 128 and 44 records give {0, 0, 128,
// 172}. Needed whenever chunks are added or removed; a mere change of length can use shiftStarts.
void RankedList::rebuildStarts() {
    starts_.resize(chunks_.size() + 1);
    uint32_t position = 0;
    starts_[0] = 0;
    for (size_t c = 1; c < chunks_.size(); ++c) {
        starts_[c] = position;
        position += static_cast<uint32_t>(chunks_[c].size());
    }
    starts_.back() = position;
}

// Adds delta (modulo 2^32, so -1 takes one away) to the starts of the chunks after `after`.
void RankedList::shiftStarts(size_t after, uint32_t delta) {
    for (size_t c = after + 1; c < starts_.size(); ++c)
        starts_[c] += delta;
}

size_t RankedList::startOf(size_t chunk) const {
    return chunk == 0 ? 0 : chunks_.front().size() + starts_[chunk];
}

// The chunk that holds position k (< size()) and k's offset in it. Past the first chunk, it
// is the last chunk that starts at or before k.
RankedList::Place RankedList::locate(size_t k) const {
    size_t head = chunks_.front().size();
    if (k < head) return {0, k};
    // The last element is left out of the search, as it marks an end and no chunk. With starts {0,
    // 0, 128, 172} and 128 records in the first chunk, k = 260 looks for 132, stops at index 3,
    // and gives chunk 2, offset 4.
    auto after = std::upper_bound(starts_.begin() + 1, starts_.end() - 1, k - head);
    auto chunk = static_cast<size_t>(after - starts_.begin()) - 1;
    return {chunk, k - head - starts_[chunk]};
}

// As locate, trying first the given chunk and its neighbours.
RankedList::Place RankedList::locateFrom(size_t k, size_t chunk) const {
    size_t chunks = chunks_.size();
    // For chunk 0, chunk - 1 wraps to the largest size_t and the bounds check skips it. The same
    // check covers a remembered chunk that has since been removed.
    for (size_t c : {chunk, chunk + 1, chunk - 1}) {
        if (c >= chunks) continue;
        size_t start = startOf(c);
        if (start <= k && k < start + chunks_[c].size()) return {c, k - start};
    }
    return locate(k);
}

ObjectRecord* RankedList::at(size_t k) const {
    Place p = locate(k);
    return chunks_[p.chunk][p.offset].record;
}

RankedList::Place RankedList::locateStep(size_t k, size_t step) {
    // Steps past the last slot share it; a stale value costs only a search, since locateFrom
    // checks the range.
    uint32_t& remembered = remembered_[std::min(step, kRememberedSteps - 1)];
    Place p = locateFrom(k, remembered);
    remembered = static_cast<uint32_t>(p.chunk);
    return p;
}

ObjectRecord* RankedList::record(size_t k, size_t step) {
    Place p = locateStep(k, step);
    return chunks_[p.chunk][p.offset].record;
}

RankedList::Probe RankedList::probe(size_t k, size_t step) {
    Place p = locateStep(k, step);
    bool last = p.chunk + 1 == chunks_.size();
    std::vector<Entry>& chunk = chunks_[p.chunk];
    // These pointers reach into the vectors, so they hold only until the next insertion or
    // removal.
    return {chunk.data() + p.offset, &firsts_[p.chunk], last ? nullptr : &firsts_[p.chunk + 1],
            chunk.data(), chunk.data() + chunk.size()};
}

void RankedList::renew(size_t k) {
    Place p = locate(k);
    Entry& e = chunks_[p.chunk][p.offset];
    e.words = wordsOf(e.record);
    if (p.offset == 0) renewFirst(p.chunk);
}

void RankedList::renewFirst(size_t chunk) {
    const std::vector<Entry>& entries = chunks_[chunk];
    firsts_[chunk] = entries.empty() ? Words{} : entries.front().words;
}

// Position 0 always goes to the first chunk, which is kept short: new objects join their
// class's list at the head and often leave it again at once to take their sorted place.
void RankedList::insertFront(ObjectRecord* r) {
    if (chunks_.front().size() >= kHeadRecords) {
        chunks_.emplace(chunks_.begin());
        firsts_.emplace(firsts_.begin());
        // Done while the new head is still empty: filling it afterwards changes no start, since
        // starts count from its end.
        rebuildStarts();
    }
    std::vector<Entry>& head = chunks_.front();
    head.insert(head.begin(), entryOf(r));
    renewFirst(0);
    ++size_;
    lastInserted_ = 0;
}

void RankedList::insert(size_t k, ObjectRecord* r) {
    if (k == 0) {
        insertFront(r);
        return;
    }
    // Position size() lies in no chunk, so locate cannot serve it; the record is appended to the
    // last chunk.
    Place p = k < size_ ? locate(k) : Place{chunks_.size() - 1, chunks_.back().size()};
    std::vector<Entry>& chunk = chunks_[p.chunk];
    chunk.insert(chunk.begin() + static_cast<ptrdiff_t>(p.offset), entryOf(r));
    if (p.offset == 0) renewFirst(p.chunk);
    ++size_;
    lastInserted_ = k;
    if (chunk.size() < 2 * kChunkRecords) {
        if (p.chunk > 0) shiftStarts(p.chunk, 1);
        return;
    }
    std::vector<Entry> upper;
    upper.reserve(2 * kChunkRecords);
    upper.assign(chunk.begin() + kChunkRecords, chunk.end());
    chunk.resize(kChunkRecords);
    auto after = static_cast<ptrdiff_t>(p.chunk) + 1;
    // The words are copied before upper is moved from. From the insertion into chunks_ on, the
    // reference `chunk` may dangle and must not be used.
    firsts_.insert(firsts_.begin() + after, upper.front().words);
    chunks_.insert(chunks_.begin() + after, std::move(upper));
    rebuildStarts();
}

void RankedList::erase(size_t k) {
    Place p = locate(k);
    std::vector<Entry>& chunk = chunks_[p.chunk];
    chunk.erase(chunk.begin() + static_cast<ptrdiff_t>(p.offset));
    --size_;
    // An emptied first chunk stays, while any other is removed, which keeps back() valid for a
    // list that is not empty.
    if (!chunk.empty() || p.chunk == 0) {
        if (p.offset == 0) renewFirst(p.chunk);
        if (p.chunk > 0) shiftStarts(p.chunk, ~uint32_t{0});
        return;
    }
    chunks_.erase(chunks_.begin() + static_cast<ptrdiff_t>(p.chunk));
    firsts_.erase(firsts_.begin() + static_cast<ptrdiff_t>(p.chunk));
    rebuildStarts();
}

bool RankedList::eraseRecord(const ObjectRecord* r) {
    if (size_ == 0) return false;
    // size_ stands for "not found". The remembered position may be outdated after other changes,
    // so it counts only if it is in range and still holds r.
    size_t k = front() == r                                      ? 0
               : back() == r                                     ? size_ - 1
               : lastInserted_ < size_ && at(lastInserted_) == r ? lastInserted_
                                                                 : size_;
    if (k == size_) return false;
    erase(k);
    return true;
}

// ---- InstanceRanks --------------------------------------------------------------------------

RankedList* InstanceRanks::find(const ObjectRecord* cls) {
    auto it =
        std::find_if(lists_.begin(), lists_.end(), [&](const Indexed& e) { return e.cls == cls; });
    if (it == lists_.end()) return nullptr;
    if (it->id != cls->id) {
        lists_.erase(it);
        return nullptr;
    }
    // Moves the entry to the most recently used end. The iterator then refers to another entry,
    // hence back(); the list itself stays at its address on the heap.
    std::rotate(it, it + 1, lists_.end());
    return lists_.back().list.get();
}

RankedList& InstanceRanks::make(const ObjectRecord* cls,
                                const std::vector<ObjectRecord*>& records) {
    // Dropping first frees the class's own slot, so that renewing one of four indexed lists evicts
    // none of the other three.
    drop(cls);
    if (lists_.size() == kMaxLists) lists_.erase(lists_.begin());
    lists_.push_back({cls, cls->id, std::make_unique<RankedList>(records)});
    return *lists_.back().list;
}

void InstanceRanks::drop(const ObjectRecord* cls) {
    std::erase_if(lists_, [&](const Indexed& e) { return e.cls == cls; });
}

}  // namespace kvo
