#pragma once
// The page handlers of platform windows (attached by
// `build_platform_window`): what a navigation, a page's request for a new
// window and a download of a platform page do. Each takes its decision from
// a pure unit (navigation_policy.h, download_handler.h), then carries it out.
//
// Threads: the main thread, where the window shell calls them. The pop-up is
// built on a runtime worker (`open_popup_window`).

#include <string>

#include "core/app.h"
#include "platform/url/url.h"
#include "platform/window_shell.h"

namespace orva::shell {

// The navigation policy of a platform window whose handlers compare against
// `origin`: answers whether the navigation may go on. A refusal may carry a
// shell action, for the window's own page only: the settings window comes
// forward with its server settings, the installation of the pending update
// starts, or the URL goes to the system (`AppHooks::open_external`).
[[nodiscard]] bool on_platform_navigation(core::App& app, platform::url::Origin const& origin,
                                          platform::NavigationRequest const& request);

// A page asked for a new window at `url`: a pop-up platform window
// ("popup-n", built on the runtime) when it is on `origin`, the system
// otherwise. The web view makes no window of its own either way.
void on_platform_new_window(core::App& app, platform::url::Origin const& origin, std::string const& url);

// A download of the platform window `label`: at its start, reserves its file
// (`start_platform_download`) and gives the engine that file, or cancels the
// download when none can be reserved; at its end, settles the name and the
// reserved file (`finish_platform_download`). Each message goes to the page
// of the window while it exists (`show_page_alert`). Answers whether a
// started download proceeds.
[[nodiscard]] bool on_platform_download(core::App& app, std::string const& label,
                                        platform::DownloadEvent& event);

} // namespace orva::shell
