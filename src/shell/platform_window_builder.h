#pragma once
// What every platform window has in common: the platform page loaded from
// the network, the injected script, and the page handlers.
//
// Threads: any (the main thread for "main" and extra windows, a runtime
// worker for pop-ups); touches no shared state.

#include <string>

#include "core/app.h"
#include "url/url.h"
#include "window/window_shell.h"

namespace orva::shell {

// A builder for the window `label` at `url`; the caller adds title and sizes
// and builds it. The handlers compare against `origin`.
[[nodiscard]] window::WindowBuilder build_platform_window(core::App& app, std::string label, std::string url,
                                                          url::Origin const& origin);

} // namespace orva::shell
