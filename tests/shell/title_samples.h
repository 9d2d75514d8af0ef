#pragma once
// Pieces of the titles that platform pages set, for the attention tests.

#include <cstdint>
#include <limits>
#include <string>

namespace orva::shell::title_samples {

inline constexpr std::int64_t k_max = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t k_min = std::numeric_limits<std::int64_t>::min();

inline std::string const k_phone = "\xF0\x9F\x93\x9E"; // U+1F4DE
inline std::string const k_dot = " \xC2\xB7 ";         // space, U+00B7, space

inline std::string repeat(std::string const& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

} // namespace orva::shell::title_samples
