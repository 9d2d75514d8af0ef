#include "core/commands.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/desktop_state.h"
#include "core/probe.h"
#include "core/routes.h"
#include "core/server_address.h"
#include "core/text.h"
#include "core/window_labels.h"
#include "system/runtime.h"
#include "window/local_content.h"

namespace orva::core {

namespace {

using nlohmann::ordered_json;
using window::CommandCall;

// A command's reply: its JSON value, written once by `window::encode_reply`.
using Reply = Result<ordered_json>;

// --- Taking what a command needs, in the fixed order

Result<std::shared_ptr<AppState>> command_state(App& app, CommandCall const& call) {
    auto state = take_state(app);
    if (!state) {
        return fail("command \"" + call.command + "\": " + state.error());
    }
    return state;
}

bool fully_successful(ProbeResult const& result) {
    return result.address_ok && result.web_ok && result.backend_ok;
}

ordered_json desktop_state_reply(App& app, Settings const& settings) {
    return desktop_state_json(desktop_state_view(app, settings));
}

// --- The commands' own work (after the guard)

Reply cmd_check_active(App& app, AppState& state) {
    auto server = active_server_url(current_settings(state).active);
    if (!server) {
        return fail(server.error());
    }
    ProbeResult result = app.hooks.probe(*server, k_check_active_limit_secs);
    if (fully_successful(result)) {
        std::string url = server->serialize();
        // A failed save only loses the stamp on disk; the probe's answer stands.
        (void)change_settings(state, [&](Settings& settings) {
            auto found = std::ranges::find(settings.servers, url, &ServerProfile::url);
            if (found != settings.servers.end()) {
                found->last_ok = now_unix_secs();
                found->last_latency_ms = result.latency_ms;
            }
        });
    }
    return probe_result_json(result);
}

Reply cmd_probe_server(App& app, std::string const& address) {
    auto server = normalize_server_address(address);
    if (!server) {
        return probe_result_json(probe_failure(address, server.error()));
    }
    return probe_result_json(app.hooks.probe(*server, k_probe_limit_secs));
}

Reply cmd_save_server(App& app, AppState& state, std::string const& address,
                      std::optional<std::string> const& label) {
    auto server = normalize_server_address(address);
    if (!server) {
        return fail(server.error());
    }
    ProbeResult result = app.hooks.probe(*server, k_probe_limit_secs);
    if (!fully_successful(result)) {
        return save_server_reply_json({result, desktop_state_view(app, current_settings(state))});
    }
    auto saved = change_settings(state, [&](Settings& settings) {
        std::string url = server->serialize();
        auto& servers = settings.servers;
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
        settings.active = url;
    });
    if (!saved) {
        return fail(saved.error());
    }
    // The view asks the shell about "main": never with the lock held.
    return save_server_reply_json({result, desktop_state_view(app, *saved)});
}

Reply cmd_remove_server(App& app, AppState& state, std::string const& url) {
    // An address that does not normalise matches no saved entry, whose url
    // always is a server URL text; the command still answers the state.
    auto server = normalize_server_address(url);
    std::string key = server ? server->serialize() : url;
    auto saved = change_settings(state, [&](Settings& settings) {
        std::erase_if(settings.servers, [&](ServerProfile const& profile) { return profile.url == key; });
        if (settings.active == key) {
            settings.active = settings.servers.empty() ? std::string() : settings.servers.front().url;
        }
    });
    if (!saved) {
        return fail(saved.error());
    }
    return desktop_state_reply(app, *saved);
}

Reply cmd_set_auto_open(App& app, AppState& state, bool enabled) {
    auto saved = change_settings(state, [&](Settings& settings) { settings.auto_open = enabled; });
    if (!saved) {
        return fail(saved.error());
    }
    return desktop_state_reply(app, *saved);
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
        return TargetPath{std::string(k_offline_route)};
    }
    if (target == "outbox") {
        return TargetPath{std::string(k_outbox_route)};
    }
    for (auto const& page : app.hooks.pages) {
        if (page.id == target) {
            return TargetPath{std::string(page.path)};
        }
    }
    return std::nullopt;
}

Reply cmd_open_platform(App& app, std::optional<bool> offline, std::optional<std::string> target) {
    std::string name = target ? *target : (offline.value_or(false) ? "offline" : "home");
    auto found = find_target(app, name);
    if (!found) {
        return fail(std::string(k_unknown_destination));
    }
    if (auto opened = call_open_platform_window(app, found->path); !opened) {
        return fail(opened.error());
    }
    return ordered_json(nullptr);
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
    if (call.window_label != k_settings_label || !window::is_local_content_url(call.url)) {
        return fail(std::string(k_local_settings_only));
    }
    return {};
}

Result<Settings> select_saved_server(AppState& state, std::string_view url) {
    auto server = normalize_server_address(url);
    if (!server) {
        return fail(server.error());
    }
    std::string text = server->serialize();
    return change_settings(state, [&](Settings& settings) -> Result<void> {
        if (std::ranges::find(settings.servers, text, &ServerProfile::url) == settings.servers.end()) {
            return fail(std::string(k_unknown_server));
        }
        settings.active = text;
        return {};
    });
}

std::string saved_server_label(std::string_view label, url::Url const& url) {
    std::string_view trimmed = trim_white_space(label);
    if (trimmed.empty()) {
        return default_server_label(url);
    }
    return std::string(first_characters(trimmed, k_max_label_length));
}

namespace {

// Where a command runs: inside the dispatcher on the main thread, or as a
// task on a worker of the runtime when it waits on the network.
enum class RunsOn { main_thread, worker };

// Who may call a command: the guard that lets only them through.
using Guard = Result<void> (*)(CommandCall const& call);

// A command's own work, holding everything it took from its call.
using Work = std::move_only_function<Reply()>;

// One command: its name, where it runs, who may call it, and how it takes
// what it needs from the call (the state, then the named arguments in their
// table order) to answer its work. The application handle is `app`; the
// calling window is the call's own label.
struct Command {
    std::string_view name;
    RunsOn runs_on;
    Guard guard;
    Result<Work> (*take)(App& app, CommandCall const& call);
};

constexpr Command k_commands[] = {
    {"desktop_state", RunsOn::main_thread, require_local_settings,
     [](App& app, CommandCall const& call) -> Result<Work> {
         ORVA_TAKE(state, command_state(app, call));
         return [&app, state = *state] { return desktop_state_reply(app, current_settings(*state)); };
     }},
    {"check_active", RunsOn::worker, require_local_settings,
     [](App& app, CommandCall const& call) -> Result<Work> {
         ORVA_TAKE(state, command_state(app, call));
         return [&app, state = *state] { return cmd_check_active(app, *state); };
     }},
    {"probe_server", RunsOn::worker, require_local_settings,
     [](App& app, CommandCall const& call) -> Result<Work> {
         ORVA_TAKE(address, window::required_string(call, "address"));
         return [&app, address = *address] { return cmd_probe_server(app, address); };
     }},
    {"save_server", RunsOn::worker, require_local_settings,
     [](App& app, CommandCall const& call) -> Result<Work> {
         ORVA_TAKE(state, command_state(app, call));
         ORVA_TAKE(address, window::required_string(call, "address"));
         ORVA_TAKE(label, window::optional_string(call, "label"));
         return [&app, state = *state, address = *address, label = *label] {
             return cmd_save_server(app, *state, address, label);
         };
     }},
    {"select_server", RunsOn::main_thread, require_local_settings,
     [](App& app, CommandCall const& call) -> Result<Work> {
         ORVA_TAKE(state, command_state(app, call));
         ORVA_TAKE(url, window::required_string(call, "url"));
         return [&app, state = *state, url = *url]() -> Reply {
             ORVA_TAKE(selected, select_saved_server(*state, url));
             return desktop_state_reply(app, *selected);
         };
     }},
    {"remove_server", RunsOn::main_thread, require_local_settings,
     [](App& app, CommandCall const& call) -> Result<Work> {
         ORVA_TAKE(state, command_state(app, call));
         ORVA_TAKE(url, window::required_string(call, "url"));
         return [&app, state = *state, url = *url] { return cmd_remove_server(app, *state, url); };
     }},
    {"set_auto_open", RunsOn::main_thread, require_local_settings,
     [](App& app, CommandCall const& call) -> Result<Work> {
         ORVA_TAKE(state, command_state(app, call));
         ORVA_TAKE(enabled, window::required_bool(call, "enabled"));
         return
             [&app, state = *state, enabled = *enabled] { return cmd_set_auto_open(app, *state, enabled); };
     }},
    {"open_platform", RunsOn::main_thread, require_local_settings,
     [](App& app, CommandCall const& call) -> Result<Work> {
         ORVA_TAKE(offline, window::optional_bool(call, "offline"));
         ORVA_TAKE(target, window::optional_string(call, "target"));
         return
             [&app, offline = *offline, target = *target] { return cmd_open_platform(app, offline, target); };
     }},
    {"check_update", RunsOn::main_thread, require_local_settings,
     [](App& app, CommandCall const&) -> Result<Work> {
         return [&app] {
             call_spawn_update_check(app, CheckMode::interactive);
             return ordered_json(nullptr);
         };
     }},
};

Command const* find_command(std::string_view name) {
    auto found = std::ranges::find(k_commands, name, &Command::name);
    return found != std::end(k_commands) ? &*found : nullptr;
}

// Runs a command in the one order every command keeps: take its needs, then
// apply its guard, then do its work. So a foreign page that leaves out a
// required argument hears about the argument, and the guard has the last
// word before anything is done.
Reply run(Command const& command, App& app, CommandCall const& call) {
    ORVA_TAKE(work, command.take(app, call));
    ORVA_TAKE(allowed, command.guard(call));
    return (*work)();
}

void answer(window::Responder const& responder, Reply reply) {
    if (reply) {
        responder.resolve(std::move(*reply));
    } else {
        responder.reject(std::move(reply.error()));
    }
}

} // namespace

#undef ORVA_TAKE

Result<ordered_json> run_command(App& app, CommandCall const& call) {
    Command const* command = find_command(call.command);
    assert(command && "run_command called with a name the dispatcher does not take");
    if (!command) {
        return fail(window::command_not_found_message(call.command));
    }
    return run(*command, app, call);
}

bool dispatch_command(App& app, CommandCall const& call, window::Responder const& responder) {
    Command const* command = find_command(call.command);
    if (!command) {
        return false;
    }
    if (command->runs_on == RunsOn::worker) {
        system::spawn([app = app.shared_from_this(), call, responder, command] {
            // An exception must not leave a runtime task: it would end the process.
            try {
                answer(responder, run(*command, *app, call));
            } catch (std::exception const& error) {
                responder.reject("command \"" + call.command + "\" failed: " + error.what());
            }
        });
        return true;
    }
    answer(responder, run(*command, app, call));
    return true;
}

} // namespace orva::core
