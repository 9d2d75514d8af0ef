#pragma once
// The reserved paths that the windows' navigation policies take as requests
// to the shell instead of pages to load. A page reaches them on its own
// origin; the policy compares the parsed URL's path exactly. Any thread.

#include <string_view>

namespace orva::core {

// Starts the installation of the pending update (the update banner's accept
// button sends the page here).
inline constexpr std::string_view k_update_install_route = "/__orva_update__/install";

// Brings the shell's server settings forward (the platform toolbar's button).
inline constexpr std::string_view k_settings_route = "/__orva_desktop_server_settings__";

} // namespace orva::core
