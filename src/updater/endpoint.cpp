/*
 * Fills an endpoint by scanning it one position at a time. At each position it tries to match an
 * opening double brace (plain or percent-encoded), one of the three names, and a closing double
 * brace. A match writes the build's value and skips the whole placeholder; anything else is copied
 * one character at a time.
 */
#include "updater/endpoint.h"

#include <array>
#include <optional>

namespace orva::updater {

namespace {

// The length of the brace at `pos` ("{" or "%7B"/"%7b" for an opening one),
// or 0 when there is none.
std::size_t brace_at(std::string_view s, std::size_t pos, char brace, char hex_digit) {
    if (pos < s.size() && s[pos] == brace)
        return 1;
    // Adding ('a' - 'A') turns 'B' into 'b' and 'D' into 'd', so "%7b" and "%7d" match as well.
    if (pos + 3 <= s.size() && s[pos] == '%' && s[pos + 1] == '7' &&
        (s[pos + 2] == hex_digit || s[pos + 2] == hex_digit + ('a' - 'A')))
        return 3;
    return 0;
}

// Two braces of one kind in a row; their total length, or 0.
std::size_t double_brace_at(std::string_view s, std::size_t pos, char brace, char hex_digit) {
    auto first = brace_at(s, pos, brace, hex_digit);
    if (first == 0)
        return 0;
    // The two braces may mix forms: "{%7B" is an opening double brace of length 4.
    auto second = brace_at(s, pos + first, brace, hex_digit);
    return second == 0 ? 0 : first + second;
}

struct Match {
    std::string_view value;
    std::size_t length;
};

std::optional<Match> placeholder_at(std::string_view s, std::size_t pos, EndpointValues const& values) {
    auto open = double_brace_at(s, pos, '{', 'B');
    if (open == 0)
        return std::nullopt;
    std::array<std::pair<std::string_view, std::string_view>, 3> const names{{
        {"target", values.target},
        {"arch", values.arch},
        {"current_version", values.current_version},
    }};
    for (auto const& [name, value] : names) {
        auto after_name = pos + open + name.size();
        if (s.substr(pos + open, name.size()) != name)
            continue;
        // Example: "%7B%7Barch%7D%7D" has an opening of 6, a name of 4 and a closing of 6, so the
        // match length is 16.
        if (auto close = double_brace_at(s, after_name, '}', 'D'); close != 0)
            return Match{value, after_name + close - pos};
    }
    return std::nullopt;
}

} // namespace

std::string fill_endpoint(std::string_view endpoint, EndpointValues const& values) {
    std::string out;
    out.reserve(endpoint.size());
    std::size_t pos = 0;
    while (pos < endpoint.size()) {
        if (auto match = placeholder_at(endpoint, pos, values)) {
            out += match->value;
            pos += match->length;
        } else {
            // An unmatched brace is copied as it is, so unknown placeholders stay in the output.
            out += endpoint[pos++];
        }
    }
    return out;
}

} // namespace orva::updater
