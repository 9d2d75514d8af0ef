/*
 * Checks that fill_endpoint puts the target, architecture and current version into an update
 * endpoint when its double-brace placeholders are written literally or with the braces
 * percent-encoded in either hex case, and that everything else is copied unchanged. The first test
 * runs a table of accepted and kept forms. The second feeds it the href that url::parse produces,
 * which shows the braces arrive encoded.
 */
#include "updater/endpoint.h"

#include <gtest/gtest.h>

#include "url/url.h"

namespace orva::updater {
namespace {

// Placeholder-to-value pairs traced from the cases: {{target}} becomes linux, {{arch}} becomes
// x86_64, {{current_version}} becomes 0.4.3.
EndpointValues const k_values{"linux", "x86_64", "0.4.3"};

TEST(fill_endpoint, replaces_placeholders_in_literal_and_percent_encoded_form) {
    struct Case {
        char const* name;
        char const* endpoint;
        char const* expected;
    };
    // Each brace is matched on its own, so "%7B{target}%7d" mixes encoded and literal braces and
    // still becomes "linux". Anything short of a complete known placeholder is copied as it
    // stands: a dangling "%7", single braces and unknown names.
    Case const k_cases[] = {
        {"literal", "https://h/u/{{target}}/{{arch}}/{{current_version}}/",
         "https://h/u/linux/x86_64/0.4.3/"},
        {"upper-case hex", "https://h/u/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D/",
         "https://h/u/linux/x86_64/0.4.3/"},
        {"lower-case hex", "https://h/u/%7b%7btarget%7d%7d/%7b%7barch%7d%7d/%7b%7bcurrent_version%7d%7d/",
         "https://h/u/linux/x86_64/0.4.3/"},
        {"mixed forms", "https://h/%7B{target}%7d?v={{current_version%7D%7D", "https://h/linux?v=0.4.3"},
        {"repeated", "{{arch}}{{arch}}", "x86_64x86_64"},
        {"unknown placeholder kept", "https://h/{{channel}}/%7B%7Bos%7D%7D",
         "https://h/{{channel}}/%7B%7Bos%7D%7D"},
        {"single braces kept", "https://h/{target}/%7Barch%7D", "https://h/{target}/%7Barch%7D"},
        {"unclosed kept", "https://h/{{target}/{{arch", "https://h/{{target}/{{arch"},
        {"other escapes kept", "https://h/%7E%7C{{target}}%7", "https://h/%7E%7Clinux%7"},
        {"no placeholder", "https://h/updates/", "https://h/updates/"},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        // All cases share this one expectation, so the trace names the case that failed.
        EXPECT_EQ(fill_endpoint(c.endpoint, k_values), c.expected);
    }
}

// The program hands over the endpoint after URL parsing, which encodes the braces.
TEST(fill_endpoint, fills_the_endpoint_as_the_url_parser_serialises_it) {
    auto url = url::parse("https://orva.example:8443/api/v1/apps/updates/desktop/{{target}}/{{arch}}/"
                          "{{current_version}}/");
    ASSERT_TRUE(url);
    // The parser's serialised form encodes every brace as %7B or %7D, so only the encoded matching
    // can fill this endpoint.
    EXPECT_EQ(url->href(), "https://orva.example:8443/api/v1/apps/updates/desktop/%7B%7Btarget%7D%7D/"
                           "%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D/");
    EXPECT_EQ(fill_endpoint(url->href(), k_values),
              "https://orva.example:8443/api/v1/apps/updates/desktop/linux/x86_64/0.4.3/");
}

} // namespace
} // namespace orva::updater
