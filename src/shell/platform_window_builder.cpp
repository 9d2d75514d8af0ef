/*
 * Assembles the WindowBuilder that every platform window starts from. build_platform_window fills
 * the webview attributes and the injected script, attach_page_policies sets the page callbacks
 * around one shared policy, and the title handler is added last; the caller then sets title and
 * sizes and builds.
 */
#include "shell/platform_window_builder.h"

#include <utility>

#include "shell/attention.h"
#include "shell/injected_script.h"
#include "shell/navigation_policy.h"
#include "shell/platform_handlers.h"

namespace orva::shell {

namespace {

// Navigation, new-window, user-action, link-menu and download handlers; the
// first four share the window's policy state (its origin and its budget).
void attach_page_policies(core::App& app, std::string const& label, url::Origin const& origin,
                          window::WindowBuilder& builder) {
    // One policy per window, held by shared_ptr so that it lives as long as the longest-lived
    // handler; its third member starts value-initialized.
    auto window = std::make_shared<PlatformWindowPolicy>(PlatformWindowPolicy{label, origin, {}});
    // Capturing shared_from_this keeps the App alive for as long as the window's callbacks can
    // run.
    builder.on_navigation = [app = app.shared_from_this(), window](window::NavigationRequest const& request) {
        return on_platform_navigation(*app, *window, request);
    };
    builder.on_new_window = [app = app.shared_from_this(), window](window::NewWindowRequest const& request) {
        on_platform_new_window(*app, *window, request);
    };
    builder.on_user_action = [window] { on_platform_user_action(*window); };
    // The link menu reads only the policy's origin and needs no App.
    builder.on_link_menu = [window](std::string const& url) { return decide_link_menu(url, window->origin); };
    // The label handed in by the download event is used, not the one bound when the builder was
    // made.
    builder.on_download = [app = app.shared_from_this()](std::string const& label,
                                                         window::DownloadEvent& event) {
        return on_platform_download(*app, label, event);
    };
}

} // namespace

window::WindowBuilder build_platform_window(core::App& app, std::string label, std::string url,
                                            url::Origin const& origin) {
    window::WindowBuilder builder = window::new_webview_attributes(std::move(label), std::move(url));
    builder.initialization_script = injected_script();
    // builder.label is passed because label was already moved into the builder.
    attach_page_policies(app, builder.label, origin, builder);
    // Titles feed the one `Attention` of all platform windows.
    builder.on_title_changed = platform_title_handler(app);
    return builder;
}

} // namespace orva::shell
