#pragma once
// Local content: which URLs are local, how a request path becomes an asset
// key, and the headers of the answers. Pure functions; any thread.

#include <string>
#include <string_view>
#include <vector>

namespace orva::window {

// True when `url` has exactly the local scheme and host
// ("orva://localhost" followed by "/", "?", "#" or nothing): no port, no user
// name, no other letter case.
[[nodiscard]] bool is_local_content_url(std::string_view url);

// The asset key of a request path: one trailing "/" removed, percent-decoded,
// an empty path standing for "index.html", one leading "/" removed, then "/"
// followed by the path's components joined with "/" (empty and "."
// components dropped). "", "/", "index.html", "/index.html" and
// "/index.html/" all give "/index.html".
[[nodiscard]] std::string asset_key_for_path(std::string_view path);

// The keys to try for a request path, in order: its key, the key of the path
// with ".html" appended, with "/index.html" appended, and "/index.html".
[[nodiscard]] std::vector<std::string> asset_key_candidates(std::string_view path);

// The content type of an answer, from the key's extension.
[[nodiscard]] std::string_view content_type_for_key(std::string_view key);

// Only HTML answers carry a policy.
[[nodiscard]] bool key_needs_policy(std::string_view key);

// `policy` with every hash ("sha256-…") added, quoted, to its script-src
// directive (a script-src directive is appended when it has none).
[[nodiscard]] std::string policy_with_hashes(std::string_view policy, std::vector<std::string> const& hashes);

} // namespace orva::window
