#pragma once
// Strict UTF-8 (https://encoding.spec.whatwg.org/#utf-8-decoder): where a
// caller must tell invalid bytes apart from a real U+FFFD, which the
// decoders that replace them cannot. Pure; any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orva::platform {

struct CodePoint {
    char32_t value = 0;
    std::size_t length = 0; // bytes of its sequence, 1 to 4
};

// The code point whose sequence starts at `pos` (< text.size()); none when the
// bytes there start no valid sequence (a stray continuation byte, an overlong
// form, a surrogate, a value above U+10FFFF, a sequence cut short).
[[nodiscard]] std::optional<CodePoint> decode_utf8_at(std::string_view text, std::size_t pos);

// `text` with every byte that starts no valid sequence replaced by U+FFFD,
// one replacement per such byte.
[[nodiscard]] std::string scrub_utf8(std::string_view text);

// The longest prefix of `text` of at most `max_bytes` bytes that does not end
// inside a valid sequence.
[[nodiscard]] std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

} // namespace orva::platform
