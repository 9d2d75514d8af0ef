#pragma once
// The application manifest: the program's built-in configuration, made once
// by `create_context` at start-up and handed to the window shell. Every value
// is a constant of the build (the name, version and identifier those of
// identity.h) except the window icon, read from the
// executable's icon resource. Nothing changes it after it is made, so any
// thread may read it once start-up has handed it over.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/assets.h"
#include "manifest/permissions.h"
#include "manifest/window_icon.h"
#include "updater/semver.h"
#include "window/window_shell.h"

namespace orva::manifest {

// The policy of the local pages. The shell adds the asset table's script
// hashes and its own nonces when it serves an HTML page; remote pages are not
// under it. There is no separate policy for development builds.
inline constexpr std::string_view k_content_security_policy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "script-src 'self' 'unsafe-inline'";

// The folder of the local page, relative to the source tree; each of its files
// is an entry of the asset table.
inline constexpr std::string_view k_frontend_dir = "web";

// The icons that packaging puts into the installed application.
inline constexpr std::array<std::string_view, 5> k_bundle_icons = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico",
};

// The update service's settings, in the order the service reads them. No
// endpoint: each update check supplies its own, built from the active server.
struct UpdaterConfig {
    std::vector<std::string> endpoints;
    // Base64 of the minisign public-key file of the key that signs update packages.
    std::string pubkey;
};

// The configuration of the window shell's services: only the update service
// is configured; the others run on their defaults.
struct PluginConfig {
    UpdaterConfig updater;
};

struct PackageIdentity {
    std::string name;
    // The running version, with which the update service compares offers.
    updater::Version version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// The scripts that give pages the page-wide script interface, in the order
// the shell puts them into a page: the invoke object, then the notification
// and update interfaces, which add themselves to it. Their texts belong to
// the window shell (src/window/gtk/page_api/); the manifest names them.
enum class PageApiScript { invoke, notification, updater };

struct ApplicationManifest {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::optional<std::string> content_security_policy;
    // Windows the shell would create from the manifest: none, every window is
    // made in code.
    std::vector<window::WindowBuilder> windows;
    std::string frontend_dir;
    std::vector<std::string> bundle_icons;
    PluginConfig plugin_config;
    // A fixed web-view runtime folder, relative to the executable's folder.
    std::optional<std::filesystem::path> fixed_runtime_dir;
    // The page-wide script interface: on.
    bool with_global_page_api = true;
    std::vector<PageApiScript> page_api_scripts;
    PackageIdentity package_info;
    std::optional<window::WindowIcon> window_icon;
    AssetTable assets;
    PermissionTable permissions;
};

// Builds the manifest; `assets` moves into it. The window icon comes from
// `icons`, absent when it cannot be loaded. Runs once, on the start-up
// thread that `run` joins before it builds the application.
[[nodiscard]] ApplicationManifest create_context(AssetTable assets);
[[nodiscard]] ApplicationManifest create_context(AssetTable assets, IconSystem const& icons);

} // namespace orva::manifest
