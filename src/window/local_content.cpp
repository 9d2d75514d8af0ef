/*
 * Pure string functions behind the local scheme, sharing no state. is_local_content_url decides
 * whether a URL belongs to the local origin. asset_key_for_path normalizes a request path into a
 * lookup key, and asset_key_candidates lists the keys to try in order. content_type_for_key picks
 * a type from the extension of the last path component. policy_with_hashes adds script hashes to
 * the policy of the HTML answers that key_needs_policy selects.
 */
#include "window/local_content.h"

#include <array>
#include <utility>

#include "url/percent_encoding.h"
#include "window/window_shell.h"

namespace orva::window {

bool is_local_content_url(std::string_view url) {
    std::string prefix = std::string(k_local_scheme) + "://" + std::string(k_local_host);
    if (!url.starts_with(prefix)) {
        return false;
    }
    std::string_view rest = url.substr(prefix.size());
    // The next character must end the authority. A port (":8080") or any further letter after the
    // host makes the URL not local.
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

// Worked trace: "/docs/./a%20b/" loses its trailing "/", decodes to "/docs/./a b", loses its
// leading "/", splits into "docs", "." and "a b", drops ".", and gives "/docs/a b".
std::string asset_key_for_path(std::string_view path) {
    if (path.ends_with('/')) {
        path.remove_suffix(1);
    }
    std::string decoded = url::percent_decode(path);
    std::string_view rest = decoded;
    // "/" reaches this point as "" once its trailing slash is gone, so it too means index.html.
    if (rest.empty()) {
        rest = "index.html";
    }
    if (rest.starts_with('/')) {
        rest.remove_prefix(1);
    }
    std::string key;
    while (true) {
        std::size_t slash = rest.find('/');
        std::string_view component = rest.substr(0, slash);
        // Empty components, which come from "//", are dropped here along with ".".
        if (!component.empty() && component != ".") {
            key += '/';
            key += component;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(slash + 1);
    }
    // A path whose components were all dropped, such as "/./", gives "/".
    return key.empty() ? std::string("/") : key;
}

// For "/about" or "/about/" the candidates are "/about", "/about.html", "/about/index.html" and
// "/index.html". Duplicates are kept: "/" yields "/index.html" both first and last.
std::vector<std::string> asset_key_candidates(std::string_view path) {
    // The fallbacks work on the same decoded path as the first key; appending
    // to the raw path first and decoding afterwards gives the same text, since
    // the suffixes hold no "%".
    std::string_view trimmed = path;
    if (trimmed.ends_with('/')) {
        trimmed.remove_suffix(1);
    }
    return {
        asset_key_for_path(path),
        asset_key_for_path(std::string(trimmed) + ".html"),
        asset_key_for_path(std::string(trimmed) + "/index.html"),
        "/index.html",
    };
}

std::string_view content_type_for_key(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> k_types{{
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain; charset=utf-8"},
        {".wasm", "application/wasm"},
    }};
    // Only the last component is inspected, so a dot in a directory name never chooses the type.
    std::size_t slash = key.rfind('/');
    std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    // The first suffix that matches wins. The match is case-sensitive, so "A.PNG" or a name with
    // no extension falls through to the octet-stream type.
    for (auto const& [extension, type] : k_types) {
        if (name.ends_with(extension)) {
            return type;
        }
    }
    return "application/octet-stream";
}

bool key_needs_policy(std::string_view key) {
    // Matched exactly, so a ".htm" key is served as HTML but gets no policy.
    return key.ends_with(".html");
}

std::string policy_with_hashes(std::string_view policy, std::vector<std::string> const& hashes) {
    std::string sources;
    for (auto const& hash : hashes) {
        sources += " '";
        sources += hash;
        sources += '\'';
    }
    // With no hashes the policy is returned unchanged, even when it has no script-src directive.
    if (sources.empty()) {
        return std::string(policy);
    }
    // Directives are separated by ";"; the name is the first token of each.
    std::string result;
    bool found = false;
    std::size_t start = 0;
    // The "<=" makes an empty policy, or an empty part after a final ";", still be visited once.
    // The loop ends through the break on npos.
    while (start <= policy.size()) {
        std::size_t end = policy.find(';', start);
        std::string_view directive =
            policy.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        std::size_t first = directive.find_first_not_of(" \t");
        std::string_view name =
            first == std::string_view::npos ? std::string_view{} : directive.substr(first);
        name = name.substr(0, name.find_first_of(" \t"));
        result += directive;
        // Only the first script-src directive receives the hashes. The name is compared
        // case-sensitively. Worked example: "default-src 'self'; script-src 'self' " with hash
        // "sha256-abc" gives "default-src 'self'; script-src 'self' 'sha256-abc'".
        if (!found && name == "script-src") {
            while (!result.empty() && (result.back() == ' ' || result.back() == '\t')) {
                result.pop_back();
            }
            result += sources;
            found = true;
        }
        if (end == std::string_view::npos) {
            break;
        }
        result += ';';
        start = end + 1;
    }
    // Trailing spaces and semicolons are trimmed before the directive is appended. "default-src
    // 'self';" becomes "default-src 'self'; script-src 'sha256-abc'", and an empty policy becomes
    // "script-src 'sha256-abc'".
    if (!found) {
        while (!result.empty() && (result.back() == ' ' || result.back() == ';')) {
            result.pop_back();
        }
        if (!result.empty()) {
            result += "; ";
        }
        result += "script-src";
        result += sources;
    }
    return result;
}

} // namespace orva::window
