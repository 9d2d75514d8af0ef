#pragma once
// UTF-8 helpers shared by the URL parser's translation units (private).

#include <string>
#include <string_view>

namespace orva::platform::url::detail {

// https://encoding.spec.whatwg.org/#utf-8-decode-without-bom: every invalid
// sequence becomes U+FFFD, the way a browser turns bytes into a string.
std::u32string decode_utf8(std::string_view bytes);

// Re-encodes `bytes` with every invalid sequence replaced by U+FFFD.
std::string scrub_utf8(std::string_view bytes);

void append_utf8(std::string& out, char32_t code_point);

constexpr bool is_ascii_alpha(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_ascii_digit(char32_t c) {
    return c >= '0' && c <= '9';
}
constexpr bool is_ascii_alphanumeric(char32_t c) {
    return is_ascii_alpha(c) || is_ascii_digit(c);
}
constexpr bool is_ascii_hex_digit(char32_t c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr char32_t to_ascii_lower(char32_t c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}
constexpr unsigned hex_value(char32_t c) {
    return is_ascii_digit(c) ? c - '0' : (to_ascii_lower(c) - 'a' + 10);
}

} // namespace orva::platform::url::detail
