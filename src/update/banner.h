#pragma once
// The update banner: every message of the update subsystem is shown as a
// small box inside the page of one of the application's windows, drawn by a
// fixed script (update_banner.js) that receives the message as JSON.
//
// Threads: `show_update_banner` is called from the runtime's workers; the
// shell carries its window queries and the script to the main thread and
// waits for the answers of the queries. `update_banner_script` is pure.

#include <optional>
#include <string>
#include <string_view>

#include "window/window_shell.h"

namespace orva::update {

// The banner function applied to its data: {title, text, accept (the label
// or null), route}, as compact JSON. The route is core::k_update_install_route,
// where the accept button sends the page; resolved against the page's own
// origin, where the windows' navigation policies intercept it.
[[nodiscard]] std::string update_banner_script(std::string_view title, std::string_view text,
                                               std::optional<std::string_view> accept);

// Runs the banner script in the first focused web-view window, else the
// first visible one (a failed query counts as "no"). Without such a window,
// or when the page cannot run the script, the message is dropped silently.
void show_update_banner(window::WindowShell& shell, std::string_view title, std::string_view text,
                        std::optional<std::string_view> accept = std::nullopt);

} // namespace orva::update
