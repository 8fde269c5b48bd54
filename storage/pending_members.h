// New members of sorted instance lists that wait, in memory, to be merged into their lists.
//
// A batch of creations or value changes within one command gives each new member of a Sorted
// list its place with one sort of the batch instead of a walk of the list each. Until then a
// waiting member is an instance of its class (its cls link is set) that is in no list: its own
// list links are 0, and its list's links, count and ends leave it out. The object model
// (objmodel/obj_sorted_batch.cpp) adds the members and merges them; this holds them. Invariants:
//  1. Each owner's members are in the order they were added, the last one added last; only
//     the last one can be one linked first rather than at its sorted place.
//  2. Only a list that was not empty, and in order, when its first member waited has members
//     waiting; nothing else changes it until they are merged.
//  3. Whatever reads a list, changes it otherwise, moves records or commits merges its
//     members first; a rollback forgets them with the rest of the uncommitted changes.
#pragma once

#include <unordered_map>
#include <vector>

#include "storage/format.h"

namespace kvo {

class PendingMembers {
  public:
    struct Batch {
        std::vector<ObjectRecord*> members;
        // The last member was linked first into a list marked Unsorted, as a creation there
        // links it; it goes to the head unless its value is set (and it is placed) first.
        bool lastAtHead = false;
    };

    bool empty() const { return lists_.empty(); }
    // The members waiting for owner's list, or none.
    Batch* find(const ObjectRecord* owner) {
        auto it = lists_.find(owner);
        return it == lists_.end() ? nullptr : &it->second;
    }
    // The members waiting for owner's list (an empty batch when none were).
    Batch& add(const ObjectRecord* owner) { return lists_[owner]; }
    // Takes owner's members out, to merge them; empty when none were waiting.
    Batch take(const ObjectRecord* owner) {
        auto it = lists_.find(owner);
        if (it == lists_.end()) return {};
        Batch batch = std::move(it->second);
        lists_.erase(it);
        return batch;
    }
    // Any one owner with members waiting; none when there is none.
    const ObjectRecord* anyOwner() const {
        return lists_.empty() ? nullptr : lists_.begin()->first;
    }
    void clear() { lists_.clear(); }

  private:
    std::unordered_map<const ObjectRecord*, Batch> lists_;
};

}  // namespace kvo
