/*
 * Tests the pure helpers behind local content. They turn a request path into an asset key and
 * order its fallback keys. They also recognise the local-content URL, pick a content type and
 * decide whether a page gets a policy, and they add script hashes to that policy. Each
 * table-driven case uses SCOPED_TRACE so that a failure names its input.
 */
#include "window/local_content.h"

#include <gtest/gtest.h>

namespace orva::window {
namespace {

// The expected keys show how paths are normalised. An empty path or "/" becomes "/index.html", and
// a leading slash is added. Trailing slashes, repeated slashes and "." segments are dropped.
// Percent escapes decode in either hex case, and letter case is kept.
TEST(local_content, path_to_key) {
    struct Case {
        char const* path;
        char const* key;
    };
    static constexpr Case k_cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"index.html", "/index.html"},
        {"/index.html", "/index.html"},
        {"/index.html/", "/index.html"},
        {"/main%2Ejs", "/main.js"},
        {"/main%2ejs", "/main.js"},
        {"/assets/orva-mark.png", "/assets/orva-mark.png"},
        {"/assets//orva-mark.png", "/assets/orva-mark.png"},
        {"/./styles.css", "/styles.css"},
        {"/Index.html", "/Index.html"},
        {"/rapport%20final.pdf", "/rapport final.pdf"},
        {"/a%2Fb", "/a/b"},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(asset_key_for_path(c.path), c.key);
    }
}

// A path with or without a trailing slash tries the exact key first, then ".html", then a
// directory index, and finally the root page. For "/" the first candidate is already
// "/index.html".
TEST(local_content, fallbacks_in_order) {
    EXPECT_EQ(
        asset_key_candidates("/settings"),
        (std::vector<std::string>{"/settings", "/settings.html", "/settings/index.html", "/index.html"}));
    EXPECT_EQ(asset_key_candidates("/docs/"),
              (std::vector<std::string>{"/docs", "/docs.html", "/docs/index.html", "/index.html"}));
    EXPECT_EQ(asset_key_candidates("/").front(), "/index.html");
}

// Only the exact lower-case scheme and host count as local, followed directly by a path, a query,
// a fragment or nothing at all. A port, user info, a longer host, upper case or a single slash
// after the colon each make the URL non-local.
TEST(local_content, local_urls_need_scheme_and_host) {
    struct Case {
        char const* url;
        bool local;
    };
    static constexpr Case k_cases[] = {
        {"orva://localhost/index.html", true}, {"orva://localhost", true},
        {"orva://localhost?x", true},          {"orva://localhost#x", true},
        {"orva://localhost.evil/", false},     {"orva://localhost:8080/", false},
        {"orva://user@localhost/", false},     {"orva://LOCALHOST/", false},
        {"ORVA://localhost/", false},          {"https://localhost/index.html", false},
        {"http://localhost/", false},          {"orva://other/", false},
        {"orva:/localhost/", false},           {"", false},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(is_local_content_url(c.url), c.local);
    }
}

TEST(local_content, content_types_and_policy_by_extension) {
    EXPECT_EQ(content_type_for_key("/index.html"), "text/html; charset=utf-8");
    EXPECT_EQ(content_type_for_key("/main.js"), "text/javascript; charset=utf-8");
    EXPECT_EQ(content_type_for_key("/styles.css"), "text/css; charset=utf-8");
    EXPECT_EQ(content_type_for_key("/assets/app-icon.png"), "image/png");
    EXPECT_EQ(content_type_for_key("/assets/mark.svg"), "image/svg+xml");
    // A key with no known extension falls back to the generic binary type.
    EXPECT_EQ(content_type_for_key("/LICENSE"), "application/octet-stream");
    EXPECT_TRUE(key_needs_policy("/index.html"));
    EXPECT_FALSE(key_needs_policy("/main.js"));
    // Only ".html" needs the policy; neither ".js" nor ".htm" does.
    EXPECT_FALSE(key_needs_policy("/index.htm"));
}

// Hashes are quoted and appended in order to the existing script-src directive, wherever it sits.
// With no script-src, a new directive is appended after "; ". An empty list leaves the policy
// unchanged.
TEST(local_content, hashes_join_script_src) {
    std::string const policy = "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
                               "script-src 'self' 'unsafe-inline'";
    EXPECT_EQ(policy_with_hashes(policy, {"sha256-AAA=", "sha256-BBB="}),
              "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self' "
              "'unsafe-inline' 'sha256-AAA=' 'sha256-BBB='");
    EXPECT_EQ(policy_with_hashes(policy, {}), policy);
    EXPECT_EQ(policy_with_hashes("default-src 'self'", {"sha256-AAA="}),
              "default-src 'self'; script-src 'sha256-AAA='");
    EXPECT_EQ(policy_with_hashes("script-src 'self'; img-src data:", {"sha256-AAA="}),
              "script-src 'self' 'sha256-AAA='; img-src data:");
}

} // namespace
} // namespace orva::window
