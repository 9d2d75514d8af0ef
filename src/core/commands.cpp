#include "core/commands.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/desktop_state.h"
#include "core/probe.h"
#include "core/server_address.h"
#include "core/text.h"
#include "core/window_labels.h"
#include "platform/local_content.h"
#include "platform/runtime.h"

namespace orva::core {

namespace {

using platform::CommandCall;

// --- Taking what a command needs, in the fixed order

std::string missing_state_message(CommandCall const& call) {
    return "command \"" + call.command + "\": the application state is not registered";
}

Result<std::shared_ptr<AppState>> take_state(App& app, CommandCall const& call) {
    auto state = app.state();
    if (!state) {
        return fail(missing_state_message(call));
    }
    return state;
}

bool fully_successful(ProbeResult const& result) {
    return result.address_ok && result.web_ok && result.backend_ok;
}

std::string desktop_state_reply(App& app, Settings const& settings) {
    return serialize_desktop_state(desktop_state_view(app, settings));
}

// --- The commands' own work (after the guard)

Result<std::string> cmd_check_active(App& app, AppState& state) {
    auto server = active_server_url(current_settings(state).active);
    if (!server) {
        return fail(server.error());
    }
    ProbeResult result = app.hooks.probe(*server, k_check_active_limit_secs);
    if (fully_successful(result)) {
        std::string url = server->serialize();
        auto settings = state.settings.lock();
        auto found = std::ranges::find(settings->servers, url, &ServerProfile::url);
        if (found != settings->servers.end()) {
            found->last_ok = now_unix_secs();
            found->last_latency_ms = result.latency_ms;
        }
        // A failed save only loses the stamp on disk; the probe's answer stands.
        (void)save_settings(state.config_dir, *settings);
    }
    return serialize_probe_result(result);
}

Result<std::string> cmd_probe_server(App& app, std::string const& address) {
    auto server = normalize_server_address(address);
    if (!server) {
        return serialize_probe_result(probe_failure(address, server.error()));
    }
    return serialize_probe_result(app.hooks.probe(*server, k_probe_limit_secs));
}

Result<std::string> cmd_save_server(App& app, AppState& state, std::string const& address,
                                    std::optional<std::string> const& label) {
    auto server = normalize_server_address(address);
    if (!server) {
        return fail(server.error());
    }
    ProbeResult result = app.hooks.probe(*server, k_probe_limit_secs);
    if (!fully_successful(result)) {
        return serialize_save_server_reply({result, desktop_state_view(app, current_settings(state))});
    }
    Settings copy;
    {
        auto settings = state.settings.lock();
        std::string url = server->serialize();
        auto& servers = settings->servers;
        auto previous = std::ranges::find(servers, url, &ServerProfile::url);
        std::uint64_t last_opened = previous != servers.end() ? previous->last_opened : 0;
        std::uint64_t now = now_unix_secs();
        std::erase_if(servers, [&](ServerProfile const& profile) { return profile.url == url; });
        servers.insert(servers.begin(),
                       ServerProfile{.url = url,
                                     .label = saved_server_label(label.value_or(""), *server),
                                     .last_ok = now,
                                     .last_latency_ms = result.latency_ms,
                                     .last_opened = last_opened});
        if (servers.size() > k_max_saved_servers) {
            servers.resize(k_max_saved_servers);
        }
        settings->active = url;
        if (auto saved = save_settings(state.config_dir, *settings); !saved) {
            return fail(saved.error());
        }
        copy = *settings;
    }
    // The view asks the shell about "main": never with the lock held.
    return serialize_save_server_reply({result, desktop_state_view(app, copy)});
}

Result<std::string> cmd_remove_server(App& app, AppState& state, std::string const& url) {
    Settings copy;
    {
        auto settings = state.settings.lock();
        // An address that does not normalise matches no saved entry, whose
        // url always is a server URL text; the command still answers the state.
        auto server = normalize_server_address(url);
        std::string key = server ? server->serialize() : url;
        std::erase_if(settings->servers, [&](ServerProfile const& profile) { return profile.url == key; });
        if (settings->active == key) {
            settings->active = settings->servers.empty() ? std::string() : settings->servers.front().url;
        }
        if (auto saved = save_settings(state.config_dir, *settings); !saved) {
            return fail(saved.error());
        }
        copy = *settings;
    }
    return desktop_state_reply(app, copy);
}

Result<std::string> cmd_set_auto_open(App& app, AppState& state, bool enabled) {
    Settings copy;
    {
        auto settings = state.settings.lock();
        settings->auto_open = enabled;
        if (auto saved = save_settings(state.config_dir, *settings); !saved) {
            return fail(saved.error());
        }
        copy = *settings;
    }
    return desktop_state_reply(app, copy);
}

// The path that an "open_platform" target opens: none for the server root.
struct TargetPath {
    std::optional<std::string> path;
};

std::optional<TargetPath> find_target(App& app, std::string_view target) {
    if (target == "home") {
        return TargetPath{};
    }
    if (target == "offline") {
        return TargetPath{"/mobile/offline/"};
    }
    if (target == "outbox") {
        return TargetPath{"/mobile/outbox/"};
    }
    for (auto const& page : app.hooks.pages) {
        if (page.id == target) {
            return TargetPath{std::string(page.path)};
        }
    }
    return std::nullopt;
}

Result<std::string> cmd_open_platform(App& app, std::optional<bool> offline,
                                      std::optional<std::string> target) {
    std::string name = target ? *target : (offline.value_or(false) ? "offline" : "home");
    auto found = find_target(app, name);
    if (!found) {
        return fail(std::string(k_unknown_destination));
    }
    if (auto opened = call_open_platform_window(app, found->path); !opened) {
        return fail(opened.error());
    }
    return std::string("null");
}

} // namespace

// Takes one of a command's needs, or ends the command with its error.
#define ORVA_TAKE(name, expression)                                                                          \
    auto name = (expression);                                                                                \
    if (!name) {                                                                                             \
        return fail(name.error());                                                                           \
    }

Result<void> require_local_settings(CommandCall const& call) {
    // The URL is that of the document committed in the calling web view, so a
    // navigation still in progress can neither lend nor take local rights.
    if (call.url.empty()) {
        return fail(std::string(k_local_window_unavailable));
    }
    if (call.window_label != k_settings_label || !platform::is_local_content_url(call.url)) {
        return fail(std::string(k_local_settings_only));
    }
    return {};
}

Result<Settings> select_saved_server(AppState& state, std::string_view url) {
    auto settings = state.settings.lock();
    auto server = normalize_server_address(url);
    if (!server) {
        return fail(server.error());
    }
    std::string text = server->serialize();
    if (std::ranges::find(settings->servers, text, &ServerProfile::url) == settings->servers.end()) {
        return fail(std::string(k_unknown_server));
    }
    settings->active = text;
    if (auto saved = save_settings(state.config_dir, *settings); !saved) {
        return fail(saved.error());
    }
    return *settings;
}

std::string saved_server_label(std::string_view label, platform::url::Url const& url) {
    std::string_view trimmed = trim_white_space(label);
    if (trimmed.empty()) {
        return default_server_label(url);
    }
    return std::string(first_characters(trimmed, k_max_label_length));
}

Result<std::string> run_command(App& app, CommandCall const& call) {
    // The calling window is the call's own label; the application handle is
    // `app`. Then the state, then the named arguments in their table order,
    // and only then the guard: a foreign page that leaves out a required
    // argument hears about the argument.
    std::string const& name = call.command;
    if (name == "desktop_state") {
        ORVA_TAKE(state, take_state(app, call));
        ORVA_TAKE(allowed, require_local_settings(call));
        return desktop_state_reply(app, current_settings(**state));
    }
    if (name == "check_active") {
        ORVA_TAKE(state, take_state(app, call));
        ORVA_TAKE(allowed, require_local_settings(call));
        return cmd_check_active(app, **state);
    }
    if (name == "probe_server") {
        ORVA_TAKE(address, platform::required_string(call, "address"));
        ORVA_TAKE(allowed, require_local_settings(call));
        return cmd_probe_server(app, *address);
    }
    if (name == "save_server") {
        ORVA_TAKE(state, take_state(app, call));
        ORVA_TAKE(address, platform::required_string(call, "address"));
        ORVA_TAKE(label, platform::optional_string(call, "label"));
        ORVA_TAKE(allowed, require_local_settings(call));
        return cmd_save_server(app, **state, *address, *label);
    }
    if (name == "select_server") {
        ORVA_TAKE(state, take_state(app, call));
        ORVA_TAKE(url, platform::required_string(call, "url"));
        ORVA_TAKE(allowed, require_local_settings(call));
        ORVA_TAKE(selected, select_saved_server(**state, *url));
        return desktop_state_reply(app, *selected);
    }
    if (name == "remove_server") {
        ORVA_TAKE(state, take_state(app, call));
        ORVA_TAKE(url, platform::required_string(call, "url"));
        ORVA_TAKE(allowed, require_local_settings(call));
        return cmd_remove_server(app, **state, *url);
    }
    if (name == "set_auto_open") {
        ORVA_TAKE(state, take_state(app, call));
        ORVA_TAKE(enabled, platform::required_bool(call, "enabled"));
        ORVA_TAKE(allowed, require_local_settings(call));
        return cmd_set_auto_open(app, **state, *enabled);
    }
    if (name == "open_platform") {
        ORVA_TAKE(offline, platform::optional_bool(call, "offline"));
        ORVA_TAKE(target, platform::optional_string(call, "target"));
        ORVA_TAKE(allowed, require_local_settings(call));
        return cmd_open_platform(app, *offline, *target);
    }
    if (name == "check_update") {
        ORVA_TAKE(allowed, require_local_settings(call));
        call_spawn_update_check(app, true);
        return std::string("null");
    }
    assert(false && "run_command called with a name the dispatcher does not take");
    return fail(platform::command_not_found_message(name));
}

#undef ORVA_TAKE

namespace {

void answer(platform::Responder const& responder, Result<std::string> const& reply) {
    if (reply) {
        responder.resolve(nlohmann::ordered_json::parse(*reply));
    } else {
        responder.reject(reply.error());
    }
}

bool runs_as_task(std::string_view name) {
    return name == "save_server" || name == "probe_server" || name == "check_active";
}

bool runs_on_main_thread(std::string_view name) {
    return name == "desktop_state" || name == "select_server" || name == "remove_server" ||
           name == "set_auto_open" || name == "open_platform" || name == "check_update";
}

} // namespace

bool dispatch_command(App& app, CommandCall const& call, platform::Responder const& responder) {
    if (runs_as_task(call.command)) {
        platform::spawn([app = app.shared_from_this(), call, responder] {
            // An exception must not leave a runtime task: it would end the process.
            try {
                answer(responder, run_command(*app, call));
            } catch (std::exception const& error) {
                responder.reject("command \"" + call.command + "\" failed: " + error.what());
            }
        });
        return true;
    }
    if (runs_on_main_thread(call.command)) {
        answer(responder, run_command(app, call));
        return true;
    }
    return false;
}

} // namespace orva::core
