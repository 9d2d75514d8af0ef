/*
 * Keeps windows as in-memory records in a map keyed by label, with a separate list of labels in
 * build order, and logs each operation as a text entry for a test to check. Per-window operations
 * go through with_window, which logs the call, refuses once the loop has ended, consumes any
 * failure queued by fail_next, and applies a lambda under the mutex. Event-driving methods copy
 * the needed handlers out under the mutex and run them without it, so a handler may call back into
 * the shell. The running flag set by run ends when destroy or cleanup leaves no window; afterwards
 * dispatched tasks are dropped and window operations fail.
 */
#include "platform/fake/fake_window_shell.h"

#include <algorithm>
#include <condition_variable>
#include <sstream>

#include "platform/builtin_commands.h"

namespace orva::platform::fake {

namespace {

// For label main this gives: window "main" not found.
std::string window_not_found(std::string const& label) {
    return "window \"" + label + "\" not found";
}

// Uses stream defaults, so 1.1 prints as 1.1 and 2.0 as 2, which is how zoom values appear in
// calls().
std::string format_number(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

} // namespace

FakeWindowShell::FakeWindowShell(ApplicationConfig config)
    : m_config(std::move(config))
    , m_main_thread(std::this_thread::get_id()) {}

// The four handler setters store without taking the mutex, unlike set_menu.
void FakeWindowShell::set_command_handler(CommandHandler handler) {
    m_command_handler = std::move(handler);
}
void FakeWindowShell::set_menu_event_handler(MenuEventHandler handler) {
    m_menu_handler = std::move(handler);
}
void FakeWindowShell::set_setup_hook(SetupHook hook) {
    m_setup_hook = std::move(hook);
}
void FakeWindowShell::set_second_instance_handler(SecondInstanceHandler handler) {
    m_second_instance_handler = std::move(handler);
}

void FakeWindowShell::set_menu(MenuBar menu) {
    std::lock_guard lock(m_mutex);
    m_menu = std::move(menu);
}

// Marks the loop running before the hook runs, so windows the hook builds and destroys can already
// end the loop. Answers 1 only when a hook exists and returns false; no hook counts as success.
int FakeWindowShell::run() {
    {
        std::lock_guard lock(m_mutex);
        m_running = true;
    }
    if (m_setup_hook && !m_setup_hook(*this)) {
        return 1;
    }
    return 0;
}

// After the loop ends the task is dropped, matching the queue that end_loop_when_no_window_is_left
// clears.
void FakeWindowShell::dispatch_to_main(std::function<void()> task) {
    std::lock_guard lock(m_mutex);
    if (m_loop_ended) {
        return;
    }
    m_tasks.push_back(std::move(task));
}

// Caller holds m_mutex. Does nothing before run() or while a window remains; otherwise ends the
// loop once, since m_running turns false, logs loop_ended and drops queued tasks.
void FakeWindowShell::end_loop_when_no_window_is_left() {
    if (m_running && m_windows.empty()) {
        m_running = false;
        m_loop_ended = true;
        m_calls.push_back("loop_ended");
        m_tasks.clear();
    }
}

// Takes the mutex itself, so callers must not hold it.
Result<void> FakeWindowShell::refuse_when_ended() const {
    std::lock_guard lock(m_mutex);
    if (m_loop_ended) {
        return fail("the window shell has ended");
    }
    return {};
}

// The main thread is the one that constructed the shell.
bool FakeWindowShell::is_main_thread() const {
    return std::this_thread::get_id() == m_main_thread;
}

// A second call returns without logging. Clearing the windows drops their event handlers without
// running them, so no destroyed event is sent, and then the loop may end.
void FakeWindowShell::cleanup() {
    std::lock_guard lock(m_mutex);
    if (m_cleaned_up) {
        return;
    }
    m_cleaned_up = true;
    m_calls.push_back("cleanup");
    m_windows.clear();
    m_order.clear();
    end_loop_when_no_window_is_left();
}

void FakeWindowShell::exit_app(int code) {
    // cleanup takes the mutex itself, so it runs before the lock here; calls() then shows cleanup
    // before "exit_app N", and the cleanup entry appears only on the first such call.
    cleanup();
    std::lock_guard lock(m_mutex);
    m_calls.push_back("exit_app " + std::to_string(code));
    m_exit_code = code;
}

Result<void> FakeWindowShell::restart_app() {
    // A queued restart_app failure returns before cleanup, so windows and the restart count stay
    // unchanged.
    if (auto failure = take_failure("restart_app"); !failure) {
        return failure;
    }
    cleanup();
    std::lock_guard lock(m_mutex);
    m_calls.push_back("restart_app");
    ++m_restart_count;
    return {};
}

void FakeWindowShell::hold_hand_overs(bool hold) {
    // Only logged; no state changes.
    record(std::string("hold_hand_overs ") + (hold ? "true" : "false"));
}

void FakeWindowShell::record(std::string entry) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(entry));
}

// Pops the oldest message queued for operation, or succeeds when none is queued. After
// fail_next("show_window", "x") twice, the next two show_window calls fail with x and the third
// proceeds.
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

// The call is logged even when it then fails. The ended check comes before the queued failure, so
// an ended shell does not use one up. f runs with the mutex held and must not call into the shell;
// for void its result is ignored.
template <class T, class F>
Result<T> FakeWindowShell::with_window(std::string const& operation, std::string const& label,
                                       std::string const& argument, F f) {
    // set_window_title("main", "Hi") logs "set_window_title main Hi"; an empty argument adds no
    // trailing space.
    record(operation + " " + label + (argument.empty() ? "" : " " + argument));
    if (auto ended = refuse_when_ended(); !ended) {
        return fail(ended.error());
    }
    if (auto failure = take_failure(operation); !failure) {
        return fail(failure.error());
    }
    std::lock_guard lock(m_mutex);
    auto found = m_windows.find(label);
    if (found == m_windows.end()) {
        return fail(window_not_found(label));
    }
    if constexpr (std::is_same_v<T, void>) {
        f(found->second);
        return {};
    } else {
        return f(found->second);
    }
}

Result<void> FakeWindowShell::build_window(WindowBuilder builder) {
    // Logged before any check, so a refused build still shows in calls().
    record("build_window " + builder.label + " " + builder.url);
    if (auto ended = refuse_when_ended(); !ended) {
        return ended;
    }
    if (auto failure = take_failure("build_window"); !failure) {
        return failure;
    }
    std::lock_guard lock(m_mutex);
    // A duplicate label fails and leaves the existing record as it was.
    if (m_windows.contains(builder.label)) {
        return fail("a window labelled \"" + builder.label + "\" already exists");
    }
    FakeWindow window;
    window.title = builder.title;
    window.url = builder.url;
    window.maximized = builder.maximized;
    // Without an inner size the record keeps its default PhysicalSize.
    if (builder.inner_size) {
        window.inner_size = {static_cast<std::uint32_t>(builder.inner_size->width),
                             static_cast<std::uint32_t>(builder.inner_size->height)};
    }
    // The label is copied before builder is moved into attributes, as the move may empty
    // builder.label.
    std::string label = builder.label;
    window.attributes = std::move(builder);
    m_windows.emplace(label, std::move(window));
    // m_order keeps build order for list_webview_windows, while m_windows iterates by label.
    m_order.push_back(label);
    return {};
}

bool FakeWindowShell::has_window(std::string const& label) {
    std::lock_guard lock(m_mutex);
    return m_windows.contains(label);
}

std::vector<std::string> FakeWindowShell::list_webview_windows() {
    std::lock_guard lock(m_mutex);
    return m_order;
}

Result<void> FakeWindowShell::on_window_event(std::string const& label, WindowEventHandler handler) {
    return with_window<void>("on_window_event", label, "",
                             [&](FakeWindow& w) { w.event_handlers.push_back(std::move(handler)); });
}

Result<void> FakeWindowShell::show_window(std::string const& label) {
    return with_window<void>("show_window", label, "", [](FakeWindow& w) { w.visible = true; });
}

Result<void> FakeWindowShell::hide_window(std::string const& label) {
    return with_window<void>("hide_window", label, "", [](FakeWindow& w) { w.visible = false; });
}

Result<void> FakeWindowShell::focus_window(std::string const& label) {
    // The lambda does nothing; focus is set after with_window has released the mutex, because
    // set_focus takes it and runs handlers.
    auto result = with_window<void>("focus_window", label, "", [](FakeWindow&) {});
    if (result) {
        set_focus(label, true);
    }
    return result;
}

Result<void> FakeWindowShell::unminimize_window(std::string const& label) {
    return with_window<void>("unminimize_window", label, "", [](FakeWindow& w) { w.minimized = false; });
}

Result<void> FakeWindowShell::close_window(std::string const& label) {
    // request_close runs after the mutex is released; its answer is not used, so this answers
    // success even when a handler prevents the close.
    auto result = with_window<void>("close_window", label, "", [](FakeWindow&) {});
    if (result) {
        request_close(label);
    }
    return result;
}

Result<void> FakeWindowShell::set_window_title(std::string const& label, std::string const& title) {
    return with_window<void>("set_window_title", label, title, [&](FakeWindow& w) { w.title = title; });
}

Result<std::string> FakeWindowShell::get_window_title(std::string const& label) {
    return with_window<std::string>("get_window_title", label, "", [](FakeWindow& w) { return w.title; });
}

Result<bool> FakeWindowShell::is_window_focused(std::string const& label) {
    return with_window<bool>("is_window_focused", label, "", [](FakeWindow& w) { return w.focused; });
}

Result<bool> FakeWindowShell::is_window_maximized(std::string const& label) {
    return with_window<bool>("is_window_maximized", label, "", [](FakeWindow& w) { return w.maximized; });
}

Result<bool> FakeWindowShell::is_window_minimized(std::string const& label) {
    return with_window<bool>("is_window_minimized", label, "", [](FakeWindow& w) { return w.minimized; });
}

Result<bool> FakeWindowShell::is_window_visible(std::string const& label) {
    return with_window<bool>("is_window_visible", label, "", [](FakeWindow& w) { return w.visible; });
}

Result<double> FakeWindowShell::get_scale_factor(std::string const& label) {
    return with_window<double>("get_scale_factor", label, "", [](FakeWindow& w) { return w.scale_factor; });
}

Result<PhysicalSize> FakeWindowShell::get_inner_size(std::string const& label) {
    return with_window<PhysicalSize>("get_inner_size", label, "", [](FakeWindow& w) { return w.inner_size; });
}

Result<void> FakeWindowShell::request_user_attention(std::string const& label, AttentionKind kind) {
    // The kind is logged as critical or informational.
    return with_window<void>("request_user_attention", label,
                             kind == AttentionKind::critical ? "critical" : "informational",
                             [&](FakeWindow& w) { w.attention = kind; });
}

Result<void> FakeWindowShell::set_badge_count(std::string const& label, std::optional<std::int64_t> count) {
    // An empty count clears the badge and is logged as none.
    return with_window<void>("set_badge_count", label, count ? std::to_string(*count) : "none",
                             [&](FakeWindow& w) { w.badge = count; });
}

Result<void> FakeWindowShell::eval_script(std::string const& label, std::string const& script) {
    return with_window<void>("eval_script", label, script,
                             [&](FakeWindow& w) { w.scripts.push_back(script); });
}

Result<std::string> FakeWindowShell::get_webview_url(std::string const& label) {
    return with_window<std::string>("get_webview_url", label, "", [](FakeWindow& w) { return w.url; });
}

Result<void> FakeWindowShell::navigate_webview(std::string const& label, std::string const& url) {
    // navigate runs outside with_window; a denied navigation keeps the old URL, and this still
    // answers success.
    auto result = with_window<void>("navigate_webview", label, url, [](FakeWindow&) {});
    if (result) {
        navigate(label, url);
    }
    return result;
}

Result<void> FakeWindowShell::set_window_zoom(std::string const& label, double zoom) {
    // Logged through format_number, e.g. "set_window_zoom main 1.1".
    return with_window<void>("set_window_zoom", label, format_number(zoom),
                             [&](FakeWindow& w) { w.zoom = zoom; });
}

Result<void> FakeWindowShell::print_webview(std::string const& label) {
    return with_window<void>("print_webview", label, "", [](FakeWindow& w) { ++w.print_count; });
}

Result<void> FakeWindowShell::execute_editing_command(std::string const& label, std::string const& command) {
    return with_window<void>("execute_editing_command", label, command,
                             [&](FakeWindow& w) { w.editing_commands.push_back(command); });
}

std::vector<std::string> FakeWindowShell::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void FakeWindowShell::clear_calls() {
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

// Returns a copy; changing a record takes set_window_state.
std::optional<FakeWindow> FakeWindowShell::window(std::string const& label) const {
    std::lock_guard lock(m_mutex);
    auto found = m_windows.find(label);
    if (found == m_windows.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<MenuBar> FakeWindowShell::menu() const {
    std::lock_guard lock(m_mutex);
    return m_menu;
}

std::optional<int> FakeWindowShell::exit_code() const {
    std::lock_guard lock(m_mutex);
    return m_exit_code;
}

int FakeWindowShell::restart_count() const {
    std::lock_guard lock(m_mutex);
    return m_restart_count;
}

bool FakeWindowShell::cleaned_up() const {
    std::lock_guard lock(m_mutex);
    return m_cleaned_up;
}

bool FakeWindowShell::loop_ended() const {
    std::lock_guard lock(m_mutex);
    return m_loop_ended;
}

// Failures queue per operation name and are used oldest first.
void FakeWindowShell::fail_next(std::string operation, std::string message) {
    std::lock_guard lock(m_mutex);
    m_failures[std::move(operation)].push_back(std::move(message));
}

// change runs with the mutex held and sends no event; an unknown label is ignored.
void FakeWindowShell::set_window_state(std::string const& label, std::function<void(FakeWindow&)> change) {
    std::lock_guard lock(m_mutex);
    auto found = m_windows.find(label);
    if (found != m_windows.end()) {
        change(found->second);
    }
}

// Handlers are moved out and the record removed under the mutex, then each handler gets a
// destroyed event without it; the record is already gone by then, so operations on this label
// fail. An unknown label does nothing.
void FakeWindowShell::destroy(std::string const& label) {
    std::vector<WindowEventHandler> handlers;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_windows.find(label);
        if (found == m_windows.end()) {
            return;
        }
        handlers = std::move(found->second.event_handlers);
        m_windows.erase(found);
        std::erase(m_order, label);
    }
    for (auto& handler : handlers) {
        // Each handler gets its own event object.
        WindowEvent event(WindowEvent::Kind::destroyed, label);
        handler(event);
    }
    // After the handlers, as the GTK shell quits its loop once they ran and
    // no window is left.
    std::lock_guard lock(m_mutex);
    end_loop_when_no_window_is_left();
}

// Handlers are copied, not moved, since the window stays if the close is prevented. All handlers
// share one event, so one prevention holds, yet later handlers still run.
bool FakeWindowShell::request_close(std::string const& label) {
    std::vector<WindowEventHandler> handlers;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_windows.find(label);
        if (found == m_windows.end()) {
            return false;
        }
        handlers = found->second.event_handlers;
    }
    WindowEvent event(WindowEvent::Kind::close_requested, label);
    for (auto& handler : handlers) {
        handler(event);
    }
    if (event.close_prevented()) {
        return false;
    }
    // destroy looks the label up again and does nothing if a handler already removed the window;
    // true is answered either way.
    destroy(label);
    return true;
}

// Under the mutex each window's new flag is computed: the target takes focused; when focusing,
// every other window loses focus, and when unfocusing, others keep theirs. Only windows whose flag
// changes are collected, with copies of their handlers, and gaining focus clears pending
// attention. With a focused and b not, set_focus("b", true) collects a losing and b gaining.
void FakeWindowShell::set_focus(std::string const& label, bool focused) {
    std::vector<std::pair<std::string, std::vector<WindowEventHandler>>> changed;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [other_label, window] : m_windows) {
            bool next = other_label == label ? focused : (focused ? false : window.focused);
            if (next != window.focused) {
                window.focused = next;
                if (next) {
                    window.attention.reset();
                }
                changed.emplace_back(other_label, window.event_handlers);
            }
        }
    }
    // Losses first, then the gain, as a desktop reports them.
    std::stable_partition(changed.begin(), changed.end(),
                          [&](auto const& entry) { return entry.first != label; });
    // Each handler of a changed window gets its new state: false for others, focused for the
    // target.
    for (auto& [changed_label, handlers] : changed) {
        for (auto& handler : handlers) {
            WindowEvent event(WindowEvent::Kind::focus_changed, changed_label,
                              changed_label == label ? focused : false);
            handler(event);
        }
    }
}

// The handler is copied out and called without the mutex; no handler means allowed. The window is
// looked up again before committing, since the handler may have removed it, and the verdict is
// answered even then.
bool FakeWindowShell::navigate(std::string const& label, std::string const& url) {
    NavigationHandler handler;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_windows.find(label);
        if (found == m_windows.end()) {
            return false;
        }
        handler = found->second.attributes.on_navigation;
    }
    bool allowed = !handler || handler(url);
    if (allowed) {
        std::lock_guard lock(m_mutex);
        auto found = m_windows.find(label);
        if (found != m_windows.end()) {
            found->second.url = url;
        }
    }
    return allowed;
}

// Only notifies on_title_changed; the record's title stays unchanged.
void FakeWindowShell::change_title(std::string const& label, std::string const& title) {
    TitleHandler handler;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_windows.find(label);
        if (found == m_windows.end()) {
            return;
        }
        handler = found->second.attributes.on_title_changed;
    }
    if (handler) {
        handler(label, title);
    }
}

// The event starts as started with success false. With an unknown window or no handler the
// download proceeds; otherwise proceed is the handler's answer.
FakeWindowShell::DownloadStart
FakeWindowShell::start_download(std::string const& label, std::string const& url, std::string destination) {
    DownloadStart start{DownloadEvent{DownloadEvent::Kind::started, url, std::move(destination), false},
                        true};
    DownloadHandler handler;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_windows.find(label);
        if (found == m_windows.end()) {
            return start;
        }
        handler = found->second.attributes.on_download;
    }
    if (handler) {
        start.proceed = handler(label, start.event);
    }
    return start;
}

void FakeWindowShell::finish_download(std::string const& label, std::string const& url,
                                      std::string const& path, bool success) {
    DownloadHandler handler;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_windows.find(label);
        if (found == m_windows.end()) {
            return;
        }
        handler = found->second.attributes.on_download;
    }
    // For a finished event the handler's answer is ignored.
    if (handler) {
        DownloadEvent event{DownloadEvent::Kind::finished, url, path, success};
        (void)handler(label, event);
    }
}

// Nothing happens without a window or a handler; no window record is created.
void FakeWindowShell::request_new_window(std::string const& label, std::string const& url) {
    NewWindowHandler handler;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_windows.find(label);
        if (found == m_windows.end()) {
            return;
        }
        handler = found->second.attributes.on_new_window;
    }
    if (handler) {
        handler(url);
    }
}

// Args that are not an object, such as an array or null, become an empty object. Window and
// webview labels are both the given label, and url stays unset for an unknown window.
// route_page_call decides when on_answer runs.
void FakeWindowShell::call_command(std::string const& label, std::string const& command, nlohmann::json args,
                                   std::function<void(Responder::Answer)> on_answer) {
    CommandCall call;
    call.command = command;
    call.args = args.is_object() ? std::move(args) : nlohmann::json::object();
    call.window_label = label;
    call.webview_label = label;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_windows.find(label);
        if (found != m_windows.end()) {
            call.url = found->second.url;
        }
    }
    Responder responder(command, std::move(on_answer));
    route_page_call(*this, m_config, m_command_handler, call, std::move(responder));
}

// The shared state is owned through a shared_ptr captured by the callback, so an answer arriving
// after the timeout writes into live state. Each round runs queued main tasks on this thread, then
// waits at most 5 ms, so answers from dispatched tasks and from other threads both arrive. A zero
// timeout still runs the tasks once and checks for an answer.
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
    // Logged even when no handler is set.
    record("menu " + id);
    if (m_menu_handler) {
        m_menu_handler(id);
    }
}

void FakeWindowShell::second_launch(std::vector<std::string> const& args, std::string const& cwd) {
    record("second_launch");
    if (m_second_instance_handler) {
        m_second_instance_handler(args, cwd);
    }
}

// Each task is popped under the mutex and run without it, so tasks may queue more, which this loop
// also runs until the queue is empty.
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
        task();
        ++count;
    }
}

} // namespace orva::platform::fake
