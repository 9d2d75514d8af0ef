#pragma once
// Small operations on UTF-8 text shown to or typed by the user. Pure;
// callable from any thread. An invalid sequence counts as characters the way
// unicode/utf8.h decodes it (one U+FFFD per maximal subpart), never
// as white space.

#include <cstddef>
#include <string_view>

namespace orva::core {

// `text` without the characters of the Unicode White_Space property at both
// ends.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

// The first `count` characters (Unicode scalar values) of `text`, or all of it
// when it is shorter.
[[nodiscard]] std::string_view first_characters(std::string_view text, std::size_t count);

} // namespace orva::core
