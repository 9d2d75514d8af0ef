#pragma once
// The host parser with its isOpaque flag, and the IDNA step (private).

#include "url/url.h"

#include <optional>
#include <string>
#include <string_view>

namespace orva::url::detail {

enum class OpaqueHost { no, yes };

// https://url.spec.whatwg.org/#concept-host-parser (UTF-8 input).
std::optional<Host> parse_host(std::string_view input, OpaqueHost is_opaque);

// https://url.spec.whatwg.org/#concept-domain-to-ascii with beStrict false.
std::optional<std::string> domain_to_ascii(std::string_view domain);

// https://url.spec.whatwg.org/#forbidden-domain-code-point, over ASCII text.
bool contains_forbidden_domain_code_point(std::string_view ascii);

} // namespace orva::url::detail
