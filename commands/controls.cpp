#include "commands/controls.h"

#include <algorithm>

#include "storage/text.h"

namespace kvo {

namespace {

// Folded units of a label from `at` on, `count` of them in one number that orders as they do
// (a missing unit counts as 0, so equal numbers still need the whole labels compared).
uint64_t foldedUnits(std::u16string_view label, size_t at, size_t count) {
    uint64_t key = 0;
    for (size_t i = at; i < at + count; ++i)
        key = (key << 16) | (i < label.size() ? foldCase(label[i]) : 0);
    return key;
}

// How many leading units all the labels share, ignoring case.
size_t sharedPrefix(const std::vector<NewItem>& items) {
    std::u16string_view first = items.front().label;
    size_t shared = first.size();
    for (const NewItem& item : items) {
        std::u16string_view l = item.label;
        shared = std::min(shared, l.size());
        for (size_t i = 0; i < shared; ++i)
            if (foldCase(l[i]) != foldCase(first[i])) shared = i;
    }
    return shared;
}

}  // namespace

// Comparing folded labels unit by unit is compareNoCase. The sort compares numbers made of the
// six units after the prefix that all labels share, 16 bytes a key with the item's index, and
// whole labels only where those are equal; the index breaks ties, so an unstable sort gives
// the stable order.
std::vector<size_t> insertionOrder(const std::vector<NewItem>& items, bool sorted) {
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    if (!sorted || items.size() < 2) return order;
    size_t shared = sharedPrefix(items);
    struct Key {
        uint64_t first;
        uint32_t second;
        uint32_t index;
    };
    std::vector<Key> keys;
    keys.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        std::u16string_view l = items[i].label;
        keys.push_back({foldedUnits(l, shared, 4),
                        static_cast<uint32_t>(foldedUnits(l, shared + 4, 2)),
                        static_cast<uint32_t>(i)});
    }
    std::sort(keys.begin(), keys.end(), [&items](const Key& a, const Key& b) {
        if (a.first != b.first) return a.first < b.first;
        if (a.second != b.second) return a.second < b.second;
        if (int c = compareNoCase(items[a.index].label, items[b.index].label)) return c < 0;
        return a.index < b.index;
    });
    for (size_t i = 0; i < keys.size(); ++i)
        order[i] = keys[i].index;
    return order;
}

std::u16string objectDataTooLong() {
    return u"Data is longer than " + formatInt(static_cast<int32_t>(kMaxObjectDataText)) +
           u" chars";
}

std::u16string pasteXOutOfRange() {
    return u"Please enter an integer between " + formatInt(kMinPasteX) + u" and " +
           formatInt(kMaxPasteX) + u".";
}

bool parseSizeText(std::u16string_view text, int64_t& bytes) {
    auto isSpace = [](char16_t c) { return c == u' ' || c == u'\t'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    bool megabytes = text.size() >= 2 && foldCase(text[text.size() - 2]) == foldCase(u'M') &&
                     foldCase(text.back()) == foldCase(u'B');
    if (megabytes) {
        text.remove_suffix(2);
        while (!text.empty() && isSpace(text.back()))
            text.remove_suffix(1);
    }
    constexpr int64_t kLimit = int64_t{1} << 40;  // far above any file size; no overflow below
    int64_t whole = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        whole = whole * 10 + (text[i] - u'0');
        if (whole > kLimit) return false;
    }
    if (i == 0) return false;
    if (!megabytes) {
        bytes = whole;
        return i == text.size();
    }
    int64_t fraction = 0;
    int64_t scale = 1000000;
    if (i < text.size() && text[i] == u'.') {
        for (++i; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
            if (scale == 1) return false;
            scale /= 10;
            fraction += (text[i] - u'0') * scale;
        }
    }
    if (i != text.size()) return false;
    bytes = whole * 1000000 + fraction;
    return true;
}

}  // namespace kvo
