/*
 * UTF-8 text helpers that step through code points with `unicode::decode_utf8_at`: one trims
 * Unicode white space at both ends, the other takes a prefix of a given number of characters. Both
 * return views into their argument, valid only as long as it is.
 */
#include "core/text.h"

#include <algorithm>
#include <utility>

#include "unicode/utf8.h"

namespace orva::core {
namespace {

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
    // One pass keeps the start of the first non-white character and the end of the last one; "  ab
    // " gives begin 2, end 4, so "ab". All white space or empty input leaves begin at size and end
    // at 0, giving an empty view.
    for (std::size_t pos = 0; pos < text.size();) {
        auto const character = unicode::decode_utf8_at(text, pos);
        if (!is_white_space(character.code_point)) {
            begin = std::min(begin, pos);
            end = pos + character.length;
        }
        pos += character.length;
    }
    return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

std::string_view first_characters(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    // Counts characters, not bytes: "éa" with count 1 advances pos by 2 and returns "é". A count
    // of zero gives an empty view, and a count past the end stops at the text's end.
    for (std::size_t taken = 0; taken < count && pos < text.size(); ++taken) {
        pos += unicode::decode_utf8_at(text, pos).length;
    }
    return text.substr(0, pos);
}

} // namespace orva::core
