#pragma once
// UTF-8, decoded and checked one way for the whole program: the URL parser,
// the strict JSON reading and the text typed by the user. Invalid bytes are
// grouped as the WHATWG decoder groups them (one U+FFFD per maximal subpart
// of an invalid sequence, the way a browser turns bytes into a string), and
// valid means well-formed as RFC 3629 defines it: no overlong forms, no
// surrogates, nothing above U+10FFFF. Pure functions; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace orva::unicode {

inline constexpr char32_t k_replacement_character = U'\uFFFD';

// One character of a byte string.
struct DecodedCharacter {
    char32_t code_point = k_replacement_character; // U+FFFD for an invalid sequence
    std::size_t length = 1;                        // bytes taken, at least 1
    bool valid = false;                            // false for an invalid sequence
};

// The character that starts at byte `pos` (< bytes.size()): one step of
// https://encoding.spec.whatwg.org/#utf-8-decoder, where a byte that cannot
// continue the sequence is left for the next character.
[[nodiscard]] DecodedCharacter decode_utf8_at(std::string_view bytes, std::size_t pos);

// https://encoding.spec.whatwg.org/#utf-8-decode-without-bom
[[nodiscard]] std::u32string decode_utf8(std::string_view bytes);

// `bytes` with every invalid sequence replaced by U+FFFD.
[[nodiscard]] std::string scrub_utf8(std::string_view bytes);

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// The longest prefix of `bytes` of at most `max_bytes` bytes that does not
// end inside a character (an invalid sequence counts as one character).
[[nodiscard]] std::string_view utf8_prefix(std::string_view bytes, std::size_t max_bytes);

// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t code_point);
[[nodiscard]] std::string encode_utf8(std::u32string_view text);

} // namespace orva::unicode
