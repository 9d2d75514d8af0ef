#pragma once
// What the shell serves as local content: assets by key and the
// content-security hashes of an HTML asset. Implemented by the embedded
// asset table; read-only and callable from any thread at once.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orva::window {

class AssetProvider {
public:
    virtual ~AssetProvider() = default;

    // The plain bytes of the asset with exactly this key ("/index.html"), or none.
    [[nodiscard]] virtual std::optional<std::string> get_asset(std::string_view key) const = 0;

    // The script hashes for the HTML asset `key`, each as "sha256-" and the
    // Base64 of the digest (the shell quotes them in the policy).
    [[nodiscard]] virtual std::vector<std::string> asset_csp_hashes(std::string_view key) const = 0;
};

} // namespace orva::window
