// Number conversions of the object model that must not overflow: narrowing a double to a
// float, and 32-bit products and sums that saturate instead of wrapping.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace kvo {

// An out-of-range double becomes an infinity of its sign (a plain cast would be undefined).
inline float narrowToFloat(double d) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (d > kMax) return std::numeric_limits<float>::infinity();
    if (d < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

inline int32_t saturate32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

inline int32_t saturatingMul32(int32_t a, int32_t b) {
    return saturate32(int64_t{a} * b);
}
inline int32_t saturatingAdd32(int32_t a, int32_t b) {
    return saturate32(int64_t{a} + b);
}

}  // namespace kvo
