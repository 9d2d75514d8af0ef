#pragma once
// The page handlers of platform windows (attached by
// `build_platform_window`): what a navigation, a page's request for a new
// window, an action of the user's and a download of a platform page do. Each
// takes its decision from a pure unit (navigation_policy.h, action_budget.h,
// download_handler.h), then carries it out.
//
// Threads: the main thread, where the window shell calls them. The pop-up is
// built on a runtime worker (`open_popup_window`).

#include <string>

#include "core/app.h"
#include "shell/action_budget.h"
#include "url/url.h"
#include "window/window_shell.h"

namespace orva::shell {

// What the handlers of one platform window share: its label, the origin
// they compare against (fixed when the window is made) and its budget of new
// windows and hand-overs to the system. Main thread, once the window exists.
struct PlatformWindowPolicy {
    std::string label;
    url::Origin origin;
    ActionBudget budget;
};

// The navigation policy of a platform window: answers whether the navigation
// may go on. A refusal may carry a shell action, for the user's own
// navigation of the window's page only: the settings window comes forward
// with its server settings, the installation of the pending update starts,
// or the URL goes to the system (`AppHooks::open_external`), the last within
// the window's budget.
[[nodiscard]] bool on_platform_navigation(core::App& app, PlatformWindowPolicy& window,
                                          window::NavigationRequest const& request);

// A page asked for a new window: a pop-up platform window ("popup-n", built
// on the runtime) for a page of the server, the system otherwise, both
// within the window's budget; the shell's action for a reserved route or a
// relay login that the main document's report vouches for. The web view
// makes no window of its own either way.
void on_platform_new_window(core::App& app, PlatformWindowPolicy& window,
                            window::NewWindowRequest const& request);

// The user pressed a mouse button or a key in the window.
void on_platform_user_action(PlatformWindowPolicy& window);

// A download of the platform window `label`: at its start, reserves its file
// (`start_platform_download`) and gives the engine that file, or cancels the
// download when none can be reserved; at its end, settles the name and the
// reserved file (`finish_platform_download`). Each message goes to the page
// of the window while it exists (`show_page_alert`). Answers whether a
// started download proceeds.
[[nodiscard]] bool on_platform_download(core::App& app, std::string const& label,
                                        window::DownloadEvent& event);

} // namespace orva::shell
