/*
 * Converts code point sequences to and from Punycode ASCII labels following RFC 3492. Encoding
 * first copies the code points below 0x80 literally, then repeatedly takes the smallest code point
 * not yet handled and writes its insertion delta as base-36 digits. Decoding copies the text
 * before the last '-' and rebuilds each code point and its position from the digit runs after it.
 * Both sides update the bias through adapt after every inserted code point. Both return an empty
 * optional when 32-bit arithmetic would overflow.
 */
#include "url/punycode.h"

#include "url/code_points.h"

#include <cstdint>
#include <limits>

namespace orva::url::detail {
namespace {

// https://www.rfc-editor.org/rfc/rfc3492#section-5
constexpr std::uint32_t k_base = 36;
constexpr std::uint32_t k_tmin = 1;
constexpr std::uint32_t k_tmax = 26;
constexpr std::uint32_t k_skew = 38;
constexpr std::uint32_t k_damp = 700;
constexpr std::uint32_t k_initial_bias = 72;
constexpr std::uint32_t k_initial_n = 0x80;
constexpr std::uint32_t k_max = std::numeric_limits<std::uint32_t>::max();

// https://www.rfc-editor.org/rfc/rfc3492#section-6.1
std::uint32_t adapt(std::uint32_t delta, std::uint32_t num_points, bool first_time) {
    // Example: adapt(5000, 2, false) halves to 2500, adds 1250 to get 3750, divides once by 35 to
    // 107 with k=36, and returns 36 + 3852/145 = 62.
    delta = first_time ? delta / k_damp : delta / 2;
    delta += delta / num_points;
    std::uint32_t k = 0;
    while (delta > ((k_base - k_tmin) * k_tmax) / 2) {
        delta /= k_base - k_tmin;
        k += k_base;
    }
    return k + (((k_base - k_tmin + 1) * delta) / (delta + k_skew));
}

char encode_digit(std::uint32_t d) {
    // Values 0–25 map to 'a'–'z' and 26–35 to '0'–'9', so 27 becomes '1'.
    return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

std::optional<std::uint32_t> decode_digit(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<std::uint32_t>(c - '0' + 26);
    if (c >= 'a' && c <= 'z')
        return static_cast<std::uint32_t>(c - 'a');
    if (c >= 'A' && c <= 'Z')
        return static_cast<std::uint32_t>(c - 'A');
    return std::nullopt;
}

std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
    // Clamps k - bias to [1, 26]. For example, k=36 with bias=72 gives 1, k=80 gives 8, and k=108
    // gives 26.
    return k <= bias ? k_tmin : (k >= bias + k_tmax ? k_tmax : k - bias);
}

} // namespace

// https://www.rfc-editor.org/rfc/rfc3492#section-6.3
std::optional<std::string> punycode_encode(std::u32string_view input) {
    std::string output;
    for (char32_t c : input) {
        if (c < 0x80)
            output.push_back(static_cast<char>(c));
    }
    auto const basic_count = static_cast<std::uint32_t>(output.size());
    std::uint32_t handled = basic_count;
    // The '-' is written only after a non-empty basic part, so a label with no ASCII letters has
    // no delimiter.
    if (basic_count > 0)
        output.push_back('-');
    std::uint32_t n = k_initial_n;
    std::uint32_t delta = 0;
    std::uint32_t bias = k_initial_bias;
    while (handled < input.size()) {
        std::uint32_t m = k_max;
        for (char32_t c : input) {
            if (c >= n && c < m)
                m = c;
        }
        // Fails if delta + (m - n) * (handled + 1) would exceed k_max.
        if (m - n > (k_max - delta) / (handled + 1))
            return std::nullopt;
        delta += (m - n) * (handled + 1);
        n = m;
        for (char32_t c : input) {
            // Each code point smaller than n moves the insertion point by one. A wrap to zero is
            // treated as overflow.
            if (c < n && ++delta == 0)
                return std::nullopt;
            if (c != n)
                continue;
            std::uint32_t q = delta;
            // Writes q as a variable-length number. Digits at or above t mean more digits follow,
            // and the final digit is below t.
            for (std::uint32_t k = k_base;; k += k_base) {
                std::uint32_t const t = threshold(k, bias);
                if (q < t)
                    break;
                output.push_back(encode_digit(t + (q - t) % (k_base - t)));
                q = (q - t) / (k_base - t);
            }
            output.push_back(encode_digit(q));
            bias = adapt(delta, handled + 1, handled == basic_count);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++n;
    }
    return output;
}

// https://www.rfc-editor.org/rfc/rfc3492#section-6.2
std::optional<std::u32string> punycode_decode(std::string_view input) {
    std::u32string output;
    // The basic part may itself contain '-', so only the last '-' acts as the separator.
    std::size_t const last_delimiter = input.rfind('-');
    std::size_t in = 0;
    if (last_delimiter != std::string_view::npos) {
        for (std::size_t i = 0; i < last_delimiter; ++i) {
            if (static_cast<unsigned char>(input[i]) >= 0x80)
                return std::nullopt;
            output.push_back(static_cast<unsigned char>(input[i]));
        }
        in = last_delimiter + 1;
    }
    std::uint32_t n = k_initial_n;
    std::uint32_t i = 0;
    std::uint32_t bias = k_initial_bias;
    while (in < input.size()) {
        std::uint32_t const old_i = i;
        std::uint32_t w = 1;
        for (std::uint32_t k = k_base;; k += k_base) {
            if (in >= input.size())
                return std::nullopt;
            auto const digit = decode_digit(input[in++]);
            if (!digit)
                return std::nullopt;
            // Checks that i + digit * w stays within 32 bits before adding.
            if (*digit > (k_max - i) / w)
                return std::nullopt;
            i += *digit * w;
            std::uint32_t const t = threshold(k, bias);
            if (*digit < t)
                break;
            if (w > k_max / (k_base - t))
                return std::nullopt;
            w *= k_base - t;
        }
        // Counts one position more than the current output, because a code point can also be
        // inserted at the end.
        auto const length = static_cast<std::uint32_t>(output.size() + 1);
        bias = adapt(i - old_i, length, old_i == 0);
        if (i / length > k_max - n)
            return std::nullopt;
        // Example: with output "ab", length is 3, so i=7 raises n by 2 and sets the position to 1.
        n += i / length;
        i %= length;
        // Rejects surrogates, values beyond 0x10FFFF, and values below 0x80, which must appear
        // only in the literal part.
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF) || n < 0x80)
            return std::nullopt;
        output.insert(output.begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    return output;
}

} // namespace orva::url::detail
