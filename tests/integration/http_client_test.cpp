// The HTTPS client against real loopback servers. The client under test is
// the shipped one, compiled with the test authority added to its roots.

#include <gtest/gtest.h>

#include <set>

#include "http/http.h"
#include "integration/loopback.h"
#include "support/version.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using orva::http::Client;
using orva::http::ClientSettings;
using orva::http::Error;
using orva::http::ErrorKind;
using orva::http::Request;
using orva::http::Response;
using orva::http::Trust;
using orva::testing::OriginServer;
using orva::testing::pki_dir;

// Builds the client under test with a User-Agent carrying the test version and a 10 s total limit
// filled in when the caller left them unset. This gives every exchange a deadline even in tests
// that set neither. If build_client fails, the EXPECT records it as a test failure.
Client make_client(ClientSettings settings = {}) {
    if (settings.user_agent.empty()) {
        settings.user_agent = "Orva-Desktop/" ORVA_TEST_VERSION;
    }
    // Only an unset limit becomes 10 s. A limit the caller chose, such as the 1 s in the time-out
    // tests, is kept.
    if (!settings.total_limit) {
        settings.total_limit = 10s;
    }
    auto client = orva::http::build_client(std::move(settings));
    EXPECT_TRUE(client.has_value());
    return std::move(*client);
}

// The empty third member means there is no body callback, so the body is gathered into
// response->body. The default header is a single Accept: application/json, which the first test
// checks arrives exactly once.
std::expected<Response, Error> get(Client const& client, std::string url,
                                   std::vector<std::string> headers = {"Accept: application/json"}) {
    return orva::http::execute_http_request(client, Request{std::move(url), std::move(headers), {}});
}

// Builds the URL for the HTTPS listener at the setup path. The host defaults to 127.0.0.1. Tests
// pass "localhost" where a name matters, as in the SNI stats, which then read "localhost".
std::string discovery_url(OriginServer const& server, std::string const& host = "127.0.0.1") {
    return "https://" + host + ":" + std::to_string(server.https_port()) + "/mobile/setup/";
}

// Gives EXPECT_STREQ readable names to print on a mismatch. "?" is returned only for a value
// outside the three enumerators.
char const* kind_name(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::timeout:
        return "timeout";
    case ErrorKind::connect:
        return "connect";
    case ErrorKind::other:
        return "other";
    }
    return "?";
}

// One redirect means two hops, each on its own handshake. Each hop must offer only HTTP/1.1 over
// ALPN, send SNI localhost, negotiate TLS 1.3 and carry exactly Host, User-Agent and Accept.
TEST(HttpClient, offers_only_http11_with_sni_and_sends_exactly_its_headers) {
    // The redirect sets a cookie, which the next hop must not send back.
    OriginServer server({{"body", "{}"}, {"redirects", 1}, {"set_cookie", true}});
    auto const response = get(make_client(), discovery_url(server, "localhost"));
    ASSERT_TRUE(response) << response.error().detail;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "{}");

    auto const stats = server.stats();
    // Holds one entry per handshake, listing the protocols the client offered. Two single-item
    // lists mean two handshakes, each offering only http/1.1.
    EXPECT_EQ(stats["alpn"], json::parse(R"([["http/1.1"],["http/1.1"]])"));
    EXPECT_EQ(stats["sni"], json::parse(R"(["localhost","localhost"])"));
    EXPECT_EQ(stats["tls_versions"], json::parse(R"(["TLSv1.3","TLSv1.3"])"));
    ASSERT_EQ(stats["requests"].size(), 2u);
    EXPECT_EQ(stats["requests"][0]["line"], "GET /mobile/setup/ HTTP/1.1");
    // The server names its redirect targets /r/N. The redirect test expects the final URL to end
    // in /r/N after N hops.
    EXPECT_EQ(stats["requests"][1]["line"], "GET /r/1 HTTP/1.1");
    for (auto const& request : stats["requests"]) {
        // Nothing but these three: no Accept-Encoding, no Cookie, one Accept.
        std::multiset<std::string> names;
        for (auto const& header : request["headers"]) {
            names.insert(header[0].get<std::string>());
            if (header[0] == "Accept") {
                EXPECT_EQ(header[1], "application/json");
            }
            if (header[0] == "User-Agent") {
                EXPECT_EQ(header[1], "Orva-Desktop/" ORVA_TEST_VERSION);
            }
        }
        // Using a multiset means a repeated header, such as a second Accept, makes the comparison
        // fail.
        EXPECT_EQ(names, (std::multiset<std::string>{"Host", "User-Agent", "Accept"}));
    }
}

// Each case pins the server to a single TLS version range. The client must complete the handshake
// at 1.2 and at 1.3. At 1.1 the handshake fails and the failure is classified as connect.
TEST(HttpClient, speaks_tls_1_2_and_1_3_only) {
    struct Case {
        char const* name;
        char const* min;
        char const* max;
        std::optional<std::string> version; // nullopt: the handshake fails
    };
    Case const cases[] = {
        {"1.2 only", "1.2", "1.2", "TLSv1.2"},
        {"1.3 only", "1.3", "1.3", "TLSv1.3"},
        {"1.1 only", "1.1", "1.1", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        OriginServer server({{"tls_min", c.min}, {"tls_max", c.max}, {"body", "{}"}});
        auto const response = get(make_client(), discovery_url(server));
        if (c.version) {
            ASSERT_TRUE(response) << response.error().detail;
            EXPECT_EQ(server.stats()["tls_versions"][0], *c.version);
        } else {
            ASSERT_FALSE(response);
            EXPECT_EQ(response.error().kind, ErrorKind::connect) << response.error().detail;
        }
    }
}

// Two requests, each following two redirects, make three hops apiece, which gives 6 connections
// and 6 full handshakes. One false per handshake in session_reused shows that no TLS session was
// resumed across hops or requests.
TEST(HttpClient, every_request_and_every_hop_makes_a_new_connection_without_session_reuse) {
    OriginServer server({{"body", "{}"}, {"redirects", 2}});
    auto const client = make_client();
    ASSERT_TRUE(get(client, discovery_url(server, "localhost")));
    ASSERT_TRUE(get(client, discovery_url(server, "localhost")));
    auto const stats = server.stats();
    EXPECT_EQ(stats["connections"], 6);
    EXPECT_EQ(stats["handshakes"], 6);
    EXPECT_EQ(stats["session_reused"], json::parse("[false,false,false,false,false,false]"));
}

// Each case pairs a server certificate with a trust mode. The embedded roots accept only the valid
// "server" certificate and reject an unknown authority, a wrong host and an expired certificate.
// The system bundle lacks the test authority. A CA file is the only source of roots, so the rogue
// certificate passes and the normal one fails.
TEST(HttpClient, trusts_exactly_the_chosen_authorities) {
    struct Case {
        char const* name;
        char const* cert;
        Trust trust;
        char const* ca_file;
        std::optional<ErrorKind> error;
    };
    Case const cases[] = {
        {"embedded roots, test authority", "server", Trust::embedded_roots, "", std::nullopt},
        {"embedded roots, unknown authority", "rogue", Trust::embedded_roots, "", ErrorKind::connect},
        {"embedded roots, wrong host", "wronghost", Trust::embedded_roots, "", ErrorKind::connect},
        {"embedded roots, expired", "expired", Trust::embedded_roots, "", ErrorKind::connect},
        {"system bundle lacks the test authority", "server", Trust::system_bundle, "", ErrorKind::connect},
        {"CA file with the unknown authority", "rogue", Trust::ca_file, "rogue-ca.pem", std::nullopt},
        {"CA file replaces the embedded roots", "server", Trust::ca_file, "rogue-ca.pem", ErrorKind::connect},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        OriginServer server({{"cert", c.cert}, {"body", "{}"}});
        ClientSettings settings;
        settings.trust = c.trust;
        // An empty ca_file in the table means no file is set. Otherwise the name is resolved under
        // pki_dir.
        if (*c.ca_file != '\0') {
            settings.ca_file = pki_dir() + "/" + c.ca_file;
        }
        auto const response = get(make_client(settings), discovery_url(server, "localhost"));
        if (c.error) {
            ASSERT_FALSE(response);
            EXPECT_STREQ(kind_name(response.error().kind), kind_name(*c.error)) << response.error().detail;
        } else {
            EXPECT_TRUE(response) << response.error().detail;
        }
    }
}

TEST(HttpClient, follows_up_to_ten_redirects_of_every_kind) {
    struct Case {
        char const* name;
        int redirects;
        int status;
        bool to_http;
        std::optional<ErrorKind> error;
    };
    Case const cases[] = {
        {"301", 1, 301, false, std::nullopt},
        {"302", 1, 302, false, std::nullopt},
        {"303", 1, 303, false, std::nullopt},
        {"307", 1, 307, false, std::nullopt},
        {"308", 1, 308, false, std::nullopt},
        {"ten in a row", 10, 302, false, std::nullopt},
        {"eleven in a row", 11, 302, false, ErrorKind::other},
        {"down to plain http", 2, 301, true, std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        OriginServer server({{"body", "{\"final\":true}"},
                             {"redirects", c.redirects},
                             {"redirect_status", c.status},
                             {"redirect_to_http", c.to_http}});
        auto const response = get(make_client(), discovery_url(server));
        if (c.error) {
            ASSERT_FALSE(response);
            EXPECT_EQ(response.error().kind, *c.error) << response.error().detail;
            continue;
        }
        ASSERT_TRUE(response) << response.error().detail;
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, "{\"final\":true}");
        auto const scheme_host = c.to_http ? "http://127.0.0.1:" + std::to_string(server.http_port())
                                           : "https://127.0.0.1:" + std::to_string(server.https_port());
        EXPECT_EQ(response->url, scheme_host + "/r/" + std::to_string(c.redirects));
        auto const requests = server.stats()["requests"];
        // N redirects mean N + 1 requests, so "ten in a row" expects 11.
        ASSERT_EQ(requests.size(), static_cast<std::size_t>(c.redirects + 1));
        EXPECT_EQ(requests.back()["listener"], c.to_http ? "http" : "https");
    }
}

// With redirect_schemes limited to https, an https-to-https hop is still followed. A hop down to
// http stops as kind other with redirect_refused set.
TEST(HttpClient, a_redirect_to_a_scheme_not_allowed_is_not_followed) {
    struct Case {
        char const* name;
        bool to_http;
        bool followed;
    };
    Case const cases[] = {
        {"https to https", false, true},
        {"down to plain http", true, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        OriginServer server({{"body", "{}"}, {"redirects", 1}, {"redirect_to_http", c.to_http}});
        ClientSettings settings;
        settings.redirect_schemes = {"https"};
        auto const response = get(make_client(std::move(settings)), discovery_url(server));
        auto const requests = server.stats()["requests"];
        if (c.followed) {
            ASSERT_TRUE(response) << response.error().detail;
            EXPECT_EQ(response->status, 200);
            EXPECT_EQ(requests.size(), 2u);
            continue;
        }
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().kind, ErrorKind::other);
        EXPECT_TRUE(response.error().redirect_refused) << response.error().detail;
        // The plain listener was never asked.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0]["listener"], "https");
    }
}

// Each case must end at the single 1 s limit, whether the exchange is stuck in the handshake,
// waiting for a head, on a redirect whose next head is delayed 3 s, or in a slowly sent body. In
// the slow-body case the head arrives within the limit, the call succeeds, and the time-out is
// reported as body_error.
TEST(HttpClient, the_total_limit_covers_every_phase) {
    struct Case {
        char const* name;
        json config;
        bool head_arrives;
    };
    Case const cases[] = {
        {"no TLS handshake", {{"behaviour", "no_handshake"}}, false},
        {"no answer", {{"behaviour", "silent"}}, false},
        {"a slow redirect chain", {{"redirects", 1}, {"head_delay", 3}}, false},
        {"a slow body", {{"body", "{\"service\":\"orva-web\"}"}, {"byte_delay", 0.2}}, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        OriginServer server(c.config);
        ClientSettings settings;
        settings.total_limit = 1s;
        auto const started = std::chrono::steady_clock::now();
        auto const response = get(make_client(settings), discovery_url(server));
        auto const took = std::chrono::steady_clock::now() - started;
        if (c.head_arrives) {
            ASSERT_TRUE(response) << response.error().detail;
            ASSERT_TRUE(response->body_error);
            EXPECT_EQ(response->body_error->kind, ErrorKind::timeout) << response->body_error->detail;
            EXPECT_LT(response->head_time - started, 1s);
        } else {
            ASSERT_FALSE(response);
            EXPECT_EQ(response.error().kind, ErrorKind::timeout) << response.error().detail;
        }
        // One deadline for the whole exchange, not one per phase or per hop.
        EXPECT_GE(took, 950ms);
        // An upper bound under 3 s shows that the 3 s head delay on the second hop was never
        // waited out.
        EXPECT_LT(took, 3s);
    }
}

// The 20 s total limit is far away, so only the 1 s stall limit can end a body whose bytes arrive
// 2.5 s apart. The response is still returned, and the time-out is carried in body_error.
TEST(HttpClient, the_stall_limit_fails_a_body_that_stops_flowing) {
    OriginServer server({{"body", "abc"}, {"byte_delay", 2.5}});
    ClientSettings settings;
    settings.total_limit = 20s;
    settings.stall_limit = 1s;
    auto const response = get(make_client(settings), discovery_url(server));
    ASSERT_TRUE(response) << response.error().detail;
    ASSERT_TRUE(response->body_error);
    EXPECT_EQ(response->body_error->kind, ErrorKind::timeout);
}

// The cap bites only when the body is collected. execute succeeds for both sizes, but
// collect_response_body returns no value for 4097 bytes and a 4096-byte body for exactly 4096.
TEST(HttpClient, caps_the_body) {
    struct Case {
        char const* name;
        int size;
        bool fits;
    };
    Case const cases[] = {{"at the cap", 4096, true}, {"one byte over", 4097, false}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        OriginServer server(json{{"body_size", c.size}});
        ClientSettings settings;
        settings.body_cap = 4096;
        auto response = get(make_client(settings), discovery_url(server));
        ASSERT_TRUE(response) << response.error().detail;
        // The response is moved in, and a value comes back only when the body fits the cap.
        auto const body = orva::http::collect_response_body(std::move(*response));
        EXPECT_EQ(body.has_value(), c.fits);
        if (body) {
            EXPECT_EQ(body->size(), 4096u);
        }
    }
}

// With a body callback, the final body goes to the callback and response->body stays empty. The
// redirect hop's body is not passed on, so the streamed text is exactly 100000 'x'. A callback
// that returns false ends the body with body_error of kind other, while the call itself still
// succeeds.
TEST(HttpClient, streams_the_final_body_only) {
    OriginServer server({{"body_size", 100000}, {"redirects", 1}});
    std::string streamed;
    // The third member is the body callback. Returning true asks for more pieces.
    Request request{discovery_url(server), {}, [&](std::string_view piece) {
                        streamed += piece;
                        return true;
                    }};
    auto const response = orva::http::execute_http_request(make_client(), request);
    ASSERT_TRUE(response) << response.error().detail;
    EXPECT_FALSE(response->body_error);
    EXPECT_EQ(streamed, std::string(100000, 'x'));
    EXPECT_TRUE(response->body.empty());

    Request refusing{discovery_url(server), {}, [](std::string_view) { return false; }};
    auto const refused = orva::http::execute_http_request(make_client(), refusing);
    ASSERT_TRUE(refused);
    ASSERT_TRUE(refused->body_error);
    EXPECT_EQ(refused->body_error->kind, ErrorKind::other);
}

// Covers failures before any response head. A name under .invalid that cannot resolve and a
// refused port are connect errors. A server closing before the head, and an ftp URL, are other.
TEST(HttpClient, classifies_failures_before_the_head) {
    struct Case {
        char const* name;
        std::string url;
        ErrorKind kind;
    };
    OriginServer closing(json{{"behaviour", "close_before_head"}});
    // A port that was just free: nothing listens there.
    int free_port = 0;
    {
        // The server is destroyed at the end of this scope, before any case runs, so an HTTPS
        // connection to its former HTTP port meets no listener.
        OriginServer gone;
        free_port = gone.http_port();
    }
    Case const cases[] = {
        {"unknown name", "https://orva-probe-test.invalid/mobile/setup/", ErrorKind::connect},
        {"refused connection", "https://127.0.0.1:" + std::to_string(free_port) + "/", ErrorKind::connect},
        {"closed before the head", discovery_url(closing), ErrorKind::other},
        {"not http or https", "ftp://127.0.0.1/", ErrorKind::other},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const response = get(make_client(), c.url);
        ASSERT_FALSE(response);
        EXPECT_STREQ(kind_name(response.error().kind), kind_name(c.kind)) << response.error().detail;
    }
    // The request was not tried again.
    EXPECT_EQ(closing.stats()["requests"].size(), 1u);
    EXPECT_EQ(closing.stats()["connections"], 1);
}

// The 503 head arrives and then the connection closes. The call still succeeds with the status,
// and the cut-short body is reported as body_error of kind other.
TEST(HttpClient, a_connection_closed_after_the_head_is_a_body_error) {
    OriginServer server({{"behaviour", "close_after_head"}, {"status", 503}});
    auto const response = get(make_client(), discovery_url(server));
    ASSERT_TRUE(response) << response.error().detail;
    EXPECT_EQ(response->status, 503);
    ASSERT_TRUE(response->body_error);
    EXPECT_EQ(response->body_error->kind, ErrorKind::other);
}

} // namespace
