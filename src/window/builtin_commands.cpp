/*
 * Serves the page commands built into the shell and sends every other page call to the
 * application's handler. A fixed table pairs each command name with a callable made by small
 * adapters: one answers an application property, one runs a window operation on the calling
 * window, and one first reads and checks a single argument. `answer` turns an operation's Result
 * into a resolve or a reject. `route_page_call` finds the name by a linear search, puts a found
 * built-in to the permission check, and otherwise tries the handler and then rejects the name as
 * unknown.
 */
#include "window/builtin_commands.h"

#include <functional>
#include <vector>

#include "window/local_content.h"

namespace orva::window {

namespace {

using Builtin =
    std::function<void(WindowShell&, ApplicationConfig const&, CommandCall const&, Responder const&)>;

// A successful Result<void> resolves with nullptr, any other success resolves with its value, and
// a failure rejects with the error's text.
template <class T>
void answer(Responder const& responder, Result<T> const& result) {
    if (result) {
        if constexpr (std::is_same_v<T, void>) {
            responder.resolve(nullptr);
        } else {
            responder.resolve(*result);
        }
    } else {
        responder.reject(result.error());
    }
}

// The notification and updater commands exist so that the permission table
// can refuse them by name; the services are driven from the native side only.
void not_served(WindowShell&, ApplicationConfig const&, CommandCall const& call, Responder const& responder) {
    // This is reached only after the permission check has let the call through, so an allowed call
    // is still refused, and the refusal names the command.
    responder.reject("command \"" + call.command + "\" is not available to pages");
}

// Names are matched exactly, and the first entry with a name wins, so a repeated name would hide
// any later entry with the same name.
struct Entry {
    std::string_view name;
    Builtin run;
};

// One of the application's properties.
Builtin app_property(std::string ApplicationConfig::*property) {
    // The member pointer is read from the config at call time; for example,
    // app_property(&ApplicationConfig::version) resolves with config.version.
    return [property](WindowShell&, ApplicationConfig const& config, CommandCall const&, Responder const& r) {
        r.resolve(config.*property);
    };
}

// A window operation on the calling window, answered as it answers.
template <class T>
Builtin on_window(Result<T> (WindowShell::*operation)(std::string const&)) {
    // The target is always call.window_label, so a page can act only on its own window and never
    // on a window named in its arguments.
    return [operation](WindowShell& shell, ApplicationConfig const&, CommandCall const& call,
                       Responder const& r) { answer(r, (shell.*operation)(call.window_label)); };
}

// A window operation on the calling window with one argument, read first.
template <class Argument, class Operation>
Builtin on_window_with(Result<Argument> (*read)(CommandCall const&), Operation operation) {
    // The argument is read before the shell is touched: a missing or mistyped argument rejects
    // with the reader's message, and the operation never runs.
    return [read, operation](WindowShell& shell, ApplicationConfig const&, CommandCall const& call,
                             Responder const& r) {
        auto argument = read(call);
        if (!argument) {
            r.reject(argument.error());
            return;
        }
        answer(r, operation(shell, call.window_label, *argument));
    };
}

// The "title" argument must be present as a string; the failure text comes from required_string.
Result<std::string> title_argument(CommandCall const& call) {
    return required_string(call, "title");
}

Result<double> zoom_argument(CommandCall const& call) {
    // Any JSON number is accepted, and get<double> converts integers as well, so {"zoom": 2} gives
    // 2.0. No range is checked here.
    auto zoom = required_arg(call, "zoom", JsonType::number);
    if (!zoom) {
        return fail(zoom.error());
    }
    return zoom->get<double>();
}

// The PhysicalSize becomes an object such as {"width": 800, "height": 600}; a failure from the
// shell passes through unchanged.
Result<nlohmann::json> inner_size_of(WindowShell& shell, std::string const& label) {
    auto size = shell.get_inner_size(label);
    if (!size) {
        return fail(size.error());
    }
    return nlohmann::json{{"width", size->width}, {"height", size->height}};
}

std::vector<Entry> const& builtins() {
    // The function-local static is built once, on the first lookup, and is then shared by every
    // call.
    static std::vector<Entry> const k_builtins{
        {"app:name", app_property(&ApplicationConfig::product_name)},
        {"app:version", app_property(&ApplicationConfig::version)},
        {"app:identifier", app_property(&ApplicationConfig::identifier)},
        {"app:shell_version", [](WindowShell&, ApplicationConfig const&, CommandCall const&,
                                 Responder const& r) { r.resolve(std::string(k_shell_version)); }},
        {"window:title", on_window(&WindowShell::get_window_title)},
        {"window:is_focused", on_window(&WindowShell::is_window_focused)},
        {"window:is_maximized", on_window(&WindowShell::is_window_maximized)},
        {"window:is_minimized", on_window(&WindowShell::is_window_minimized)},
        {"window:is_visible", on_window(&WindowShell::is_window_visible)},
        {"window:inner_size", [](WindowShell& s, ApplicationConfig const&, CommandCall const& c,
                                 Responder const& r) { answer(r, inner_size_of(s, c.window_label)); }},
        {"window:scale_factor", on_window(&WindowShell::get_scale_factor)},
        {"window:set_title",
         on_window_with(&title_argument,
                        [](WindowShell& s, std::string const& label, std::string const& title) {
                            return s.set_window_title(label, title);
                        })},
        {"window:close", on_window(&WindowShell::close_window)},
        {"window:show", on_window(&WindowShell::show_window)},
        {"window:hide", on_window(&WindowShell::hide_window)},
        {"window:set_zoom",
         on_window_with(&zoom_argument, [](WindowShell& s, std::string const& label,
                                           double zoom) { return s.set_window_zoom(label, zoom); })},
        {"window:print", on_window(&WindowShell::print_webview)},
        {"notification:is_permission_granted", not_served},
        {"notification:request_permission", not_served},
        {"notification:notify", not_served},
        {"updater:check", not_served},
        {"updater:download_and_install", not_served},
    };
    return k_builtins;
}

// Returns nullptr for an unknown name, which is what tells built-ins apart from the handler's
// commands.
Entry const* find_builtin(std::string_view name) {
    for (auto const& entry : builtins()) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

bool is_builtin_command(std::string_view name) {
    return find_builtin(name) != nullptr;
}

void route_page_call(WindowShell& shell, ApplicationConfig const& config, CommandHandler const& handler,
                     CommandCall const& call, Responder responder) {
    // Built-ins are looked up before the handler, so the handler can never serve a name that
    // appears in the table.
    if (Entry const* builtin = find_builtin(call.command)) {
        // The caller description includes whether the page's URL is local content, so the
        // permission check can treat local pages and remote pages differently.
        BuiltinCaller caller{call.command, call.window_label, call.webview_label,
                             is_local_content_url(call.url), call.url};
        // An unset permission callback refuses every built-in, and so does one that returns false.
        if (!config.permissions || !config.permissions(caller)) {
            responder.reject(command_not_allowed_message(call.command));
            return;
        }
        builtin->run(shell, config, call, responder);
        return;
    }
    // A handler that returns true has taken over the responder; a false return means it does not
    // know the name, and the call falls through to the not-found rejection.
    if (handler && handler(call, responder)) {
        return;
    }
    responder.reject(command_not_found_message(call.command));
}

} // namespace orva::window
