// The shell's rules, stated once for every back end: which labels exist,
// when the shell has ended, what a builder, a zoom and a size may be, and
// what each window event does before and after the handlers see it.
#include "window/window_shell.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "base/callback_guard.h"
#include "window/builtin_commands.h"

namespace orva::window {

std::string local_url(std::string_view path) {
    if (path.starts_with('/')) {
        path.remove_prefix(1);
    }
    return std::string(k_local_scheme) + "://" + std::string(k_local_host) + "/" + std::string(path);
}

// Only the label and URL are set. Every other field keeps WindowBuilder's default, so the first
// load counts as the user's and, with no handlers, every navigation is allowed.
WindowBuilder new_webview_attributes(std::string label, std::string url) {
    WindowBuilder builder;
    builder.label = std::move(label);
    builder.url = std::move(url);
    return builder;
}

void set_builder_title(WindowBuilder& builder, std::string title) {
    builder.title = std::move(title);
}

void set_builder_min_size(WindowBuilder& builder, double width, double height) {
    builder.min_inner_size = LogicalSize{width, height};
}

// The existence check happens once. The returned handle keeps pointing at `shell`, so it must not
// outlive the shell. If the window goes later, its operations answer not-found.
std::optional<Window> find_window(WindowShell& shell, std::string const& label) {
    if (!shell.has_window(label)) {
        return std::nullopt;
    }
    return Window(shell, label);
}

std::string window_not_found_message(std::string_view label) {
    return "window \"" + std::string(label) + "\" not found";
}

std::string window_exists_message(std::string_view label) {
    return "a window labelled \"" + std::string(label) + "\" already exists";
}

namespace {

// isfinite comes first because an infinity would pass `>= 0`; NaN is refused too. The range is
// inclusive: 0 and 32767 pass, 32767.5 does not.
bool valid_extent(double value) {
    return std::isfinite(value) && value >= 0 && value <= k_max_window_extent;
}

// An absent size counts as valid. A present one needs both dimensions in range.
bool valid_size(std::optional<LogicalSize> const& size) {
    return !size || (valid_extent(size->width) && valid_extent(size->height));
}

// Uses the stream's default formatting (six significant digits): 1.1 gives "1.1", 1.23456789 gives
// "1.23457". The text goes only to notice_call, never to the hook.
std::string format_number(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

} // namespace

// Inner size is checked before minimum size, so a builder with both out of range reports only the
// inner-size message. Nothing compares the minimum against the inner size.
Result<void> validate_builder(WindowBuilder const& builder) {
    if (!valid_size(builder.inner_size)) {
        return fail(std::string(k_invalid_inner_size_message));
    }
    if (!valid_size(builder.min_inner_size)) {
        return fail(std::string(k_invalid_min_inner_size_message));
    }
    return {};
}

// --- WindowRecord ---------------------------------------------------------

void WindowRecord::send_event(WindowEvent& event) {
    // A copy: a handler may add handlers or close windows.
    std::vector<WindowEventHandler> handlers = m_shell->event_handlers(*this);
    // Iterates the copy, so a handler added during this event first runs for the next one. Each
    // call is guarded, so a throwing handler does not stop the handlers after it.
    for (auto& handler : handlers) {
        guard_callback("window event handler", [&] { handler(event); });
    }
}

// After clean-up the answer is yes without building an event or calling any handler.
bool WindowRecord::ask_close() {
    if (m_shell->cleaned_up()) {
        return true;
    }
    WindowEvent event(WindowEvent::Kind::close_requested, label);
    std::vector<WindowEventHandler> handlers = m_shell->event_handlers(*this);
    bool failed = false;
    // The guard call sits before `|| failed`, so every handler still runs after an earlier one
    // threw. With the operands swapped, short-circuiting would skip the rest.
    for (auto& handler : handlers) {
        failed = !guard_callback("close request handler", false, [&] {
            handler(event);
            return true;
        }) || failed;
    }
    // A handler that failed may have meant to keep the window (to save what
    // it shows first): the window stays, and the next request asks again.
    return !failed && !event.close_prevented();
}

// Focus changes that arrive after clean-up reach no handler.
void WindowRecord::report_focus(bool focused) {
    if (m_shell->cleaned_up()) {
        return;
    }
    WindowEvent event(WindowEvent::Kind::focus_changed, label, focused);
    send_event(event);
}

// forget unregisters the record under the lock before any handler runs. A destroyed handler that
// builds a window with the same label therefore succeeds. A repeated call gets no value back and
// returns here.
void WindowRecord::report_gone() {
    auto forgotten = m_shell->forget(*this);
    if (!forgotten) {
        return;
    }
    // False once the shell is cleaned up, so windows closed by clean-up send no destroyed event.
    if (forgotten->send_destroyed) {
        WindowEvent event(WindowEvent::Kind::destroyed, label);
        send_event(event);
    }
    // After the handlers, as the loop serves them before it stops; a handler
    // that built a new window keeps the loop running.
    m_shell->end_loop_if_no_window();
}

// With no policy every navigation goes on. A policy that throws yields the fallback false,
// refusing the navigation.
bool WindowRecord::allows_navigation(NavigationRequest const& request) const {
    NavigationHandler handler = on_navigation;
    if (!handler) {
        return true;
    }
    return guard_callback("navigation handler", false, [&] { return handler(request); });
}

// Runs only when the handler is set; an exception stops in the guard.
void WindowRecord::report_new_window(NewWindowRequest const& request) const {
    NewWindowHandler handler = on_new_window;
    if (handler) {
        guard_callback("new-window handler", [&] { handler(request); });
    }
}

// Same shape as the new-window report: optional handler, exception absorbed.
void WindowRecord::report_user_action() const {
    UserActionHandler handler = on_user_action;
    if (handler) {
        guard_callback("user action handler", [&] { handler(); });
    }
}

// A default LinkMenuOffer has every item false. The menu offers none of them both without a
// handler and when the handler throws.
LinkMenuOffer WindowRecord::link_menu_offer(std::string const& url) const {
    LinkMenuHandler handler = on_link_menu;
    if (!handler) {
        return {};
    }
    return guard_callback("link menu handler", LinkMenuOffer{}, [&] { return handler(url); });
}

// The handler gets the record's label and the event by reference, so it can set `destination` and
// `kept`. A throw yields false.
bool WindowRecord::allows_download(DownloadEvent& event) const {
    DownloadHandler handler = on_download;
    if (!handler) {
        return true;
    }
    return guard_callback("download handler", false, [&] { return handler(label, event); });
}

void WindowRecord::report_title(std::string const& title) const {
    TitleHandler handler = on_title_changed;
    if (handler) {
        guard_callback("title handler", [&] { handler(label, title); });
    }
}

// Forwards to the shell, which holds the command handler and config for all windows.
void WindowRecord::serve_page_call(CommandCall const& call, Responder responder) const {
    m_shell->serve_page_call(call, std::move(responder));
}

// --- WindowShell: state ----------------------------------------------------

WindowShell::WindowShell(ApplicationConfig config)
    : m_config(std::move(config))
    , m_main_thread(std::this_thread::get_id()) {}

// Either flag ends the shell. A shell cleaned up before `run()` counts as ended even though its
// loop never started.
bool WindowShell::ended_locked() const {
    return m_cleaned_up || m_loop == Loop::ended;
}

bool WindowShell::ended() const {
    std::lock_guard lock(m_mutex);
    return ended_locked();
}

bool WindowShell::cleaned_up() const {
    std::lock_guard lock(m_mutex);
    return m_cleaned_up;
}

bool WindowShell::loop_has_ended() const {
    std::lock_guard lock(m_mutex);
    return m_loop == Loop::ended;
}

// Returns copies of the shared pointers. The caller can iterate without the lock, and each record
// stays alive while it is held.
std::vector<std::shared_ptr<WindowRecord>> WindowShell::windows() const {
    std::lock_guard lock(m_mutex);
    return m_windows;
}

std::shared_ptr<WindowRecord> WindowShell::find_record(std::string const& label) const {
    std::lock_guard lock(m_mutex);
    // Labels are unique because build_window refuses a label already present, so the first match
    // is the only one.
    auto found = std::ranges::find(m_windows, label, &WindowRecord::label);
    return found == m_windows.end() ? nullptr : *found;
}

// Copied under the lock so the caller can run the handlers without holding it.
std::vector<WindowEventHandler> WindowShell::event_handlers(WindowRecord const& window) const {
    std::lock_guard lock(m_mutex);
    return window.m_event_handlers;
}

// Testing and setting m_gone under one lock makes only the first report of a window count. Erasure
// goes by identity, not by label.
std::optional<WindowShell::Forgotten> WindowShell::forget(WindowRecord& window) {
    std::lock_guard lock(m_mutex);
    if (window.m_gone) {
        return std::nullopt;
    }
    window.m_gone = true;
    std::erase_if(m_windows, [&](auto const& entry) { return entry.get() == &window; });
    return Forgotten{!m_cleaned_up};
}

// Ends the loop only when it is running and no window is left. Windows closed before `run()` (loop
// not_started) do not end it. Moving to ended under the lock lets only one caller reach
// do_quit_loop, which runs unlocked.
void WindowShell::end_loop_if_no_window() {
    {
        std::lock_guard lock(m_mutex);
        if (m_loop != Loop::running || !m_windows.empty()) {
            return;
        }
        m_loop = Loop::ended;
    }
    do_quit_loop();
}

// Compares with the thread that constructed the shell, not with whichever thread calls `run()`.
bool WindowShell::is_main_thread() const {
    return std::this_thread::get_id() == m_main_thread;
}

// Does nothing by default; a back end may override it to observe calls.
void WindowShell::notice_call(std::string_view, std::string const&, std::string_view) {}

// --- WindowShell: registration and the loop --------------------------------

void WindowShell::set_command_handler(CommandHandler handler) {
    m_command_handler = std::move(handler);
}

void WindowShell::set_menu_event_handler(MenuEventHandler handler) {
    m_menu_handler = std::move(handler);
}

void WindowShell::set_setup_hook(SetupHook hook) {
    m_setup_hook = std::move(hook);
}

void WindowShell::set_menu(MenuBar menu) {
    m_menu = std::move(menu);
}

void WindowShell::set_second_instance_handler(SecondInstanceHandler handler) {
    m_second_instance_handler = std::move(handler);
}

// Marked running before do_run, so that a last window closing during the loop ends it.
int WindowShell::run() {
    {
        std::lock_guard lock(m_mutex);
        m_loop = Loop::running;
    }
    return do_run();
}

Result<void> WindowShell::run_setup_hook() {
    // std::exchange leaves the stored hook empty, so a second call finds none and answers success.
    // A throwing hook answers "the setup hook failed".
    SetupHook hook = std::exchange(m_setup_hook, nullptr);
    if (!hook) {
        return {};
    }
    return guard_callback("setup hook", Result<void>(fail("the setup hook failed")),
                          [&]() -> Result<void> { return hook(*this); });
}

void WindowShell::dispatch_to_main(std::function<void()> task) {
    // Checks the ended state with the lock released again before the back end queues the task.
    if (ended()) {
        return;
    }
    do_dispatch_to_main(std::move(task));
}

void WindowShell::cleanup() {
    (void)do_call_on_main([this] {
        {
            std::lock_guard lock(m_mutex);
            if (m_cleaned_up) {
                return;
            }
            m_cleaned_up = true;
        }
        do_cleanup();
        // A window the back end did not report gone is gone all the same.
        for (auto& window : windows()) {
            window->report_gone();
        }
    });
}

void WindowShell::exit_app(int code) {
    // Both on the main thread, one after the other: the clean-up ends the
    // loop, which would then serve nothing more.
    (void)do_call_on_main([&] {
        cleanup();
        do_exit_app(code);
    });
}

// No rule of the shell's applies here; the back end decides.
Result<void> WindowShell::restart_app() {
    return do_restart_app();
}

// Passed straight to the back end, with no ended check.
void WindowShell::hold_hand_overs(bool hold) {
    do_hold_hand_overs(hold);
}

void WindowShell::serve_page_call(CommandCall const& call, Responder responder) {
    // The copy is taken before `responder` is moved into route_page_call; after the move only the
    // copy can still reject.
    Responder answer = responder; // copies share the first answer
    bool served = guard_callback("page command", false, [&] {
        route_page_call(*this, m_config, m_command_handler, call, std::move(responder));
        return true;
    });
    if (!served) {
        answer.reject(command_failed_message(call.command));
    }
}

void WindowShell::deliver_menu_event(std::string const& id) {
    // A copy: the handler may rebuild windows and so the menu item.
    MenuEventHandler handler = m_menu_handler;
    if (handler) {
        guard_callback("menu event handler", [&] { handler(id); });
    }
}

void WindowShell::deliver_second_launch(std::vector<std::string> const& args, std::string const& cwd) {
    // Called through a local copy, like the menu handler.
    SecondInstanceHandler handler = m_second_instance_handler;
    if (handler) {
        guard_callback("second-instance handler", [&] { handler(args, cwd); });
    }
}

// --- WindowShell: windows --------------------------------------------------

template <class T>
Result<T> WindowShell::on_main(std::function<Result<T>()> const& task) {
    // The task's Result is wrapped in an optional so that the guard's empty fallback after a throw
    // can be told apart from a failing task. It is then replaced with a generic failure.
    std::optional<Result<T>> answer;
    bool ran = do_call_on_main([&] {
        answer = guard_callback("window operation", std::optional<Result<T>>(),
                                [&] { return std::optional<Result<T>>(task()); });
        if (!answer) {
            answer = fail("the window operation failed");
        }
    });
    // `ran` false means the loop ended and the task was dropped unrun, which is reported as the
    // ended shell.
    if (!ran || !answer) {
        return fail(std::string(k_shell_ended_message));
    }
    return std::move(*answer);
}

template <class T, class F>
Result<T> WindowShell::with_window(std::string_view operation, std::string const& label,
                                   std::string_view argument, F const& act) {
    // Noticed before any rule, so refused calls are seen too.
    notice_call(operation, label, argument);
    if (ended()) {
        return fail(std::string(k_shell_ended_message)); // without waiting for a loop that has stopped
    }
    return on_main<T>([&]() -> Result<T> {
        std::shared_ptr<WindowRecord> window;
        {
            std::lock_guard lock(m_mutex);
            // Checked again inside the task, because the shell can end between the first check and
            // the moment the main thread runs it.
            if (ended_locked()) {
                return fail(std::string(k_shell_ended_message));
            }
            auto found = std::ranges::find(m_windows, label, &WindowRecord::label);
            if (found == m_windows.end()) {
                return fail(window_not_found_message(label));
            }
            // Copying the shared pointer keeps the record alive while act runs without the lock,
            // even if the window is forgotten meanwhile.
            window = *found;
        }
        return act(*window);
    });
}

Result<void> WindowShell::build_window(WindowBuilder builder) {
    notice_call("build_window", builder.label, builder.url);
    if (ended()) {
        return fail(std::string(k_shell_ended_message));
    }
    return on_main<void>([&]() -> Result<void> {
        // The same second ended check as in with_window. The duplicate label is checked before
        // validation, so a taken label is reported even with bad sizes.
        if (ended()) {
            return fail(std::string(k_shell_ended_message));
        }
        if (find_record(builder.label)) {
            return fail(window_exists_message(builder.label));
        }
        if (auto valid = validate_builder(builder); !valid) {
            return valid;
        }
        auto made = do_create_window(builder);
        if (!made) {
            return fail(made.error());
        }
        std::shared_ptr<WindowRecord> window = std::move(*made);
        // Label and handlers are copied onto the record before it is registered; after that they
        // are only read.
        window->label = builder.label;
        window->on_navigation = builder.on_navigation;
        window->on_new_window = builder.on_new_window;
        window->on_download = builder.on_download;
        window->on_title_changed = builder.on_title_changed;
        window->on_user_action = builder.on_user_action;
        window->on_link_menu = builder.on_link_menu;
        // Set before the record becomes visible in m_windows, so its reports can reach the shell
        // once found.
        window->m_shell = this;
        {
            std::lock_guard lock(m_mutex);
            m_windows.push_back(window);
        }
        // Opened only after registration and outside the lock, so callbacks from the first load
        // find the window registered.
        do_open_window(*window, builder);
        return {};
    });
}

// Reads under the lock only; the answer can be stale as soon as it returns.
bool WindowShell::has_window(std::string const& label) {
    return find_record(label) != nullptr;
}

// A snapshot of the labels, in creation order.
std::vector<std::string> WindowShell::list_webview_windows() {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> labels;
    labels.reserve(m_windows.size());
    for (auto const& window : m_windows) {
        labels.push_back(window->label);
    }
    return labels;
}

Result<void> WindowShell::on_window_event(std::string const& label, WindowEventHandler handler) {
    return with_window<void>("on_window_event", label, "", [&](WindowRecord& w) -> Result<void> {
        std::lock_guard lock(m_mutex);
        // Appended under the lock that event_handlers copies under. A handler added while an event
        // is being sent joins from the next event on.
        w.m_event_handlers.push_back(std::move(handler));
        return {};
    });
}

Result<void> WindowShell::show_window(std::string const& label) {
    // Like every wrapper below, with_window supplies the ended and not-found failures, and the
    // hook's own Result is returned unchanged.
    return with_window<void>("show_window", label, "", [&](WindowRecord& w) { return do_show_window(w); });
}

Result<void> WindowShell::hide_window(std::string const& label) {
    return with_window<void>("hide_window", label, "", [&](WindowRecord& w) { return do_hide_window(w); });
}

Result<void> WindowShell::focus_window(std::string const& label) {
    return with_window<void>("focus_window", label, "", [&](WindowRecord& w) { return do_focus_window(w); });
}

Result<void> WindowShell::unminimize_window(std::string const& label) {
    return with_window<void>("unminimize_window", label, "",
                             [&](WindowRecord& w) { return do_unminimize_window(w); });
}

Result<void> WindowShell::close_window(std::string const& label) {
    return with_window<void>("close_window", label, "", [&](WindowRecord& w) { return do_close_window(w); });
}

Result<void> WindowShell::set_window_title(std::string const& label, std::string const& title) {
    return with_window<void>("set_window_title", label, title,
                             [&](WindowRecord& w) { return do_set_window_title(w, title); });
}

Result<std::string> WindowShell::get_window_title(std::string const& label) {
    return with_window<std::string>("get_window_title", label, "",
                                    [&](WindowRecord& w) { return do_get_window_title(w); });
}

Result<bool> WindowShell::is_window_focused(std::string const& label) {
    return with_window<bool>("is_window_focused", label, "",
                             [&](WindowRecord& w) { return do_is_window_focused(w); });
}

Result<bool> WindowShell::is_window_maximized(std::string const& label) {
    return with_window<bool>("is_window_maximized", label, "",
                             [&](WindowRecord& w) { return do_is_window_maximized(w); });
}

Result<bool> WindowShell::is_window_minimized(std::string const& label) {
    return with_window<bool>("is_window_minimized", label, "",
                             [&](WindowRecord& w) { return do_is_window_minimized(w); });
}

Result<bool> WindowShell::is_window_visible(std::string const& label) {
    return with_window<bool>("is_window_visible", label, "",
                             [&](WindowRecord& w) { return do_is_window_visible(w); });
}

Result<double> WindowShell::get_scale_factor(std::string const& label) {
    return with_window<double>("get_scale_factor", label, "",
                               [&](WindowRecord& w) { return do_get_scale_factor(w); });
}

Result<PhysicalSize> WindowShell::get_inner_size(std::string const& label) {
    return with_window<PhysicalSize>("get_inner_size", label, "",
                                     [&](WindowRecord& w) { return do_get_inner_size(w); });
}

Result<void> WindowShell::request_user_attention(std::string const& label, AttentionKind kind) {
    // The text is only the argument noticed; the hook receives the enum itself.
    return with_window<void>("request_user_attention", label,
                             kind == AttentionKind::critical ? "critical" : "informational",
                             [&](WindowRecord& w) { return do_request_user_attention(w, kind); });
}

Result<void> WindowShell::set_badge_count(std::string const& label, std::optional<std::int64_t> count) {
    // For example, 5 is noticed as "5" and an absent count as "none"; the hook gets the optional
    // unchanged.
    return with_window<void>("set_badge_count", label, count ? std::to_string(*count) : "none",
                             [&](WindowRecord& w) { return do_set_badge_count(w, count); });
}

Result<void> WindowShell::eval_script(std::string const& label, std::string const& script) {
    return with_window<void>("eval_script", label, script,
                             [&](WindowRecord& w) { return do_eval_script(w, script); });
}

Result<std::string> WindowShell::get_webview_url(std::string const& label) {
    return with_window<std::string>("get_webview_url", label, "",
                                    [&](WindowRecord& w) { return do_get_webview_url(w); });
}

Result<void> WindowShell::navigate_webview(std::string const& label, std::string const& url) {
    return with_window<void>("navigate_webview", label, url,
                             [&](WindowRecord& w) { return do_navigate_webview(w, url); });
}

Result<void> WindowShell::set_window_zoom(std::string const& label, double zoom) {
    return with_window<void>("set_window_zoom", label, format_number(zoom),
                             [&](WindowRecord& w) -> Result<void> {
                                 // `!(zoom > 0)` refuses NaN as well as zero and negatives, since
                                 // every comparison with NaN is false; infinity passes. Checked
                                 // after the lookup, so an unknown label answers not-found first.
                                 if (!(zoom > 0)) {
                                     return fail(std::string(k_invalid_zoom_message));
                                 }
                                 return do_set_window_zoom(w, zoom);
                             });
}

Result<void> WindowShell::print_webview(std::string const& label) {
    return with_window<void>("print_webview", label, "",
                             [&](WindowRecord& w) { return do_print_webview(w); });
}

Result<void> WindowShell::execute_editing_command(std::string const& label, std::string const& command) {
    return with_window<void>("execute_editing_command", label, command,
                             [&](WindowRecord& w) { return do_execute_editing_command(w, command); });
}

Result<void> WindowShell::run_isolated_script(std::string const& label, std::string const& world,
                                              std::string const& body, IsolatedScriptHandler on_result) {
    return with_window<void>("run_isolated_script", label, world, [&](WindowRecord& w) -> Result<void> {
        // Checked after the lookup, so an unknown label answers not-found before an empty world
        // name.
        if (world.empty()) {
            return fail(std::string(k_unnamed_world_message));
        }
        // Wraps the result handler: an empty on_result is allowed and then nothing is called, and
        // an exception it throws stops in the guard.
        IsolatedScriptHandler guarded = [handler = std::move(on_result)](Result<std::string> const& json) {
            if (handler) {
                guard_callback("isolated script result", [&] { handler(json); });
            }
        };
        return do_run_isolated_script(w, world, body, std::move(guarded));
    });
}

} // namespace orva::window
