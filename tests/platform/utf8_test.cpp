/*
 * Checks the strict UTF-8 helpers: decoding one sequence at an offset, replacing invalid bytes,
 * and cutting text to a byte budget without splitting a sequence.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orva::platform {
namespace {

// decode_utf8_at gives a code point and its byte length for well-formed sequences, and nothing for
// a lone continuation byte, overlong forms, surrogates, values past U+10FFFF and cut or broken
// sequences. A real U+FFFD still decodes normally.
TEST(decode_utf8_at, accepts_only_valid_sequences) {
    struct Case {
        char const* name;
        std::string text;
        std::optional<char32_t> value;
        std::size_t length;
    };
    Case const k_cases[] = {
        {"ASCII", "a", U'a', 1},
        {"NUL", std::string(1, '\0'), U'\0', 1},
        {"two bytes", "\xC3\xA9", U'\u00E9', 2},
        {"three bytes", "\xE2\x80\xA6", U'\u2026', 3},
        {"four bytes", "\xF0\x9F\x93\x84", U'\U0001F4C4', 4},
        {"highest", "\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4},
        {"U+FFFD itself", "\xEF\xBF\xBD", U'\uFFFD', 3},
        {"continuation byte", "\x80", std::nullopt, 0},
        {"overlong two bytes", "\xC1\xBF", std::nullopt, 0},
        {"overlong three bytes", "\xE0\x9F\xBF", std::nullopt, 0},
        {"surrogate", "\xED\xB0\x80", std::nullopt, 0},
        {"above U+10FFFF", "\xF4\x90\x80\x80", std::nullopt, 0},
        {"cut short", "\xE2\x80", std::nullopt, 0},
        {"broken by ASCII",
         "\xE2"
         "a\xA6",
         std::nullopt, 0},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        auto const decoded = decode_utf8_at(c.text, 0);
        ASSERT_EQ(decoded.has_value(), c.value.has_value());
        if (decoded) {
            EXPECT_EQ(decoded->value, *c.value);
            EXPECT_EQ(decoded->length, c.length);
        }
    }
}

// Replacement is per byte, not per broken sequence: the two bytes of the cut "\xE2\x80" become two
// U+FFFD.
TEST(scrub_utf8, replaces_each_invalid_byte_and_keeps_the_rest) {
    EXPECT_EQ(scrub_utf8("r\xC3\xA9sum\xC3\xA9"), "r\xC3\xA9sum\xC3\xA9");
    EXPECT_EQ(scrub_utf8("a\xFF"
                         "b\xE2\x80"),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\xEF\xBF\xBD");
}

// The limit counts bytes and the cut moves back to the last complete sequence: with 2 bytes the
// two-byte é does not fit, giving "a", and with 5 the three-byte sequence does not fit, giving
// "aé".
TEST(utf8_prefix, never_ends_inside_a_sequence) {
    std::string const text = "a\xC3\xA9\xE2\x80\xA6";
    EXPECT_EQ(utf8_prefix(text, 0), "");
    EXPECT_EQ(utf8_prefix(text, 2), "a");
    EXPECT_EQ(utf8_prefix(text, 3), "a\xC3\xA9");
    EXPECT_EQ(utf8_prefix(text, 5), "a\xC3\xA9");
    EXPECT_EQ(utf8_prefix(text, 6), text);
    EXPECT_EQ(utf8_prefix(text, 100), text);
    // An invalid byte counts as one character of its own.
    EXPECT_EQ(utf8_prefix("\xFF\xFF"
                          "a",
                          2),
              "\xFF\xFF");
}

} // namespace
} // namespace orva::platform
