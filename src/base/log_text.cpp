/*
 * Escapes outside text before it goes into the log. log_text keeps a UTF-8 prefix of at most
 * max_bytes and decodes it one character at a time. Each code point goes to append_escaped, which
 * writes a named escape, a hex escape for C0, DEL and C1, or the character re-encoded.
 */
#include "base/log_text.h"

#include <cstdio>

#include "unicode/utf8.h"

namespace orva {

namespace {

void append_escaped(std::string& out, char32_t c) {
    char escape[8];
    switch (c) {
    case U'\n':
        out += "\\n";
        return;
    case U'\r':
        out += "\\r";
        return;
    case U'\t':
        out += "\\t";
        return;
    case U'\\':
        out += "\\\\";
        return;
    default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
        std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(c));
        out += escape;
    } else if (c >= 0x80 && c <= 0x9F) {
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
        out += escape;
    } else {
        unicode::append_utf8(out, c);
    }
}

} // namespace

std::string log_text(std::string_view text, std::size_t max_bytes) {
    std::string_view const kept = unicode::utf8_prefix(text, max_bytes);
    std::string out;
    out.reserve(kept.size() + 16);
    for (std::size_t pos = 0; pos < kept.size();) {
        auto const character = unicode::decode_utf8_at(kept, pos);
        append_escaped(out, character.code_point);
        pos += character.length;
    }
    // With the default limit of 200, a 500-byte text keeps its first 200 bytes or fewer and ends
    // in "… (500 bytes)".
    if (kept.size() < text.size()) {
        out += "\u2026 (" + std::to_string(text.size()) + " bytes)";
    }
    return out;
}

} // namespace orva
