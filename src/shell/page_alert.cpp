#include "shell/page_alert.h"

#include <nlohmann/json.hpp>

namespace orva::shell {

std::string_view alert_kind_name(AlertKind kind) {
    switch (kind) {
    case AlertKind::info:
        return "info";
    case AlertKind::success:
        return "success";
    case AlertKind::error:
        return "error";
    }
    return "info";
}

namespace {

// JSON escapes exactly what a string literal needs: the quote, the backslash
// and the control characters below U+0020 (short forms where JSON has them,
// else "\u00xx" in lower case); every other character stays as it is.
std::string json_string(std::string_view message) {
    try {
        return nlohmann::json(std::string(message)).dump();
    } catch (nlohmann::json::exception const&) {
        return "\"\""; // not UTF-8
    }
}

} // namespace

std::string page_alert_script(AlertKind kind, std::string_view message) {
    std::string_view const name = alert_kind_name(kind);
    std::string script = "window.OrvaAlerts&&typeof OrvaAlerts.";
    script += name;
    script += "==='function'&&OrvaAlerts.";
    script += name;
    script += "(";
    script += json_string(message);
    script += ");";
    return script;
}

void show_page_alert(window::Window const& webview, AlertKind kind, std::string_view message) {
    (void)webview.eval(page_alert_script(kind, message));
}

} // namespace orva::shell
