/*
 * Runs a GET exchange as a chain of hops. execute_http_request calls perform_hop once per URL,
 * each time on a fresh easy handle built from ClientSettings, with the proxy chosen again from the
 * environment. During curl_easy_perform the header and body callbacks fill a Hop: read_header
 * finds the final non-1xx head and whether it is a redirect to follow, and read_body drops
 * redirect bodies, applies the cap, and collects or streams the rest. The loop then follows
 * next_url or turns the last hop into a Response. One deadline spans all hops, and build_client
 * must have succeeded first.
 */
#include "http/http.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>

#include "base/callback_guard.h"
#include "http/classify.h"
#include "http/proxy.h"
#include "http/trust.h"
#include "unicode/ascii.h"

namespace orva::http {
namespace {

using Clock = std::chrono::steady_clock;

// Compared with the number of redirects already followed, so up to 10 are followed and an eleventh
// is refused.
constexpr int k_max_redirects = 10;

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;
using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// A function-local static runs the global init once per process; a failed init stays cached as
// false and is never retried, so build_client keeps failing after that.
bool curl_ready() {
    // libcurl 7.88 is built thread-safe, but one call is all it needs.
    static bool const ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

// Only these statuses can make a hop a redirect; 300 or 304 with a Location header is still a
// final answer.
bool is_redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What one hop (one request on one fresh handle) has seen so far. The
// callbacks run on the calling thread, inside curl_easy_perform.
struct Hop {
    // The handle being performed, which read_header asks for the status code when a head ends.
    CURL* easy = nullptr;
    ClientSettings const* settings = nullptr;
    Request const* request = nullptr;
    // Set by a non-empty Location header of the head being read, and cleared at each status line.
    bool location_seen = false;
    // The head of an answer that is not informational (1xx) has arrived.
    bool head_done = false;
    long status = 0;
    Clock::time_point head_time;
    // That answer is a redirect, so its body is not the caller's.
    bool redirecting = false;
    std::string body;
    // Counts the bytes accepted from the final answer, collected or streamed, and is compared with
    // the cap.
    std::size_t body_size = 0;
    // Set when this client stopped the body itself.
    std::optional<Error> stopped;
};

// Receives every header line with its line ending, including those of 1xx interim answers, and
// always answers `length`, so a header never stops the transfer.
std::size_t read_header(Hop& hop, char* data, std::size_t length) {
    std::string_view const line(data, length);
    if (hop.head_done) {
        // Trailers of a chunked body.
        return length;
    }
    // Each status line starts a new head, so a Location sent with a 100 Continue does not count
    // for the answer that follows.
    if (line.starts_with("HTTP/")) {
        hop.location_seen = false;
    } else if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(hop.easy, CURLINFO_RESPONSE_CODE, &status);
        // The blank line ends a head; below 200 it was an interim answer, and the callback waits
        // for the next head.
        if (status >= 200) {
            hop.head_time = Clock::now();
            hop.head_done = true;
            hop.status = status;
            // A 302 without a Location is final: its body is collected and it becomes the
            // Response.
            hop.redirecting = is_redirect_status(status) && hop.location_seen;
        }
    } else if (auto const colon = line.find(':'); colon != std::string_view::npos) {
        auto value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
            value.remove_prefix(1);
        }
        // The value still carries its line ending, so an empty Location begins with CR or LF and
        // is not counted.
        if (unicode::equals_ignoring_ascii_case(line.substr(0, colon), "location") &&
            !value.starts_with("\r") && !value.starts_with("\n") && !value.empty()) {
            hop.location_seen = true;
        }
    }
    return length;
}

// libcurl's callbacks run inside curl_easy_perform, a C frame. An answer
// other than `length` stops the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    // The 0 handed to guard_callback is an answer other than `length`, one that stops the
    // transfer.
    return guard_callback("libcurl header", std::size_t{0},
                          [&] { return read_header(*static_cast<Hop*>(user), data, size * count); });
}

// Answers `length` to accept a piece and 0 to stop. Each stop records its reason in hop.stopped,
// which execute_http_request reports in place of libcurl's resulting write error.
std::size_t read_body(Hop& hop, char* data, std::size_t length) {
    if (hop.redirecting) {
        return length;
    }
    auto const& cap = hop.settings->body_cap;
    // Written as a subtraction so the test cannot overflow; body_size never exceeds the cap, so
    // the subtraction cannot wrap. With a cap of 100, 90 bytes taken and a piece of 20, 20 > 10
    // stops the body.
    if (cap && length > *cap - hop.body_size) {
        hop.stopped = Error{ErrorKind::other, "body larger than " + std::to_string(*cap) + " bytes"};
        return 0;
    }
    hop.body_size += length;
    if (hop.request->on_body) {
        if (!hop.request->on_body(std::string_view(data, length))) {
            hop.stopped = Error{ErrorKind::other, "body refused by the receiver"};
            return 0;
        }
    } else {
        hop.body.append(data, length);
    }
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    std::size_t const length = size * count;
    auto taken = guard_callback("libcurl body", std::optional<std::size_t>(),
                                [&] { return std::optional<std::size_t>(read_body(hop, data, length)); });
    // An empty optional means read_body did not return a count, and that is reported as the
    // receiver failing.
    if (!taken) {
        hop.stopped = Error{ErrorKind::other, "body receiver failed"};
        return 0;
    }
    return *taken;
}

// Runs for each TLS context of a hop under Trust::embedded_roots. Answering
// CURLE_SSL_CACERT_BADFILE fails the handshake, and classify_curl_error reports that as a connect
// error.
CURLcode install_embedded_roots(CURL*, void* ssl_ctx, void*) {
    return guard_callback("libcurl TLS context", CURLE_SSL_CACERT_BADFILE, [&] {
        X509_STORE* store = detail::embedded_root_store();
        // The context takes ownership of the store it is given and frees it along with itself, so
        // each context gets its own reference and the shared store outlives all of them.
        if (store == nullptr || X509_STORE_up_ref(store) != 1) {
            return CURLE_SSL_CACERT_BADFILE;
        }
        // Replaces (and frees) the empty store libcurl made for this context.
        SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store);
        return CURLE_OK;
    });
}

struct Target {
    std::string scheme;
    std::string host;
};

std::optional<Target> split_url(std::string const& url) {
    UrlHandle handle(curl_url(), &curl_url_cleanup);
    // Parses with libcurl's own URL parser, so scheme and host are read the way the transfer reads
    // them; any failure gives nullopt.
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    Target target;
    for (auto [part, out] :
         {std::pair{CURLUPART_SCHEME, &target.scheme}, std::pair{CURLUPART_HOST, &target.host}}) {
        char* text = nullptr;
        if (curl_url_get(handle.get(), part, &text, 0) != CURLUE_OK) {
            return std::nullopt;
        }
        *out = text;
        // curl_url_get allocates the text, so it is copied into the Target before being freed.
        curl_free(text);
    }
    return target;
}

// A URL that cannot be parsed is refused. The scheme comparison ignores ASCII case, so "HTTPS"
// matches the entry "https".
bool redirect_allowed(ClientSettings const& settings, std::string const& next_url) {
    auto const target = split_url(next_url);
    return target && std::ranges::any_of(settings.redirect_schemes, [&](std::string const& scheme) {
               return unicode::equals_ignoring_ascii_case(target->scheme, scheme);
           });
}

struct HopOutcome {
    Hop hop;
    CURLcode code = CURLE_OK;
    std::string detail;
    std::string effective_url;
    std::optional<std::string> next_url;
    bool tunnel_failed = false;
};

// Makes one request on a new handle. Setup failures and a deadline that has already passed return
// an Error. Once curl_easy_perform has run, the outcome is returned whatever its code, so the
// caller can tell a failed head from a failed body.
std::expected<HopOutcome, Error> perform_hop(ClientSettings const& settings, Request const& request,
                                             std::string const& url,
                                             std::optional<Clock::time_point> deadline) {
    EasyHandle easy(curl_easy_init(), &curl_easy_cleanup);
    if (!easy) {
        return std::unexpected(Error{ErrorKind::other, "libcurl could not make a handle"});
    }
    HeaderList headers(nullptr, &curl_slist_free_all);
    for (auto const& line : request.headers) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown == nullptr) {
            return std::unexpected(Error{ErrorKind::other, "out of memory for headers"});
        }
        // curl_slist_append returns the same head for a list that is not empty; releasing first
        // stops reset from freeing the list that `grown` still heads.
        headers.release();
        headers.reset(grown);
    }

    HopOutcome outcome;
    Hop& hop = outcome.hop;
    hop.easy = easy.get();
    hop.settings = &settings;
    hop.request = &request;

    // A URL that cannot be parsed gets no proxy, and CURLOPT_PROXY is then set to the empty
    // string.
    auto const target = split_url(url);
    std::optional<std::string> proxy;
    if (target) {
        proxy = proxy_for(target->scheme, target->host, process_environment);
    }

    // libcurl writes a message here when the transfer fails, so the buffer must outlive
    // curl_easy_perform, which this frame ensures.
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* h = easy.get();
    bool ok = true;
    // Records only whether any setting was refused, so every option is still tried and a single
    // check afterwards decides.
    auto check = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
    check(curl_easy_setopt(h, CURLOPT_URL, url.c_str()));
    check(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text));
    check(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
    // A name resolution that outlives the deadline is abandoned to its
    // thread instead of being waited for when the handle is cleaned up.
    check(curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L));
    check(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
    // Redirects are followed by execute_http_request, hop by hop.
    check(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
    check(curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
    check(curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)));
    check(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
    check(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
    // No cached TLS session, no pooled connection and no reused socket, so each hop pays for a
    // full connection and handshake.
    check(curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, 0L));
    check(curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L));
    check(curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L));
    check(curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()));
    if (!settings.user_agent.empty()) {
        check(curl_easy_setopt(h, CURLOPT_USERAGENT, settings.user_agent.c_str()));
    }
    // Both set explicitly, so that libcurl never reads the proxy variables
    // by its own rules.
    check(curl_easy_setopt(h, CURLOPT_PROXY, proxy ? proxy->c_str() : ""));
    check(curl_easy_setopt(h, CURLOPT_NOPROXY, ""));
    // The proxy's answer to CONNECT is not passed to the header callback, so read_header sees only
    // the server's heads.
    check(curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));

    switch (settings.trust) {
    case Trust::embedded_roots:
        // No file and no folder: only the store installed below is trusted.
        check(curl_easy_setopt(h, CURLOPT_CAINFO, nullptr));
        check(curl_easy_setopt(h, CURLOPT_CAPATH, nullptr));
        check(curl_easy_setopt(h, CURLOPT_PROXY_CAINFO, nullptr));
        check(curl_easy_setopt(h, CURLOPT_PROXY_CAPATH, nullptr));
        // A zero timeout keeps libcurl from caching a CA store between transfers.
        check(curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L));
        check(curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &install_embedded_roots));
        break;
    // Leaves libcurl's built-in CA locations untouched.
    case Trust::system_bundle:
        break;
    case Trust::ca_file:
        check(curl_easy_setopt(h, CURLOPT_CAINFO, settings.ca_file.c_str()));
        check(curl_easy_setopt(h, CURLOPT_CAPATH, nullptr));
        check(curl_easy_setopt(h, CURLOPT_PROXY_CAINFO, settings.ca_file.c_str()));
        check(curl_easy_setopt(h, CURLOPT_PROXY_CAPATH, nullptr));
        break;
    }

    if (deadline) {
        // Rounded up, so 0.4 ms left becomes 1 ms rather than 0; a remainder of zero or less fails
        // here before any request is made.
        auto const left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
        if (left.count() <= 0) {
            return std::unexpected(Error{ErrorKind::timeout, "total time limit reached"});
        }
        check(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count())));
    }
    if (settings.stall_limit) {
        // The transfer is aborted when fewer than 1 byte per second arrives over stall_limit
        // seconds. libcurl reports this as CURLE_OPERATION_TIMEDOUT, which classify_curl_error
        // maps to ErrorKind::timeout.
        check(curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L));
        check(curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.stall_limit->count())));
    }
    check(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header));
    // One Hop serves both callbacks. It lives inside outcome, which stays in place until
    // curl_easy_perform returns.
    check(curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop));
    check(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body));
    check(curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop));
    if (!ok) {
        return std::unexpected(Error{ErrorKind::other, "libcurl refused a setting"});
    }

    outcome.code = curl_easy_perform(h);
    if (outcome.code != CURLE_OK) {
        // Uses libcurl's own message when it wrote one, and otherwise the generic text for the
        // code.
        outcome.detail = error_text[0] != '\0' ? error_text : curl_easy_strerror(outcome.code);
        long connect_status = 0;
        curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connect_status);
        // Only https through a proxy uses a CONNECT tunnel. A CONNECT answer outside 2xx,
        // including no answer at all (0), marks the tunnel as failed, as with a proxy that answers
        // 407.
        bool const tunnelled = proxy && target && target->scheme == "https";
        outcome.tunnel_failed = tunnelled && (connect_status < 200 || connect_status > 299);
    }
    char* effective = nullptr;
    // Falls back to the requested URL when libcurl has none.
    if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
        outcome.effective_url = effective;
    } else {
        outcome.effective_url = url;
    }
    char* next = nullptr;
    // Asked only for a redirect that the header callback accepted; libcurl gives the next URL
    // resolved against this hop's URL.
    if (hop.redirecting && curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next) == CURLE_OK &&
        next != nullptr) {
        outcome.next_url = next;
    }
    return outcome;
}

} // namespace

// Initialises libcurl and, for embedded roots, builds the shared store before any request, so a
// broken root table fails here and not in every handshake.
std::expected<Client, Error> build_client(ClientSettings settings) {
    if (!curl_ready()) {
        return std::unexpected(Error{ErrorKind::other, "libcurl could not be initialised"});
    }
    if (settings.trust == Trust::embedded_roots && detail::embedded_root_store() == nullptr) {
        return std::unexpected(Error{ErrorKind::other, "the embedded root certificates could not be read"});
    }
    return Client(std::move(settings));
}

// The deadline is fixed once, before the first hop, and all hops share it. Each turn of the loop
// performs one hop and ends in an error, a redirect to follow, or the Response.
std::expected<Response, Error> execute_http_request(Client const& client, Request const& request) {
    auto const& settings = client.settings();
    std::optional<Clock::time_point> deadline;
    if (settings.total_limit) {
        deadline = Clock::now() + *settings.total_limit;
    }
    std::string url = request.url;
    for (int redirects = 0;; ++redirects) {
        auto outcome = perform_hop(settings, request, url, deadline);
        if (!outcome) {
            return std::unexpected(std::move(outcome.error()));
        }
        Hop& hop = outcome->hop;
        // No final head arrived: either the transfer ended cleanly without one, or it failed
        // before one, and the error is then classified from the libcurl code.
        if (!hop.head_done) {
            if (outcome->code == CURLE_OK) {
                return std::unexpected(Error{ErrorKind::other, "no answer"});
            }
            return std::unexpected(Error{classify_curl_error(outcome->code, outcome->tunnel_failed),
                                         std::move(outcome->detail)});
        }
        // A redirect whose transfer then failed is reported as that failure instead of being
        // followed.
        if (outcome->next_url) {
            if (outcome->code != CURLE_OK) {
                return std::unexpected(Error{classify_curl_error(outcome->code, outcome->tunnel_failed),
                                             std::move(outcome->detail)});
            }
            if (!redirect_allowed(settings, *outcome->next_url)) {
                return std::unexpected(
                    Error{ErrorKind::other, "redirect to a scheme that is not allowed: " + *outcome->next_url,
                          true});
            }
            // Checked after the scheme, so a refused scheme is still reported at the limit.
            if (redirects == k_max_redirects) {
                return std::unexpected(Error{ErrorKind::other, "more than 10 redirects"});
            }
            url = std::move(*outcome->next_url);
            continue;
        }
        Response response;
        response.status = hop.status;
        response.url = std::move(outcome->effective_url);
        response.head_time = hop.head_time;
        response.body = std::move(hop.body);
        // A stop made by the callbacks comes first, because libcurl then reports only a write
        // error that would hide the real reason.
        if (hop.stopped) {
            response.body_error = std::move(hop.stopped);
        } else if (outcome->code != CURLE_OK) {
            response.body_error =
                Error{classify_curl_error(outcome->code, outcome->tunnel_failed), std::move(outcome->detail)};
        }
        return response;
    }
}

// Consumes the response: a body error wins even when part of the body was collected.
std::expected<std::string, Error> collect_response_body(Response&& response) {
    if (response.body_error) {
        return std::unexpected(std::move(*response.body_error));
    }
    return std::move(response.body);
}

} // namespace orva::http
