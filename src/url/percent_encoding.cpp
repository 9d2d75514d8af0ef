#include "url/percent_encoding.h"

#include "unicode/utf8.h"
#include "url/code_points.h"
#include "url/percent_encoding_internal.h"

#include <array>

namespace orva::url {
namespace {

// https://url.spec.whatwg.org/#percent-encode-sets
// Each set contains the one before it, so the checks fall through from the
// widest set down to the C0 control set.
constexpr bool in_set(char32_t c, EncodeSet set) {
    switch (set) {
    case EncodeSet::application_x_www_form_urlencoded:
        if (c == '!' || (c >= '\'' && c <= ')') || c == '~')
            return true;
        [[fallthrough]];
    case EncodeSet::component:
        if ((c >= '$' && c <= '&') || c == '+' || c == ',')
            return true;
        [[fallthrough]];
    case EncodeSet::userinfo:
        if (c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|')
            return true;
        [[fallthrough]];
    case EncodeSet::path:
        // U+005E (^) stays out of this set: the web-platform-tests data this
        // code base conforms to (tests/data/wpt-url) keeps it unencoded in paths.
        if (c == '?' || c == '`' || c == '{' || c == '}')
            return true;
        [[fallthrough]];
    case EncodeSet::query:
        if (c == ' ' || c == '"' || c == '#' || c == '<' || c == '>')
            return true;
        return c < 0x20 || c > 0x7E;
    case EncodeSet::special_query:
        if (c == '\'')
            return true;
        return in_set(c, EncodeSet::query);
    case EncodeSet::fragment:
        if (c == ' ' || c == '"' || c == '<' || c == '>' || c == '`')
            return true;
        [[fallthrough]];
    case EncodeSet::c0_control:
        return c < 0x20 || c > 0x7E;
    }
    return true;
}

constexpr std::size_t k_set_count =
    static_cast<std::size_t>(EncodeSet::application_x_www_form_urlencoded) + 1;

// The ASCII part of every set, worked out at compile time: the parser asks for
// each code point of a path, query or fragment.
constexpr auto k_ascii_sets = [] {
    std::array<std::array<bool, 0x80>, k_set_count> table{};
    for (std::size_t set = 0; set < k_set_count; ++set) {
        for (char32_t c = 0; c < 0x80; ++c)
            table[set][c] = in_set(c, static_cast<EncodeSet>(set));
    }
    return table;
}();

} // namespace

bool in_encode_set(char32_t c, EncodeSet set) {
    // Every non-ASCII code point is in every set.
    return c >= 0x80 || k_ascii_sets[static_cast<std::size_t>(set)][c];
}

namespace detail {

void append_percent_encoded_byte(std::string& out, unsigned char byte) {
    static constexpr char k_hex[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(k_hex[byte >> 4]);
    out.push_back(k_hex[byte & 0xF]);
}

// https://url.spec.whatwg.org/#code-point-percent-encode
void append_percent_encoded(std::string& out, char32_t c, EncodeSet set) {
    if (c < 0x80) {
        if (in_encode_set(c, set))
            append_percent_encoded_byte(out, static_cast<unsigned char>(c));
        else
            out.push_back(static_cast<char>(c));
        return;
    }
    // Every byte of a non-ASCII code point is above 0x7E, so in every set.
    std::string bytes;
    unicode::append_utf8(bytes, c);
    for (char byte : bytes)
        append_percent_encoded_byte(out, static_cast<unsigned char>(byte));
}

} // namespace detail

// https://url.spec.whatwg.org/#string-utf-8-percent-encode
std::string utf8_percent_encode(std::string_view input, EncodeSet set, SpaceAsPlus space_as_plus) {
    std::string out;
    out.reserve(input.size());
    for (char32_t c : unicode::decode_utf8(input)) {
        // https://url.spec.whatwg.org/#string-percent-encode-after-encoding, step 4.1.
        if (space_as_plus == SpaceAsPlus::yes && c == ' ') {
            out.push_back('+');
            continue;
        }
        detail::append_percent_encoded(out, c, set);
    }
    return out;
}

// https://url.spec.whatwg.org/#percent-decode
std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        char const byte = input[i];
        if (byte == '%' && i + 2 < input.size() &&
            detail::is_ascii_hex_digit(static_cast<unsigned char>(input[i + 1])) &&
            detail::is_ascii_hex_digit(static_cast<unsigned char>(input[i + 2]))) {
            out.push_back(static_cast<char>(detail::hex_value(static_cast<unsigned char>(input[i + 1])) * 16 +
                                            detail::hex_value(static_cast<unsigned char>(input[i + 2]))));
            i += 2;
            continue;
        }
        out.push_back(byte);
    }
    return out;
}

} // namespace orva::url
