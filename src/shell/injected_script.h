#pragma once
// The script injected into every top-level platform document before the
// page's own scripts: the frozen `window.OrvaDesktopShell` object, then the
// toolbar script (web/platform-toolbar.js, built into the program).
// Pure; any thread.

#include <string>
#include <string_view>

namespace orva::shell {

// The text of web/platform-toolbar.js, byte for byte.
[[nodiscard]] std::string_view platform_toolbar_script();

// The object's line, then the toolbar script.
[[nodiscard]] std::string injected_script();

} // namespace orva::shell
