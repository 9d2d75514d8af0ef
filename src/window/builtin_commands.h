#pragma once
// The shell's built-in page commands and the routing of every page call.
// Main thread only.
//
// Built-in commands are named "group:name":
//   app:name, app:version, app:identifier, app:shell_version
//   window:title, window:is_focused, window:is_maximized, window:is_minimized,
//   window:is_visible, window:inner_size, window:scale_factor
//   window:set_title {title}, window:close, window:show, window:hide,
//   window:set_zoom {zoom}, window:print
//   notification:is_permission_granted, notification:request_permission, notification:notify
//   updater:check, updater:download_and_install
// Window commands act on the calling window. Each call is first put to the
// application's permission check; a refused call runs nothing.

#include <string_view>

#include "window/ipc.h"
#include "window/window_shell.h"

namespace orva::window {

// The version of this window shell, answered by app:shell_version.
inline constexpr std::string_view k_shell_version = "1.0.0";

[[nodiscard]] bool is_builtin_command(std::string_view name);

// Serves one page call: a built-in command after the permission check (the
// refusal names the command), any other name through `handler`; a name that
// neither knows is rejected with `command_not_found_message`.
void route_page_call(WindowShell& shell, ApplicationConfig const& config, CommandHandler const& handler,
                     CommandCall const& call, Responder responder);

} // namespace orva::window
