#include "url/form_urlencoded.h"

#include "unicode/utf8.h"
#include "url/code_points.h"
#include "url/percent_encoding.h"

#include <algorithm>

namespace orva::url {

// https://url.spec.whatwg.org/#concept-urlencoded-parser
FormPairs parse_form_urlencoded(std::string_view input) {
    // 1. Let sequences be the result of splitting input on 0x26 (&).
    FormPairs output;
    std::size_t start = 0;
    while (start <= input.size()) {
        std::size_t end = input.find('&', start);
        if (end == std::string_view::npos)
            end = input.size();
        std::string_view const bytes = input.substr(start, end - start);
        start = end + 1;
        // 3.1. If bytes is the empty byte sequence, then continue.
        if (bytes.empty())
            continue;
        // 3.2–3.3. Split at the first "=", if any.
        std::string name;
        std::string value;
        if (auto const equals = bytes.find('='); equals != std::string_view::npos) {
            name = bytes.substr(0, equals);
            value = bytes.substr(equals + 1);
        } else {
            name = bytes;
        }
        // 3.4. Replace any 0x2B (+) in name and value with 0x20 (SP).
        std::ranges::replace(name, '+', ' ');
        std::ranges::replace(value, '+', ' ');
        // 3.5–3.6. UTF-8 decode without BOM the percent-decodings.
        output.emplace_back(unicode::scrub_utf8(percent_decode(name)),
                            unicode::scrub_utf8(percent_decode(value)));
    }
    return output;
}

// https://url.spec.whatwg.org/#concept-urlencoded-serializer
// The encoding is always UTF-8, so step 1 (encoding override) does not apply.
std::string serialize_form_urlencoded(FormPairs const& pairs) {
    std::string output;
    for (auto const& [name, value] : pairs) {
        if (&name != &pairs.front().first)
            output.push_back('&');
        output += utf8_percent_encode(name, EncodeSet::application_x_www_form_urlencoded, SpaceAsPlus::yes);
        output.push_back('=');
        output += utf8_percent_encode(value, EncodeSet::application_x_www_form_urlencoded, SpaceAsPlus::yes);
    }
    return output;
}

} // namespace orva::url
