#pragma once
// An in-memory window shell for unit tests: every operation is recorded and
// acts on plain records, and the test drives every event a real shell would
// deliver (close requests, focus, navigations, titles, downloads, new-window
// requests, page commands, menu choices, second launches).
//
// Threads: operations may be called from any thread (one mutex guards the
// records). Handlers run on the thread that drives the event, without the
// mutex held. `dispatch_to_main` queues; `run_main_tasks` runs the queue.
//
// The event loop, as the GTK shell has it: `run()` starts it (and answers at
// once; the test then drives it), and it ends when the last window goes, by
// a close or by `cleanup()`. From then on the program would end: queued and
// later main-thread work is dropped, and every window operation answers the
// shell's error "the window shell has ended", as a task dropped by the GTK
// shell's ended loop does (`loop_ended()` tells it).

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/window_shell.h"

namespace orva::platform::fake {

struct FakeWindow {
    WindowBuilder attributes; // as built (handlers included)
    std::string title;
    std::string url; // the committed URL
    bool visible = true;
    bool focused = false;
    bool minimized = false;
    bool maximized = false;
    double zoom = 1.0;
    double scale_factor = 1.0;
    PhysicalSize inner_size{};
    std::optional<AttentionKind> attention;
    std::optional<std::int64_t> badge;
    std::vector<std::string> scripts; // every eval_script, in order
    std::vector<std::string> editing_commands;
    int print_count = 0;
    std::vector<WindowEventHandler> event_handlers;
};

class FakeWindowShell final : public WindowShell {
public:
    explicit FakeWindowShell(ApplicationConfig config = {});

    // --- WindowShell
    void set_command_handler(CommandHandler handler) override;
    void set_menu_event_handler(MenuEventHandler handler) override;
    void set_setup_hook(SetupHook hook) override;
    void set_menu(MenuBar menu) override;
    void set_second_instance_handler(SecondInstanceHandler handler) override;
    // Calls the setup hook and answers at once: 0, or 1 when it failed. The
    // loop counts as running from here until the last window goes.
    int run() override;
    void dispatch_to_main(std::function<void()> task) override;
    [[nodiscard]] bool is_main_thread() const override;
    void cleanup() override;
    void exit_app(int code) override;
    [[nodiscard]] Result<void> restart_app() override;
    // Recorded as "hold_hand_overs true" / "hold_hand_overs false".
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

    // --- What happened
    // Every operation of `WindowShell` called, as "name label [argument]" (e.g.
    // "show_window main", "set_window_zoom main 1.1"), in order.
    [[nodiscard]] std::vector<std::string> calls() const;
    void clear_calls();
    // A copy of the window's record, or none.
    [[nodiscard]] std::optional<FakeWindow> window(std::string const& label) const;
    [[nodiscard]] std::optional<MenuBar> menu() const;
    [[nodiscard]] std::optional<int> exit_code() const;
    [[nodiscard]] int restart_count() const;
    [[nodiscard]] bool cleaned_up() const;
    // The loop ended (the last window went while it ran): the program would
    // now end with `run()`'s exit code.
    [[nodiscard]] bool loop_ended() const;
    [[nodiscard]] ApplicationConfig const& config() const { return m_config; }

    // --- Shaping the next answers
    // The next call of `operation` (e.g. "build_window", "show_window") fails
    // with `message`; queued failures are used in order.
    void fail_next(std::string operation, std::string message);
    // Sets a window's state as the desktop would (no event is sent).
    void set_window_state(std::string const& label, std::function<void(FakeWindow&)> change);

    // --- Driving events (handlers run on the calling thread)
    // The user asks to close the window: its handlers see close_requested; if
    // none prevents it the window is destroyed (handlers see destroyed).
    // Answers true when the window closed.
    bool request_close(std::string const& label);
    // The window gains or loses the focus (another window loses it).
    void set_focus(std::string const& label, bool focused);
    // A navigation of the main frame: asks the navigation policy; when it
    // allows, the URL becomes the committed URL. Answers the verdict.
    bool navigate(std::string const& label, std::string const& url);
    void change_title(std::string const& label, std::string const& title);
    // A download starts with the engine's destination; answers the event as
    // the handler left it and whether it proceeds.
    struct DownloadStart {
        DownloadEvent event;
        bool proceed = true;
    };
    DownloadStart start_download(std::string const& label, std::string const& url,
                                 std::string destination = {});
    void finish_download(std::string const& label, std::string const& url, std::string const& path,
                         bool success);
    void request_new_window(std::string const& label, std::string const& url);
    // A page of the window calls `command` with `args`, from the window's
    // committed URL; answers the reply once given (run `run_main_tasks` or
    // wait for a worker as the command needs), through `on_answer`.
    void call_command(std::string const& label, std::string const& command, nlohmann::json args,
                      std::function<void(Responder::Answer)> on_answer);
    // Same, waiting until the answer arrives (from any thread) or `timeout`.
    std::optional<Responder::Answer>
    call_command_and_wait(std::string const& label, std::string const& command, nlohmann::json args,
                          std::chrono::milliseconds timeout = std::chrono::seconds(5));
    void choose_menu_item(std::string const& id);
    void second_launch(std::vector<std::string> const& args, std::string const& cwd);
    // Runs the tasks queued by `dispatch_to_main` (also those they queue);
    // answers how many ran.
    int run_main_tasks();

private:
    Result<void> take_failure(std::string const& operation);
    void record(std::string entry);
    template <class T, class F>
    Result<T> with_window(std::string const& operation, std::string const& label, std::string const& argument,
                          F f);
    void destroy(std::string const& label);
    // With the mutex held, after windows went.
    void end_loop_when_no_window_is_left();
    [[nodiscard]] Result<void> refuse_when_ended() const;

    ApplicationConfig m_config;
    std::thread::id m_main_thread;
    mutable std::mutex m_mutex;
    std::map<std::string, FakeWindow> m_windows;
    std::vector<std::string> m_order;
    std::vector<std::string> m_calls;
    std::map<std::string, std::deque<std::string>> m_failures;
    std::deque<std::function<void()>> m_tasks;
    CommandHandler m_command_handler;
    MenuEventHandler m_menu_handler;
    SetupHook m_setup_hook;
    SecondInstanceHandler m_second_instance_handler;
    std::optional<MenuBar> m_menu;
    std::optional<int> m_exit_code;
    int m_restart_count = 0;
    bool m_cleaned_up = false;
    bool m_running = false;
    bool m_loop_ended = false;
};

} // namespace orva::platform::fake
