#pragma once
// The server probe: one HTTPS discovery request to a server, graded on three
// levels (address, web service, data back end) with one French sentence for
// the user. Every failure is an outcome; the probe never fails.
//
// `run_probe` blocks its thread for up to the given limit: callers run it on
// a worker of the runtime (system::spawn), never on the main thread. The
// other functions are pure. All are callable from any thread, several at once.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "http/http.h"
#include "url/url.h"

namespace orva::core {

struct ProbeResult {
    // The server URL text given to the probe (never the discovery URL).
    std::string url;
    bool address_ok = false;
    bool web_ok = false;
    bool backend_ok = false;
    // From just before the request was handed over until the final answer's
    // head arrived; 0 when no answer came.
    std::uint64_t latency_ms = 0;
    std::string message;

    bool operator==(ProbeResult const&) const = default;
};

// Probes a normalised server URL (https, a host, path "/") with one total
// time limit of `limit_secs` seconds for the whole exchange.
[[nodiscard]] ProbeResult run_probe(url::Url const& server_url, std::uint64_t limit_secs);

// The outcome of a probe that got no answer: all flags false, latency 0.
[[nodiscard]] ProbeResult probe_failure(std::string url, std::string message);

// The outcome of a request that could not be sent or got no head: the
// failure for the error's kind (time-out, connection failure, anything
// else), with `address_ok` true since the address itself was good.
[[nodiscard]] ProbeResult send_error_outcome(std::string url, http::ErrorKind kind);

// The outcome of a probe that got an answer; `answer` is the body parsed as
// JSON, or nullopt when the body was unreadable or not JSON.
[[nodiscard]] ProbeResult evaluate_discovery(std::string url, bool http_success,
                                             std::optional<nlohmann::json> const& answer,
                                             std::uint64_t latency_ms);

// The result as the page reads it, members in this order:
// {"url":…,"address_ok":…,"web_ok":…,"backend_ok":…,"latency_ms":…,"message":…}.
[[nodiscard]] nlohmann::ordered_json probe_result_json(ProbeResult const& result);

} // namespace orva::core
