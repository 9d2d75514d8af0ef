// What counts as a server address, how it is written down, and its default
// label.

#include "core/server_address.h"

#include <gtest/gtest.h>

#include <string>

namespace orva::core {
namespace {

// The three refusal texts of normalize_server_address: one for empty input, one for text that does
// not parse as a usable address, and one for a wrong scheme, credentials, a query or a fragment.
constexpr char k_empty_address[] = "Indiquez l\u2019adresse Web de votre institution.";
constexpr char k_invalid_address[] = "Adresse de serveur invalide.";
constexpr char k_not_https[] = "Utilisez une adresse HTTPS sans identifiant, paramètre ni fragment.";

// Accepted input is trimmed, including Unicode white space, and given https when it has no scheme.
// The host is lower-cased or turned to its ASCII form, and an IPv6 address is compressed. The path
// and port 443 are dropped, and any other port is kept. The label is the host plus any non-default
// port.
TEST(normalize_server_address, accepted_addresses_and_their_labels) {
    struct Case {
        char const* name;
        std::string input;
        std::string url;
        std::string label;
    };
    Case const k_cases[] = {
        {"bare host name", "school.example", "https://school.example/", "school.example"},
        {"capitals, white space, port 443 and a path", " \t School.EXAMPLE:443/login/index.html\n",
         "https://school.example/", "school.example"},
        {"a path, nothing else", "school.example/orva/", "https://school.example/", "school.example"},
        {"port 8443 is kept", "school.example:8443", "https://school.example:8443/", "school.example:8443"},
        {"scheme in capitals", "HTTPS://school.example", "https://school.example/", "school.example"},
        {"https with port 443 written out", "https://school.example:443/", "https://school.example/",
         "school.example"},
        {"Unicode white space around", "\u00A0\u3000school.example\u2029", "https://school.example/",
         "school.example"},
        {"localhost like any host", "localhost", "https://localhost/", "localhost"},
        {"IPv4 address", "127.0.0.1", "https://127.0.0.1/", "127.0.0.1"},
        {"IPv6 address with a port", "[::1]:8443", "https://[::1]:8443/", "[::1]:8443"},
        {"IPv6 address compressed", "https://[0:0:0:0:0:0:0:1]/", "https://[::1]/", "[::1]"},
        {"internationalised host", "Bücher.example", "https://xn--bcher-kva.example/",
         "xn--bcher-kva.example"},
        {"empty user name and password are none", "https://:@school.example/", "https://school.example/",
         "school.example"},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        auto url = normalize_server_address(c.input);
        // ASSERT ends the case before *url is used and prints the refusal text.
        ASSERT_TRUE(url.has_value()) << url.error();
        EXPECT_EQ(url->serialize(), c.url);
        EXPECT_EQ(default_server_label(*url), c.label);
        // A fixed point: the text normalises to itself.
        auto again = normalize_server_address(c.url);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->serialize(), c.url);
    }
}

// Even an empty query or fragment ("?" or "#") counts as one. A password alone counts as
// credentials. A bare host whose query holds another address gets the invalid-address message, not
// the HTTPS one.
TEST(normalize_server_address, refused_addresses_and_their_messages) {
    struct Case {
        char const* name;
        std::string input;
        char const* message;
    };
    Case const k_cases[] = {
        {"empty", "", k_empty_address},
        {"white space only", " \t\n ", k_empty_address},
        {"Unicode white space only", "\u00A0\u2003", k_empty_address},
        {"scheme http", "http://school.example/", k_not_https},
        {"scheme ftp", "ftp://school.example/", k_not_https},
        {"bare host with a query", "school.example?next=1", k_not_https},
        {"bare host with a fragment", "school.example#top", k_not_https},
        {"a lone question mark", "https://school.example/?", k_not_https},
        {"a lone hash", "https://school.example/#", k_not_https},
        {"a user name", "https://user@school.example/", k_not_https},
        {"a password only", "https://:secret@school.example/", k_not_https},
        {"no host", "https:///", k_invalid_address},
        {"an address inside the query of a bare host", "school.example/login?next=https://other.example/",
         k_invalid_address},
        {"a space inside the host", "school example", k_invalid_address},
        {"a port out of range", "school.example:65536", k_invalid_address},
        {"scheme only", "https://", k_invalid_address},
        // Its host would be written in a form that no longer reads as a host,
        // and the server dropped at the next start.
        {"a host whose written form would not read back",
         " \u33333333331111111111111111111111111111111111111111111!11\u333311111111111111111111111111"
         "\u311111111111111111111111113/p=th xttp",
         k_invalid_address},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        auto url = normalize_server_address(c.input);
        // On an unexpected success, the accepted URL is printed.
        ASSERT_FALSE(url.has_value()) << url->serialize();
        EXPECT_EQ(url.error(), c.message);
    }
}

// is_normalized_server_url does not normalise; it accepts only the exact text
// normalize_server_address would produce. Each rejected case differs from that form in one way: a
// missing slash, capitals, port 443, white space, a path, a non-ASCII host, an uncompressed IPv6
// address, no scheme, or http.
TEST(is_normalized_server_url, only_exact_server_url_texts) {
    struct Case {
        std::string text;
        bool expected;
    };
    Case const k_cases[] = {
        {"https://school.example/", true},
        {"https://school.example:8443/", true},
        {"https://xn--bcher-kva.example/", true},
        {"https://[::1]/", true},
        {"https://127.0.0.1/", true},
        {"https://school.example", false},
        {"https://School.example/", false},
        {"HTTPS://school.example/", false},
        {"https://school.example:443/", false},
        {" https://school.example/", false},
        {"https://school.example/ ", false},
        {"https://school.example/login", false},
        {"https://bücher.example/", false},
        {"https://[0::1]/", false},
        {"school.example", false},
        {"http://school.example/", false},
        {"", false},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_normalized_server_url(c.text), c.expected);
    }
}

// When the URL has no host, the label falls back to the whole serialised URL.
TEST(default_server_label, whole_text_of_a_url_without_host) {
    auto url = url::parse("mailto:someone@school.example");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(default_server_label(*url), "mailto:someone@school.example");
}

} // namespace
} // namespace orva::core
