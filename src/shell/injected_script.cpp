/*
 * Assembles the script injected into platform documents: one statement assigning a frozen object
 * with the version, system id and settings route, then the toolbar script. It builds a fresh
 * string on each call.
 */
#include "shell/injected_script.h"

#include <nlohmann/json.hpp>

#include "core/routes.h"
#include "identity.h"
#include "platform_toolbar_js.h" // generated from web/platform-toolbar.js

namespace orva::shell {

namespace {

// Dumping through JSON quotes and escapes the text, so quotes or backslashes in a value stay
// inside one JavaScript string literal.
std::string json_string(std::string_view text) {
    return nlohmann::json(std::string(text)).dump();
}

} // namespace

std::string_view platform_toolbar_script() {
    return k_platform_toolbar_js;
}

std::string injected_script() {
    std::string script = "window.OrvaDesktopShell=Object.freeze({version:";
    script += json_string(identity::k_version);
    script += ",os:";
    script += json_string(identity::k_system_id);
    script += ",settingsRoute:";
    script += json_string(core::k_settings_route);
    script += "});\n";
    script += platform_toolbar_script();
    return script;
}

} // namespace orva::shell
