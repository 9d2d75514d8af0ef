#pragma once
// ASCII case, for the names that protocols and the program compare without
// it (header names, URL schemes, host names, link targets, accelerator keys,
// file extensions): only A–Z and a–z are folded, whatever the locale; every
// other byte, UTF-8 included, stays as it is. Pure; any thread.

#include <algorithm>
#include <string>
#include <string_view>

namespace orva::unicode {

[[nodiscard]] constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

[[nodiscard]] inline std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), ascii_lower);
    return out;
}

[[nodiscard]] constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

} // namespace orva::unicode
