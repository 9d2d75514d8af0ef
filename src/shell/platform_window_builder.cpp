#include "shell/platform_window_builder.h"

#include <utility>

#include "shell/attention.h"
#include "shell/injected_script.h"
#include "shell/platform_handlers.h"

namespace orva::shell {

namespace {

// Navigation, new-window and download handlers, each with its own copies of
// the app handle and the origin.
void attach_page_policies(core::App& app, platform::url::Origin const& origin,
                          platform::WindowBuilder& builder) {
    builder.on_navigation = [app = app.shared_from_this(),
                             origin](platform::NavigationRequest const& request) {
        return on_platform_navigation(*app, origin, request);
    };
    builder.on_new_window = [app = app.shared_from_this(), origin](std::string const& url) {
        on_platform_new_window(*app, origin, url);
    };
    builder.on_download = [app = app.shared_from_this()](std::string const& label,
                                                         platform::DownloadEvent& event) {
        return on_platform_download(*app, label, event);
    };
}

} // namespace

platform::WindowBuilder build_platform_window(core::App& app, std::string label, std::string url,
                                              platform::url::Origin const& origin) {
    platform::WindowBuilder builder = platform::new_webview_attributes(std::move(label), std::move(url));
    builder.initialization_script = injected_script();
    attach_page_policies(app, origin, builder);
    // Titles feed the one `Attention` of all platform windows.
    builder.on_title_changed = platform_title_handler(app);
    return builder;
}

} // namespace orva::shell
