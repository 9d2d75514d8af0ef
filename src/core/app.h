#pragma once
// The application handle: what every command, window handler and policy of
// the shell reaches the rest of the program through. It gives the window
// shell, the shared `AppState` once start-up has registered it, and the
// operations of subsystems that the desktop core may not link against (the
// platform windows, the update check and installation, the pages table).
//
// Ownership: made once by start-up with `App::create`; handlers and tasks
// that outlive the call that made them keep a `std::shared_ptr<App>` (a copy
// of the handle). The shell given to `create` must outlive the handle: the
// program never destroys its shell, it ends the process with the shell alive
// once the event loop has ended (main.cpp), as runtime tasks may still hold
// copies of the handle then.
//
// Threads: start-up fills `hooks` on the main thread before the event loop
// runs; afterwards they are only read, from any thread. `manage_state`,
// `state`, `manage` and `managed` may be called from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "core/app_state.h"
#include "core/probe.h"
#include "url/url.h"
#include "window/window_shell.h"

namespace orva::core {

// One row of the pages table, as the core reads it: the `open_platform`
// targets and the quick-access list of the desktop state.
struct PageTarget {
    std::string_view id;
    std::string_view label;
    std::string_view path;
    bool quick = false;
};

class App;

// How an update check speaks: a check that nobody asked for (the one at
// start-up) reports only a found update; one the user asked for (the
// "check_update" command, the menu) reports every outcome.
enum class CheckMode { silent, interactive };

// Probes a server URL within a limit in seconds (`run_probe` unless a test
// replaces it).
using ProbeFunction = std::function<ProbeResult(url::Url const& server_url, std::uint64_t limit_secs)>;

// Operations that other subsystems provide. Each has a harmless default so
// that the core runs on its own (in tests, and before those subsystems exist).
struct AppHooks {
    // Opens the platform window "main" on the active server at an optional
    // path; answers the French text of a failure. Main thread.
    std::function<Result<void>(App& app, std::optional<std::string> const& path)> open_platform_window;
    // Starts an update check on the runtime and returns at once.
    std::function<void(App& app, CheckMode mode)> spawn_update_check;
    // Starts the installation of the pending update and returns at once.
    std::function<void(App& app)> start_update_install;
    // Hands an address to the system's handler for it (browser, mail,
    // telephony) and returns at once. Main thread.
    std::function<void(std::string_view url)> open_external;
    ProbeFunction probe = run_probe;
    // Shows a desktop notification with this title and body and returns at
    // once (the notification service); a failure is dropped.
    std::function<void(std::string const& title, std::string const& body)> show_notification;
    // What a title change of a platform window does: its badge and title, and
    // the announcements of new items and calls, with the state that all
    // platform windows share. Main thread.
    std::function<void(App& app, std::string const& window_label, std::string const& title)>
        platform_title_changed;
    // The pages table, in table order.
    std::vector<PageTarget> pages;
};

class App : public std::enable_shared_from_this<App> {
public:
    [[nodiscard]] static std::shared_ptr<App> create(window::WindowShell& shell);

    App(App const&) = delete;
    App& operator=(App const&) = delete;

    [[nodiscard]] window::WindowShell& shell() const { return *m_shell; }

    // Registers the shared state. The first registration wins: a later one is
    // dropped and answers false.
    bool manage_state(std::shared_ptr<AppState> state);
    // The registered state, or null before start-up registered it.
    [[nodiscard]] std::shared_ptr<AppState> state() const;

    // The shared states of other subsystems, one per type, which the core
    // holds without knowing them: registered once at start-up and looked up
    // by type from any handler.
    // The first registration of a type wins: a later one is dropped and
    // answers false.
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        std::lock_guard lock(m_mutex);
        return m_managed.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
    }
    // The registered state of this type, or null.
    template <class T>
    [[nodiscard]] std::shared_ptr<T> managed() const {
        std::lock_guard lock(m_mutex);
        auto found = m_managed.find(std::type_index(typeid(T)));
        return found == m_managed.end() ? nullptr : std::static_pointer_cast<T>(found->second);
    }

    AppHooks hooks;

private:
    explicit App(window::WindowShell& shell)
        : m_shell(&shell) {}

    window::WindowShell* m_shell;
    mutable std::mutex m_mutex;
    std::shared_ptr<AppState> m_state;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_managed;
};

// The registered state, or the shell's English text when start-up has not
// registered it yet.
[[nodiscard]] Result<std::shared_ptr<AppState>> take_state(App& app);

// The hooks, answering their defaults when start-up left them empty.
[[nodiscard]] Result<void> call_open_platform_window(App& app, std::optional<std::string> const& path);
void call_spawn_update_check(App& app, CheckMode mode);
void call_start_update_install(App& app);

} // namespace orva::core
