/*
 * Strict UTF-8 decoding, one sequence at a time, together with the replacing and truncating built
 * on it.
 */
#include "platform/utf8.h"

namespace orva::platform {

std::optional<CodePoint> decode_utf8_at(std::string_view text, std::size_t pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char const lead = byte(pos);
    if (lead < 0x80) {
        return CodePoint{lead, 1};
    }
    // C0, C1 and F5..FF never lead; 80..BF only continue.
    std::size_t const length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || pos + length > text.size()) {
        return std::nullopt;
    }
    // 0x7F >> length keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) {
            return std::nullopt;
        }
        value = (value << 6) | (byte(pos + i) & 0x3F);
    }
    // Two-byte overlongs are already excluded, since a lead byte must be at least C2.
    bool const overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
    if (overlong || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return CodePoint{value, length};
}

std::string scrub_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        if (auto code_point = decode_utf8_at(text, pos)) {
            out.append(text.substr(pos, code_point->length));
            pos += code_point->length;
        } else {
            // Unlike `detail::scrub_utf8`, this gives one replacement per byte: E2 82 41 becomes
            // two U+FFFD followed by "A", where the WHATWG decoder gives one.
            out.append("\xEF\xBF\xBD");
            ++pos;
        }
    }
    return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
    std::size_t end = 0;
    while (end < text.size()) {
        auto code_point = decode_utf8_at(text, end);
        // An invalid byte counts as one byte, so the cut never splits a valid sequence: for 61 C3
        // A9 with max_bytes 2, the result is "a".
        std::size_t const length = code_point ? code_point->length : 1;
        if (end + length > max_bytes) {
            break;
        }
        end += length;
    }
    return text.substr(0, end);
}

} // namespace orva::platform
