#include "url/host_parser.h"

#include "unicode/utf8.h"
#include "url/code_points.h"
#include "url/percent_encoding.h"
#include "url/percent_encoding_internal.h"

#include <array>
#include <cstdint>
#include <vector>

namespace orva::url {

namespace detail {
namespace {

using Ipv6Address = std::array<std::uint16_t, 8>;

// https://url.spec.whatwg.org/#forbidden-host-code-point
bool is_forbidden_host_code_point(char32_t c) {
    switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
        return true;
    default:
        return false;
    }
}

// https://url.spec.whatwg.org/#forbidden-domain-code-point
bool is_forbidden_domain_code_point(char32_t c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

std::vector<std::string_view> split_on_dots(std::string_view input) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto const dot = input.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(input.substr(start));
            return parts;
        }
        parts.push_back(input.substr(start, dot - start));
        start = dot + 1;
    }
}

// Above any value an IPv4 address can take, so that long inputs saturate
// instead of overflowing.
constexpr std::uint64_t k_ipv4_number_cap = std::uint64_t{1} << 40;

// https://url.spec.whatwg.org/#ipv4-number-parser
// Validation errors are not reported, so only the number is returned.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    // 1. If input is the empty string, then return failure.
    if (input.empty())
        return std::nullopt;
    // 2–4. Pick the radix from the prefix.
    unsigned radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    // 5. If input is the empty string, then return (0, true).
    if (input.empty())
        return 0;
    // 6–7. Every code point must be a digit of the radix.
    std::uint64_t output = 0;
    for (char c : input) {
        unsigned digit = 0;
        if (radix == 16 && is_ascii_hex_digit(static_cast<unsigned char>(c)))
            digit = hex_value(static_cast<unsigned char>(c));
        else if (radix == 10 && is_ascii_digit(static_cast<unsigned char>(c)))
            digit = static_cast<unsigned>(c - '0');
        else if (radix == 8 && c >= '0' && c <= '7')
            digit = static_cast<unsigned>(c - '0');
        else
            return std::nullopt;
        output = output * radix + digit;
        if (output > k_ipv4_number_cap)
            output = k_ipv4_number_cap;
    }
    return output;
}

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input) {
    // 1. Let parts be the result of strictly splitting input on U+002E (.).
    auto parts = split_on_dots(input);
    // 2. If the last item in parts is the empty string:
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    // 3. Let last be the last item in parts.
    std::string_view const last = parts.back();
    // 4. If last is non-empty and contains only ASCII digits, then return true.
    bool all_digits = !last.empty();
    for (char c : last)
        all_digits = all_digits && is_ascii_digit(static_cast<unsigned char>(c));
    if (all_digits)
        return true;
    // 5. If parsing last as an IPv4 number does not return failure, then return true.
    return parse_ipv4_number(last).has_value();
}

// https://url.spec.whatwg.org/#concept-ipv4-parser
std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
    // 1. Let parts be the result of strictly splitting input on U+002E (.).
    auto parts = split_on_dots(input);
    // 2. If the last item in parts is the empty string, remove it (when there are others).
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    // 3. If parts's size is greater than 4, then return failure.
    if (parts.size() > 4)
        return std::nullopt;
    // 4–5. Parse each part.
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto const result = parse_ipv4_number(part);
        if (!result)
            return std::nullopt;
        numbers.push_back(*result);
    }
    // 6. (Validation errors only.)
    // 7. If any but the last item in numbers is greater than 255, then return failure.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255)
            return std::nullopt;
    }
    // 8. If the last item in numbers is greater than or equal to 256^(5 − numbers's size), then return
    // failure.
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size()))))
        return std::nullopt;
    // 9–11. Sum up the parts.
    std::uint64_t ipv4 = numbers.back();
    for (std::size_t counter = 0; counter + 1 < numbers.size(); ++counter)
        ipv4 += numbers[counter] << (8 * (3 - counter));
    return static_cast<std::uint32_t>(ipv4);
}

// https://url.spec.whatwg.org/#concept-ipv6-parser
std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
    // 1–4. The address, a piece index, the compress position and a pointer.
    Ipv6Address address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    auto const c_at = [&](std::size_t at) -> int {
        return at < input.size() ? static_cast<unsigned char>(input[at]) : -1;
    };
    auto const c = [&] { return c_at(pointer); };
    // 5. A leading "::".
    if (c() == ':') {
        if (c_at(pointer + 1) != ':')
            return std::nullopt;
        pointer += 2;
        ++piece_index;
        compress = piece_index;
    }
    // 6. While c is not the EOF code point:
    while (c() != -1) {
        // 6.1.
        if (piece_index == 8)
            return std::nullopt;
        // 6.2.
        if (c() == ':') {
            if (compress)
                return std::nullopt;
            ++pointer;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        // 6.3–6.4. Up to four hex digits.
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && c() != -1 && is_ascii_hex_digit(static_cast<char32_t>(c()))) {
            value = value * 0x10 + hex_value(static_cast<char32_t>(c()));
            ++pointer;
            ++length;
        }
        // 6.5. An IPv4 address in the last two pieces.
        if (c() == '.') {
            if (length == 0)
                return std::nullopt;
            pointer -= length;
            if (piece_index > 6)
                return std::nullopt;
            int numbers_seen = 0;
            while (c() != -1) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (c() == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return std::nullopt;
                }
                if (c() == -1 || !is_ascii_digit(static_cast<char32_t>(c())))
                    return std::nullopt;
                while (c() != -1 && is_ascii_digit(static_cast<char32_t>(c()))) {
                    unsigned const number = static_cast<unsigned>(c() - '0');
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return std::nullopt;
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255)
                        return std::nullopt;
                    ++pointer;
                }
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            if (numbers_seen != 4)
                return std::nullopt;
            break;
        }
        // 6.6.
        if (c() == ':') {
            ++pointer;
            if (c() == -1)
                return std::nullopt;
        } else if (c() != -1) {
            // 6.7.
            return std::nullopt;
        }
        // 6.8–6.9.
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    // 7. Move the pieces after the compression to the end.
    if (compress) {
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        // 8.
        return std::nullopt;
    }
    // 9.
    return address;
}

// https://url.spec.whatwg.org/#concept-host-serializer, for an IPv4 address.
std::string serialize_ipv4(std::uint32_t address) {
    std::string output;
    for (int shift = 24; shift >= 0; shift -= 8) {
        output += std::to_string((address >> shift) & 0xFF);
        if (shift != 0)
            output.push_back('.');
    }
    return output;
}

// https://url.spec.whatwg.org/#concept-ipv6-serializer (inside brackets).
std::string serialize_ipv6(Ipv6Address const& address) {
    // 2. compress is the first of the longest runs of two or more zero pieces.
    std::optional<std::size_t> compress;
    std::size_t longest = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < 8 && address[end] == 0)
            ++end;
        if (end - i > longest) {
            longest = end - i;
            compress = i;
        }
        i = end;
    }
    static constexpr char k_hex[] = "0123456789abcdef";
    std::string output;
    bool ignore0 = false;
    for (std::size_t piece_index = 0; piece_index < 8; ++piece_index) {
        if (ignore0 && address[piece_index] == 0)
            continue;
        ignore0 = false;
        if (compress == piece_index) {
            output += piece_index == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        // Shortest lowercase hexadecimal.
        std::uint16_t const piece = address[piece_index];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            unsigned const digit = (piece >> shift) & 0xF;
            if (digit != 0 || started || shift == 0) {
                output.push_back(k_hex[digit]);
                started = true;
            }
        }
        if (piece_index != 7)
            output.push_back(':');
    }
    return output;
}

// https://url.spec.whatwg.org/#concept-opaque-host-parser
std::optional<Host> parse_opaque_host(std::string_view input) {
    // 1. If input contains a forbidden host code point, return failure.
    for (char c : input) {
        if (is_forbidden_host_code_point(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    // 2–3. (Validation errors only.)
    // 4. Return the result of running UTF-8 percent-encode on input using the C0 control percent-encode set.
    std::string encoded;
    for (char32_t c : unicode::decode_utf8(input))
        append_percent_encoded(encoded, c, EncodeSet::c0_control);
    if (encoded.empty())
        return Host{Host::Kind::empty, {}};
    return Host{Host::Kind::opaque, std::move(encoded)};
}

} // namespace

// https://url.spec.whatwg.org/#concept-host-parser
std::optional<Host> parse_host(std::string_view input, OpaqueHost is_opaque) {
    // 1. If input starts with U+005B ([), it must end with U+005D (]) and hold an IPv6 address.
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']')
            return std::nullopt;
        auto const address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address)
            return std::nullopt;
        std::string serialized = "[";
        serialized += serialize_ipv6(*address);
        serialized.push_back(']');
        return Host{Host::Kind::ipv6, std::move(serialized)};
    }
    // 2. If isOpaque is true, then return the result of opaque-host parsing input.
    if (is_opaque == OpaqueHost::yes)
        return parse_opaque_host(input);
    // 3. Assert: input is not the empty string.
    if (input.empty())
        return std::nullopt;
    // 4. Let domain be the result of running UTF-8 decode without BOM on the percent-decoding of input.
    std::string const domain = unicode::scrub_utf8(percent_decode(input));
    // 5–6. Let asciiDomain be the result of running domain to ASCII with domain and false.
    auto ascii_domain = domain_to_ascii(domain);
    if (!ascii_domain)
        return std::nullopt;
    // 7. If asciiDomain ends in a number, then return the result of IPv4 parsing asciiDomain.
    if (ends_in_a_number(*ascii_domain)) {
        auto const address = parse_ipv4(*ascii_domain);
        if (!address)
            return std::nullopt;
        return Host{Host::Kind::ipv4, serialize_ipv4(*address)};
    }
    // 8. Return asciiDomain.
    return Host{Host::Kind::domain, std::move(*ascii_domain)};
}

bool contains_forbidden_domain_code_point(std::string_view ascii) {
    for (char c : ascii) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
            return true;
    }
    return false;
}

} // namespace detail

std::optional<Host> parse_host(std::string_view input) {
    return detail::parse_host(input, detail::OpaqueHost::no);
}

} // namespace orva::url
