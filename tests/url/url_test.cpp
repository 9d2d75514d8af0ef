// What the web-platform-tests data does not reach: origins, the
// application/x-www-form-urlencoded format, serialising without the
// fragment, set_path_segments and the IDNA settings around libidn2.

#include "url/form_urlencoded.h"
#include "url/percent_encoding.h"
#include "url/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orva::url {
namespace {

Url parsed(std::string_view input) {
    auto url = parse(input);
    EXPECT_TRUE(url) << input;
    return url.value_or(Url{});
}

TEST(url_origin, serialisations) {
    struct Case {
        char const* input;
        char const* origin;
    };
    constexpr Case k_cases[] = {
        {"https://Example.COM:443/a?b#c", "https://example.com"},
        {"http://example.com:8080/", "http://example.com:8080"},
        {"ws://[::1]:80/", "ws://[::1]"},
        {"wss://127.1:444/", "wss://127.0.0.1:444"},
        {"ftp://files.example/", "ftp://files.example"},
        // blob: takes the origin of the URL inside when that is http(s).
        {"blob:https://app.example:8443/7f1c", "https://app.example:8443"},
        {"blob:http://a.example/x", "http://a.example"},
        {"blob:ftp://a.example/x", "null"},
        {"blob:blob:https://a.example/x", "null"},
        {"blob:not a url", "null"},
        {"file:///tmp/x", "null"},
        {"data:text/plain,hi", "null"},
        {"web+orva://host/path", "null"},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(parsed(c.input).origin().serialize(), c.origin);
    }
}

TEST(url_origin, opaque_origins_equal_only_themselves) {
    auto const a = Origin::opaque();
    auto const b = Origin::opaque();
    auto const copy = a;
    EXPECT_TRUE(a.is_opaque());
    EXPECT_EQ(a, copy);
    EXPECT_NE(a, b);
    // Each call hands out a new opaque origin, even for the same URL.
    auto const data = parsed("data:text/plain,x");
    EXPECT_NE(data.origin(), data.origin());
    EXPECT_NE(parsed("blob:ftp://x/").origin(), Origin::opaque());
}

TEST(url_origin, tuple_origins_compare_by_scheme_host_and_port) {
    auto const origin = parsed("https://example.com/a").origin();
    Host const host{Host::Kind::domain, "example.com"};
    EXPECT_FALSE(origin.is_opaque());
    EXPECT_EQ(origin.port(), std::nullopt);
    // The default port and no port are the same origin.
    EXPECT_EQ(origin, Origin::tuple("https", host, 443));
    EXPECT_EQ(origin, Origin::tuple("https", host, std::nullopt));
    EXPECT_EQ(origin, parsed("https://example.com:443/b").origin());
    EXPECT_EQ(origin, parsed("blob:https://example.com/c").origin());
    EXPECT_NE(origin, Origin::tuple("https", host, 8443));
    EXPECT_NE(origin, Origin::tuple("http", host, std::nullopt));
    EXPECT_NE(origin, Origin::tuple("https", Host{Host::Kind::domain, "www.example.com"}, std::nullopt));
    EXPECT_EQ(Origin::tuple("http", host, 443).serialize(), "http://example.com:443");
}

TEST(url_port, port_or_default_fills_in_the_scheme_default) {
    EXPECT_EQ(parsed("https://h/").port_or_default(), 443);
    EXPECT_EQ(parsed("http://h:8080/").port_or_default(), 8080);
    EXPECT_EQ(parsed("ws://h/").port_or_default(), 80);
    EXPECT_EQ(parsed("file:///x").port_or_default(), std::nullopt);
    EXPECT_EQ(parsed("web+x://h/").port_or_default(), std::nullopt);
}

TEST(form_urlencoded, parse) {
    struct Case {
        char const* input;
        FormPairs expected;
    };
    Case const k_cases[] = {
        {"a=b&c=d", {{"a", "b"}, {"c", "d"}}},
        {"a+b=c+d", {{"a b", "c d"}}},
        {"%2B=%25&%26=%3D", {{"+", "%"}, {"&", "="}}},
        {"a==b", {{"a", "=b"}}},
        {"&&a&=b&", {{"a", ""}, {"", "b"}}},
        // Invalid percent sequences stay as they are.
        {"a=%zz&%=%4&b=100%", {{"a", "%zz"}, {"%", "%4"}, {"b", "100%"}}},
        // Invalid UTF-8 becomes U+FFFD, one per maximal invalid subpart.
        {"%FF=%C3%28&x=%E2%82", {{"\xEF\xBF\xBD", "\xEF\xBF\xBD("}, {"x", "\xEF\xBF\xBD"}}},
        {"\xC3=\xC3\xA9", {{"\xEF\xBF\xBD", "\xC3\xA9"}}},
        {"%C3%A9t%C3%A9=%E2%82%AC", {{"\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC"}}},
        {"", {}},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(parse_form_urlencoded(c.input), c.expected);
    }
}

TEST(form_urlencoded, serialize) {
    struct Case {
        FormPairs pairs;
        char const* expected;
    };
    Case const k_cases[] = {
        {{{"a b", "c+d"}}, "a+b=c%2Bd"},
        {{{"q", "50% & more"}, {"e", "\xC3\xA9"}}, "q=50%25+%26+more&e=%C3%A9"},
        // *-._ stay; everything else that is not alphanumeric is encoded.
        {{{"k", "*-._~!'()/?="}}, "k=*-._%7E%21%27%28%29%2F%3F%3D"},
        {{{"", ""}}, "="},
        {{{"bad", "\xFF"}}, "bad=%EF%BF%BD"},
        {{}, ""},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(serialize_form_urlencoded(c.pairs), c.expected);
    }
}

TEST(form_urlencoded, round_trip_keeps_every_pair) {
    FormPairs const pairs{
        {"a+b", "1 2"}, {"%41", "100%"}, {"&=", "=&"}, {"", "x"}, {"\xE2\x82\xAC", "\xF0\x9F\x92\xA9"}};
    EXPECT_EQ(parse_form_urlencoded(serialize_form_urlencoded(pairs)), pairs);
}

TEST(url_serialize, exclude_fragment) {
    struct Case {
        char const* input;
        char const* without_fragment;
        char const* href;
    };
    constexpr Case k_cases[] = {
        {"https://h/p?q#f", "https://h/p?q", "https://h/p?q#f"},
        {"https://h/p#", "https://h/p", "https://h/p#"},
        {"https://h/p", "https://h/p", "https://h/p"},
        {"mailto:x@y#top", "mailto:x@y", "mailto:x@y#top"},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.input);
        auto const url = parsed(c.input);
        EXPECT_EQ(url.serialize(Url::ExcludeFragment::yes), c.without_fragment);
        EXPECT_EQ(url.serialize(), c.href);
    }
}

// A space that ends an opaque path before a query or fragment is kept as
// "%20", so that dropping the query cannot leave a trailing space that a
// second parse would strip.
TEST(url_serialize, space_before_query_in_an_opaque_path) {
    auto url = parsed("data:text ?q#f");
    EXPECT_EQ(url.href(), "data:text%20?q#f");
    url.set_query(std::nullopt);
    url.set_fragment(std::nullopt);
    EXPECT_EQ(url.href(), "data:text%20");
    EXPECT_EQ(parsed(url.href()), url);
    EXPECT_EQ(parsed("data:a b c").href(), "data:a b c");
}

TEST(url_set_path_segments, replaces_the_path_and_keeps_the_rest) {
    auto url = parsed("https://user@h:8443/a/b?q=1#f");
    url.set_path_segments({"x", "y%20z", ""});
    EXPECT_EQ(url.href(), "https://user@h:8443/x/y%20z/?q=1#f");
    EXPECT_EQ(url.pathname(), "/x/y%20z/");
    EXPECT_EQ(url.path_segments().size(), 3u);

    url.set_path_segments({});
    EXPECT_EQ(url.href(), "https://user@h:8443?q=1#f");

    // An opaque path becomes a list of segments.
    auto mail = parsed("mailto:a@b");
    EXPECT_TRUE(mail.has_opaque_path());
    EXPECT_TRUE(mail.path_segments().empty());
    mail.set_path_segments({"p"});
    EXPECT_FALSE(mail.has_opaque_path());
    EXPECT_EQ(mail.href(), "mailto:/p");

    // Without a host, a first empty segment gets "/." so that the result
    // does not read as "//host".
    auto hostless = parsed("web+x:/a");
    hostless.set_path_segments({"", "evil.example"});
    EXPECT_EQ(hostless.href(), "web+x:/.//evil.example");
    EXPECT_EQ(parse(hostless.href())->path_segments(), hostless.path_segments());
}

TEST(url_set_path_segments, query_and_fragment_setters) {
    auto url = parsed("https://h/p?q#f");
    url.set_query(std::nullopt);
    url.set_fragment("top");
    EXPECT_EQ(url.href(), "https://h/p#top");
    url.set_query("a=1");
    url.set_fragment(std::nullopt);
    EXPECT_EQ(url.href(), "https://h/p?a=1");
    EXPECT_EQ(url.search(), "?a=1");
    EXPECT_EQ(url.hash(), "");
}

// Domain to ASCII with the URL Standard's UTS #46 settings, where they differ
// from what libidn2 does on its own.
TEST(url_host, domain_to_ascii) {
    struct Case {
        char const* input;
        std::optional<std::string> expected;
    };
    Case const k_cases[] = {
        {"EXAMPLE.com", "example.com"},
        {"faß.example", "xn--fa-hia.example"}, // nontransitional: ß is kept
        {"MÜNCHEN.de", "xn--mnchen-3ya.de"},
        {"xn--MNCHEN-3YA.de", "xn--mnchen-3ya.de"},
        {"ＧＯ。com", "go.com"},
        {"a%2Eb", "a.b"},
        // UTS #46 keeps symbols that IDNA2008 (and so libidn2) refuses.
        {"☃.net", "xn--n3h.net"},
        {"xn--n3h.net", "xn--n3h.net"},
        {"💩.example", "xn--ls8h.example"},
        // CheckHyphens is false.
        {"ab--ü.example", "xn--ab---3ra.example"},
        {"-ü.example", "xn----eha.example"},
        {"ü-.example", "xn----dha.example"},
        {"☃-x", "xn---x-esx"},
        {"-x.example", "-x.example"},
        // VerifyDnsLength is false: labels longer than 63 octets.
        {"\u00FCaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.example",
         "xn--aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-tgh.example"},
        {"中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中"
         "文中文中文中文中文中文中文中文中文中文中文中文中文中文中文中文",
         "xn--fiqaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa3716vbabbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"},
        // Deviation characters are kept next to what IDNA2008 refuses.
        {"ß☃", "xn--zca031q"},
        {"aςb☃", "xn--ab-sbc1916a"},
        // CheckBidi: in a domain with a right-to-left label every label must
        // pass the Bidi rule, also the ASCII ones.
        {"a1.\u05D0\u05D1", "a1.xn--4dbc"},
        {"1a.\u05D0\u05D1", std::nullopt},
        {"a-.\u05D0\u05D1", std::nullopt},
        {"a-.xn--4dbc", std::nullopt},
        {"a1-b.xn--4dbc.", "a1-b.xn--4dbc."},
        // Failures: bad Punycode, a decoded label that is not valid, CheckJoiners,
        // CheckBidi, a leading combining mark, disallowed and forbidden code points.
        {"xn--a.example", std::nullopt},
        {"xn--.example", std::nullopt},
        {"xn--ab-.example", std::nullopt},
        {"xn--Mnchen-3ya.de", "xn--mnchen-3ya.de"},
        {"xn--wca.example", std::nullopt}, // decodes to "Ü", which maps to "ü"
        {"xn--tda.example", "xn--tda.example"},
        {"a\u200Cb.example", std::nullopt},
        {"\u0661a.example", std::nullopt},
        {"\u0301a.example", std::nullopt},
        {"\uFDD0.example", std::nullopt},
        {"a\u00A0b.example", std::nullopt},
        {"ex%00ample", std::nullopt},
        // A NUL beside non-ASCII text: nothing of the label may be lost.
        {"\u00E9%00.example", std::nullopt},
        {"\u00E9%00evil.example", std::nullopt}, // was "xn--9ca.example"
        {"JJJJJJJJJJJJJxns%00%00\u02A0.tnA-6-j;-%00xn--\u02A0.tnA-6-j.w93g", std::nullopt},
        // A long label is mapped in chunks. What it maps to must map to
        // itself, or its "xn--" form would not read back: U+3192 maps to
        // U+4E00, where a chunk may start, and "\u4E00b,c" fails as "\u00E9,a"
        // does.
        {"\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u3192b,"
         "cdddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd",
         std::nullopt},
        {"pgggtpggJJJBJJJJJe\u3182xamrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr"
         "rrrrrrrrrrrrrrrrrrrrrrrrrbrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrpgJJJJe\u3192xam,pgggtpggpgggtpg"
         "ggPelggpgggtpgggPel",
         std::nullopt},
        {"exa%25mple", std::nullopt},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.input);
        auto const host = parse_host(c.input);
        ASSERT_EQ(host.has_value(), c.expected.has_value()) << (host ? host->serialized : "");
        if (host) {
            EXPECT_EQ(host->kind, Host::Kind::domain);
            EXPECT_EQ(host->serialized, *c.expected);
        }
    }
}

TEST(percent_encoding, utf8_percent_encode_and_decode) {
    EXPECT_EQ(utf8_percent_encode("a b/é", EncodeSet::path), "a%20b/%C3%A9");
    EXPECT_EQ(utf8_percent_encode("a b", EncodeSet::component, SpaceAsPlus::yes), "a+b");
    EXPECT_EQ(utf8_percent_encode("x'y", EncodeSet::special_query), "x%27y");
    EXPECT_EQ(utf8_percent_encode("x'y", EncodeSet::query), "x'y");
    EXPECT_EQ(percent_decode("%41%4a%4A%zz%4"), "AJJ%zz%4");
    EXPECT_EQ(percent_decode("%00%FF"), std::string("\0\xFF", 2));
}

} // namespace
} // namespace orva::url
