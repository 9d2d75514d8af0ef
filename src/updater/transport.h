#pragma once
// What the update service needs from HTTPS: one GET with its own limits.
// The real transport is the project's HTTPS client (http_transport.h); unit
// tests put a fake in its place.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"

namespace orva::updater {

struct TransportRequest {
    std::string url;
    std::string accept;     // the Accept header
    std::string user_agent; // the User-Agent header
    // The whole request's limit; none for a download of any duration.
    std::optional<std::chrono::milliseconds> deadline;
    // Fails the request when no byte arrives for this long; none for no limit.
    std::optional<std::chrono::seconds> stall_limit;
    // Trust this CA file instead of the system's certificate store (tests).
    std::optional<std::string> ca_file;
    // The largest body kept when there is no on_body; a longer one fails the
    // request. A receiver that streams enforces its own limit.
    std::uint64_t max_body = 0;
    // When set, receives the body of the final answer piece by piece instead of
    // keeping it; an error stops the transfer and becomes the request's error.
    std::function<Result<void>(std::span<unsigned char const>)> on_body;
};

struct TransportResponse {
    long status = 0;
    std::string body; // empty when the body was streamed to on_body
};

// Fails (English text) when no HTTP answer was received in full.
using Transport = std::function<Result<TransportResponse>(TransportRequest const&)>;

} // namespace orva::updater
