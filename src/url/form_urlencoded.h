#pragma once
// application/x-www-form-urlencoded:
// https://url.spec.whatwg.org/#application/x-www-form-urlencoded

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orva::url {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// https://url.spec.whatwg.org/#concept-urlencoded-parser
// Input and output are UTF-8 (invalid sequences become U+FFFD).
FormPairs parse_form_urlencoded(std::string_view input);

// https://url.spec.whatwg.org/#concept-urlencoded-serializer (UTF-8).
std::string serialize_form_urlencoded(FormPairs const& pairs);

} // namespace orva::url
