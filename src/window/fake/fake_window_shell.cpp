/*
 * Stands in for a desktop window shell by keeping each window's state in memory, logging loop,
 * process and menu steps as text, and letting tests queue failures or act as the user and the
 * desktop would. The neutral WindowShell layer calls the do_ overrides. Most of them go through
 * `act`, which first uses up a queued failure for the operation's name and then changes the
 * window's FakeWindow under m_mutex. Tasks sent to the main thread are only queued, and they run
 * when run_main_tasks or call_command_and_wait drains them. The test-side methods find the
 * window's record and report through its ask, report and allows methods outside the mutex, so any
 * handlers they reach may call back into the fake.
 */
#include "window/fake/fake_window_shell.h"

#include <algorithm>
#include <condition_variable>

#include "base/callback_guard.h"

namespace orva::window::fake {

// The neutral layer keeps records as WindowRecord. `find` and `act` cast them back to Record with
// static casts, which is valid only because do_create_window makes every record here.
struct FakeWindowShell::Record final : WindowRecord {
    FakeWindow state; // under the fake's mutex
};

FakeWindowShell::FakeWindowShell(ApplicationConfig config)
    : WindowShell(std::move(config)) {}

// --- The loop and the process ----------------------------------------------

bool FakeWindowShell::do_call_on_main(std::function<void()> const& task) {
    // Runs the task at once on the calling thread, with no queue, and reports that it ran.
    task();
    return true;
}

void FakeWindowShell::do_dispatch_to_main(std::function<void()> task) {
    // The task is only queued here; nothing runs until run_main_tasks is called.
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
}

int FakeWindowShell::do_run() {
    // There is no event loop: the exit code is 0 if the setup hook succeeds and 1 if it fails.
    return run_setup_hook() ? 0 : 1;
}

void FakeWindowShell::do_quit_loop() {
    std::lock_guard lock(m_mutex);
    m_calls.push_back("loop_ended");
    // Tasks still queued when the loop ends are dropped and never run.
    m_tasks.clear();
}

void FakeWindowShell::do_cleanup() {
    // The neutral layer then forgets every window, without events.
    record("cleanup");
}

void FakeWindowShell::do_exit_app(int code) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back("exit_app " + std::to_string(code));
    // The code stays set afterwards, so exit_code() can report it to the test.
    m_exit_code = code;
}

Result<void> FakeWindowShell::do_restart_app() {
    // A failure queued with fail_next("restart_app", ...) returns before cleanup, so the windows
    // are kept.
    if (auto failure = take_failure("restart_app"); !failure) {
        return failure;
    }
    // cleanup() runs before m_mutex is taken; the lock below is then held to the end of the
    // function while the restart is logged and counted.
    cleanup();
    std::lock_guard lock(m_mutex);
    m_calls.push_back("restart_app");
    ++m_restart_count;
    return {};
}

void FakeWindowShell::do_hold_hand_overs(bool hold) {
    record(std::string("hold_hand_overs ") + (hold ? "true" : "false"));
}

void FakeWindowShell::notice_call(std::string_view operation, std::string const& label,
                                  std::string_view argument) {
    // For example, operation "op", label "main" and argument "x" give "op main x"; an empty
    // argument gives "op main".
    std::string entry(operation);
    entry.append(" ").append(label);
    if (!argument.empty()) {
        entry.append(" ").append(argument);
    }
    record(std::move(entry));
}

void FakeWindowShell::record(std::string entry) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(entry));
}

// Failures are queued first in, first out per operation name, and each message fails exactly one
// call. After fail_next("show_window", "a") and fail_next("show_window", "b"), the next two
// show_window calls fail with "a" and then "b", and the third succeeds.
Result<void> FakeWindowShell::take_failure(std::string const& operation) {
    std::lock_guard lock(m_mutex);
    auto found = m_failures.find(operation);
    if (found == m_failures.end() || found->second.empty()) {
        return {};
    }
    std::string message = std::move(found->second.front());
    found->second.pop_front();
    return fail(std::move(message));
}

// Gives a null pointer for an unknown label; the cast itself is not checked.
std::shared_ptr<FakeWindowShell::Record> FakeWindowShell::find(std::string const& label) const {
    return std::static_pointer_cast<Record>(find_record(label));
}

// --- Window operations -----------------------------------------------------

template <class T, class F>
Result<T> FakeWindowShell::act(std::string const& operation, WindowRecord& window, F f) {
    // take_failure takes m_mutex itself, so it runs before the lock below. A queued failure means
    // `f` never runs.
    if (auto failure = take_failure(operation); !failure) {
        return fail(failure.error());
    }
    std::lock_guard lock(m_mutex);
    FakeWindow& state = static_cast<Record&>(window).state;
    if constexpr (std::is_same_v<T, void>) {
        f(state);
        return {};
    } else {
        return f(state);
    }
}

Result<std::shared_ptr<WindowRecord>> FakeWindowShell::do_create_window(WindowBuilder const& builder) {
    // The failure key is "build_window". A failure here means no record is made.
    if (auto failure = take_failure("build_window"); !failure) {
        return fail(failure.error());
    }
    auto window = std::make_shared<Record>();
    window->state.title = builder.title;
    window->state.url = builder.url;
    window->state.maximized = builder.maximized;
    if (builder.inner_size) {
        // The builder's rules keep sizes finite and within range.
        window->state.inner_size = {static_cast<std::uint32_t>(builder.inner_size->width),
                                    static_cast<std::uint32_t>(builder.inner_size->height)};
    }
    // The whole builder is kept, so tests can inspect every attribute the window was created with.
    window->state.attributes = builder;
    return window;
}

// Creation has already set the state, so opening the window changes nothing.
void FakeWindowShell::do_open_window(WindowRecord&, WindowBuilder const&) {}

Result<void> FakeWindowShell::do_show_window(WindowRecord& window) {
    return act<void>("show_window", window, [](FakeWindow& w) { w.visible = true; });
}

Result<void> FakeWindowShell::do_hide_window(WindowRecord& window) {
    return act<void>("hide_window", window, [](FakeWindow& w) { w.visible = false; });
}

Result<void> FakeWindowShell::do_focus_window(WindowRecord& window) {
    // The empty change only uses up a queued failure. set_focus takes m_mutex and reports events,
    // so it runs only after act has returned.
    auto result = act<void>("focus_window", window, [](FakeWindow&) {});
    if (result) {
        set_focus(window.label, true);
    }
    return result;
}

Result<void> FakeWindowShell::do_unminimize_window(WindowRecord& window) {
    return act<void>("unminimize_window", window, [](FakeWindow& w) { w.minimized = false; });
}

Result<void> FakeWindowShell::do_close_window(WindowRecord& window) {
    // The close goes through request_close, so a close refused by the window's close check still
    // returns success and leaves the window open.
    auto result = act<void>("close_window", window, [](FakeWindow&) {});
    if (result) {
        request_close(window.label);
    }
    return result;
}

Result<void> FakeWindowShell::do_set_window_title(WindowRecord& window, std::string const& title) {
    return act<void>("set_window_title", window, [&](FakeWindow& w) { w.title = title; });
}

Result<std::string> FakeWindowShell::do_get_window_title(WindowRecord& window) {
    return act<std::string>("get_window_title", window, [](FakeWindow& w) { return w.title; });
}

Result<bool> FakeWindowShell::do_is_window_focused(WindowRecord& window) {
    return act<bool>("is_window_focused", window, [](FakeWindow& w) { return w.focused; });
}

Result<bool> FakeWindowShell::do_is_window_maximized(WindowRecord& window) {
    return act<bool>("is_window_maximized", window, [](FakeWindow& w) { return w.maximized; });
}

Result<bool> FakeWindowShell::do_is_window_minimized(WindowRecord& window) {
    return act<bool>("is_window_minimized", window, [](FakeWindow& w) { return w.minimized; });
}

Result<bool> FakeWindowShell::do_is_window_visible(WindowRecord& window) {
    return act<bool>("is_window_visible", window, [](FakeWindow& w) { return w.visible; });
}

Result<double> FakeWindowShell::do_get_scale_factor(WindowRecord& window) {
    return act<double>("get_scale_factor", window, [](FakeWindow& w) { return w.scale_factor; });
}

Result<PhysicalSize> FakeWindowShell::do_get_inner_size(WindowRecord& window) {
    return act<PhysicalSize>("get_inner_size", window, [](FakeWindow& w) { return w.inner_size; });
}

Result<void> FakeWindowShell::do_request_user_attention(WindowRecord& window, AttentionKind kind) {
    // As on the desktop: a window that has the focus is not marked.
    return act<void>("request_user_attention", window, [&](FakeWindow& w) {
        // Gaining focus later clears the attention mark again; see set_focus.
        if (!w.focused) {
            w.attention = kind;
        }
    });
}

Result<void> FakeWindowShell::do_set_badge_count(WindowRecord& window, std::optional<std::int64_t> count) {
    return act<void>("set_badge_count", window, [&](FakeWindow& w) { w.badge = count; });
}

Result<void> FakeWindowShell::do_eval_script(WindowRecord& window, std::string const& script) {
    return act<void>("eval_script", window, [&](FakeWindow& w) { w.scripts.push_back(script); });
}

Result<std::string> FakeWindowShell::do_get_webview_url(WindowRecord& window) {
    return act<std::string>("get_webview_url", window, [](FakeWindow& w) { return w.url; });
}

Result<void> FakeWindowShell::do_navigate_webview(WindowRecord& window, std::string const& url) {
    // The URL is applied through navigate, which runs the window's navigation check, so a refused
    // navigation leaves the stored URL unchanged and still returns success.
    auto result = act<void>("navigate_webview", window, [](FakeWindow&) {});
    if (result) {
        navigate(window.label, url);
    }
    return result;
}

Result<void> FakeWindowShell::do_set_window_zoom(WindowRecord& window, double zoom) {
    return act<void>("set_window_zoom", window, [&](FakeWindow& w) { w.zoom = zoom; });
}

Result<void> FakeWindowShell::do_print_webview(WindowRecord& window) {
    return act<void>("print_webview", window, [](FakeWindow& w) { ++w.print_count; });
}

Result<void> FakeWindowShell::do_execute_editing_command(WindowRecord& window, std::string const& command) {
    return act<void>("execute_editing_command", window,
                     [&](FakeWindow& w) { w.editing_commands.push_back(command); });
}

Result<void> FakeWindowShell::do_run_isolated_script(WindowRecord& window, std::string const&,
                                                     std::string const& body,
                                                     IsolatedScriptHandler on_result) {
    // Under the fake's mutex, as every change of its records.
    return act<void>("run_isolated_script", window, [&](FakeWindow& w) {
        w.isolated_scripts.push_back(body);
        // The handler is stored with the window's label and waits for finish_isolated_script; more
        // than one can be pending for the same label.
        m_isolated_scripts.emplace_back(window.label, std::move(on_result));
    });
}

// --- What happened ----------------------------------------------------------

std::vector<std::string> FakeWindowShell::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void FakeWindowShell::clear_calls() {
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

std::optional<FakeWindow> FakeWindowShell::window(std::string const& label) const {
    // Returns none for an unknown label. The event handlers are read before m_mutex is taken, and
    // they are then put into the copy, so a test sees both the state and the handlers currently
    // registered.
    auto found = find(label);
    if (!found) {
        return std::nullopt;
    }
    auto handlers = event_handlers(*found);
    std::lock_guard lock(m_mutex);
    FakeWindow copy = found->state;
    copy.event_handlers = std::move(handlers);
    return copy;
}

std::optional<MenuBar> FakeWindowShell::menu() const {
    return menu_bar();
}

std::optional<int> FakeWindowShell::exit_code() const {
    std::lock_guard lock(m_mutex);
    return m_exit_code;
}

int FakeWindowShell::restart_count() const {
    std::lock_guard lock(m_mutex);
    return m_restart_count;
}

// Adds to the per-operation queue that take_failure reads from.
void FakeWindowShell::fail_next(std::string operation, std::string message) {
    std::lock_guard lock(m_mutex);
    m_failures[std::move(operation)].push_back(std::move(message));
}

// An unknown label is ignored. The change runs under m_mutex, so it must not call any method of
// the fake that takes that lock.
void FakeWindowShell::set_window_state(std::string const& label, std::function<void(FakeWindow&)> change) {
    auto found = find(label);
    if (!found) {
        return;
    }
    std::lock_guard lock(m_mutex);
    change(found->state);
}

// The window's close check may refuse the close; then nothing changes and the result is false.
// Only an accepted close reports the window as gone.
bool FakeWindowShell::request_close(std::string const& label) {
    auto found = find(label);
    if (!found || !found->ask_close()) {
        return false;
    }
    found->report_gone();
    return true;
}

// Focusing one window takes the focus from all the others, while unfocusing changes only the named
// window. For example, with a focused and b unfocused, set_focus("b", true) changes a to false and
// b to true. Gaining focus also clears any attention mark. The events are reported after the lock
// is released.
void FakeWindowShell::set_focus(std::string const& label, bool focused) {
    std::vector<std::pair<std::shared_ptr<Record>, bool>> changed;
    {
        auto all = windows();
        std::lock_guard lock(m_mutex);
        for (auto& entry : all) {
            auto window = std::static_pointer_cast<Record>(entry);
            FakeWindow& state = window->state;
            // The named window gets `focused`. The others lose focus if a window is being focused,
            // and keep their state otherwise.
            bool next = window->label == label ? focused : (focused ? false : state.focused);
            if (next != state.focused) {
                state.focused = next;
                if (next) {
                    state.attention.reset();
                }
                changed.emplace_back(window, next);
            }
        }
    }
    // Losses first, then the gain, as a desktop reports them.
    std::stable_partition(changed.begin(), changed.end(), [](auto const& entry) { return !entry.second; });
    for (auto& [window, now_focused] : changed) {
        window->report_focus(now_focused);
    }
}

// Returns whether the window's check allowed the navigation. Only an allowed main-frame navigation
// changes the stored URL; an allowed subframe navigation leaves it as it was.
bool FakeWindowShell::navigate(std::string const& label, NavigationRequest const& request) {
    auto found = find(label);
    if (!found) {
        return false;
    }
    bool allowed = found->allows_navigation(request);
    if (allowed && request.frame == NavigationFrame::main) {
        std::lock_guard lock(m_mutex);
        found->state.url = request.url;
    }
    return allowed;
}

void FakeWindowShell::change_title(std::string const& label, std::string const& title) {
    if (auto found = find(label)) {
        found->report_title(title);
    }
}

// The id is incremented on every call, even for an unknown label or a refused download, so each
// start gets a distinct id. Only a download that proceeds in a known window is kept for
// finish_download.
FakeWindowShell::DownloadStart FakeWindowShell::start_download(std::string const& label,
                                                               std::string const& url,
                                                               std::string suggested_name) {
    DownloadStart start;
    start.event.kind = DownloadEvent::Kind::started;
    start.event.url = url;
    start.event.suggested_name = std::move(suggested_name);
    auto found = find(label);
    if (found) {
        start.proceed = found->allows_download(start.event);
    }
    std::lock_guard lock(m_mutex);
    start.id = ++m_download_count;
    if (found && start.proceed) {
        m_downloads.emplace(start.id, Download{found, start.event});
    }
    return start;
}

// An unknown id, or one that has already finished, is ignored. The finished event reuses the
// started event's URL and suggested name.
void FakeWindowShell::finish_download(std::uint64_t id, bool success) {
    Download download;
    {
        std::lock_guard lock(m_mutex);
        auto entry = m_downloads.find(id);
        if (entry == m_downloads.end()) {
            return;
        }
        download = std::move(entry->second);
        m_downloads.erase(entry);
    }
    DownloadEvent& event = download.event;
    event.kind = DownloadEvent::Kind::finished;
    event.success = success;
    // window_open is true only if the very same record is still registered under the label; a
    // closed window, or a new window with the same label, gives false.
    event.window_open = find(download.window->label) == download.window;
    (void)download.window->allows_download(event);
}

void FakeWindowShell::request_new_window(std::string const& label, NewWindowRequest const& request) {
    if (auto found = find(label)) {
        found->report_new_window(request);
    }
}

void FakeWindowShell::user_action(std::string const& label) {
    if (auto found = find(label)) {
        found->report_user_action();
    }
}

LinkMenuOffer FakeWindowShell::link_menu_offer(std::string const& label, std::string const& url) {
    auto found = find(label);
    return found ? found->link_menu_offer(url) : LinkMenuOffer{};
}

// Arguments that are not a JSON object are replaced by an empty object. The webview label is the
// window label, and the URL is the window's stored URL, which stays empty for an unknown label.
// The answer may arrive only after queued main tasks have run.
void FakeWindowShell::call_command(std::string const& label, std::string const& command, nlohmann::json args,
                                   std::function<void(Responder::Answer)> on_answer) {
    CommandCall call;
    call.command = command;
    call.args = args.is_object() ? std::move(args) : nlohmann::json::object();
    call.window_label = label;
    call.webview_label = label;
    if (auto found = find(label)) {
        std::lock_guard lock(m_mutex);
        call.url = found->state.url;
    }
    serve_page_call(call, Responder(command, std::move(on_answer)));
}

// Polls in rounds: each round runs the queued main tasks, checks for an answer, and otherwise
// waits up to 5 ms. Even a zero timeout runs one round. The shared state is held through a
// shared_ptr, so an answer that comes after the timeout still writes into a live object.
std::optional<Responder::Answer> FakeWindowShell::call_command_and_wait(std::string const& label,
                                                                        std::string const& command,
                                                                        nlohmann::json args,
                                                                        std::chrono::milliseconds timeout) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Responder::Answer> answer;
    };
    auto shared = std::make_shared<Shared>();
    call_command(label, command, std::move(args), [shared](Responder::Answer answer) {
        std::lock_guard lock(shared->mutex);
        shared->answer = std::move(answer);
        shared->done.notify_all();
    });
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // The tasks run before shared->mutex is locked, because a task that answers takes that
        // mutex in the answer callback.
        run_main_tasks();
        std::unique_lock lock(shared->mutex);
        if (shared->answer) {
            return shared->answer;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        shared->done.wait_for(lock, std::chrono::milliseconds(5));
    }
}

void FakeWindowShell::choose_menu_item(std::string const& id) {
    record("menu " + id);
    deliver_menu_event(id);
}

// Takes the first pending script for the label and returns false if there is none. The handler
// runs after the lock is released, so it may call back into the fake.
bool FakeWindowShell::finish_isolated_script(std::string const& label, Result<std::string> const& json) {
    IsolatedScriptHandler handler;
    {
        std::lock_guard lock(m_mutex);
        auto found =
            std::ranges::find(m_isolated_scripts, label, &decltype(m_isolated_scripts)::value_type::first);
        if (found == m_isolated_scripts.end()) {
            return false;
        }
        handler = std::move(found->second);
        m_isolated_scripts.erase(found);
    }
    handler(json);
    return true;
}

void FakeWindowShell::second_launch(std::vector<std::string> const& args, std::string const& cwd) {
    record("second_launch");
    deliver_second_launch(args, cwd);
}

// Takes one task at a time under the lock and runs it outside the lock, so tasks queued by a
// running task are also run in the same call. Returns how many tasks ran.
int FakeWindowShell::run_main_tasks() {
    int count = 0;
    while (true) {
        std::function<void()> task;
        {
            std::lock_guard lock(m_mutex);
            if (m_tasks.empty()) {
                return count;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        guard_callback("main-thread task", task);
        ++count;
    }
}

} // namespace orva::window::fake
