#include "core/commands.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <concepts>
#include <cstddef>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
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

// --- The commands' own work (after the guard)

bool fully_successful(ProbeResult const& result) {
    return result.address_ok && result.web_ok && result.backend_ok;
}

ordered_json desktop_state_reply(App& app, Settings const& settings) {
    return desktop_state_json(desktop_state_view(app, settings));
}

// The reply of a command that changed the settings: the desktop state of the
// copy it saved, or the save's message. The view asks the shell about "main":
// it is built from the copy, never with the lock held.
Reply saved_state_reply(App& app, Result<Settings> const& saved) {
    if (!saved) {
        return fail(saved.error());
    }
    return desktop_state_reply(app, *saved);
}

Reply cmd_desktop_state(App& app, AppState& state) {
    return desktop_state_reply(app, current_settings(state));
}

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

Reply cmd_select_server(App& app, AppState& state, std::string const& url) {
    return saved_state_reply(app, select_saved_server(state, url));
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
    return saved_state_reply(app, saved);
}

Reply cmd_set_auto_open(App& app, AppState& state, bool enabled) {
    auto saved = change_settings(state, [&](Settings& settings) { settings.auto_open = enabled; });
    return saved_state_reply(app, saved);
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

Reply cmd_check_update(App& app) {
    call_spawn_update_check(app, CheckMode::interactive);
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

// --- How a command takes what it needs from its call

// The state, or the shell's error for the command.
Result<std::shared_ptr<AppState>> command_state(App& app, CommandCall const& call) {
    auto state = take_state(app);
    if (!state) {
        return fail("command \"" + call.command + "\": " + state.error());
    }
    return state;
}

// An argument's name as a template argument, so that a row names its
// command's arguments beside the command's body.
template <std::size_t N>
struct ArgumentName {
    consteval ArgumentName(char const (&name)[N]) { std::ranges::copy(name, text); }
    char text[N];
};

// Reads one named argument by the type of the body's parameter that takes it.
template <class T>
Result<T> take_argument(CommandCall const& call, std::string_view name) {
    if constexpr (std::same_as<T, std::string>) {
        return window::required_string(call, name);
    } else if constexpr (std::same_as<T, std::optional<std::string>>) {
        return window::optional_string(call, name);
    } else if constexpr (std::same_as<T, bool>) {
        return window::required_bool(call, name);
    } else {
        static_assert(std::same_as<T, std::optional<bool>>,
                      "an argument is a string or a boolean, optional or not");
        return window::optional_bool(call, name);
    }
}

// Reads the named arguments one after the other, each by its type; the first
// that fails ends the reading with its error.
Result<std::tuple<>> take_arguments(std::type_identity<std::tuple<>>, CommandCall const&,
                                    std::span<std::string_view const>) {
    return std::tuple<>();
}

template <class First, class... Rest>
Result<std::tuple<First, Rest...>> take_arguments(std::type_identity<std::tuple<First, Rest...>>,
                                                  CommandCall const& call,
                                                  std::span<std::string_view const> names) {
    ORVA_TAKE(first, take_argument<First>(call, names.front()));
    ORVA_TAKE(rest, take_arguments(std::type_identity<std::tuple<Rest...>>{}, call, names.subspan(1)));
    return std::tuple_cat(std::tuple<First>(std::move(*first)), std::move(*rest));
}

// A command's body takes the application handle, then the state when it works
// on the settings, then its arguments.
template <class Body>
struct BodyParameters;

template <class... Args>
struct BodyParameters<Reply (*)(App&, Args...)> {
    static constexpr bool takes_state = false;
    using Arguments = std::tuple<std::remove_cvref_t<Args>...>;
};

template <class... Args>
struct BodyParameters<Reply (*)(App&, AppState&, Args...)> {
    static constexpr bool takes_state = true;
    using Arguments = std::tuple<std::remove_cvref_t<Args>...>;
};

// How a row takes what its command needs, in the fixed order: the state when
// the body works on it, then the arguments that the row names, each read by
// the type of the body's parameter. Answers the work that hands them to the
// body.
template <auto body, ArgumentName... names>
Result<Work> taking(App& app, CommandCall const& call) {
    using Parameters = BodyParameters<decltype(body)>;
    static_assert(sizeof...(names) == std::tuple_size_v<typename Parameters::Arguments>,
                  "the row names each argument of its body");
    std::shared_ptr<AppState> state;
    if constexpr (Parameters::takes_state) {
        ORVA_TAKE(taken, command_state(app, call));
        state = std::move(*taken);
    }
    std::array<std::string_view, sizeof...(names)> const argument_names{names.text...};
    ORVA_TAKE(arguments,
              take_arguments(std::type_identity<typename Parameters::Arguments>{}, call, argument_names));
    return [&app, state = std::move(state), arguments = std::move(*arguments)]() mutable {
        return std::apply(
            [&](auto&... argument) {
                if constexpr (Parameters::takes_state) {
                    return body(app, *state, argument...);
                } else {
                    return body(app, argument...);
                }
            },
            arguments);
    };
}

// --- The table

// One command: its name, where it runs, who may call it, and how it takes
// what it needs from the call to answer its work. The calling window is the
// call's own label.
struct Command {
    std::string_view name;
    RunsOn runs_on;
    Guard guard;
    Result<Work> (*take)(App& app, CommandCall const& call);
};

constexpr Command k_commands[] = {
    {"desktop_state", RunsOn::main_thread, require_local_settings, taking<cmd_desktop_state>},
    {"check_active", RunsOn::worker, require_local_settings, taking<cmd_check_active>},
    {"probe_server", RunsOn::worker, require_local_settings, taking<cmd_probe_server, "address">},
    {"save_server", RunsOn::worker, require_local_settings, taking<cmd_save_server, "address", "label">},
    {"select_server", RunsOn::main_thread, require_local_settings, taking<cmd_select_server, "url">},
    {"remove_server", RunsOn::main_thread, require_local_settings, taking<cmd_remove_server, "url">},
    {"set_auto_open", RunsOn::main_thread, require_local_settings, taking<cmd_set_auto_open, "enabled">},
    {"open_platform", RunsOn::main_thread, require_local_settings,
     taking<cmd_open_platform, "offline", "target">},
    {"check_update", RunsOn::main_thread, require_local_settings, taking<cmd_check_update>},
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
