// InstanceRanks: in-memory rank indexes of large instance lists, for sorted insertion.
//
// Sorted insertion walks a list by halving steps; along the links each step costs as many
// hops as it is long, so building a class of n instances takes n^2 hops. A rank index holds
// the records of one class's instance list in list order in memory, so that the walk reaches
// position k directly and makes the same comparisons at the same positions. Beside each
// record it keeps a copy of the record's type and data words as they were when it was last
// read, and beside each chunk of records a copy of its first record's words, so that a walk
// can plan its steps on the copies, which lie close together, and then confirm every
// comparison against the records at once.
//
// Owned by the Database, never stored in the file. Invariants:
//  1. An index is kept only while its list changes solely through the operations that tell
//     it (insert, erase); any other change of the list must drop it (drop), and anything
//     that moves records or remaps the file drops them all (clear).
//  2. Users check an index against the list before they trust it (size against instQty,
//     the ends against firstInst and lastInst, visited records against their cls), and drop
//     it when it does not match; a dropped index costs one walk along the list to rebuild.
//  3. The copied words are hints only: a value may have changed since they were taken, so a
//     decision made from them counts only once the record confirms it.
//  4. At most kMaxLists lists are indexed; a new one replaces the least recently used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "storage/format.h"

namespace kvo {

// A sequence of records with access, insertion and removal by position: chunks of a few
// hundred records, and the positions at which the chunks start. A lookup tries first the
// chunk that served the same step of the last walk (the upper steps of a halving walk keep
// coming back to the same places), then searches the starts; an insertion or removal shifts
// the starts of the chunks after it.
class RankedList {
  public:
    // Copies of a record's type word and data word.
    struct Words {
        uint32_t typeWord = 0;
        uint32_t data = 0;
    };
    struct Entry {
        ObjectRecord* record;
        Words words;
    };
    // What a walk learns about a position without reading its entry: the entry's address, the
    // copied words of the first records of its chunk and of the next chunk (none for the last
    // chunk), and where the chunk's entries lie.
    struct Probe {
        Entry* entry;
        const Words* chunkFirst;
        const Words* nextChunkFirst;
        const Entry* chunkBegin;  // the entries of the chunk
        const Entry* chunkEnd;
    };
    // Walks remember where this many of their steps led.
    static constexpr size_t kRememberedSteps = 48;

    explicit RankedList(const std::vector<ObjectRecord*>& records);

    size_t size() const { return size_; }
    ObjectRecord* at(size_t k) const;  // k < size()
    // The first and the last record (the list must not be empty). Only the first chunk can
    // be empty while the list is not.
    ObjectRecord* front() const {
        return (chunks_.front().empty() ? chunks_[1] : chunks_.front()).front().record;
    }
    ObjectRecord* back() const { return chunks_.back().back().record; }
    // Inserts r so that it stands at position k (k <= size()).
    void insert(size_t k, ObjectRecord* r);
    // Removes the record at position k (k < size()).
    void erase(size_t k);
    // Removes r when it stands first, last, or where the last insertion put it, and gives
    // true; gives false and changes nothing when it stands at none of these places. A member
    // that takes its sorted place and then changes its value leaves from where it went in.
    bool eraseRecord(const ObjectRecord* r);

    // Position k (< size()) as step `step` of a walk sees it, and only its record.
    Probe probe(size_t k, size_t step);
    ObjectRecord* record(size_t k, size_t step);
    // Copies the words of the record at position k anew.
    void renew(size_t k);

  private:
    struct Place {
        size_t chunk;
        size_t offset;
    };
    Place locate(size_t k) const;
    Place locateFrom(size_t k, size_t chunk) const;
    Place locateStep(size_t k, size_t step);
    void insertFront(ObjectRecord* r);
    void renewFirst(size_t chunk);
    size_t startOf(size_t chunk) const;
    void rebuildStarts();
    void shiftStarts(size_t after, uint32_t delta);

    std::vector<std::vector<Entry>> chunks_;
    std::vector<Words> firsts_;  // the words of each chunk's first entry, see invariant 3
    // Where each chunk after the first starts, counted from the end of the first chunk (so
    // that the first chunk changes without shifting them); the last entry is where the last
    // chunk ends.
    std::vector<uint32_t> starts_;
    std::vector<uint32_t> remembered_ = std::vector<uint32_t>(kRememberedSteps);
    size_t size_ = 0;
    size_t lastInserted_ = 0;  // the position of the last insertion, if nothing moved it since
};

class InstanceRanks {
  public:
    static constexpr size_t kMaxLists = 4;

    // The index of cls's list, or none.
    RankedList* find(const ObjectRecord* cls);
    // Indexes cls's list as given, replacing any index it had.
    RankedList& make(const ObjectRecord* cls, const std::vector<ObjectRecord*>& records);
    void drop(const ObjectRecord* cls);
    void clear() { lists_.clear(); }

  private:
    struct Indexed {
        const ObjectRecord* cls;
        ObjId id;  // the class's id when indexed: a freed class record no longer matches
        std::unique_ptr<RankedList> list;
    };
    std::vector<Indexed> lists_;  // most recently used last
};

}  // namespace kvo
