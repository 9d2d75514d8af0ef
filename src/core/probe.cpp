/*
 * Probes a server with one HTTPS GET to its "mobile/setup/" discovery path and grades the result.
 * `run_probe` builds a client with one total time limit and a body cap, then sends the request and
 * times it up to the answer's head. It reads and strictly parses the body, then passes everything
 * to `evaluate_discovery`. A transport error goes to `send_error_outcome`, and a failure to build
 * the client or the discovery URL goes to `probe_failure`. No function here keeps state between
 * calls.
 */
#include "core/probe.h"

#include <chrono>
#include <limits>

#include <nlohmann/json.hpp>

#include "identity.h"
#include "json/strict_json.h"

namespace orva::core {
namespace {

// The body cap is 1024 × 1024 = 1,048,576 bytes, passed to the client settings.
constexpr std::size_t k_body_cap = 1024 * 1024;

constexpr char const* k_client_unavailable = "Test réseau indisponible sur ce poste.";
constexpr char const* k_bad_discovery_url = "Adresse invalide.";
constexpr char const* k_timed_out = "Le serveur n’a pas répondu à temps. Vérifiez votre connexion Internet.";
constexpr char const* k_unreachable = "Serveur injoignable. Vérifiez l’adresse et votre connexion Internet.";
constexpr char const* k_secure_failed = "Échec de la connexion sécurisée au serveur.";
constexpr char const* k_no_discovery =
    "Ce serveur répond mais ne fournit pas la découverte Orva. Vérifiez l’adresse.";
constexpr char const* k_not_orva = "Ce serveur n’est pas un Web Orva.";
constexpr char const* k_backend_down =
    "Le Web Orva répond, mais son service de données (Backend) est indisponible. "
    "Réessayez plus tard ou travaillez hors connexion.";
// A latency of exactly 2500 ms still counts as not slow; 2501 ms gets the slow wording.
constexpr std::uint64_t k_slow_after_ms = 2500;

// A missing key, or a value that is not a JSON boolean such as "true" or 1, counts as false.
bool member_is_true(nlohmann::json const& object, char const* key) {
    auto const it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// The service name must be a string equal to one of the two names exactly, case included.
bool is_platform_service(nlohmann::json const& object) {
    auto const it = object.find("service");
    if (it == object.end() || !it->is_string()) {
        return false;
    }
    auto const& name = it->get_ref<std::string const&>();
    return name == "orva-web" || name == "ilvo-web";
}

} // namespace

ProbeResult probe_failure(std::string url, std::string message) {
    return ProbeResult{std::move(url), false, false, false, 0, std::move(message)};
}

// `other` keeps the initial secure-connection message, so only time-outs and connection failures
// get their own sentences.
ProbeResult send_error_outcome(std::string url, http::ErrorKind kind) {
    char const* message = k_secure_failed;
    switch (kind) {
    case http::ErrorKind::timeout:
        message = k_timed_out;
        break;
    case http::ErrorKind::connect:
        message = k_unreachable;
        break;
    case http::ErrorKind::other:
        break;
    }
    auto result = probe_failure(std::move(url), message);
    result.address_ok = true;
    return result;
}

ProbeResult evaluate_discovery(std::string url, bool http_success,
                               std::optional<nlohmann::json> const& answer, std::uint64_t latency_ms) {
    // `address_ok` is true because an answer arrived; both other flags stay false and the message
    // stays empty until the checks below decide them.
    ProbeResult result{std::move(url), true, false, false, latency_ms, {}};
    if (!answer) {
        result.message = k_no_discovery;
        return result;
    }
    // A value that is not an object has no members.
    bool const object = answer->is_object();
    // A non-object, an unlisted service or a `reachable` that is not true all give the same
    // not-Orva sentence with `web_ok` left false.
    if (!object || !is_platform_service(*answer) || !member_is_true(*answer, "reachable")) {
        result.message = k_not_orva;
        return result;
    }
    result.web_ok = true;
    // Both conditions are needed: a body saying `backend_reachable` true under a 503 status still
    // yields `web_ok` true with the back-end-down message. For example, 2600 ms with status 200
    // gives the slow sentence with "2600".
    if (member_is_true(*answer, "backend_reachable") && http_success) {
        result.backend_ok = true;
        auto const number = std::to_string(latency_ms);
        result.message = latency_ms <= k_slow_after_ms
                             ? "Connexion vérifiée en " + number + " ms."
                             : "Connexion vérifiée, mais lente (" + number + " ms).";
        return result;
    }
    result.message = k_backend_down;
    return result;
}

ProbeResult run_probe(url::Url const& server_url, std::uint64_t limit_secs) {
    std::string url_text = server_url.serialize();

    // A limit beyond what milliseconds can count is no limit in practice.
    constexpr std::uint64_t k_max_secs = std::numeric_limits<std::int64_t>::max() / 1000;
    http::ClientSettings settings;
    settings.user_agent = identity::k_user_agent;
    settings.total_limit =
        std::chrono::milliseconds(static_cast<std::int64_t>(std::min(limit_secs, k_max_secs)) * 1000);
    settings.body_cap = k_body_cap;
    auto client = http::build_client(std::move(settings));
    if (!client) {
        return probe_failure(std::move(url_text), k_client_unavailable);
    }

    auto const discovery = url::parse("mobile/setup/", &server_url);
    if (!discovery) {
        return probe_failure(std::move(url_text), k_bad_discovery_url);
    }
    http::Request request;
    request.url = discovery->serialize();
    request.headers = {"Accept: application/json"};

    // The start time is taken before `execute_http_request`, so the latency includes connecting
    // and the secure handshake. It ends at `head_time`, not at the end of the body.
    auto const start = std::chrono::steady_clock::now();
    auto response = http::execute_http_request(*client, request);
    if (!response) {
        return send_error_outcome(std::move(url_text), response.error().kind);
    }
    auto const latency = std::chrono::duration_cast<std::chrono::milliseconds>(response->head_time - start);
    // A negative difference is clamped to 0, so the conversion to unsigned cannot wrap.
    auto const latency_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(latency.count(), 0));
    bool const http_success = response->status >= 200 && response->status <= 299;

    std::optional<nlohmann::json> answer;
    // If the body cannot be collected, `answer` stays empty and the outcome is the no-discovery
    // message whatever the status was.
    if (auto body = http::collect_response_body(std::move(*response))) {
        // One JSON document and nothing after it; a key given twice makes the
        // answer ambiguous, and so not JSON either.
        answer = json::parse_json_strictly(*body);
    }
    return evaluate_discovery(std::move(url_text), http_success, answer, latency_ms);
}

nlohmann::ordered_json probe_result_json(ProbeResult const& result) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["url"] = result.url;
    out["address_ok"] = result.address_ok;
    out["web_ok"] = result.web_ok;
    out["backend_ok"] = result.backend_ok;
    out["latency_ms"] = result.latency_ms;
    out["message"] = result.message;
    return out;
}

} // namespace orva::core
