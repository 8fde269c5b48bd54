// Work split in parts over a few threads, for the passes over the whole record table whose
// time goes to waiting for memory.
//
// runInParts(n, fn) calls fn(part, from, to) for the consecutive parts 0, 1, ... covering
// [0, n) (partsFor(n, minItems) of them), each on a thread of its own but the first, which the
// caller's thread takes. Invariants: every index is in exactly one part; fn has returned for
// all of them when runInParts returns; a part whose thread cannot start is run by the caller's
// thread, so the work is done in full either way. fn must only write what its own part owns.
#pragma once

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace kvo {

inline constexpr uint32_t kMaxParts = 4;
// Below this many items per part, starting a thread costs more than it saves.
inline constexpr uint32_t kMinPartItems = 1 << 15;

// The number of parts runInParts splits n items into, at least minItems in each.
inline uint32_t partsFor(uint32_t n, uint32_t minItems = kMinPartItems) {
    return std::clamp(n / std::max(minItems, 1u), 1u, kMaxParts);
}

template <typename Fn>
void runInParts(uint32_t n, const Fn& fn, uint32_t minItems = kMinPartItems) {
    uint32_t parts = partsFor(n, minItems);
    auto bound = [&](uint32_t part) { return static_cast<uint32_t>(uint64_t{n} * part / parts); };
    std::vector<std::thread> helpers;
    helpers.reserve(parts);
    uint32_t started = 1;
    for (; started < parts; ++started) {
        try {
            helpers.emplace_back([&fn, part = started, from = bound(started),
                                  to = bound(started + 1)] { fn(part, from, to); });
        } catch (const std::system_error&) {
            break;
        }
    }
    fn(0u, bound(0), bound(1));
    for (uint32_t part = started; part < parts; ++part)
        fn(part, bound(part), bound(part + 1));
    for (std::thread& helper : helpers)
        helper.join();
}

}  // namespace kvo
