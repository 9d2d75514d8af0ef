/*
 * Decodes bytes to code points the way the WHATWG decoder does, and encodes code points back to
 * UTF-8. `scrub_utf8` chains the two, so each invalid sequence comes out as one U+FFFD.
 */
#include "platform/url/code_points.h"

#include <cstdint>

namespace orva::platform::url::detail {

// https://encoding.spec.whatwg.org/#utf-8-decoder
std::u32string decode_utf8(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    char32_t code_point = 0;
    int bytes_needed = 0;
    int bytes_seen = 0;
    std::uint8_t lower = 0x80;
    std::uint8_t upper = 0xBF;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto const byte = static_cast<std::uint8_t>(bytes[i]);
        if (bytes_needed == 0) {
            if (byte <= 0x7F) {
                out.push_back(byte);
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                bytes_needed = 1;
                code_point = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                // `lower` and `upper` narrow the range allowed for the next byte only. E0 needs A0
                // or more, which rejects overlong forms, and ED allows at most 9F, which rejects
                // surrogates. F0 needs 90 or more, and F4 allows at most 8F, which keeps the value
                // at or below U+10FFFF.
                if (byte == 0xE0)
                    lower = 0xA0;
                if (byte == 0xED)
                    upper = 0x9F;
                bytes_needed = 2;
                code_point = byte & 0xF;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                if (byte == 0xF0)
                    lower = 0x90;
                if (byte == 0xF4)
                    upper = 0x8F;
                bytes_needed = 3;
                code_point = byte & 0x7;
            } else {
                out.push_back(U'\uFFFD');
            }
            continue;
        }
        if (byte < lower || byte > upper) {
            // The byte is not part of the sequence: report the sequence and
            // process the byte again on its own ("prepend byte to stream").
            code_point = 0;
            bytes_needed = 0;
            bytes_seen = 0;
            lower = 0x80;
            upper = 0xBF;
            out.push_back(U'\uFFFD');
            // `i` is at least 1 here because the sequence began at an earlier byte; the loop's
            // increment then returns to this byte, now in the lead state.
            --i;
            continue;
        }
        lower = 0x80;
        upper = 0xBF;
        // For E2 82 AC, the value starts at 2, becomes (2 << 6) | 2 = 0x82, then (0x82 << 6) |
        // 0x2C = 0x20AC.
        code_point = (code_point << 6) | (byte & 0x3F);
        if (++bytes_seen == bytes_needed) {
            out.push_back(code_point);
            code_point = 0;
            bytes_needed = 0;
            bytes_seen = 0;
        }
    }
    // A sequence cut off at the end of the input gives a single U+FFFD.
    if (bytes_needed != 0)
        out.push_back(U'\uFFFD');
    return out;
}

std::string scrub_utf8(std::string_view bytes) {
    bool ascii = true;
    for (char byte : bytes)
        ascii = ascii && static_cast<unsigned char>(byte) < 0x80;
    // Pure ASCII is always valid, so it is copied without decoding.
    if (ascii)
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    for (char32_t c : decode_utf8(bytes))
        append_utf8(out, c);
    return out;
}

// Expects a value of at most U+10FFFF, as decode_utf8 produces. For 0xE9: 0xC0 | 3 gives C3, and
// 0x80 | 0x29 gives A9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace orva::platform::url::detail
