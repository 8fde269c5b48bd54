// Mutations of database files aimed at their regions: header words, index slots, record
// words (ids, type words, links, values), heap blocks, whole records, and the file's length.
// Shared by the mutation test and the fuzzer's own mutator; needs no test framework.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "storage/format.h"
#include "support/sample_dbs.h"

namespace kvo::mutation {

// Where the regions of a file lie, read from its own header (byte offsets).
struct Layout {
    uint32_t base, indexEnd, recordBase, recordEnd, heapTop, size;

    explicit Layout(const std::vector<char>& b)
        : base(sample::wordAt(b, 4 * kHdrMapBase)),
          indexEnd(sample::wordAt(b, 4 * kHdrIndexCursor) - base),
          recordBase(sample::wordAt(b, 4 * kHdrRecordBase) - base),
          recordEnd(sample::wordAt(b, 4 * kHdrRecordCursor) - base),
          heapTop(sample::wordAt(b, 4 * kHdrHeapTop) - base),
          size(static_cast<uint32_t>(b.size())) {}
    // Whether the regions are in order inside the file, as in every sample.
    bool sound() const {
        return size >= kHeaderBytes && kHeaderBytes <= indexEnd && indexEnd <= recordBase &&
               recordBase <= recordEnd && recordEnd <= heapTop && heapTop <= size;
    }
    uint32_t records() const { return (recordEnd - recordBase) / kRecordBytes; }
    uint32_t recordOffset(uint32_t i) const { return recordBase + i * kRecordBytes; }
};

inline std::string hex(uint32_t w) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", w);
    return buffer;
}

// Changes a sample's bytes in one of several ways, describing each change it makes.
class Mutator {
  public:
    // Every case draws from its own stream, so that it can be made again on its own.
    Mutator(uint32_t seed, int n) : rng_(seedOf(seed, n)) {}

    uint32_t below(uint32_t n) { return n ? static_cast<uint32_t>(rng_() % n) : 0; }

    // One to three mutations, mostly one, each aimed at a region of the unchanged file.
    std::string mutate(std::vector<char>& bytes) {
        Layout l(bytes);
        std::string what;
        uint32_t count = below(4) == 0 ? 2 + below(2) : 1;
        for (uint32_t i = 0; i < count; ++i)
            what += (i ? "; " : "") + mutateOnce(bytes, l);
        return what;
    }

  private:
    static std::mt19937 seedOf(uint32_t seed, int n) {
        std::seed_seq sequence{seed, static_cast<uint32_t>(n)};
        return std::mt19937(sequence);
    }

    // A value for a word that may hold a link: mostly ones that land near what links reach.
    uint32_t linkish(const Layout& l, uint32_t current) {
        switch (below(13)) {
            case 0:
                return 0;
            case 1:
                return static_cast<uint32_t>(rng_());
            case 2:
                return current + (below(2) ? 1u : -1u) * (1u << below(8));
            case 3:
                return current ^ (1u << below(32));
            case 4:
                return l.base + l.heapTop + 4 * below((l.size - l.heapTop) / 4 + 2);
            case 5:
                return l.base + l.size - 4 * below(3);
            case 6:
                return l.base + l.recordOffset(below(l.records())) + 4 * below(16);
            case 7:
                return l.base + kHeaderBytes + 4 * below(l.indexEnd / 4);
            case 8:
                return l.base + l.recordEnd + 4 * below(64);
            default:
                return l.base + l.recordOffset(below(l.records() + 1));
        }
    }

    std::string setWord(std::vector<char>& bytes, uint32_t offset, uint32_t value,
                        const std::string& name) {
        sample::setWordAt(bytes, offset, value);
        return name + " = " + hex(value);
    }

    std::string mutateHeader(std::vector<char>& bytes, const Layout& l) {
        uint32_t w = below(4) ? below(10) : below(kHeaderBytes / 4);
        uint32_t current = sample::wordAt(bytes, 4 * w);
        uint32_t value = w == kHdrVersion  ? static_cast<uint32_t>(kFormatVersion) - 1 + below(3)
                         : w == kHdrNextId ? current + below(5) - 2
                         : w == kHdrTextEncoding ? below(3)
                                                 : linkish(l, current);
        return setWord(bytes, 4 * w, value, "header word " + std::to_string(w));
    }

    std::string mutateSlot(std::vector<char>& bytes, const Layout& l) {
        if (l.indexEnd <= kHeaderBytes) return "no slot";
        uint32_t s = kHeaderBytes + 4 * below((l.indexEnd - kHeaderBytes) / 4);
        uint32_t value =
            below(3)
                ? linkish(l, sample::wordAt(bytes, s))
                : sample::wordAt(bytes, kHeaderBytes + 4 * below((l.indexEnd - kHeaderBytes) / 4));
        return setWord(bytes, s, value, "slot at " + std::to_string(s));
    }

    std::string mutateRecord(std::vector<char>& bytes, const Layout& l) {
        if (!l.records()) return "no record";
        uint32_t r = l.recordOffset(below(l.records()));
        uint32_t k = below(16);
        uint32_t at = r + 4 * k;
        uint32_t current = sample::wordAt(bytes, at);
        std::string name = "record at " + std::to_string(r) + " word " + std::to_string(k);
        uint32_t value;
        switch (k) {
            case 0:  // id
                value = below(4) == 0 ? 0 : current + below(7) - 3;
                break;
            case 1:  // typeWord
                value = (58 + below(10)) | (38 + below(14)) << kDataTypeShift |
                        below(4) << kMarkBitsShift | (below(8) == 0 ? 1u << (18 + below(14)) : 0);
                if (below(2)) value = (current & ~kMarkBitsMask) | below(4) << kMarkBitsShift;
                break;
            case 2:   // qty
            case 3:   // instQty
            case 14:  // treeItem
                value = below(2) ? current + below(5) - 2 : static_cast<uint32_t>(rng_());
                break;
            case 15: {  // data: a value, or a link to a block
                static constexpr std::array<uint32_t, 5> kOdd = {0x7FC00000u, 0x7F800000u,
                                                                 0xFF800000u, 0x80000000u, 1};
                value = below(4) == 0 ? kOdd[below(kOdd.size())] : linkish(l, current);
                break;
            }
            default:
                value = linkish(l, current);
        }
        return setWord(bytes, at, value, name);
    }

    // A byte of a block, a text's capacity, or its terminator.
    std::string mutateHeap(std::vector<char>& bytes, const Layout& l) {
        if (l.heapTop >= l.size) return "no heap";
        uint32_t at = l.heapTop + below(l.size - l.heapTop);
        if (below(3) == 0) {
            at &= ~3u;
            uint32_t current = sample::wordAt(bytes, at);
            static constexpr std::array<uint32_t, 6> kCapacities = {0,   1,   254,
                                                                    255, 256, 0xFFFFFFFF};
            uint32_t value =
                below(2) ? kCapacities[below(kCapacities.size())] : current + below(9) - 4;
            return setWord(bytes, at, value, "heap word at " + std::to_string(at));
        }
        auto value = static_cast<char>(below(256));
        bytes[at] = value;
        return "heap byte at " + std::to_string(at) + " = " + std::to_string(value & 0xFF);
    }

    std::string mutateAnywhere(std::vector<char>& bytes) {
        if (bytes.empty()) return "empty";
        uint32_t at = below(static_cast<uint32_t>(bytes.size()));
        bytes[at] = static_cast<char>(bytes[at] ^ (1 << below(8)));
        return "bit flip at " + std::to_string(at);
    }

    std::string cut(std::vector<char>& bytes) {
        auto size = static_cast<uint32_t>(bytes.size());
        uint32_t to = below(2) ? size - 1 - below(std::min<uint32_t>(size, 300)) : below(size);
        bytes.resize(to);
        return "cut to " + std::to_string(to) + " bytes";
    }

    std::string grow(std::vector<char>& bytes) {
        uint32_t by = below(2) ? 1 + below(8) : 4 * (1 + below(2048));
        bool zero = below(2);
        for (uint32_t i = 0; i < by; ++i)
            bytes.push_back(zero ? 0 : static_cast<char>(below(256)));
        return "grown by " + std::to_string(by) + (zero ? " zero bytes" : " random bytes");
    }

    // One record's bytes copied over another's, or a free record's made live again.
    std::string copyRecord(std::vector<char>& bytes, const Layout& l) {
        if (l.records() < 2) return "no records";
        uint32_t from = l.recordOffset(below(l.records()));
        uint32_t to = l.recordOffset(below(l.records()));
        std::memmove(bytes.data() + to, bytes.data() + from, kRecordBytes);
        return "record at " + std::to_string(from) + " copied to " + std::to_string(to);
    }

    std::string mutateOnce(std::vector<char>& bytes, const Layout& l) {
        if (bytes.size() != l.size || !l.sound()) return mutateAnywhere(bytes);
        uint32_t pick = below(100);
        if (pick < 10) return mutateHeader(bytes, l);
        if (pick < 20) return mutateSlot(bytes, l);
        if (pick < 55) return mutateRecord(bytes, l);
        if (pick < 70) return mutateHeap(bytes, l);
        if (pick < 80) return mutateAnywhere(bytes);
        if (pick < 87) return cut(bytes);
        if (pick < 94) return grow(bytes);
        return copyRecord(bytes, l);
    }

    std::mt19937 rng_;
};

}  // namespace kvo::mutation
