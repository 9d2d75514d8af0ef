/*
 * Checks that parse_version accepts exactly the semantic-versioning grammar, that it keeps each
 * part as written, and that compare_precedence orders versions by semver precedence while ignoring
 * build metadata. A table of valid and invalid strings drives the grammar test, and an ascending
 * list checks every adjacent pair both ways.
 */
#include "updater/semver.h"

#include <gtest/gtest.h>

namespace orva::updater {
namespace {

TEST(parse_version, accepts_exactly_the_semver_grammar) {
    struct Case {
        char const* text;
        bool valid;
    };
    // Numeric parts may exceed any machine integer, as the 23-digit major shows. Leading zeros are
    // refused in version numbers and numeric pre-release identifiers ("01") but not in a lone "0".
    // Hyphens may form whole identifiers ("--"). Empty identifiers, '_' and non-ASCII characters
    // are refused, and an empty pre-release or build after '-' or '+' is too.
    Case const k_cases[] = {
        {"0.4.3", true},
        {"10.20.30", true},
        {"1.0.0-alpha", true},
        {"1.0.0-alpha.1", true},
        {"1.0.0-0.3.7", true},
        {"1.0.0-x.7.z.92", true},
        {"1.0.0-x-y-z.--", true},
        {"1.0.0-alpha+001", true},
        {"1.0.0+20130313144700", true},
        {"1.0.0-beta+exp.sha.5114f85", true},
        {"99999999999999999999999.0.0", true},
        {"", false},
        {"1", false},
        {"1.2", false},
        {"1.2.3.4", false},
        {"v1.2.3", false},
        {" 1.2.3", false},
        {"1.2.3 ", false},
        {"01.2.3", false},
        {"1.02.3", false},
        {"1.2.03", false},
        {"1.2.3-", false},
        {"1.2.3-01", false},
        {"1.2.3-alpha..1", false},
        {"1.2.3-alpha_1", false},
        {"1.2.3+", false},
        {"1.2.3+a..b", false},
        {"1.2.3+é", false},
        {"1.2.-3", false},
        {"a.b.c", false},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_version(c.text).has_value(), c.valid);
    }
}

TEST(parse_version, keeps_the_parts) {
    // The numbers stay strings, the pre-release is split at dots, the build is kept whole, and
    // text() reproduces the input.
    auto v = parse_version("1.0.0-rc.1+build.5");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, "1");
    EXPECT_EQ(v->minor, "0");
    EXPECT_EQ(v->patch, "0");
    EXPECT_EQ(v->pre_release, (std::vector<std::string>{"rc", "1"}));
    EXPECT_EQ(v->build, "build.5");
    EXPECT_EQ(v->text(), "1.0.0-rc.1+build.5");
}

// Parses both versions and returns their precedence, recording a failure when either does not
// parse.
std::strong_ordering compare(char const* a, char const* b) {
    auto x = parse_version(a);
    auto y = parse_version(b);
    EXPECT_TRUE(x && y);
    return compare_precedence(*x, *y);
}

TEST(compare_precedence, orders_versions_as_semver_does) {
    // Each version is lower than the next.
    char const* const k_ascending[] = {
        "0.4.2",
        "0.4.3-rc.1",
        "0.4.3",
        "0.4.4",
        "0.4.10",
        "0.5.0",
        "1.0.0-alpha",
        "1.0.0-alpha.1",
        "1.0.0-alpha.beta",
        "1.0.0-beta",
        "1.0.0-beta.2",
        "1.0.0-beta.11",
        "1.0.0-rc.1",
        "1.0.0",
        "2.0.0",
        "2.1.0",
        "2.1.1",
        "10.0.0",
        "18446744073709551616.0.0",
    };
    // Checks each adjacent pair in both orders, so both less and greater are tested.
    for (std::size_t i = 0; i + 1 < std::size(k_ascending); ++i) {
        SCOPED_TRACE(std::string(k_ascending[i]) + " < " + k_ascending[i + 1]);
        EXPECT_EQ(compare(k_ascending[i], k_ascending[i + 1]), std::strong_ordering::less);
        EXPECT_EQ(compare(k_ascending[i + 1], k_ascending[i]), std::strong_ordering::greater);
    }
}

TEST(compare_precedence, ignores_build_metadata) {
    // Everything after '+' is ignored, whether one side has no build or the two builds differ.
    EXPECT_EQ(compare("0.4.3+build.7", "0.4.3"), std::strong_ordering::equal);
    EXPECT_EQ(compare("0.4.3+a", "0.4.3+b"), std::strong_ordering::equal);
    EXPECT_EQ(compare("1.0.0-rc.1+x", "1.0.0-rc.1"), std::strong_ordering::equal);
}

} // namespace
} // namespace orva::updater
