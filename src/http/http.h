#pragma once
// A small HTTP/1.1 client over TLS on libcurl, for the server probe and the
// update service.
//
// Every request starts from nothing: each hop of a redirect chain gets a new
// libcurl handle, a new connection, a new TLS handshake (no session reuse) and
// a new name resolution. Redirects are followed here rather than inside
// libcurl so that the proxy choice is made again for each hop's URL.
//
// Thread-safety: a Client is an immutable value; any thread may build one and
// run requests on it, several at once. `execute_http_request` blocks the
// calling thread (a worker of the runtime, never the main thread) until the
// exchange has ended or the total limit has run out.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orva::http {

// Which certificate authorities a client trusts.
enum class Trust {
    // The public roots compiled into the program, parsed once per process.
    embedded_roots,
    // The operating system's bundle, as libcurl was built to find it.
    system_bundle,
    // The PEM file named by ClientSettings::ca_file, alone.
    ca_file,
};

enum class ErrorKind {
    // The total limit or the stall limit ran out.
    timeout,
    // No connection could be established: name resolution, TCP connection,
    // proxy tunnel, or TLS handshake including certificate verification.
    connect,
    // Anything after the connection stood: a closed connection, an answer
    // that is not HTTP/1.1, too many redirects, a body over the cap, a body
    // refused by the receiver.
    other,
};

struct Error {
    ErrorKind kind = ErrorKind::other;
    // English, for logs; never shown to the user.
    std::string detail;
    // The exchange stopped at a redirect to a scheme that the client's
    // settings do not allow (kind `other`).
    bool redirect_refused = false;
};

struct ClientSettings {
    // Sent as the User-Agent header; none when empty.
    std::string user_agent;
    // One deadline for the whole exchange, counted from the moment the
    // request is handed over: name resolution, connection, handshake, every
    // redirect, the head and the body. None: no limit.
    std::optional<std::chrono::milliseconds> total_limit;
    // Fails the exchange when no byte arrives for this long. None: no limit.
    std::optional<std::chrono::seconds> stall_limit;
    Trust trust = Trust::embedded_roots;
    // The PEM file for Trust::ca_file.
    std::string ca_file;
    // The largest body collected or streamed; a longer body ends the
    // exchange with a body error. None: no cap.
    std::optional<std::size_t> body_cap;
    // The schemes a redirect may lead to (lower case). A redirect to any
    // other scheme is not followed: the exchange fails with
    // `Error::redirect_refused`. The probe follows its server down to plain
    // http; the update service allows https only, so that nobody on the path
    // can answer in the server's name.
    std::vector<std::string> redirect_schemes{"http", "https"};
};

class Client {
public:
    ClientSettings const& settings() const { return m_settings; }

private:
    friend std::expected<Client, Error> build_client(ClientSettings settings);
    explicit Client(ClientSettings settings)
        : m_settings(std::move(settings)) {}

    ClientSettings m_settings;
};

// Builds a client. Fails when libcurl cannot be initialised or the embedded
// roots cannot be parsed (the first client of the process parses them).
[[nodiscard]] std::expected<Client, Error> build_client(ClientSettings settings);

struct Request {
    // An absolute http or https URL.
    std::string url;
    // Extra header lines "Name: value", sent on every hop. A line whose name
    // libcurl would send by default (such as "Accept") replaces that default.
    std::vector<std::string> headers;
    // When set, each piece of the final answer's body is passed here instead
    // of being collected; returning false stops the exchange with a body
    // error. Bodies of redirect answers are never passed on.
    std::function<bool(std::string_view)> on_body;
};

struct Response {
    // The final answer's status (the first that is not a followed redirect).
    long status = 0;
    // The URL that gave the final answer.
    std::string url;
    // When the final answer's head (status line and headers) had arrived.
    std::chrono::steady_clock::time_point head_time;
    // The collected body (empty when Request::on_body took it).
    std::string body;
    // Set when the body could not be read to its end after the head had
    // arrived (time limit, closed connection, cap, receiver's refusal).
    std::optional<Error> body_error;
};

// Sends a GET request and follows redirects (301, 302, 303, 307, 308; at
// most 10 in a row, to the schemes of `ClientSettings::redirect_schemes`).
// Returns the final answer once its body has been read or has failed; an
// error when no final head arrived.
[[nodiscard]] std::expected<Response, Error> execute_http_request(Client const& client,
                                                                  Request const& request);

// The collected body, or the error that cut it short.
[[nodiscard]] std::expected<std::string, Error> collect_response_body(Response&& response);

} // namespace orva::http
