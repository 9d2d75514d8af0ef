// The probe's pure parts: grading an answer, the send-error outcomes and the
// compact JSON. The network side is in tests/integration/.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/probe.h"
#include "support/probe_messages.h"
#include "support/reply_text.h"

namespace {

using nlohmann::json;
using orva::core::evaluate_discovery;
using orva::core::probe_result_json;
using orva::core::ProbeResult;
using orva::http::ErrorKind;
using orva::testing::reply_text;

constexpr char const* k_url = "https://orva.example/";
using namespace orva::testing::probe_messages;

// Checks the chain the flags keep in every outcome: backend_ok implies web_ok, web_ok implies
// address_ok, and a result without a usable address reports zero latency. Each outcome test calls
// it, so a new outcome must keep this chain.
void expect_invariants(ProbeResult const& r) {
    EXPECT_TRUE(!r.backend_ok || r.web_ok);
    EXPECT_TRUE(!r.web_ok || r.address_ok);
    if (!r.address_ok) {
        EXPECT_EQ(r.latency_ms, 0u);
    }
}

// Each case gives evaluate_discovery an HTTP success flag and an optional parsed answer, with
// latency 42. Only web_ok, backend_ok and the message vary; address_ok stays true. With no answer
// the status does not matter. "reachable" must be the boolean true, not 1 or "true". The service
// may be "ilvo-web", but capitals, a leading space, a missing value or an array all fail. The back
// end counts only when backend_reachable is the boolean true and the status is a success.
TEST(ProbeEvaluation, grades_the_discovery_answer) {
    struct Case {
        char const* name;
        bool http_success;
        std::optional<json> answer;
        bool web_ok;
        bool backend_ok;
        std::string message;
    };
    // The fully positive answer, shared by "all up" and "error status". With an error status the
    // same answer keeps web_ok but loses backend_ok.
    auto const positive = json::parse(R"({"service":"orva-web","reachable":true,"backend_reachable":true})");
    Case const cases[] = {
        {"no answer", true, std::nullopt, false, false, k_no_discovery},
        {"no answer, error status", false, std::nullopt, false, false, k_no_discovery},
        {"all up", true, positive, true, true, quick_message(42)},
        {"other service name", true,
         json::parse(R"({"service":"ilvo-web","reachable":true,"backend_reachable":true,"extra":{}})"), true,
         true, quick_message(42)},
        {"error status", false, positive, true, false, k_backend_down},
        {"back end false", true,
         json::parse(R"({"service":"orva-web","reachable":true,"backend_reachable":false})"), true, false,
         k_backend_down},
        {"back end missing", true, json::parse(R"({"service":"orva-web","reachable":true})"), true, false,
         k_backend_down},
        {"back end as 1", true,
         json::parse(R"({"service":"orva-web","reachable":true,"backend_reachable":1})"), true, false,
         k_backend_down},
        {"reachable false", true,
         json::parse(R"({"service":"orva-web","reachable":false,"backend_reachable":true})"), false, false,
         k_not_orva},
        {"reachable as a string", true,
         json::parse(R"({"service":"orva-web","reachable":"true","backend_reachable":true})"), false, false,
         k_not_orva},
        {"reachable as 1", true, json::parse(R"({"service":"orva-web","reachable":1})"), false, false,
         k_not_orva},
        {"reachable missing", true, json::parse(R"({"service":"orva-web"})"), false, false, k_not_orva},
        {"service in capitals", true, json::parse(R"({"service":"ORVA-WEB","reachable":true})"), false, false,
         k_not_orva},
        {"service with spaces", true, json::parse(R"({"service":" orva-web","reachable":true})"), false,
         false, k_not_orva},
        {"service missing", true, json::parse(R"({"reachable":true,"backend_reachable":true})"), false, false,
         k_not_orva},
        {"service not a string", true, json::parse(R"({"service":["orva-web"],"reachable":true})"), false,
         false, k_not_orva},
        {"an array", true, json::parse("[]"), false, false, k_not_orva},
        {"null", true, json::parse("null"), false, false, k_not_orva},
        {"a string", true, json::parse(R"("orva-web")"), false, false, k_not_orva},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The latency 42 is why quick_message(42) is the expected text in the positive cases.
        auto const result = evaluate_discovery(k_url, c.http_success, c.answer, 42);
        // The whole struct is compared, so the url, address_ok and latency that no case varies are
        // checked too.
        EXPECT_EQ(result, (ProbeResult{k_url, true, c.web_ok, c.backend_ok, 42, c.message}));
        expect_invariants(result);
    }
}

// The limit is inclusive: 2500 is still quick and 2501 is slow. 123456 shows that a large latency
// is kept as it is, not capped.
TEST(ProbeEvaluation, is_slow_only_above_2500_ms) {
    auto const positive = json::parse(R"({"service":"orva-web","reachable":true,"backend_reachable":true})");
    struct Case {
        std::uint64_t latency;
        std::string message;
    };
    Case const cases[] = {
        {0, quick_message(0)},
        {2500, quick_message(2500)},
        {2501, slow_message(2501)},
        {123456, slow_message(123456)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.latency);
        // The answer is always fully positive, so slowness changes only the message and never
        // backend_ok.
        auto const result = evaluate_discovery(k_url, true, positive, c.latency);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.latency_ms, c.latency);
        EXPECT_TRUE(result.backend_ok);
    }
}

// Each send-error kind has its own message. The result keeps address_ok true, since the address
// was accepted before sending, but web_ok and backend_ok are false and the latency is 0.
// ErrorKind::other maps to the secure-connection message.
TEST(ProbeOutcomes, send_errors_keep_the_address_and_nothing_else) {
    struct Case {
        ErrorKind kind;
        std::string message;
    };
    Case const cases[] = {
        {ErrorKind::timeout, k_timed_out},
        {ErrorKind::connect, k_unreachable},
        {ErrorKind::other, k_secure_failed},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.message);
        auto const result = orva::core::send_error_outcome(k_url, c.kind);
        EXPECT_EQ(result, (ProbeResult{k_url, true, false, false, 0, c.message}));
        expect_invariants(result);
    }
}

// Unlike a send error, probe_failure also clears address_ok. The JSON shows the key order, no
// white space, and accented text written as UTF-8 rather than escaped.
TEST(ProbeOutcomes, a_failure_has_every_flag_false) {
    auto const result = orva::core::probe_failure(k_url, "Test réseau indisponible sur ce poste.");
    EXPECT_EQ(result, (ProbeResult{k_url, false, false, false, 0, "Test réseau indisponible sur ce poste."}));
    EXPECT_EQ(reply_text(probe_result_json(result)),
              R"({"url":"https://orva.example/","address_ok":false,"web_ok":false,"backend_ok":false,)"
              R"("latency_ms":0,"message":"Test réseau indisponible sur ce poste."})");
}

TEST(ProbeJson, writes_compact_json_with_only_the_required_escapes) {
    struct Case {
        char const* name;
        std::string message;
        std::string written;
    };
    // The expected text in the first case is split after \x99 so that the following "a" is not
    // read as one more hex digit of that escape.
    Case const cases[] = {
        {"U+2019 and accents as UTF-8", "Serveur injoignable. Vérifiez l’adresse.",
         "Serveur injoignable. V\xC3\xA9rifiez l\xE2\x80\x99"
         "adresse."},
        {"quotation mark and reverse solidus", "a\"b\\c", R"(a\"b\\c)"},
        {"short forms", "\b\f\n\r\t", R"(\b\f\n\r\t)"},
        {"other controls in lower-case hex", std::string("\x00\x01\x1f", 3), R"(\u0000\u0001\u001f)"},
        {"solidus, DEL and U+2028 as they are", "/\x7f\xE2\x80\xA8", "/\x7f\xE2\x80\xA8"},
        {"bytes that are not UTF-8 as U+FFFD", "a\xFF\xC3", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The latency is the largest std::uint64_t, 2^64−1, so the test shows it is written in
        // full as an integer.
        ProbeResult const result{"https://h/", true, true, true, 18446744073709551615u, c.message};
        EXPECT_EQ(reply_text(probe_result_json(result)),
                  R"({"url":"https://h/","address_ok":true,"web_ok":true,"backend_ok":true,)"
                  R"("latency_ms":18446744073709551615,"message":")" +
                      c.written + "\"}");
    }
}

} // namespace
