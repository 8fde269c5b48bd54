// Building the benchmark's messages and answers: concat("sum ", 42, ", count ", n).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kvo::bench {

inline void appendPart(std::string& text, std::string_view part) {
    text += part;
}
inline void appendPart(std::string& text, int64_t number) {
    text += std::to_string(number);
}

template <typename... Parts>
std::string concat(const Parts&... parts) {
    std::string text;
    (appendPart(text, parts), ...);
    return text;
}

}  // namespace kvo::bench
