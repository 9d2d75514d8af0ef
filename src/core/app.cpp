/*
 * Keeps the handle's registered state under its mutex and wraps the optional hooks. Each wrapper
 * checks whether start-up set its hook: the window opener answers a failure message when it is
 * unset, and the update check and install then do nothing.
 */
#include "core/app.h"

#include <utility>

namespace orva::core {

std::shared_ptr<App> App::create(window::WindowShell& shell) {
    // The constructor is private so that every App lives in a shared_ptr and
    // `shared_from_this` always works.
    return std::shared_ptr<App>(new App(shell));
}

bool App::manage_state(std::shared_ptr<AppState> state) {
    std::lock_guard lock(m_mutex);
    if (m_state) {
        return false;
    }
    m_state = std::move(state);
    return true;
}

std::shared_ptr<AppState> App::state() const {
    std::lock_guard lock(m_mutex);
    // Copies the shared pointer under the lock, so the caller keeps the state alive without
    // holding the mutex.
    return m_state;
}

Result<std::shared_ptr<AppState>> take_state(App& app) {
    auto state = app.state();
    if (!state) {
        return fail("the application state is not registered");
    }
    return state;
}

Result<void> call_open_platform_window(App& app, std::optional<std::string> const& path) {
    if (!app.hooks.open_platform_window) {
        return fail("the platform windows are not available");
    }
    return app.hooks.open_platform_window(app, path);
}

void call_spawn_update_check(App& app, CheckMode mode) {
    if (app.hooks.spawn_update_check) {
        app.hooks.spawn_update_check(app, mode);
    }
}

void call_start_update_install(App& app) {
    if (app.hooks.start_update_install) {
        app.hooks.start_update_install(app);
    }
}

} // namespace orva::core
