#include "window/builtin_commands.h"

#include <array>
#include <functional>

#include "window/local_content.h"

namespace orva::window {

namespace {

using Builtin =
    std::function<void(WindowShell&, ApplicationConfig const&, CommandCall const&, Responder const&)>;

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
    responder.reject("command \"" + call.command + "\" is not available to pages");
}

struct Entry {
    std::string_view name;
    Builtin run;
};

std::array<Entry, 22> const& builtins() {
    static std::array<Entry, 22> const k_builtins{{
        {"app:name", [](WindowShell&, ApplicationConfig const& c, CommandCall const&,
                        Responder const& r) { r.resolve(c.product_name); }},
        {"app:version", [](WindowShell&, ApplicationConfig const& c, CommandCall const&,
                           Responder const& r) { r.resolve(c.version); }},
        {"app:identifier", [](WindowShell&, ApplicationConfig const& c, CommandCall const&,
                              Responder const& r) { r.resolve(c.identifier); }},
        {"app:shell_version", [](WindowShell&, ApplicationConfig const&, CommandCall const&,
                                 Responder const& r) { r.resolve(std::string(k_shell_version)); }},
        {"window:title", [](WindowShell& s, ApplicationConfig const&, CommandCall const& c,
                            Responder const& r) { answer(r, s.get_window_title(c.window_label)); }},
        {"window:is_focused", [](WindowShell& s, ApplicationConfig const&, CommandCall const& c,
                                 Responder const& r) { answer(r, s.is_window_focused(c.window_label)); }},
        {"window:is_maximized", [](WindowShell& s, ApplicationConfig const&, CommandCall const& c,
                                   Responder const& r) { answer(r, s.is_window_maximized(c.window_label)); }},
        {"window:is_minimized", [](WindowShell& s, ApplicationConfig const&, CommandCall const& c,
                                   Responder const& r) { answer(r, s.is_window_minimized(c.window_label)); }},
        {"window:is_visible", [](WindowShell& s, ApplicationConfig const&, CommandCall const& c,
                                 Responder const& r) { answer(r, s.is_window_visible(c.window_label)); }},
        {"window:inner_size",
         [](WindowShell& s, ApplicationConfig const&, CommandCall const& c, Responder const& r) {
             auto size = s.get_inner_size(c.window_label);
             if (!size) {
                 r.reject(size.error());
                 return;
             }
             r.resolve(nlohmann::json{{"width", size->width}, {"height", size->height}});
         }},
        {"window:scale_factor", [](WindowShell& s, ApplicationConfig const&, CommandCall const& c,
                                   Responder const& r) { answer(r, s.get_scale_factor(c.window_label)); }},
        {"window:set_title",
         [](WindowShell& s, ApplicationConfig const&, CommandCall const& c, Responder const& r) {
             auto title = required_string(c, "title");
             if (!title) {
                 r.reject(title.error());
                 return;
             }
             answer(r, s.set_window_title(c.window_label, *title));
         }},
        {"window:close", [](WindowShell& s, ApplicationConfig const&, CommandCall const& c,
                            Responder const& r) { answer(r, s.close_window(c.window_label)); }},
        {"window:show", [](WindowShell& s, ApplicationConfig const&, CommandCall const& c,
                           Responder const& r) { answer(r, s.show_window(c.window_label)); }},
        {"window:hide", [](WindowShell& s, ApplicationConfig const&, CommandCall const& c,
                           Responder const& r) { answer(r, s.hide_window(c.window_label)); }},
        {"window:set_zoom",
         [](WindowShell& s, ApplicationConfig const&, CommandCall const& c, Responder const& r) {
             auto zoom = required_arg(c, "zoom", JsonType::number);
             if (!zoom) {
                 r.reject(zoom.error());
                 return;
             }
             answer(r, s.set_window_zoom(c.window_label, zoom->get<double>()));
         }},
        {"window:print", [](WindowShell& s, ApplicationConfig const&, CommandCall const& c,
                            Responder const& r) { answer(r, s.print_webview(c.window_label)); }},
        {"notification:is_permission_granted", not_served},
        {"notification:request_permission", not_served},
        {"notification:notify", not_served},
        {"updater:check", not_served},
        {"updater:download_and_install", not_served},
    }};
    return k_builtins;
}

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
    if (Entry const* builtin = find_builtin(call.command)) {
        BuiltinCaller caller{call.command, call.window_label, call.webview_label,
                             is_local_content_url(call.url), call.url};
        if (!config.permissions || !config.permissions(caller)) {
            responder.reject(command_not_allowed_message(call.command));
            return;
        }
        builtin->run(shell, config, call, responder);
        return;
    }
    if (handler && handler(call, responder)) {
        return;
    }
    responder.reject(command_not_found_message(call.command));
}

} // namespace orva::window
