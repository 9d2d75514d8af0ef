#pragma once
// An in-memory window shell for unit tests: every operation is recorded and
// acts on plain records, and the test drives every event a real shell would
// deliver (close requests, focus, navigations, titles, downloads, new-window
// requests, page commands, menu choices, second launches).
//
// The shell's rules are `WindowShell`'s, the same as the GTK shell's: this
// file holds only what the fake does once they have let an operation through.
//
// Threads: operations may be called from any thread and act on the calling
// thread (one mutex guards the fake's own records). Handlers run on the
// thread that drives the event, without the mutex held. `dispatch_to_main`
// queues; `run_main_tasks` runs the queue.
//
// The event loop, as the GTK shell has it: `run()` starts it (and answers at
// once; the test then drives it), and it ends when the last window goes, by
// a close or by `cleanup()`. From then on the program would end: queued and
// later main-thread work is dropped, and every window operation answers the
// shell's error "the window shell has ended" (`loop_ended()` tells it).

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "window/window_shell.h"

namespace orva::window::fake {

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
    std::optional<AttentionKind> attention; // until the window gets the focus
    std::optional<std::int64_t> badge;
    std::vector<std::string> scripts; // every eval_script, in order
    std::vector<std::string> editing_commands;
    std::vector<std::string> isolated_scripts; // every run_isolated_script body, in order
    int print_count = 0;
    std::vector<WindowEventHandler> event_handlers; // as registered (a copy)
};

class FakeWindowShell final : public WindowShell {
public:
    explicit FakeWindowShell(ApplicationConfig config = {});

    // `WindowShell`'s operations, as the fake does them:
    // - `run()` calls the setup hook and answers at once: 0, or 1 when it
    //   failed. The loop counts as running from here until the last window goes.
    // - `hold_hand_overs` is recorded as "hold_hand_overs true" / "hold_hand_overs false".
    // - `focus_window` gives the window the focus (`set_focus`), `close_window`
    //   asks to close it (`request_close`) and `navigate_webview` navigates it
    //   (`navigate`), all on the calling thread.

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
    using WindowShell::cleaned_up;
    // The loop ended (the last window went while it ran): the program would
    // now end with `run()`'s exit code.
    [[nodiscard]] bool loop_ended() const { return loop_has_ended(); }

    // --- Shaping the next answers
    // The next call of `operation` (e.g. "build_window", "show_window",
    // "restart_app") that the shell's rules let through fails with `message`,
    // as a failure of the desktop would; queued failures are used in order.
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
    // A navigation: asks the navigation policy with `request`; when it allows
    // the main frame's navigation, the URL becomes the committed URL. Answers
    // the verdict. (`navigate_webview` asks as the program's own load for the
    // user: the main frame's action, started by the user.)
    bool navigate(std::string const& label, NavigationRequest const& request);
    bool navigate(std::string const& label, std::string const& url) {
        return navigate(label, NavigationRequest{url, NavigationFrame::main, NavigationStage::action,
                                                 NavigationInitiator::user});
    }
    void change_title(std::string const& label, std::string const& title);
    // A download starts, with the name the engine suggests; answers the event
    // as the handler left it, whether it proceeds, and the download's number
    // for `finish_download`.
    struct DownloadStart {
        DownloadEvent event;
        bool proceed = true;
        std::uint64_t id = 0;
    };
    DownloadStart start_download(std::string const& label, std::string const& url,
                                 std::string suggested_name = {});
    // The download `id` ends at the destination its start chose: the handler
    // of the window that started it hears it, also when that window has gone
    // since (the event says so). A download cancelled at its start, or one
    // already finished, is not reported.
    void finish_download(std::uint64_t id, bool success);
    void request_new_window(std::string const& label, NewWindowRequest const& request);
    // The user presses a mouse button or a key in the window's web view.
    void user_action(std::string const& label);
    // What the window's context menu would offer for `url` (nothing when the
    // window does not exist).
    [[nodiscard]] LinkMenuOffer link_menu_offer(std::string const& label, std::string const& url);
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
    // The oldest isolated script of the window that has not answered yet
    // answers `json` (its handler runs on the calling thread). Answers false
    // when none waits.
    bool finish_isolated_script(std::string const& label, Result<std::string> const& json);
    void second_launch(std::vector<std::string> const& args, std::string const& cwd);
    // Runs the tasks queued by `dispatch_to_main` (also those they queue);
    // answers how many ran.
    int run_main_tasks();

protected:
    bool do_call_on_main(std::function<void()> const& task) override;
    void do_dispatch_to_main(std::function<void()> task) override;
    int do_run() override;
    void do_quit_loop() override;
    void do_cleanup() override;
    void do_exit_app(int code) override;
    Result<void> do_restart_app() override;
    void do_hold_hand_overs(bool hold) override;
    void notice_call(std::string_view operation, std::string const& label,
                     std::string_view argument) override;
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
    struct Record;
    // The injected failure of `operation`, if one is queued.
    Result<void> take_failure(std::string const& operation);
    void record(std::string entry);
    // Takes the injected failure of `operation`, then runs `f` on the
    // window's state under the mutex.
    template <class T, class F>
    Result<T> act(std::string const& operation, WindowRecord& window, F f);
    [[nodiscard]] std::shared_ptr<Record> find(std::string const& label) const;

    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::map<std::string, std::deque<std::string>> m_failures;
    std::deque<std::function<void()>> m_tasks;
    std::deque<std::pair<std::string, IsolatedScriptHandler>> m_isolated_scripts; // label, handler
    std::optional<int> m_exit_code;
    int m_restart_count = 0;
    // Downloads started and not finished: the window's record and its event.
    struct Download {
        std::shared_ptr<Record> window;
        DownloadEvent event;
    };
    std::map<std::uint64_t, Download> m_downloads;
    std::uint64_t m_download_count = 0;
};

} // namespace orva::window::fake
