#pragma once
// Percent-encoding: https://url.spec.whatwg.org/#percent-encoded-bytes

#include <string>
#include <string_view>

namespace orva::url {

// https://url.spec.whatwg.org/#percent-encode-sets
enum class EncodeSet {
    c0_control,
    fragment,
    query,
    special_query,
    path,
    userinfo,
    component,
    application_x_www_form_urlencoded,
};

bool in_encode_set(char32_t code_point, EncodeSet set);

// https://url.spec.whatwg.org/#string-utf-8-percent-encode
// `space_as_plus` is the standard's spaceAsPlus flag.
enum class SpaceAsPlus { no, yes };
std::string utf8_percent_encode(std::string_view input, EncodeSet set,
                                SpaceAsPlus space_as_plus = SpaceAsPlus::no);

// https://url.spec.whatwg.org/#percent-decode (bytes in, bytes out).
std::string percent_decode(std::string_view input);

} // namespace orva::url
