#pragma once
// The embedded asset table: every file of the local page's folder (web/),
// Brotli-compressed at build time under its key ("/" + its path), with the
// content-security hashes of the page's scripts. tools/gen_assets.cpp writes
// the data as constant data of the executable; nothing is built at start-up.
//
// Read-only: any thread may call any operation, several at once. Each
// `get_asset` decompresses into its own buffer; nothing is cached.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "window/asset_provider.h"

namespace orva::window {
class WindowShell;
} // namespace orva::window

namespace orva::manifest {

enum class ScriptHashKind { script };

// A content-security hash of a script.
struct ScriptHash {
    ScriptHashKind kind = ScriptHashKind::script;
    // "'sha256-" + the padded standard Base64 of the SHA-256 of the script's
    // exact bytes + "'": 53 characters.
    std::string_view text;

    // The text without its quotes ("sha256-…"), the form the window shell
    // quotes itself when it adds the hash to a policy.
    [[nodiscard]] constexpr std::string_view source() const {
        return text.size() >= 2 ? text.substr(1, text.size() - 2) : text;
    }
};

// One file of the table: its key and its content as one Brotli stream.
struct AssetEntry {
    std::string_view key;
    std::span<unsigned char const> stored;
};

// The inline-script hashes of one HTML entry.
struct PageScriptHashes {
    std::string_view key;
    std::span<ScriptHash const> hashes;
};

// The table's constant data.
struct AssetData {
    // Sorted by key; this is the table order.
    std::span<AssetEntry const> entries;
    // The perfect-hash map: a power-of-two number of slots, each the index of
    // the entry whose key hashes to it (asset_key_hash(seed, key) masked), or -1.
    std::span<std::int16_t const> slots;
    std::uint32_t seed = 0;
    // One per script file, in table order.
    std::span<ScriptHash const> script_hashes;
    // One per HTML file, in table order.
    std::span<PageScriptHashes const> page_script_hashes;
};

// The data generated from web/ for this build (embedded_assets.cpp).
[[nodiscard]] AssetData const& embedded_asset_data();

// A small record of references to constant data; copying it copies pointers.
class AssetTable final : public window::AssetProvider {
public:
    // The build's embedded table.
    AssetTable();
    // Another table with the same layout (tests).
    explicit AssetTable(AssetData const& data);

    // The window shell's start-up hook for its asset provider: the table is
    // ready as it is, so there is nothing to do.
    void setup_assets(window::WindowShell& /*application*/) const {}

    // The plain bytes of the entry with exactly this key. None when the key is
    // missing, and also when its stream does not decode completely.
    [[nodiscard]] std::optional<std::string> get_asset(std::string_view key) const override;

    // Every entry with its compressed bytes, in table order.
    [[nodiscard]] std::span<AssetEntry const> iter_assets() const;

    // Every script file's hash, then the inline-script hashes of the HTML
    // entry `key` (none when it has no list).
    [[nodiscard]] std::vector<ScriptHash> csp_script_hashes(std::string_view key) const;

    // The same hashes in the window shell's form ("sha256-…", unquoted).
    [[nodiscard]] std::vector<std::string> asset_csp_hashes(std::string_view key) const override;

private:
    [[nodiscard]] AssetEntry const* find(std::string_view key) const;

    AssetData const* m_data;
};

} // namespace orva::manifest
