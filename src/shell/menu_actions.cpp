/*
 * Turns menu ids into actions on the main window, the current platform window or the settings
 * window. `handle_menu_event` tries the "go-" prefix first, then the two script tables, then the
 * fixed ids. When the main or a platform window cannot be used, it brings the settings window
 * forward in its refresh state instead. `copy_link` runs a script in an isolated world and shows
 * the answer that script settles. `adjust_zoom` saves the new zoom, applies it to every platform
 * window and announces it in the current one.
 */
#include "shell/menu_actions.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app_state.h"
#include "core/routes.h"
#include "core/settings.h"
#include "core/settings_window.h"
#include "core/window_labels.h"
#include "shell/page_alert.h"
#include "shell/pages.h"
#include "shell/platform_window.h"

namespace orva::shell {

namespace {

struct ScriptItem {
    std::string_view id;
    std::string_view script;
};

// Run in "main", which comes forward; without it the settings window does.
constexpr ScriptItem k_main_window_scripts[] = {
    {"sync", k_sync_script},
    {"center", k_center_script},
    {"prepare", k_prepare_script},
};

// Run in the current platform window, which stays as it is.
constexpr ScriptItem k_platform_window_scripts[] = {
    {"back", k_back_script},     {"forward", k_forward_script},     {"reload", k_reload_script},
    {"search", k_search_script}, {"assistant", k_assistant_script},
};

// Linear search; a null answer for an unknown id lets `handle_menu_event` go on to the next table.
constexpr ScriptItem const* find_script(auto const& items, std::string_view id) {
    for (auto const& item : items) {
        if (item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

void refresh_settings_window(core::App& app) {
    core::focus_settings_window(app, core::SettingsFocus::refresh_state);
}

// "Zoom : 110 %": the percentage rounded to a whole number.
std::string zoom_message(double zoom) {
    // llround rounds halves away from zero: 1.1 gives "Zoom : 110 %" and 0.905 gives 91.
    return "Zoom : " + std::to_string(std::llround(zoom * 100)) + " %";
}

} // namespace

void handle_menu_event(core::App& app, std::string_view id) {
    // Every known id has at least three bytes, and this also keeps `substr(3)` below in range.
    if (id.size() < 3) {
        return;
    }
    if (id.starts_with("go-")) {
        // An unknown page name after "go-" does nothing.
        if (PlatformPage const* page = find_page(id.substr(3))) {
            navigate_platform(app, std::string(page->path));
        }
        // No fixed id begins with "go-".
        return;
    }
    if (auto const* item = find_script(k_main_window_scripts, id)) {
        // False means there is no main window or its eval failed; the settings window then comes
        // forward instead.
        if (!eval_in_main_window(app, item->script)) {
            refresh_settings_window(app);
        }
        return;
    }
    if (auto const* item = find_script(k_platform_window_scripts, id)) {
        eval_in_platform_window(app, item->script);
        return;
    }
    if (id == "copy-link") {
        copy_link(app);
    } else if (id == "home") {
        navigate_platform(app, "/");
    } else if (id == "offline") {
        navigate_platform(app, std::string(core::k_offline_route));
    } else if (id == "outbox") {
        navigate_platform(app, std::string(core::k_outbox_route));
    } else if (id == "print") {
        if (auto window = find_platform_window(app)) {
            (void)app.shell().print_webview(window->label());
        }
    } else if (id == "server") {
        core::focus_settings_window(app, core::SettingsFocus::show_server_settings);
    } else if (id == "update") {
        core::call_spawn_update_check(app, core::CheckMode::interactive);
    } else if (id == "zoom-in") {
        adjust_zoom(app, k_zoom_step);
    } else if (id == "zoom-out") {
        adjust_zoom(app, -k_zoom_step);
    } else if (id == "zoom-reset") {
        adjust_zoom(app, std::nullopt);
    } else if (id == "new-window") {
        if (!open_new_platform_window(app)) {
            refresh_settings_window(app);
        }
    }
}

void navigate_platform(core::App& app, std::string const& path) {
    if (!open_platform_window(app, path)) {
        refresh_settings_window(app);
    }
}

bool eval_in_main_window(core::App& app, std::string_view script) {
    // The window is shown and focused before the eval, so it comes forward even when the eval
    // fails.
    auto main = window::find_window(app.shell(), std::string(core::k_main_label));
    if (!main) {
        return false;
    }
    (void)main->show();
    (void)main->focus();
    return main->eval(std::string(script)).has_value();
}

void eval_in_platform_window(core::App& app, std::string_view script) {
    if (auto window = find_platform_window(app)) {
        (void)window->eval(std::string(script));
    }
}

std::string copy_link_body() {
    // Inside the isolated world, `OrvaAlerts` is replaced by two handlers that settle one promise.
    // The copy-link script reports through them, and the returned promise carries {kind, message}
    // back to the caller.
    std::string body = "var settle;var said=new Promise(function(s){settle=s;});"
                       "window.OrvaAlerts={"
                       "success:function(m){settle({kind:'success',message:String(m)});},"
                       "info:function(m){settle({kind:'info',message:String(m)});}};";
    body += k_copy_link_script;
    body += ";return said;";
    return body;
}

std::optional<CopyLinkAnnouncement> read_copy_link_answer(std::string_view json) {
    auto answer = nlohmann::json::parse(json, nullptr, false);
    // Parsing without exceptions yields a discarded value for bad JSON, which is no object.
    // `operator[]` on this non-const value adds a null member when one is missing, and null fails
    // `is_string`.
    if (!answer.is_object() || !answer["kind"].is_string() || !answer["message"].is_string()) {
        return std::nullopt;
    }
    std::string const& kind = answer["kind"].get_ref<std::string const&>();
    // Only the two kinds the body's handlers can produce are accepted.
    if (kind != "success" && kind != "info") {
        return std::nullopt;
    }
    return CopyLinkAnnouncement{kind == "success" ? AlertKind::success : AlertKind::info,
                                answer["message"].get<std::string>()};
}

void copy_link(core::App& app) {
    auto window = find_platform_window(app);
    if (!window) {
        return;
    }
    (void)app.shell().run_isolated_script(window->label(), std::string(k_shell_world), copy_link_body(),
                                          [window = *window](Result<std::string> const& json) {
                                              // A failed script run shows nothing.
                                              if (!json) {
                                                  return;
                                              }
                                              if (auto alert = read_copy_link_answer(*json)) {
                                                  show_page_alert(window, alert->kind, alert->message);
                                              }
                                          });
}

double next_zoom(double current, std::optional<double> step) {
    // Rounding to one decimal keeps repeated steps from drifting; for example, current 1.0 with a
    // step of 0.1 gives round(11.0)/10 = 1.1. No step means a reset to 1.0, and the result is
    // still clamped.
    double zoom = step ? std::round((current + *step) * 10) / 10 : 1.0;
    return std::min(std::max(k_zoom_min, zoom), k_zoom_max);
}

void adjust_zoom(core::App& app, std::optional<double> step) {
    auto state = app.state();
    // Without app state there are no settings to change.
    if (!state) {
        return;
    }
    // The new zoom is computed from the stored setting inside the change, not from a value read
    // earlier.
    auto saved = core::change_settings(*state, [&](core::Settings& settings) {
        settings.window.zoom = next_zoom(settings.window.zoom, step);
    });
    if (!saved) {
        return; // the next successful save writes it
    }
    // The saved value is applied, so the windows match what was written.
    double const zoom = saved->window.zoom;
    window::WindowShell& shell = app.shell();
    // Every platform window gets the zoom, but only the current one shows the message.
    for (auto const& label : shell.list_webview_windows()) {
        if (core::is_platform_window_label(label)) {
            (void)shell.set_window_zoom(label, zoom);
        }
    }
    if (auto window = find_platform_window(app)) {
        show_page_alert(*window, AlertKind::info, zoom_message(zoom));
    }
}

} // namespace orva::shell
