#pragma once
// The platform paths that the shell itself knows by name. Any thread.
//
// The reserved routes are the paths that the windows' navigation policies
// take as requests to the shell instead of pages to load. A page reaches them
// on its own origin; the policy compares the parsed URL's path exactly.
//
// The platform's own pages are opened on the active server by the local
// page's "open_platform" targets and by the application menu's items.

#include <string_view>

namespace orva::core {

// Starts the installation of the pending update (the update banner's accept
// button sends the page here).
inline constexpr std::string_view k_update_install_route = "/__orva_update__/install";

// Brings the shell's server settings forward (the platform toolbar's button).
inline constexpr std::string_view k_settings_route = "/__orva_desktop_server_settings__";

// The platform's offline page, and its outbox of what waits to be sent.
inline constexpr std::string_view k_offline_route = "/mobile/offline/";
inline constexpr std::string_view k_outbox_route = "/mobile/outbox/";

} // namespace orva::core
