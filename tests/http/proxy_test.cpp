// Which proxy the environment chooses for a request.

#include <gtest/gtest.h>

#include <map>

#include "http/proxy.h"

namespace {

using orva::http::proxy_for;

// One row of the table holds a name for the trace, the whole environment as a map, and the
// request's scheme and host. The proxy field is the expected result, where nullopt means a direct
// connection.
struct Case {
    char const* name;
    std::map<std::string, std::string> env;
    char const* scheme;
    char const* host;
    std::optional<std::string> proxy;
};

TEST(ProxyRules, choose_the_proxy_from_the_environment) {
    Case const cases[] = {
        {"nothing set", {}, "https", "a.example", std::nullopt},
        {"HTTPS_PROXY for https", {{"HTTPS_PROXY", "p:1"}}, "https", "a.example", "p:1"},
        {"https_proxy for https", {{"https_proxy", "p:2"}}, "https", "a.example", "p:2"},
        {"upper case first", {{"HTTPS_PROXY", "p:1"}, {"https_proxy", "p:2"}}, "https", "a.example", "p:1"},
        {"empty upper case counts as unset",
         {{"HTTPS_PROXY", ""}, {"https_proxy", "p:2"}},
         "https",
         "a.example",
         "p:2"},
        {"HTTPS_PROXY is not for http", {{"HTTPS_PROXY", "p:1"}}, "http", "a.example", std::nullopt},
        {"HTTP_PROXY for http", {{"HTTP_PROXY", "p:3"}}, "http", "a.example", "p:3"},
        {"http_proxy for http", {{"http_proxy", "p:4"}}, "http", "a.example", "p:4"},
        {"HTTP_PROXY is not for https", {{"HTTP_PROXY", "p:3"}}, "https", "a.example", std::nullopt},
        {"ALL_PROXY as fallback for https", {{"ALL_PROXY", "p:5"}}, "https", "a.example", "p:5"},
        {"all_proxy as fallback for http", {{"all_proxy", "p:6"}}, "http", "a.example", "p:6"},
        {"ALL_PROXY before all_proxy",
         {{"ALL_PROXY", "p:5"}, {"all_proxy", "p:6"}},
         "http",
         "a.example",
         "p:5"},
        {"the scheme's own variable first",
         {{"https_proxy", "p:2"}, {"ALL_PROXY", "p:5"}},
         "https",
         "a.example",
         "p:2"},
        {"REQUEST_METHOD turns proxies off",
         {{"HTTPS_PROXY", "p:1"}, {"ALL_PROXY", "p:5"}, {"REQUEST_METHOD", "GET"}},
         "https",
         "a.example",
         std::nullopt},
        {"REQUEST_METHOD even when empty",
         {{"HTTP_PROXY", "p:3"}, {"REQUEST_METHOD", ""}},
         "http",
         "a.example",
         std::nullopt},
        {"request_method in lower case is another variable",
         {{"HTTPS_PROXY", "p:1"}, {"request_method", "GET"}},
         "https",
         "a.example",
         "p:1"},
        {"NO_PROXY names the host",
         {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "a.example"}},
         "https",
         "a.example",
         std::nullopt},
        {"no_proxy names the host",
         {{"HTTPS_PROXY", "p:1"}, {"no_proxy", "a.example"}},
         "https",
         "a.example",
         std::nullopt},
        {"NO_PROXY before no_proxy",
         {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "b.example"}, {"no_proxy", "a.example"}},
         "https",
         "a.example",
         "p:1"},
        {"NO_PROXY covers subdomains",
         {{"ALL_PROXY", "p:5"}, {"NO_PROXY", "example"}},
         "https",
         "a.example",
         std::nullopt},
        {"NO_PROXY with a leading dot",
         {{"ALL_PROXY", "p:5"}, {"NO_PROXY", ".example"}},
         "https",
         "a.example",
         std::nullopt},
        {"NO_PROXY with a leading dot covers the domain itself",
         {{"ALL_PROXY", "p:5"}, {"NO_PROXY", ".example"}},
         "https",
         "example",
         std::nullopt},
        {"NO_PROXY is no suffix match",
         {{"ALL_PROXY", "p:5"}, {"NO_PROXY", "ample"}},
         "https",
         "a.example",
         "p:5"},
        {"NO_PROXY list with spaces and case",
         {{"ALL_PROXY", "p:5"}, {"NO_PROXY", " x.test , A.Example ,"}},
         "https",
         "a.example",
         std::nullopt},
        {"NO_PROXY *", {{"ALL_PROXY", "p:5"}, {"NO_PROXY", "*"}}, "https", "a.example", std::nullopt},
        {"NO_PROXY with an IPv4 address",
         {{"ALL_PROXY", "p:5"}, {"NO_PROXY", "127.0.0.1"}},
         "https",
         "127.0.0.1",
         std::nullopt},
        {"NO_PROXY IPv4 is exact",
         {{"ALL_PROXY", "p:5"}, {"NO_PROXY", "127.0.0.1"}},
         "https",
         "127.0.0.10",
         "p:5"},
        {"NO_PROXY with an IPv6 address",
         {{"ALL_PROXY", "p:5"}, {"NO_PROXY", "::1"}},
         "https",
         "[::1]",
         std::nullopt},
        {"NO_PROXY with a bracketed IPv6 address",
         {{"ALL_PROXY", "p:5"}, {"NO_PROXY", "[::1]"}},
         "https",
         "[::1]",
         std::nullopt},
        {"NO_PROXY alone chooses nothing", {{"NO_PROXY", "x.test"}}, "https", "a.example", std::nullopt},
        {"another scheme never goes through a proxy",
         {{"ALL_PROXY", "p:5"}},
         "ftp",
         "a.example",
         std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // proxy_for reads variables only through this callback, so each case sees just its own map
        // and none of the process environment. An absent name yields nullopt. A name set to ""
        // yields an engaged optional holding "", so treating it as unset is proxy_for's work.
        auto const env = [&c](std::string_view name) -> std::optional<std::string> {
            // The map is keyed by std::string with the default comparator, so the string_view has
            // to be turned into a std::string before find.
            auto const it = c.env.find(std::string(name));
            return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        // Comparing the optionals checks both whether a proxy was chosen and which one it was.
        EXPECT_EQ(proxy_for(c.scheme, c.host, env), c.proxy);
    }
}

} // namespace
