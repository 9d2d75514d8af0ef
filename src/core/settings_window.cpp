/*
 * Decides what the settings window does when a second launch arrives, when it is asked to close
 * and when it navigates, and brings it forward for other windows. Each handler looks windows up by
 * label through the app's shell at call time, so nothing is kept between calls. The result of
 * every window operation and script is discarded. A second launch checks "main" first and falls
 * back to the settings window with the refresh script.
 */
#include "core/settings_window.h"

#include "core/routes.h"
#include "url/url.h"
#include "window/local_content.h"

namespace orva::core {

namespace {

// Unminimise, show, focus: each step is tried even when the one before failed.
void bring_forward(window::Window const& window) {
    (void)window.unminimize();
    (void)window.show();
    (void)window.focus();
}

} // namespace

void on_second_instance(App& app, std::vector<std::string> const& /*args*/, std::string const& /*cwd*/) {
    // "main" takes precedence: the settings window is only brought forward, and its page
    // refreshed, when no "main" window exists.
    if (auto main = window::find_window(app.shell(), main_label())) {
        bring_forward(*main);
        return;
    }
    focus_settings_window(app, SettingsFocus::refresh_state);
}

void focus_settings_window(App& app, SettingsFocus focus) {
    auto settings = window::find_window(app.shell(), settings_label());
    if (!settings) {
        return;
    }
    bring_forward(*settings);
    // Any focus other than show_server_settings runs the refresh script.
    std::string_view script = focus == SettingsFocus::show_server_settings ? k_show_server_settings_script
                                                                           : k_refresh_desktop_state_script;
    (void)settings->eval(std::string(script));
}

void on_settings_window_event(App& app, window::WindowEvent& event) {
    if (event.kind() != window::WindowEvent::Kind::close_requested) {
        return;
    }
    // Without "main" the close request goes through untouched, so the settings window really
    // closes.
    if (!window::find_window(app.shell(), main_label())) {
        return;
    }
    event.prevent_window_close();
    if (auto settings = window::find_window(app.shell(), settings_label())) {
        (void)settings->hide();
    }
}

SettingsNavigation decide_settings_navigation(std::string_view url) {
    auto parsed = url::parse(url);
    // The route is checked before local content, so the update-install path starts the
    // installation whatever its scheme and host; a URL that does not parse falls through to the
    // local-content check.
    if (parsed && parsed->serialize_path() == k_update_install_route) {
        return SettingsNavigation::start_update_install;
    }
    return window::is_local_content_url(url) ? SettingsNavigation::allow : SettingsNavigation::refuse;
}

bool on_settings_navigation(App& app, std::string const& url) {
    switch (decide_settings_navigation(url)) {
    case SettingsNavigation::allow:
        return true;
    case SettingsNavigation::refuse:
        return false;
    case SettingsNavigation::start_update_install:
        call_start_update_install(app);
        return false;
    }
    // Reached only for a value outside the listed enumerators, which is refused.
    return false;
}

} // namespace orva::core
