#pragma once
// Which proxy a request goes through. Only the environment decides, by these
// rules, so that libcurl's own (different) environment rules never apply:
//
// - "HTTPS_PROXY" for https URLs and "HTTP_PROXY" for http URLs, each falling
//   back to "ALL_PROXY";
// - "NO_PROXY" names the exceptions: a comma-separated list of host names
//   (each also covering its subdomains; a leading "." is allowed), IP
//   addresses written as in a URL's host, or "*" for every host;
// - each variable is read in upper case first, then in lower case; a variable
//   that is set but empty counts as not set;
// - while "REQUEST_METHOD" is set (a CGI program, where "HTTP_PROXY" could
//   come from a request header), no proxy is used at all.
//
// Pure; callable from any thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orva::http {

// Reads one environment variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment.
std::optional<std::string> process_environment(std::string_view name);

// The proxy URL (as written in the variable) for a request to `scheme`
// ("http" or "https") and `host` (as in a URL: IPv6 in brackets), or nullopt
// for a direct connection.
std::optional<std::string> proxy_for(std::string_view scheme, std::string_view host, EnvLookup const& env);

} // namespace orva::http
