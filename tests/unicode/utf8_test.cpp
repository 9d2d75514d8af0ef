// UTF-8 as the whole program decodes and checks it. The table of invalid
// sequences fixes how bad bytes are grouped: one U+FFFD per maximal subpart,
// as the WHATWG decoder does (and as browsers turn bytes into strings).

#include "unicode/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace orva::unicode {
namespace {

// Short name for the replacement character the decoder gives for each bad subpart.
constexpr char32_t k_fffd = k_replacement_character;

// bytes is the input, decoded is what decode_utf8 must give, and valid is what is_valid_utf8 must
// say.
struct Case {
    char const* name;
    std::string bytes;
    std::u32string decoded;
    bool valid;
};

Case const k_cases[] = {
    {"ASCII", "abc", U"abc", true},
    {"two, three and four bytes", "\xC3\xA9\xE2\x80\x99\xF0\x9F\x98\x80", U"\u00E9\u2019\U0001F600", true},
    {"U+FFFD itself", "\xEF\xBF\xBD", U"\uFFFD", true},
    {"largest scalar value", "\xF4\x8F\xBF\xBF", U"\U0010FFFF", true},
    {"empty", "", U"", true},
    {"lone continuation byte", "\x80", {k_fffd}, false},
    {"Latin-1 byte", "caf\xE9", {U'c', U'a', U'f', k_fffd}, false},
    {"truncated at the end", "\xC3", {k_fffd}, false},
    {"truncated before ASCII",
     "\xC3"
     "a",
     {k_fffd, U'a'},
     false},
    {"overlong two bytes: C0 is never a lead", "\xC0\xAF", {k_fffd, k_fffd}, false},
    {"overlong three bytes", "\xE0\x80\xAF", {k_fffd, k_fffd, k_fffd}, false},
    {"three bytes cut after two: one subpart", "\xE2\x82", {k_fffd}, false},
    {"three bytes cut by ASCII",
     "\xE2\x82"
     "A",
     {k_fffd, U'A'},
     false},
    {"surrogate", "\xED\xA0\x80", {k_fffd, k_fffd, k_fffd}, false},
    {"four bytes cut after three: one subpart", "\xF0\x9F\x98", {k_fffd}, false},
    {"above U+10FFFF", "\xF4\x90\x80\x80", {k_fffd, k_fffd, k_fffd, k_fffd}, false},
    {"F5 is never a lead", "\xF5\x80", {k_fffd, k_fffd}, false},
    {"FE and FF", "\xFF\xFE", {k_fffd, k_fffd}, false},
    {"Unicode's example of maximal subparts",
     "\xE1\x80\xE2\xF0\x91\x92\xF1\xBF\x41",
     {k_fffd, k_fffd, k_fffd, k_fffd, U'A'},
     false},
};

// scrub_utf8 must equal the re-encoding of the decoded text, so each bad subpart becomes the three
// bytes of U+FFFD. For valid input that leaves the bytes unchanged, which the second check
// confirms.
TEST(utf8, decodes_and_checks_a_table_of_sequences) {
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_utf8(c.bytes), c.decoded);
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
        EXPECT_EQ(scrub_utf8(c.bytes), encode_utf8(c.decoded));
        if (c.valid) {
            EXPECT_EQ(scrub_utf8(c.bytes), c.bytes);
        }
    }
}

TEST(utf8, decode_at_takes_each_character_in_turn) {
    // "é", an invalid lead, then three bytes cut short by "A".
    std::string const bytes = "\xC3\xA9\xFF\xE2\x82"
                              "A";
    struct Step {
        char32_t code_point;
        std::size_t length;
        bool valid;
    };
    // Lengths are in bytes. FF is a subpart of one byte, and E2 82 is one subpart of two bytes
    // because "A" cannot continue it.
    Step const steps[] = {{U'\u00E9', 2, true}, {k_fffd, 1, false}, {k_fffd, 2, false}, {U'A', 1, true}};
    std::size_t pos = 0;
    for (auto const& step : steps) {
        SCOPED_TRACE(pos);
        auto const character = decode_utf8_at(bytes, pos);
        EXPECT_EQ(character.code_point, step.code_point);
        EXPECT_EQ(character.length, step.length);
        EXPECT_EQ(character.valid, step.valid);
        // Advancing by each length must land exactly on the end, so every byte belongs to exactly
        // one character.
        pos += character.length;
    }
    EXPECT_EQ(pos, bytes.size());
}

TEST(utf8_prefix, never_ends_inside_a_character) {
    // "a" takes 1 byte, "é" 2 (ending at byte 3) and "…" 3 (ending at byte 6). A prefix of n bytes
    // stops at the last character end not past n, so n = 2 gives "a" and n = 5 gives "aé".
    std::string const text = "a\xC3\xA9\xE2\x80\xA6";
    EXPECT_EQ(utf8_prefix(text, 0), "");
    EXPECT_EQ(utf8_prefix(text, 2), "a");
    EXPECT_EQ(utf8_prefix(text, 3), "a\xC3\xA9");
    EXPECT_EQ(utf8_prefix(text, 5), "a\xC3\xA9");
    EXPECT_EQ(utf8_prefix(text, 6), text);
    EXPECT_EQ(utf8_prefix(text, 100), text);
    // An invalid sequence counts as one character of its own.
    EXPECT_EQ(utf8_prefix("\xFF\xFF"
                          "a",
                          2),
              "\xFF\xFF");
}

} // namespace
} // namespace orva::unicode
