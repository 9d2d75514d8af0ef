#pragma once
// The window shell on GTK 3 + WebKitGTK 4.1: the hooks behind `WindowShell`'s
// rules. This header names no GTK type, so the program's `main` can make the
// shell without including GTK.
//
// Threads: construct, register and `run()` on the main thread (the thread
// that will run the GTK main loop); every other operation follows
// window_shell.h. Every hook runs on the main thread.
//
// The sources, by concern (shell_impl.h holds what they share):
//   gtk_window_shell.cpp  creation, the main loop and main-thread calls, clean-up, exit, restart
//   window_lifecycle.cpp  making a window and its web view, its close, focus and destroy signals
//   window_operations.cpp the window and web-view operations
//   policy_adapter.cpp    navigation, response and new-window decisions of the web view
//   page_bridge.cpp       page messages in, command replies out
//   downloads.cpp         downloads of the web views
//   hand_overs.cpp        second launches handed over through the single instance
//   menu_bar.cpp, accelerator_name.cpp, local_scheme.cpp, notifications.cpp

#include <memory>

#include "system/single_instance.h"
#include "window/window_shell.h"

namespace orva::window::gtk {

class GtkWindowShell final : public WindowShell {
public:
    // Initialises GTK (fails when no display can be opened) and the web
    // context with WebKit's web-process sandbox on. Once per process.
    [[nodiscard]] static Result<std::unique_ptr<GtkWindowShell>> create(ApplicationConfig config);
    ~GtkWindowShell() override;

    // Watches the first instance's socket on the main loop; each hand-over
    // reaches the second-instance handler on the main thread, and the first
    // `focus_window` during that call presents its window with the launch's
    // startup identity. The shell owns the instance until clean-up, which
    // releases the lock.
    void watch_single_instance(system::PrimaryInstance instance);

    struct Impl;

protected:
    bool do_call_on_main(std::function<void()> const& task) override;
    void do_dispatch_to_main(std::function<void()> task) override;
    int do_run() override;
    void do_quit_loop() override;
    void do_cleanup() override;
    void do_exit_app(int code) override;
    Result<void> do_restart_app() override;
    void do_hold_hand_overs(bool hold) override;
    Result<std::shared_ptr<WindowRecord>> do_create_window(WindowBuilder const& builder) override;
    void do_open_window(WindowRecord& window, WindowBuilder const& builder) override;
    Result<void> do_show_window(WindowRecord& window) override;
    Result<void> do_hide_window(WindowRecord& window) override;
    Result<void> do_focus_window(WindowRecord& window) override;
    Result<void> do_unminimize_window(WindowRecord& window) override;
    Result<void> do_close_window(WindowRecord& window) override;
    Result<void> do_set_window_title(WindowRecord& window, std::string const& title) override;
    Result<std::string> do_get_window_title(WindowRecord& window) override;
    Result<bool> do_is_window_focused(WindowRecord& window) override;
    Result<bool> do_is_window_maximized(WindowRecord& window) override;
    Result<bool> do_is_window_minimized(WindowRecord& window) override;
    Result<bool> do_is_window_visible(WindowRecord& window) override;
    Result<double> do_get_scale_factor(WindowRecord& window) override;
    Result<PhysicalSize> do_get_inner_size(WindowRecord& window) override;
    Result<void> do_request_user_attention(WindowRecord& window, AttentionKind kind) override;
    Result<void> do_set_badge_count(WindowRecord& window, std::optional<std::int64_t> count) override;
    Result<void> do_eval_script(WindowRecord& window, std::string const& script) override;
    Result<std::string> do_get_webview_url(WindowRecord& window) override;
    Result<void> do_navigate_webview(WindowRecord& window, std::string const& url) override;
    Result<void> do_set_window_zoom(WindowRecord& window, double zoom) override;
    Result<void> do_print_webview(WindowRecord& window) override;
    Result<void> do_execute_editing_command(WindowRecord& window, std::string const& command) override;
    Result<void> do_run_isolated_script(WindowRecord& window, std::string const& world,
                                        std::string const& body, IsolatedScriptHandler on_result) override;

private:
    GtkWindowShell(ApplicationConfig config, std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace orva::window::gtk
