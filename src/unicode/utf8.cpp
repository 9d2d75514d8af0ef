/*
 * Decodes UTF-8 one character at a time in decode_utf8_at; decode_utf8, scrub_utf8, is_valid_utf8
 * and utf8_prefix all walk the bytes by the length it returns, so they all group invalid bytes the
 * same way. Encoding goes through append_utf8.
 */
#include "unicode/utf8.h"

namespace orva::unicode {

// https://encoding.spec.whatwg.org/#utf-8-decoder
DecodedCharacter decode_utf8_at(std::string_view bytes, std::size_t pos) {
    // The cast to unsigned char lets bytes at or above 0x80 compare against the hex bounds below,
    // whatever the signedness of char.
    auto const byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char const lead = byte(pos);
    if (lead <= 0x7F) {
        return {lead, 1, true};
    }
    // The bytes still needed, the bits so far, and the range the next byte
    // must fall in (narrower after E0, ED, F0 and F4: no overlong form, no
    // surrogate, nothing above U+10FFFF).
    std::size_t needed = 0;
    char32_t code_point = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    // C0, C1 and F5 to FF are never lead bytes, and neither is a bare continuation byte. They
    // reach the final else, where the default result stands for one invalid byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        // Example: E0 80 80 fails at the first 80 because it is below A0. That gives one U+FFFD of
        // length 1, and each 80 then becomes its own U+FFFD: three in all.
        lower = lead == 0xE0 ? 0xA0 : 0x80;
        upper = lead == 0xED ? 0x9F : 0xBF;
        needed = 2;
        code_point = lead & 0xF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        lower = lead == 0xF0 ? 0x90 : 0x80;
        upper = lead == 0xF4 ? 0x8F : 0xBF;
        needed = 3;
        code_point = lead & 0x7;
    } else {
        return {};
    }
    std::size_t length = 1;
    for (; needed > 0; --needed) {
        // The end of the input or a byte out of range ends the invalid
        // sequence before it: that byte starts the next character.
        if (pos + length == bytes.size() || byte(pos + length) < lower || byte(pos + length) > upper) {
            // length counts only the lead and the continuation bytes accepted so far, so the
            // failing byte is never consumed.
            return {k_replacement_character, length, false};
        }
        code_point = (code_point << 6) | (byte(pos + length) & 0x3F);
        // Only the first continuation byte has a narrowed range; every later one is 80 to BF.
        lower = 0x80;
        upper = 0xBF;
        ++length;
    }
    return {code_point, length, true};
}

std::u32string decode_utf8(std::string_view bytes) {
    std::u32string out;
    // Each code point takes at least one byte, so the byte count is an upper bound on the output
    // size.
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        auto const character = decode_utf8_at(bytes, pos);
        out.push_back(character.code_point);
        pos += character.length;
    }
    return out;
}

std::string scrub_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        auto const character = decode_utf8_at(bytes, pos);
        if (character.valid) {
            out.append(bytes.substr(pos, character.length));
        } else {
            // U+FFFD takes three bytes, so the scrubbed text can be longer than the input.
            append_utf8(out, k_replacement_character);
        }
        pos += character.length;
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        auto const character = decode_utf8_at(bytes, pos);
        if (!character.valid) {
            return false;
        }
        pos += character.length;
    }
    return true;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // Example: U+00E9 gives C0|(E9>>6) = C3, then 80|(E9&3F) = A9.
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

std::string encode_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        append_utf8(out, c);
    }
    return out;
}

std::string_view utf8_prefix(std::string_view bytes, std::size_t max_bytes) {
    std::size_t end = 0;
    while (end < bytes.size()) {
        // An invalid sequence counts as one unit here too. Example: for "é" (C3 A9) and max_bytes
        // 1, the result is empty.
        std::size_t const length = decode_utf8_at(bytes, end).length;
        if (end + length > max_bytes) {
            break;
        }
        end += length;
    }
    return bytes.substr(0, end);
}

} // namespace orva::unicode
