#pragma once
// Punycode, https://www.rfc-editor.org/rfc/rfc3492 (private).

#include <optional>
#include <string>
#include <string_view>

namespace orva::url::detail {

// Encodes a label (without the "xn--" prefix). Empty on overflow.
std::optional<std::string> punycode_encode(std::u32string_view input);
// Decodes a label given without its "xn--" prefix. Empty on bad input.
std::optional<std::u32string> punycode_decode(std::string_view input);

} // namespace orva::url::detail
