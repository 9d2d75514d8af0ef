/*
 * Checks log_text, which makes outside text into one bounded line of valid UTF-8. Newlines,
 * carriage returns, tabs, other control bytes, C1 codes and backslashes become visible escapes,
 * and invalid bytes are replaced. Text over the byte limit is cut at a character boundary, then a
 * marker and the full input length in bytes are appended.
 */
#include "base/log_text.h"

#include <gtest/gtest.h>

#include <string>

namespace orva {
namespace {

TEST(LogText, outside_text_stays_one_bounded_line_of_valid_utf8) {
    struct Case {
        char const* name;
        std::string text;
        std::size_t max_bytes;
        std::string logged;
    };
    // In the cut case the limit is 3, but the accented letter spans bytes 3 and 4, so only "ab" is
    // kept and the size shown is 4, the whole input.
    Case const k_cases[] = {
        {"plain", "desktop_state", 200, "desktop_state"},
        {"french text kept", "réservée aux réglages", 200, "réservée aux réglages"},
        {"a forged line", "x\norva-desktop: forged", 200, "x\\norva-desktop: forged"},
        {"carriage return and tab", "a\rb\tc", 200, "a\\rb\\tc"},
        {"terminal escape", "\x1b[31mred", 200, "\\x1b[31mred"},
        {"nul and del", std::string("a\0b\x7f", 4), 200, "a\\x00b\\x7f"},
        {"c1 next line", "a\xc2\x85z", 200, "a\\u0085z"},
        {"backslash", "a\\nb", 200, "a\\\\nb"},
        {"invalid utf-8", "a\xff\xc3z", 200, "a\xef\xbf\xbd\xef\xbf\xbdz"},
        {"cut at a character", "ab\xc3\xa9", 3, "ab\xe2\x80\xa6 (4 bytes)"},
        {"long text", std::string(5000, 'y'), 10, "yyyyyyyyyy\xe2\x80\xa6 (5000 bytes)"},
        {"a page-sized name", std::string(900 * 1024, 'x'), k_max_logged_text,
         std::string(k_max_logged_text, 'x') + "\xe2\x80\xa6 (921600 bytes)"},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(log_text(c.text, c.max_bytes), c.logged);
    }
}

} // namespace
} // namespace orva
