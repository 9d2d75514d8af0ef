/*
 * Runs the shell's setup in a fixed order: resolve the configuration folder, load and repair the
 * settings, register them as the shared state, build the settings window with its navigation
 * policy, attach its event handler, then start the delayed update check on a detached thread. A
 * folder or window failure returns early with that error, before the update check starts.
 */
#include "core/startup.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

#include "core/app_state.h"
#include "core/settings.h"
#include "core/settings_window.h"
#include "identity.h"
#include "system/paths.h"
#include "window/window_shell.h"

namespace orva::core {

Result<void> setup(App& app, std::function<void()> delayed_update_check) {
    auto config_dir = system::resolve_app_config_dir(identity::k_identifier);
    if (!config_dir) {
        return fail(config_dir.error());
    }

    // Registered before the settings window exists, so that the page's first
    // command already finds it. The folder is created by the first save.
    Settings settings = load_settings(*config_dir);
    // The settings are moved into the shared state; the local `settings` must not be used after
    // this line.
    app.manage_state(std::make_shared<AppState>(*config_dir, std::move(settings)));

    auto builder = window::new_webview_attributes(settings_label(), window::local_url("index.html"));
    window::set_builder_title(builder, identity::k_product_name);
    builder.inner_size = window::LogicalSize{k_settings_width, k_settings_height};
    window::set_builder_min_size(builder, k_settings_min_width, k_settings_min_height);
    builder.centered = true;
    // The settings window shows local content only, whichever frame asks.
    builder.on_navigation = [handle = app.shared_from_this()](window::NavigationRequest const& request) {
        return on_settings_navigation(*handle, request.url);
    };
    if (auto built = app.shell().build_window(std::move(builder)); !built) {
        return fail(built.error());
    }
    // The event handler is attached only when the built window can be found by its label;
    // otherwise setup still succeeds without it.
    if (window::find_window(app.shell(), settings_label())) {
        (void)app.shell().on_window_event(settings_label(),
                                          [handle = app.shared_from_this()](window::WindowEvent& event) {
                                              on_settings_window_event(*handle, event);
                                          });
    }

    try {
        std::thread(std::move(delayed_update_check)).detach();
    } catch (std::system_error const& error) {
        std::fprintf(stderr, "failed to spawn thread: %s\n", error.what());
        // std::_Exit ends the process at once, without running destructors or atexit handlers.
        std::_Exit(EXIT_FAILURE);
    }
    return {};
}

} // namespace orva::core
