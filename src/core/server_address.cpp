#include "core/server_address.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace orva::core {
namespace url = platform::url;

namespace {

constexpr char k_empty_address[] = "Indiquez l\u2019adresse Web de votre institution.";
constexpr char k_invalid_address[] = "Adresse de serveur invalide.";
constexpr char k_not_https[] = "Utilisez une adresse HTTPS sans identifiant, paramètre ni fragment.";

// Code points with the Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes the UTF-8 sequence at `pos`; returns the code point and its length,
// or {U+FFFD, 1} for a byte that starts no valid sequence (never white space).
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t pos) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    std::uint8_t lead = byte(pos);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || pos + length > text.size()) {
        return {0xFFFD, 1};
    }
    char32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) {
            return {0xFFFD, 1};
        }
        c = (c << 6) | (byte(pos + i) & 0x3F);
    }
    bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
    if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return {0xFFFD, 1};
    }
    return {c, length};
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        auto [c, length] = decode_at(text, pos);
        if (!is_white_space(c)) {
            begin = std::min(begin, pos);
            end = pos + length;
        }
        pos += length;
    }
    return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

} // namespace

Result<url::Url> normalize_server_address(std::string_view text) {
    std::string_view trimmed = trim_white_space(text);
    if (trimmed.empty()) {
        return fail(k_empty_address);
    }
    std::string candidate(trimmed);
    if (trimmed.find("://") == std::string_view::npos) {
        candidate.insert(0, "https://");
    }
    auto parsed = url::parse(candidate);
    if (!parsed) {
        return fail(k_invalid_address);
    }
    // An empty password is no password under the URL Standard, so an empty
    // `password()` covers both.
    if (parsed->scheme() != "https" || !parsed->host() || !parsed->username().empty() ||
        !parsed->password().empty() || parsed->query() || parsed->fragment()) {
        return fail(k_not_https);
    }
    parsed->set_path_segments({""});
    return std::move(*parsed);
}

bool is_normalized_server_url(std::string_view text) {
    auto normalized = normalize_server_address(text);
    return normalized && normalized->serialize() == text;
}

std::string default_server_label(url::Url const& url) {
    if (!url.host()) {
        return url.serialize();
    }
    std::string label = url.host()->serialized;
    if (url.port()) {
        label += ':';
        label += std::to_string(*url.port());
    }
    return label;
}

} // namespace orva::core
