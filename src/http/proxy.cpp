/*
 * Chooses the proxy for one request from environment variables read through an EnvLookup, so the
 * rules can be tested without the real environment. proxy_for picks the scheme's variable, falls
 * back to ALL_PROXY, and then drops the proxy when excepted matches the host against NO_PROXY.
 * read_variable, trim and strip_brackets normalise what is read.
 */
#include "http/proxy.h"

#include <algorithm>
#include <cstdlib>

#include "unicode/ascii.h"

namespace orva::http {
namespace {

using unicode::ascii_lowercase;

// Trims only spaces and tabs; an entry that is all blanks becomes empty and is skipped.
std::string_view trim(std::string_view text) {
    auto const first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    auto const last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Upper case first, then lower case; set but empty counts as not set.
std::optional<std::string> read_variable(std::string_view upper, EnvLookup const& env) {
    for (auto const& name : {std::string(upper), ascii_lowercase(upper)}) {
        if (auto value = env(name); value && !value->empty()) {
            return value;
        }
    }
    return std::nullopt;
}

std::string_view strip_brackets(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

// Ignores case. Entries are cut at commas and trimmed. With host "api.corp.test", the entry
// ".corp.test" becomes "corp.test" and matches as a subdomain, while "xcorp.test" fails the test
// for a dot before the suffix.
bool excepted(std::string_view host, std::string_view no_proxy) {
    auto const name = ascii_lowercase(strip_brackets(host));
    while (!no_proxy.empty()) {
        auto const comma = no_proxy.find(',');
        auto entry_text = trim(no_proxy.substr(0, comma));
        no_proxy = comma == std::string_view::npos ? std::string_view{} : no_proxy.substr(comma + 1);
        if (entry_text.empty()) {
            continue;
        }
        if (entry_text == "*") {
            return true;
        }
        auto entry = ascii_lowercase(strip_brackets(entry_text));
        if (entry.front() == '.') {
            entry.erase(0, 1);
        }
        if (name == entry) {
            return true;
        }
        // A subdomain: the name ends with "." + entry.
        if (name.size() > entry.size() && name.ends_with(entry) &&
            name[name.size() - entry.size() - 1] == '.') {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<std::string> process_environment(std::string_view name) {
    // A variable set to the empty string is returned as set; read_variable is what treats empty as
    // unset.
    if (char const* value = std::getenv(std::string(name).c_str())) {
        return std::string(value);
    }
    return std::nullopt;
}

std::optional<std::string> proxy_for(std::string_view scheme, std::string_view host, EnvLookup const& env) {
    // Only presence matters here, so even an empty REQUEST_METHOD turns proxies off.
    if (env("REQUEST_METHOD")) {
        return std::nullopt;
    }
    std::optional<std::string> proxy;
    if (scheme == "https") {
        proxy = read_variable("HTTPS_PROXY", env);
    } else if (scheme == "http") {
        proxy = read_variable("HTTP_PROXY", env);
    } else {
        return std::nullopt;
    }
    if (!proxy) {
        proxy = read_variable("ALL_PROXY", env);
    }
    if (!proxy) {
        return std::nullopt;
    }
    if (auto const no_proxy = read_variable("NO_PROXY", env); no_proxy && excepted(host, *no_proxy)) {
        return std::nullopt;
    }
    return proxy;
}

} // namespace orva::http
