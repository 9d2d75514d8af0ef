/*
 * Adapts the project's HTTP client to the update service's transport. execute builds a client for
 * each request from the request's user agent, time limits and trust source. It streams the body
 * either to the request's own receiver or into a buffer bounded by max_body. Client errors become
 * plain English texts, with a refusal by the receiver taking precedence. https_transport simply
 * returns execute.
 */
#include "updater/http_transport.h"

#include <string_view>

#include "http/http.h"

namespace orva::updater {

namespace {

std::string describe_duration(std::chrono::milliseconds limit) {
    // Examples: 1000 ms gives "1 second", 25000 ms gives "25 seconds", 1500 ms gives "1500 ms".
    if (limit == std::chrono::seconds(1))
        return "1 second";
    if (limit.count() % 1000 == 0)
        return std::to_string(limit.count() / 1000) + " seconds";
    return std::to_string(limit.count()) + " ms";
}

// The client's own error details are for logs; the service's texts are shown
// to the user, so they say what happened in plain words.
std::string describe(http::Error const& error, TransportRequest const& request) {
    if (error.redirect_refused)
        return "the server redirected the request to an address that is not https";
    switch (error.kind) {
    case http::ErrorKind::timeout:
        // The deadline is checked first, so when both limits are set, a timeout is described by
        // the total limit.
        if (request.deadline)
            return "no answer within " + describe_duration(*request.deadline);
        if (request.stall_limit)
            return "nothing was received for " + describe_duration(*request.stall_limit);
        return "the server did not answer in time";
    case http::ErrorKind::connect:
        return "cannot connect securely to the server";
    case http::ErrorKind::other:
        break;
    }
    // ErrorKind::other, and anything else unmatched, ends here.
    return "the server's answer could not be read";
}

Result<TransportResponse> execute(TransportRequest const& request) {
    http::ClientSettings settings;
    settings.user_agent = request.user_agent;
    settings.total_limit = request.deadline;
    settings.stall_limit = request.stall_limit;
    // The manifest's notes and version reach the user and the package is
    // run: neither may come over plain http, whatever a redirect says.
    settings.redirect_schemes = {"https"};
    if (request.ca_file) {
        settings.trust = http::Trust::ca_file;
        settings.ca_file = *request.ca_file;
    } else {
        settings.trust = http::Trust::system_bundle;
    }
    // A new client for each request: nothing is shared between requests.
    auto client = http::build_client(std::move(settings));
    if (!client)
        return fail("the HTTPS client cannot start");

    TransportResponse result;
    // The receiver's own refusal, which the client only reports as "refused".
    std::optional<std::string> refusal;
    http::Request http_request{
        .url = request.url,
        .headers = {"Accept: " + request.accept},
        .on_body =
            [&](std::string_view piece) {
                // With a receiver, the body is not kept in result.body and max_body is not applied
                // here; the receiver's error becomes the refusal.
                if (request.on_body) {
                    auto taken =
                        request.on_body({reinterpret_cast<unsigned char const*>(piece.data()), piece.size()});
                    if (!taken)
                        refusal = taken.error();
                    return taken.has_value();
                }
                // Example: max_body 4096 with 4000 bytes held and a 200-byte piece is refused with
                // "the answer is larger than 4 KiB".
                if (result.body.size() + piece.size() > request.max_body) {
                    refusal = "the answer is larger than " + describe_size(request.max_body);
                    return false;
                }
                result.body.append(piece);
                return true;
            },
    };

    auto response = http::execute_http_request(*client, http_request);
    // Checked first, because the client reports a stopped body only as a generic failure, which
    // would hide the receiver's reason.
    if (refusal)
        return fail(*refusal);
    if (!response)
        return fail(describe(response.error(), request));
    if (response->body_error)
        return fail(describe(*response->body_error, request));
    // Any status is returned as it is; judging it is left to the caller.
    result.status = response->status;
    return result;
}

} // namespace

std::string describe_size(std::uint64_t bytes) {
    // Example: 4096 is not a multiple of 1 MiB but is of 1024, so it gives "4 KiB".
    if (bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    if (bytes % 1024 == 0)
        return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

Transport https_transport() {
    return execute;
}

} // namespace orva::updater
