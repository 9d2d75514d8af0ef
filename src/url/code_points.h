#pragma once
// Code point classes shared by the URL parser's translation units (private).
// UTF-8 itself is unicode/utf8.h.

namespace orva::url::detail {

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

} // namespace orva::url::detail
