#pragma once
// Messages shown in a platform page by the page's own alert component,
// `OrvaAlerts`: the download messages and the zoom announcement.
//
// Threads: `page_alert_script` is pure (any thread); `show_page_alert` calls
// the window shell, on the main thread as its callers (window and menu
// handlers) run.

#include <string>
#include <string_view>

#include "window/window_shell.h"

namespace orva::shell {

// The methods of `OrvaAlerts` that the shell calls.
enum class AlertKind { info, success, error };

// "info", "success" or "error".
[[nodiscard]] std::string_view alert_kind_name(AlertKind kind);

// "window.OrvaAlerts&&typeof OrvaAlerts.<kind>==='function'&&OrvaAlerts.<kind>(<message>);"
// with the message as a JSON string literal, so that no text of the message
// can end the literal: a page without the component, or without that
// method, shows nothing and raises nothing. A message that is not valid
// UTF-8 cannot be encoded and becomes the empty text.
[[nodiscard]] std::string page_alert_script(AlertKind kind, std::string_view message);

// Runs `page_alert_script` in the window's page without waiting for it; a
// failed evaluation is dropped.
void show_page_alert(window::Window const& webview, AlertKind kind, std::string_view message);

} // namespace orva::shell
