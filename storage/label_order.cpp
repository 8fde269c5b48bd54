#include "storage/label_order.h"

#include <algorithm>
#include <cstdint>

#include "storage/text.h"

namespace kvo {

namespace {

// Folded units of a label from `at` on, `count` of them in one number that orders as they do;
// a missing unit counts as 0.
uint64_t foldedUnits(std::u16string_view label, size_t at, size_t count) {
    uint64_t key = 0;
    for (size_t i = at; i < at + count; ++i)
        key = (key << 16) | (i < label.size() ? foldCase(label[i]) : 0);
    return key;
}

// Five folded units of a label from some place on, and how many of them it has: equal keys
// mean equal labels up to that place and five units on, or that the label is there as long.
constexpr size_t kKeyUnits = 5;
constexpr uint32_t kGoesOn = kKeyUnits + 1;  // the label is longer than the key's units

struct Key {
    uint64_t first;   // four units
    uint32_t second;  // the fifth, then the count of units the label has, up to kGoesOn
    uint32_t index;
};

std::u16string_view labelOf(const std::vector<std::u16string_view>& labels, const Key& k) {
    return labels[k.index];
}

void setKey(Key& k, std::u16string_view label, size_t at) {
    auto units = static_cast<uint32_t>(std::min<size_t>(label.size() - at, kGoesOn));
    k.first = foldedUnits(label, at, 4);
    k.second = static_cast<uint32_t>(foldedUnits(label, at + 4, 1) << 16) | units;
}

// How many units from `at` on all the labels of [begin, end) share, ignoring case.
size_t sharedFrom(const std::vector<std::u16string_view>& labels, const Key* begin, const Key* end,
                  size_t at) {
    std::u16string_view first = labelOf(labels, *begin);
    size_t shared = first.size() - at;
    for (const Key* k = begin; k != end && shared > 0; ++k) {
        std::u16string_view l = labelOf(labels, *k);
        shared = std::min(shared, l.size() - at);
        for (size_t i = 0; i < shared; ++i)
            if (foldCase(l[at + i]) != foldCase(first[at + i])) shared = i;
    }
    return shared;
}

}  // namespace

// Comparing folded labels unit by unit is compareNoCase, a label before the longer ones it
// begins. The sort compares keys of the five units after the prefix the labels share, 16 bytes
// a key with the item's index; the labels whose keys are equal and that go on past those units
// are sorted again on the five units after the prefix they share in turn. Labels are never
// compared whole, and the index breaks ties, so an unstable sort gives the stable order.
std::vector<size_t> labelOrder(const std::vector<std::u16string_view>& labels) {
    std::vector<size_t> order(labels.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    if (labels.size() < 2) return order;
    std::vector<Key> keys(labels.size());
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i].index = static_cast<uint32_t>(i);
    auto byKey = [](const Key& a, const Key& b) {
        if (a.first != b.first) return a.first < b.first;
        if (a.second != b.second) return a.second < b.second;
        return a.index < b.index;
    };
    struct Range {
        Key* begin;
        Key* end;
        size_t at;  // the labels are equal before it
    };
    std::vector<Range> pending{{keys.data(), keys.data() + keys.size(), 0}};
    while (!pending.empty()) {
        auto [begin, end, at] = pending.back();
        pending.pop_back();
        at += sharedFrom(labels, begin, end, at);
        for (Key* k = begin; k != end; ++k)
            setKey(*k, labelOf(labels, *k), at);
        std::sort(begin, end, byKey);
        for (Key* run = begin; run != end;) {
            Key* next = run + 1;
            while (next != end && next->first == run->first && next->second == run->second)
                ++next;
            if (next - run > 1 && (run->second & 0xffff) == kGoesOn)
                pending.push_back({run, next, at + kKeyUnits});
            run = next;
        }
    }
    for (size_t i = 0; i < keys.size(); ++i)
        order[i] = keys[i].index;
    return order;
}

}  // namespace kvo
