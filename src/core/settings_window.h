#pragma once
// The settings window ("settings", the shell's home): what a second launch,
// a close request and a navigation do to it, and how other windows bring it
// forward.
//
// Threads: main thread only (single-instance, window-event and navigation
// callbacks). Nothing here takes a lock or reports an error: a missing window
// makes an operation do nothing, and every failed window operation is ignored.

#include <string>
#include <string_view>
#include <vector>

#include "core/app.h"
#include "core/window_labels.h"
#include "window/window_shell.h"

namespace orva::core {

// The scripts run in the local page when the settings window comes forward.
inline constexpr std::string_view k_show_server_settings_script =
    "window.showServerSettings&&window.showServerSettings()";
inline constexpr std::string_view k_refresh_desktop_state_script =
    "window.refreshDesktopState&&window.refreshDesktopState()";

// What the local page does once its window is in front.
enum class SettingsFocus {
    refresh_state,        // refreshes the shown desktop state
    show_server_settings, // opens its server settings
};

// A second launch handed over: brings "main" forward, or else the settings
// window. The second launch's arguments and folder change nothing.
void on_second_instance(App& app, std::vector<std::string> const& args, std::string const& cwd);

// Unminimises, shows and focuses the settings window, then runs the page
// script that matches `focus`.
void focus_settings_window(App& app, SettingsFocus focus);

// The settings window's event handler: while "main" exists, a close request
// only hides the window, so that its page and state survive.
void on_settings_window_event(App& app, window::WindowEvent& event);

// What the settings window does with a navigation.
enum class SettingsNavigation {
    allow,                // local content: it loads
    refuse,               // anything else: it does not load
    start_update_install, // the update-install route, from any address: the
                          // installation starts and nothing loads
};

// The settings window's navigation policy, decided on the URL alone. Local
// content is the exact pair of the shell's local scheme and host: a page of
// another scheme on a host called "localhost" is not.
[[nodiscard]] SettingsNavigation decide_settings_navigation(std::string_view url);

// Carries out the decision for the window's navigation handler: true lets
// the navigation load.
[[nodiscard]] bool on_settings_navigation(App& app, std::string const& url);

} // namespace orva::core
