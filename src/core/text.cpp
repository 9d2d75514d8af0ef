#include "core/text.h"

#include <algorithm>
#include <utility>

namespace orva::core {
namespace {

// The length of the UTF-8 sequence at `pos` and its code point; a byte that
// starts no valid sequence counts as one character of its own (U+FFFD).
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(pos);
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

// Code points with the Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

} // namespace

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

std::string_view first_characters(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t taken = 0; taken < count && pos < text.size(); ++taken) {
        pos += decode_at(text, pos).second;
    }
    return text.substr(0, pos);
}

} // namespace orva::core
