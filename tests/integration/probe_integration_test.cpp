// The probe against real loopback servers: every outcome, the send errors,
// fresh connections, concurrent probes and the proxy rules.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "core/probe.h"
#include "integration/loopback.h"
#include "support/probe_messages.h"
#include "support/reply_text.h"
#include "system/runtime.h"
#include "url/url.h"

namespace {

using nlohmann::json;
using orva::core::ProbeResult;
using orva::core::run_probe;
using orva::testing::OriginServer;
using orva::testing::ProxyServer;
using orva::testing::ScopedEnv;

using namespace orva::testing::probe_messages;

// The body of a fully healthy server. It is 64 bytes long, and the 1 MiB cases and the slow-body
// case depend on that size.
std::string const k_positive = R"({"service":"orva-web","reachable":true,"backend_reachable":true})";

// Uses EXPECT, so a URL that fails to parse is reported together with its text.
orva::url::Url server_url(std::string const& text) {
    auto url = orva::url::parse(text);
    EXPECT_TRUE(url) << text;
    return *url;
}

// The host defaults to the address the server listens on. Callers may pass another name for the
// same machine, such as "localhost".
std::string url_of(OriginServer const& server, std::string const& host = "127.0.0.1") {
    return "https://" + host + ":" + std::to_string(server.https_port()) + "/";
}

// limit goes straight to run_probe. The default of 10 leaves room for delayed servers, while
// send-error tests pass 1 to keep their timeouts short.
ProbeResult probe(OriginServer const& server, std::uint64_t limit = 10,
                  std::string const& host = "127.0.0.1") {
    return run_probe(server_url(url_of(server, host)), limit);
}

// Flags, message and whether the latency was measured.
struct Expected {
    bool address_ok;
    bool web_ok;
    bool backend_ok;
    std::string message; // empty: the quick positive message
};

void expect_outcome(ProbeResult const& result, std::string const& url, Expected const& expected) {
    EXPECT_EQ(result.url, url);
    EXPECT_EQ(result.address_ok, expected.address_ok);
    EXPECT_EQ(result.web_ok, expected.web_ok);
    EXPECT_EQ(result.backend_ok, expected.backend_ok);
    // An empty expected message means the quick positive message, which only fits a latency within
    // 2500 ms. Above that the slow message applies, as the 2.6 s test shows.
    if (expected.message.empty()) {
        EXPECT_EQ(result.message, quick_message(result.latency_ms));
        EXPECT_LE(result.latency_ms, 2500u);
    } else {
        EXPECT_EQ(result.message, expected.message);
    }
}

TEST(ProbeIntegration, grades_every_kind_of_answer) {
    int const mib = 1024 * 1024;
    // With the 64-byte body, a pad of 1048576 − 64 = 1048512 makes the body exactly 1 MiB, which
    // is accepted. One byte more is rejected as no discovery.
    int const positive_size = static_cast<int>(k_positive.size());
    struct Case {
        char const* name;
        json config;
        Expected expected;
    };
    // Each entry holds a test-server config and the expected flags (address, web, back end). A
    // positive body with status 503 or 404 keeps web_ok but drops the back end. Wrong types or a
    // wrong service name give the not-the-service message. Anything other than exactly one JSON
    // document gives no discovery.
    Case const cases[] = {
        {"all up", {{"body", k_positive}}, {true, true, true, ""}},
        {"all up, other service name",
         {{"body", R"({"service":"ilvo-web","reachable":true,"backend_reachable":true,"x":[1]})"}},
         {true, true, true, ""}},
        {"all up, whitespace around", {{"body", " \r\n\t" + k_positive + "\n "}}, {true, true, true, ""}},
        {"back end down",
         {{"body", R"({"service":"orva-web","reachable":true,"backend_reachable":false})"}},
         {true, true, false, k_backend_down}},
        {"back end not said",
         {{"body", R"({"service":"orva-web","reachable":true})"}},
         {true, true, false, k_backend_down}},
        {"positive body with status 503",
         {{"body", k_positive}, {"status", 503}},
         {true, true, false, k_backend_down}},
        {"positive body with status 404",
         {{"body", k_positive}, {"status", 404}},
         {true, true, false, k_backend_down}},
        {"reachable as a string",
         {{"body", R"({"service":"orva-web","reachable":"true","backend_reachable":true})"}},
         {true, false, false, k_not_orva}},
        {"service in capitals",
         {{"body", R"({"service":"Orva-Web","reachable":true,"backend_reachable":true})"}},
         {true, false, false, k_not_orva}},
        {"an array", {{"body", "[]"}}, {true, false, false, k_not_orva}},
        {"null", {{"body", "null"}}, {true, false, false, k_not_orva}},
        {"an HTML page",
         {{"body", "<!doctype html><title>Hello</title>"}, {"content_type", "text/html"}},
         {true, false, false, k_no_discovery}},
        {"an empty body", {{"body", ""}}, {true, false, false, k_no_discovery}},
        {"JSON followed by more", {{"body", k_positive + " {}"}}, {true, false, false, k_no_discovery}},
        {"a byte order mark", {{"body", "\xEF\xBB\xBF" + k_positive}}, {true, false, false, k_no_discovery}},
        {"a NUL byte and more after the answer",
         {{"body", k_positive + std::string("\0 not part of any JSON", 22)}},
         {true, false, false, k_no_discovery}},
        {"a key given twice",
         {{"body", R"({"service":"orva-web","reachable":false,"reachable":true,"backend_reachable":true})"}},
         {true, false, false, k_no_discovery}},
        {"a body of 1 MiB", {{"body", k_positive}, {"pad", mib - positive_size}}, {true, true, true, ""}},
        {"a body of 1 MiB and 1 byte",
         {{"body", k_positive}, {"pad", mib - positive_size + 1}},
         {true, false, false, k_no_discovery}},
        {"connection closed after the head",
         {{"behaviour", "close_after_head"}},
         {true, false, false, k_no_discovery}},
        {"ten redirects", {{"body", k_positive}, {"redirects", 10}}, {true, true, true, ""}},
        {"a redirect to plain http",
         {{"body", k_positive}, {"redirects", 1}, {"redirect_to_http", true}},
         {true, true, true, ""}},
    };
    // Each case gets a fresh server, so its stats hold only this probe's requests and no
    // connection state carries over between cases.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        OriginServer server(c.config);
        auto const result = probe(server);
        expect_outcome(result, url_of(server), c.expected);
        // The request itself was the discovery request.
        auto const requests = server.stats()["requests"];
        // Even when redirects follow, the first recorded request must be the discovery path.
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests[0]["line"], "GET /mobile/setup/ HTTP/1.1");
    }
}

TEST(ProbeIntegration, an_answer_after_2500_ms_is_reported_slow) {
    // head_delay 2.6 pushes the latency to at least 2600 ms, past the 2500 ms bound for the quick
    // message.
    OriginServer server({{"body", k_positive}, {"head_delay", 2.6}});
    auto const result = probe(server);
    EXPECT_TRUE(result.backend_ok);
    EXPECT_GE(result.latency_ms, 2600u);
    EXPECT_EQ(result.message, slow_message(result.latency_ms));
}

TEST(ProbeIntegration, a_body_slower_than_the_limit_counts_as_no_answer) {
    OriginServer server({{"body", k_positive}, {"byte_delay", 0.1}});
    // With a limit of 1, the head arrives at once but the delayed 64-byte body does not finish in
    // time. So the body counts as missing, while address_ok stays true.
    auto const result = probe(server, 1);
    expect_outcome(result, url_of(server), {true, false, false, k_no_discovery});
    // The head came at once: its latency is kept.
    EXPECT_LT(result.latency_ms, 1000u);
}

TEST(ProbeIntegration, send_errors_are_classified) {
    // A port that was just free: nothing listens there any more.
    int free_port = 0;
    {
        // The server is destroyed when this block ends, so nothing listens on its port by the time
        // the refused-connection case runs.
        OriginServer gone;
        free_port = gone.https_port();
    }
    struct Case {
        char const* name;
        json config; // null: no server
        std::string url;
        std::string message;
    };
    // A null config means no server is started and the case's own URL is used. Otherwise the URL
    // is built with "localhost" for the fresh server. Timeouts, refusals, name failures and each
    // certificate failure each map to one of the messages listed.
    Case const cases[] = {
        {"never answers", {{"behaviour", "silent"}}, "", k_timed_out},
        {"never starts TLS", {{"behaviour", "no_handshake"}}, "", k_timed_out},
        {"unknown name", nullptr, "https://orva-probe-test.invalid/", k_unreachable},
        {"refused connection", nullptr, "https://127.0.0.1:" + std::to_string(free_port) + "/",
         k_unreachable},
        {"unknown authority", {{"cert", "rogue"}}, "", k_unreachable},
        {"wrong host name", {{"cert", "wronghost"}}, "", k_unreachable},
        {"expired certificate", {{"cert", "expired"}}, "", k_unreachable},
        {"closed before the head", {{"behaviour", "close_before_head"}}, "", k_secure_failed},
        {"eleven redirects", {{"body", k_positive}, {"redirects", 11}}, "", k_secure_failed},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<OriginServer> server;
        std::string url = c.url;
        if (!c.config.is_null()) {
            server.emplace(c.config);
            url = url_of(*server, "localhost");
        }
        auto const result = run_probe(server_url(url), 1);
        // Every send error gives latency 0 with only address_ok set. The fields are url,
        // address_ok, web_ok, backend_ok, latency_ms and message, in the same order as the
        // serialized form in the next test.
        EXPECT_EQ(result, (ProbeResult{url, true, false, false, 0, c.message}));
    }
}

TEST(ProbeIntegration, a_send_error_serializes_with_its_message_in_utf8) {
    OriginServer server(json{{"behaviour", "silent"}});
    auto const result = probe(server, 1);
    // The literal is split after the \x99 escape because a hex escape consumes every hex digit
    // that follows, and the next letter, a, would otherwise join it. The message's non-ASCII
    // characters are expected as raw UTF-8 bytes, not as JSON escapes.
    EXPECT_EQ(orva::testing::reply_text(orva::core::probe_result_json(result)),
              "{\"url\":\"" + url_of(server) +
                  "\",\"address_ok\":true,\"web_ok\":false,\"backend_ok\":false,\"latency_ms\":0,"
                  "\"message\":\"Le serveur n\xE2\x80\x99"
                  "a pas répondu à temps. Vérifiez votre connexion Internet.\"}");
}

TEST(ProbeIntegration, probes_in_a_row_each_pay_for_a_new_connection) {
    OriginServer server(json{{"body", k_positive}});
    auto const first = probe(server, 10, "localhost");
    auto const second = probe(server, 10, "localhost");
    EXPECT_TRUE(first.backend_ok);
    EXPECT_TRUE(second.backend_ok);
    auto const stats = server.stats();
    // Two connections and two full handshakes with no session reuse show that a probe takes over
    // neither the connection nor the TLS session of the probe before it.
    EXPECT_EQ(stats["connections"], 2);
    EXPECT_EQ(stats["handshakes"], 2);
    EXPECT_EQ(stats["session_reused"], json::parse("[false,false]"));
}

TEST(ProbeIntegration, probes_run_side_by_side_on_the_runtime) {
    constexpr int k_probes = 4;
    OriginServer server({{"body", k_positive}, {"head_delay", 0.5}});
    auto const url = server_url(url_of(server));
    std::mutex mutex;
    std::condition_variable done;
    std::vector<ProbeResult> results;
    for (int i = 0; i < k_probes; ++i) {
        // The URL is captured by value, and the mutex, condition variable and result vector by
        // reference. Every push happens under the lock.
        orva::system::spawn([&, url] {
            auto result = run_probe(url, 10);
            std::lock_guard lock(mutex);
            results.push_back(std::move(result));
            done.notify_one();
        });
    }
    std::unique_lock lock(mutex);
    // The predicate covers spurious wakeups and notifications sent before the wait begins. The 30
    // s bounds the whole wait for all four probes.
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(30), [&] { return results.size() == k_probes; }));
    for (auto const& result : results) {
        EXPECT_TRUE(result.backend_ok) << result.message;
        // head_delay 0.5 holds each answer back for at least 500 ms, long enough for the probes to
        // overlap at the server.
        EXPECT_GE(result.latency_ms, 500u);
    }
    auto const stats = server.stats();
    EXPECT_EQ(stats["connections"], k_probes);
    // The answers were held back together: the probes waited at the same time.
    EXPECT_GE(stats["max_concurrent"].get<int>(), 2);
}

TEST(ProbeIntegration, proxies_follow_the_environment_rules) {
    int dead_port = 0;
    {
        // The same trick as for the refused connection: this proxy's port is closed once the block
        // ends.
        ProxyServer gone;
        dead_port = gone.port();
    }
    struct Case {
        char const* name;
        std::vector<std::pair<char const*, char const*>> env; // "@" stands for the proxy's address
        json origin;
        // What the proxy saw, in order ("CONNECT" host:port, or "GET" URL).
        std::vector<std::string> seen; // "@https" / "@http" stand for the origin's addresses
        std::string message;           // empty: the quick positive message
    };
    // The "dead" placeholder becomes this URL, pointing at the closed port.
    std::string const dead = "http://127.0.0.1:" + std::to_string(dead_port);
    json const positive = {{"body", k_positive}};
    Case const cases[] = {
        {"HTTPS_PROXY", {{"HTTPS_PROXY", "@"}}, positive, {"CONNECT @https"}, ""},
        {"https_proxy", {{"https_proxy", "@"}}, positive, {"CONNECT @https"}, ""},
        {"upper case first",
         {{"HTTPS_PROXY", "@"}, {"https_proxy", "dead"}},
         positive,
         {"CONNECT @https"},
         ""},
        {"upper case first, dead proxy",
         {{"HTTPS_PROXY", "dead"}, {"https_proxy", "@"}},
         positive,
         {},
         k_unreachable},
        {"empty upper case counts as unset",
         {{"HTTPS_PROXY", ""}, {"https_proxy", "@"}},
         positive,
         {"CONNECT @https"},
         ""},
        {"ALL_PROXY", {{"ALL_PROXY", "@"}}, positive, {"CONNECT @https"}, ""},
        {"all_proxy", {{"all_proxy", "@"}}, positive, {"CONNECT @https"}, ""},
        {"HTTPS_PROXY before ALL_PROXY",
         {{"HTTPS_PROXY", "@"}, {"ALL_PROXY", "dead"}},
         positive,
         {"CONNECT @https"},
         ""},
        {"HTTP_PROXY is not for https", {{"HTTP_PROXY", "@"}}, positive, {}, ""},
        {"NO_PROXY", {{"HTTPS_PROXY", "@"}, {"NO_PROXY", "example.org, 127.0.0.1"}}, positive, {}, ""},
        {"no_proxy", {{"HTTPS_PROXY", "@"}, {"no_proxy", "127.0.0.1"}}, positive, {}, ""},
        {"NO_PROXY naming others",
         {{"HTTPS_PROXY", "@"}, {"NO_PROXY", "127.0.0.2,localhost"}},
         positive,
         {"CONNECT @https"},
         ""},
        {"NO_PROXY *", {{"ALL_PROXY", "@"}, {"NO_PROXY", "*"}}, positive, {}, ""},
        {"REQUEST_METHOD",
         {{"HTTPS_PROXY", "@"}, {"ALL_PROXY", "@"}, {"REQUEST_METHOD", "GET"}},
         positive,
         {},
         ""},
        {"each hop decides: https direct, then http through HTTP_PROXY",
         {{"HTTP_PROXY", "@"}},
         {{"body", k_positive}, {"redirects", 1}, {"redirect_to_http", true}},
         {"GET @http/r/1"},
         ""},
        {"each hop decides: https through HTTPS_PROXY, then http direct",
         {{"HTTPS_PROXY", "@"}},
         {{"body", k_positive}, {"redirects", 1}, {"redirect_to_http", true}},
         {"CONNECT @https"},
         ""},
        {"a proxy that refuses the tunnel", {{"HTTPS_PROXY", "refusing"}}, positive, {}, k_unreachable},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new origin, a working proxy and a proxy that refuses tunnels. The
        // ScopedEnv restores every variable at the end of the iteration. Since the global
        // environment cleared the proxy variables before any test, only the case's own variables
        // apply.
        OriginServer origin(c.origin);
        ProxyServer proxy;
        ProxyServer refusing(json{{"refuse", true}});
        ScopedEnv env;
        for (auto const& [name, value] : c.env) {
            std::string v = value;
            if (v == "@") {
                v = "http://127.0.0.1:" + std::to_string(proxy.port());
            } else if (v == "dead") {
                v = dead;
            } else if (v == "refusing") {
                // The refusing proxy is given without a scheme, as plain host:port.
                v = "127.0.0.1:" + std::to_string(refusing.port());
            }
            env.set(name, v);
        }
        auto const result = probe(origin);
        // Cases that name a message check only the message. The others check only that the back
        // end was reported up.
        if (c.message.empty()) {
            EXPECT_TRUE(result.backend_ok) << result.message;
        } else {
            EXPECT_EQ(result.message, c.message);
        }
        std::vector<std::string> seen;
        auto const stats = proxy.stats();
        for (auto const& entry : stats["proxy"]) {
            seen.push_back(entry["method"].get<std::string>() + " " + entry["target"].get<std::string>());
        }
        std::vector<std::string> expected;
        for (auto e : c.seen) {
            auto replace = [&e](std::string const& from, std::string const& to) {
                if (auto at = e.find(from); at != std::string::npos) {
                    e.replace(at, from.size(), to);
                }
            };
            // "@https" must be replaced before "@http", which is its prefix. The other order would
            // turn "CONNECT @https" into a URL followed by a stray s. Only the first occurrence of
            // each placeholder is replaced.
            replace("@https", "127.0.0.1:" + std::to_string(origin.https_port()));
            replace("@http", "http://127.0.0.1:" + std::to_string(origin.http_port()));
            expected.push_back(e);
        }
        EXPECT_EQ(seen, expected);
    }
}

} // namespace
