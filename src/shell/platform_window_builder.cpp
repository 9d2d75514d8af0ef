#include "shell/platform_window_builder.h"

#include <utility>

#include "shell/attention.h"
#include "shell/injected_script.h"

namespace orva::shell {

platform::WindowBuilder build_platform_window([[maybe_unused]] core::App& app, std::string label,
                                              std::string url,
                                              [[maybe_unused]] platform::url::Origin const& origin) {
    platform::WindowBuilder builder = platform::new_webview_attributes(std::move(label), std::move(url));
    builder.initialization_script = injected_script();
    // The page handlers (navigation, new window, title, downloads) that
    // capture `app` and `origin` are attached here as each policy is added;
    // until then the shell's defaults apply.
    builder.on_title_changed = platform_title_handler(app);
    return builder;
}

} // namespace orva::shell
