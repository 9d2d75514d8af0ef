#pragma once
// The window shell on GTK 3 + WebKitGTK 4.1. This header names no GTK type,
// so the program's `main` can make the shell without including GTK.
//
// Threads: construct, register and `run()` on the main thread (the thread
// that will run the GTK main loop); every other operation follows window_shell.h.

#include <memory>

#include "platform/single_instance.h"
#include "platform/window_shell.h"

namespace orva::platform::gtk {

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
    void watch_single_instance(PrimaryInstance instance);

    void set_command_handler(CommandHandler handler) override;
    void set_menu_event_handler(MenuEventHandler handler) override;
    void set_setup_hook(SetupHook hook) override;
    void set_menu(MenuBar menu) override;
    void set_second_instance_handler(SecondInstanceHandler handler) override;
    int run() override;
    void dispatch_to_main(std::function<void()> task) override;
    [[nodiscard]] bool is_main_thread() const override;
    void cleanup() override;
    void exit_app(int code) override;
    [[nodiscard]] Result<void> restart_app() override;
    void hold_hand_overs(bool hold) override;

    [[nodiscard]] Result<void> build_window(WindowBuilder builder) override;
    [[nodiscard]] bool has_window(std::string const& label) override;
    [[nodiscard]] std::vector<std::string> list_webview_windows() override;
    [[nodiscard]] Result<void> on_window_event(std::string const& label, WindowEventHandler handler) override;
    [[nodiscard]] Result<void> show_window(std::string const& label) override;
    [[nodiscard]] Result<void> hide_window(std::string const& label) override;
    [[nodiscard]] Result<void> focus_window(std::string const& label) override;
    [[nodiscard]] Result<void> unminimize_window(std::string const& label) override;
    [[nodiscard]] Result<void> close_window(std::string const& label) override;
    [[nodiscard]] Result<void> set_window_title(std::string const& label, std::string const& title) override;
    [[nodiscard]] Result<std::string> get_window_title(std::string const& label) override;
    [[nodiscard]] Result<bool> is_window_focused(std::string const& label) override;
    [[nodiscard]] Result<bool> is_window_maximized(std::string const& label) override;
    [[nodiscard]] Result<bool> is_window_minimized(std::string const& label) override;
    [[nodiscard]] Result<bool> is_window_visible(std::string const& label) override;
    [[nodiscard]] Result<double> get_scale_factor(std::string const& label) override;
    [[nodiscard]] Result<PhysicalSize> get_inner_size(std::string const& label) override;
    [[nodiscard]] Result<void> request_user_attention(std::string const& label, AttentionKind kind) override;
    [[nodiscard]] Result<void> set_badge_count(std::string const& label,
                                               std::optional<std::int64_t> count) override;
    [[nodiscard]] Result<void> eval_script(std::string const& label, std::string const& script) override;
    [[nodiscard]] Result<std::string> get_webview_url(std::string const& label) override;
    [[nodiscard]] Result<void> navigate_webview(std::string const& label, std::string const& url) override;
    [[nodiscard]] Result<void> set_window_zoom(std::string const& label, double zoom) override;
    [[nodiscard]] Result<void> print_webview(std::string const& label) override;
    [[nodiscard]] Result<void> execute_editing_command(std::string const& label,
                                                       std::string const& command) override;

    struct Impl;

private:
    explicit GtkWindowShell(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace orva::platform::gtk
