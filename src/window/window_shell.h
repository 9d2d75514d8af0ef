#pragma once
// The window shell: web-view windows by label, their events, the page
// commands, the application menu's events and the main-thread runtime.
// Nothing here names GTK or WebKit. `WindowShell` states the shell's rules
// once, in its public methods, and calls a back end's hooks:
// src/window/gtk/ implements them on GTK 3 + WebKitGTK, src/window/fake/
// in memory for unit tests.
//
// Threads
// - The shell has one main thread: the one that created it and runs `run()`.
//   Every handler given to the shell (window events, navigation, new window,
//   download, title, command dispatcher, menu events, setup hook) is called
//   on that thread.
// - The window operations of `WindowShell` may be called from any thread. Called on
//   the main thread they act at once; called from a worker they are carried to
//   the main thread and the worker waits for the answer. The main thread never
//   waits for a worker.
// - The registration functions (`set_…`) are called on the main thread before
//   `run()`.
//
// Errors: every failing operation answers an English description of the
// shell's own (for example `window "main" not found`).
//
// Exceptions: a handler that throws is stopped at the shell, which writes one
// line on the standard error stream and goes on with the safe answer: the
// navigation is refused, the download cancelled, the page's command rejected,
// the close request refused, the event or task dropped (callback_guard.h).
//
// Use:
//   auto shell = gtk::GtkWindowShell::create(config);        // or fake::FakeWindowShell in tests
//   shell->set_menu(menu);                              // before run()
//   shell->set_menu_event_handler(handle_menu_event);
//   shell->set_command_handler(dispatch_command);
//   shell->set_setup_hook([](WindowShell& s) -> Result<void> {
//       auto builder = new_webview_attributes("settings", local_url("index.html"));
//       set_builder_title(builder, "Orva Desktop");
//       builder.inner_size = LogicalSize{980, 680};
//       set_builder_min_size(builder, 420, 560);
//       builder.centered = true;
//       builder.on_navigation = [](NavigationRequest const& r) { return is_local_content_url(r.url); };
//       if (auto built = s.build_window(std::move(builder)); !built) return built;
//       return s.on_window_event("settings", [&s](WindowEvent& e) { … e.prevent_window_close(); … });
//   });
//   return shell->run();

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.h"
#include "window/ipc.h"
#include "window/menu.h"
#include "window/navigation_request.h"

namespace orva::window {

class AssetProvider;

// Local content is served under exactly this scheme and host; a URL is local
// content only when both match (`is_local_content_url`, local_content.h).
inline constexpr std::string_view k_local_scheme = "orva";
inline constexpr std::string_view k_local_host = "localhost";

// "orva://localhost/" followed by `path` without its leading "/".
[[nodiscard]] std::string local_url(std::string_view path);

// Logical pixels (the unit of builder sizes).
struct LogicalSize {
    double width = 0;
    double height = 0;
};

// Device pixels (what `get_inner_size` answers).
struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

enum class AttentionKind { critical, informational };

// An event of one window, given to the window's event handlers.
class WindowEvent {
public:
    enum class Kind {
        close_requested, // the user asked to close the window; `prevent_window_close` keeps it
        focus_changed,   // `focused()` tells the new state
        destroyed,       // the window is gone; its label is free again
    };

    WindowEvent(Kind kind, std::string label, bool focused = false)
        : m_kind(kind)
        , m_label(std::move(label))
        , m_focused(focused) {}

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] std::string const& label() const { return m_label; }
    [[nodiscard]] bool focused() const { return m_focused; }

    // Only meaningful for close_requested: the window stays open.
    void prevent_window_close() { m_close_prevented = true; }
    [[nodiscard]] bool close_prevented() const { return m_close_prevented; }

private:
    Kind m_kind;
    std::string m_label;
    bool m_focused = false;
    bool m_close_prevented = false;
};

using WindowEventHandler = std::function<void(WindowEvent& event)>;

// A window's navigation policy: asked, on the main thread, whether a
// navigation may go on (true) or is cancelled (false: the current page and
// frames stay as they are, and nothing is shown of the refused navigation, no
// error page either).
//
// When the shell asks (the engine tells the main frame apart only at the
// response; what the shell knows earlier: window/frame_attribution.h):
// - `action`: before the request of every navigation of the main frame or of
//   a frame inside the page leaves, redirect hops included, with `main` when
//   the main frame is known to navigate and `maybe_inner` otherwise; also for
//   the about:blank, about:srcdoc and data: documents that frames are made of
//   (refusing one leaves that frame blank). `initiator` says who started the
//   main frame's navigation (and its redirect chain), as far as the shell can
//   tell: `user` only when it is sure.
// - `response`: again for a main-frame navigation to an http(s), data: or
//   blob: URL, when its response arrives (or its load fails without one,
//   unless a newer navigation cancelled it), with `main` and the URL after
//   redirects. The request was sent by then.
// - For the context menu's open and download items (`LinkMenuOffer`), as an
//   `action` of the main frame started by the page: allowed, the address
//   loads in the window or is downloaded.
// So one navigation may be asked twice, and a policy refuses at the action
// only what no frame may load, or what the main frame is known to ask for.
// Same-document navigations (fragments, history.pushState) are not asked.
using NavigationHandler = std::function<bool(NavigationRequest const& request)>;

// A page asked for a new window (window.open, a link with target=_blank).
struct NewWindowRequest {
    std::string url; // the address it asked for
    // The main document's report of the user's trusted click on a link, or
    // trusted submission of a form, that targets a new window at this very
    // address vouches for the request (a script's `window.open`, a frame's
    // request and anything the shell cannot tell apart from them: false).
    bool vouched = false;

    bool operator==(NewWindowRequest const&) const = default;
};
// The web view never creates a window of its own: the request is always
// denied after the handler has seen it.
using NewWindowHandler = std::function<void(NewWindowRequest const& request)>;

// The user pressed a mouse button or a key in the window's web view (seen
// before the page sees it): one action of the user's in that window.
using UserActionHandler = std::function<void()>;

// What the web view's context menu offers for the address of a link, an
// image, a video or an audio under the pointer: the engine's own items that
// would load, open or save that address are never offered (their loads and
// downloads bypass the window's policies); these take their place, and each
// goes through the window's policies when it is chosen.
struct LinkMenuOffer {
    bool open = false;               // the navigation policy, as the page's own
    bool open_in_new_window = false; // the new-window handler, unvouched
    bool download = false;           // the navigation policy, as a download

    bool operator==(LinkMenuOffer const&) const = default;
};
using LinkMenuHandler = std::function<LinkMenuOffer(std::string const& url)>;

// A download of a window's web view.
struct DownloadEvent {
    enum class Kind { started, finished };
    Kind kind = Kind::started;
    std::string url;
    // started: the file name the engine suggests (from the response's
    // Content-Disposition, else from the URL), "" when it has none.
    std::string suggested_name;
    // started: "" to let the engine place the file; the handler may set an
    // absolute path, which the engine then writes to and may replace: it must
    // be a file the handler made for this download (and may delete again when
    // the download fails). finished: that path (the engine's when it chose).
    std::string destination;
    bool success = false; // finished only
    // What the handler keeps with the download: set at started, handed back
    // unchanged at finished (released when the download ends unreported).
    std::shared_ptr<void> kept;
    // Whether the window that started the download still exists: a download
    // goes on after its window has gone, and is still told to the handler.
    bool window_open = true;
};
// Answers true to let a started download proceed; false cancels it, and its
// end is then not reported. The answer to a finished event is ignored.
using DownloadHandler = std::function<bool(std::string const& window_label, DownloadEvent& event)>;

// The document title of a window's web view changed ("" when it has none).
using TitleHandler = std::function<void(std::string const& window_label, std::string const& title)>;

// What `build_window` makes: one window with one web view, both under `label`.
struct WindowBuilder {
    std::string label;
    std::string url; // local content (`local_url("index.html")`) or an external address
    std::string title;
    std::optional<LogicalSize> inner_size; // the shell's default when absent
    std::optional<LogicalSize> min_inner_size;
    bool maximized = false;
    bool centered = false;
    // Run at document start in the main frame only, before the page's scripts.
    std::optional<std::string> initialization_script;
    // Who the window's first page counts as started by (NavigationRequest):
    // the user for a window the user opened, the page for a pop-up a page
    // asked for.
    NavigationInitiator first_load = NavigationInitiator::user;
    NavigationHandler on_navigation; // absent: every navigation is allowed
    NewWindowHandler on_new_window;  // absent: requests are denied silently
    DownloadHandler on_download;     // absent: downloads proceed at the engine's destination
    TitleHandler on_title_changed;
    UserActionHandler on_user_action;
    LinkMenuHandler on_link_menu; // absent: the context menu offers no such item
};

[[nodiscard]] WindowBuilder new_webview_attributes(std::string label, std::string url);
void set_builder_title(WindowBuilder& builder, std::string title);
void set_builder_min_size(WindowBuilder& builder, double width, double height);

// RGBA pixels, four bytes per pixel, rows top to bottom.
struct WindowIcon {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Who calls a built-in command, for the permission decision.
struct BuiltinCaller {
    std::string_view command_key; // "group:name", e.g. "window:title"
    std::string_view window_label;
    std::string_view webview_label;
    bool local_content = false; // the calling document is local content
    std::string_view url;       // the calling document's URL
};
// true allows the call. The shell's default refuses every built-in command.
using PermissionCheck = std::function<bool(BuiltinCaller const& caller)>;

// The application's identity and resources, fixed before `run()`.
struct ApplicationConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    // The policy of local HTML answers; the asset provider's script hashes are
    // added to its script-src.
    std::optional<std::string> content_security_policy;
    std::shared_ptr<AssetProvider const> assets; // absent: no local content
    PermissionCheck permissions;
    std::optional<WindowIcon> window_icon;
};

// What a script run in an isolated world answered: the JSON text of its
// value ("null" for a value JSON cannot hold), or why it has none.
using IsolatedScriptHandler = std::function<void(Result<std::string> const& json)>;

// A chosen item of the application menu, by id.
using MenuEventHandler = std::function<void(std::string const& id)>;

class WindowShell;
// Called once on the main thread when the event loop is ready. An error ends
// the process with the shell's setup-failure message.
using SetupHook = std::function<Result<void>(WindowShell& shell)>;

// The second launch's arguments and current folder.
using SecondInstanceHandler =
    std::function<void(std::vector<std::string> const& args, std::string const& cwd)>;

// The texts of the shell's own rules (English, as every shell error).
[[nodiscard]] std::string window_not_found_message(std::string_view label);
[[nodiscard]] std::string window_exists_message(std::string_view label);
inline constexpr std::string_view k_shell_ended_message = "the window shell has ended";
inline constexpr std::string_view k_invalid_zoom_message = "invalid zoom factor";
inline constexpr std::string_view k_invalid_inner_size_message = "invalid inner size";
inline constexpr std::string_view k_invalid_min_inner_size_message = "invalid minimum inner size";
inline constexpr std::string_view k_unnamed_world_message = "an isolated script needs a world name";

// The largest width or height of a builder's sizes, in logical pixels. GDK
// does not support larger native windows (GTK 3.24 under Xvfb, asked for
// 40000: "Native Windows wider or taller than 32767 pixels are not
// supported", and the window is made all the same).
inline constexpr double k_max_window_extent = 32767;

// The builder's own rules, which `build_window` applies before any back end
// sees the builder: every given size has finite dimensions from 0 to
// `k_max_window_extent`.
[[nodiscard]] Result<void> validate_builder(WindowBuilder const& builder);

// What the neutral layer keeps of one window: its label, the handlers it was
// built with and its event handlers. Each back end derives its record (its
// widgets, its in-memory state) from this one, and reports the window's
// events through it; the methods below are where the shared rules of those
// events live, and where the handlers' exceptions stop (callback_guard.h).
//
// Threads: a record's label and handlers are set before the window is
// registered and never change after. Its methods are called on the main
// thread by the GTK shell, on the driving thread by the fake; none holds a
// lock while a handler runs.
class WindowRecord : public std::enable_shared_from_this<WindowRecord> {
public:
    WindowRecord() = default;
    WindowRecord(WindowRecord const&) = delete;
    WindowRecord& operator=(WindowRecord const&) = delete;
    virtual ~WindowRecord() = default;

    std::string label;
    NavigationHandler on_navigation;
    NewWindowHandler on_new_window;
    DownloadHandler on_download;
    TitleHandler on_title_changed;
    UserActionHandler on_user_action;
    LinkMenuHandler on_link_menu;

    // The user (or `close_window`) asks to close the window: its handlers see
    // close_requested. Answers whether it may close. After clean-up every
    // window closes unasked; a handler that throws keeps the window open.
    [[nodiscard]] bool ask_close();
    // The window gained or lost the focus (no event after clean-up).
    void report_focus(bool focused);
    // The window is gone: its label is free at once, then its handlers see
    // `destroyed` (not after clean-up), and the event loop ends when it was
    // the last window while the loop ran. Once; later calls do nothing.
    void report_gone();

    // The navigation policy's verdict; without a handler every navigation is
    // allowed, and a handler that throws refuses it.
    [[nodiscard]] bool allows_navigation(NavigationRequest const& request) const;
    void report_new_window(NewWindowRequest const& request) const;
    void report_user_action() const;
    // What the context menu offers for `url`: nothing without a handler, or
    // when it throws.
    [[nodiscard]] LinkMenuOffer link_menu_offer(std::string const& url) const;
    // The download handler's verdict (true without one); a handler that
    // throws cancels a started download.
    [[nodiscard]] bool allows_download(DownloadEvent& event) const;
    void report_title(std::string const& title) const;
    // Serves a call of this window's page (`route_page_call`); a command
    // whose code throws is rejected with `command_failed_message`.
    void serve_page_call(CommandCall const& call, Responder responder) const;

private:
    friend class WindowShell;
    void send_event(WindowEvent& event);

    WindowShell* m_shell = nullptr;                   // set when registered
    std::vector<WindowEventHandler> m_event_handlers; // under the shell's lock
    bool m_gone = false;                              // under the shell's lock
};

// The window shell. Its public methods are the same on every back end: each
// applies the shell's rules (a label that no window has, a label already in
// use, an ended shell, a zoom or a size out of range, a closed window) and
// only then calls the back end's hook with the window's record, so a back end
// cannot accept what another refuses. The hooks (the protected `do_…`
// functions) act.
//
// The neutral layer keeps which windows exist: the records, in creation
// order, under one lock of its own that is never held while a hook or a
// handler runs. A back end registers nothing itself: `build_window`
// registers the record that `do_create_window` made, and the back end
// reports the window's end (`WindowRecord::report_gone`).
//
// Threads: a window operation looks its label up and runs its hook in one
// task on the main thread (`do_call_on_main`: the GTK shell carries it there
// and the caller waits; the fake runs it on the calling thread). On the GTK
// shell no window can go between the rule and the hook; on either, the hook's
// record stays alive until it returns. `has_window` and
// `list_webview_windows` read the records under the lock, from any thread.
class WindowShell {
public:
    explicit WindowShell(ApplicationConfig config);
    WindowShell(WindowShell const&) = delete;
    WindowShell& operator=(WindowShell const&) = delete;
    virtual ~WindowShell() = default;

    [[nodiscard]] ApplicationConfig const& config() const { return m_config; }

    // Registration (main thread, before `run()`).
    void set_command_handler(CommandHandler handler);
    void set_menu_event_handler(MenuEventHandler handler);
    void set_setup_hook(SetupHook hook);
    // The menu bar of every window, built into each window as it is made.
    // Predefined items act in the shell; program items reach the menu-event handler.
    void set_menu(MenuBar menu);
    // Called when a second launch of the program hands over to this one.
    void set_second_instance_handler(SecondInstanceHandler handler);

    // Runs the event loop on the calling (main) thread: calls the setup hook
    // once, then serves until the last window closes or `exit_app` ends the
    // process. Answers the exit code.
    int run();

    // Queues `task` on the main thread and returns at once (any thread).
    // Once the shell has ended, the task is dropped. A task that throws is
    // dropped with a line on the standard error stream.
    void dispatch_to_main(std::function<void()> task);
    // The thread that made the shell.
    [[nodiscard]] bool is_main_thread() const;

    // Runs the clean-up actions (once; later calls do nothing): closes every
    // window without asking its handlers, which ends the event loop (`run()`
    // answers), and releases the single instance. Only for a process that is
    // to end: nothing can be shown afterwards, and every window operation
    // answers `k_shell_ended_message`. Any thread.
    void cleanup();
    // Cleans up and ends the process with `code`. Any thread. Never returns on
    // a real shell (the fake records the exit and returns).
    void exit_app(int code);
    // Cleans up and starts this program again in place of this process.
    // Answers only when the new program cannot be started.
    [[nodiscard]] Result<void> restart_app();
    // While held, hand-overs from second launches are left unanswered: such a
    // launch waits, and takes over once this process has ended. For the last
    // moments before the process ends (an installer starting); released
    // again when the process goes on after all. Any thread.
    void hold_hand_overs(bool hold);

    // Windows, by label. Any thread. Once the shell has ended (cleaned up, or
    // its loop ended with the last window) every operation answers
    // `k_shell_ended_message`; otherwise a label that no window has answers
    // `window_not_found_message`, also for a window that has closed.
    [[nodiscard]] Result<void> build_window(WindowBuilder builder);
    [[nodiscard]] bool has_window(std::string const& label);
    // Every web-view window's label, in creation order.
    [[nodiscard]] std::vector<std::string> list_webview_windows();
    // Adds a handler of the window's events (handlers run in registration order).
    [[nodiscard]] Result<void> on_window_event(std::string const& label, WindowEventHandler handler);

    [[nodiscard]] Result<void> show_window(std::string const& label);
    [[nodiscard]] Result<void> hide_window(std::string const& label);
    [[nodiscard]] Result<void> focus_window(std::string const& label);
    [[nodiscard]] Result<void> unminimize_window(std::string const& label);
    // Asks the window to close as if the user had: its close handlers may keep it.
    [[nodiscard]] Result<void> close_window(std::string const& label);
    [[nodiscard]] Result<void> set_window_title(std::string const& label, std::string const& title);
    [[nodiscard]] Result<std::string> get_window_title(std::string const& label);
    [[nodiscard]] Result<bool> is_window_focused(std::string const& label);
    [[nodiscard]] Result<bool> is_window_maximized(std::string const& label);
    [[nodiscard]] Result<bool> is_window_minimized(std::string const& label);
    [[nodiscard]] Result<bool> is_window_visible(std::string const& label);
    [[nodiscard]] Result<double> get_scale_factor(std::string const& label);
    // The content area (the web view), in device pixels.
    [[nodiscard]] Result<PhysicalSize> get_inner_size(std::string const& label);
    // Critical and informational alike mark the window as wanting attention
    // until it gets the focus.
    [[nodiscard]] Result<void> request_user_attention(std::string const& label, AttentionKind kind);
    // Accepted; has no visible effect on this desktop.
    [[nodiscard]] Result<void> set_badge_count(std::string const& label, std::optional<std::int64_t> count);

    // The window's web view.
    // Runs `script` in the main frame's page; the result is not awaited.
    [[nodiscard]] Result<void> eval_script(std::string const& label, std::string const& script);
    // The URL of the document committed in the web view (before the first
    // commit: the URL it is loading).
    [[nodiscard]] Result<std::string> get_webview_url(std::string const& label);
    [[nodiscard]] Result<void> navigate_webview(std::string const& label, std::string const& url);
    // The zoom factor of the page (1.0 = 100 %); not above 0 (or NaN)
    // answers `k_invalid_zoom_message`.
    [[nodiscard]] Result<void> set_window_zoom(std::string const& label, double zoom);
    // Opens the print dialog for the page and answers when it is closed.
    [[nodiscard]] Result<void> print_webview(std::string const& label);
    // Runs an editing command of the page ("Cut", "Copy", "Paste", "SelectAll", "Undo", "Redo").
    [[nodiscard]] Result<void> execute_editing_command(std::string const& label, std::string const& command);
    // Runs `body` as the body of an async function in the script world
    // `world` (a name; an empty one answers `k_unnamed_world_message`) of the
    // main frame's page. The world shares the page's document but has its own
    // globals, prototypes and properties of `window`, which the page's
    // scripts can neither see nor replace. Like `eval_script` it runs as an
    // action of the user's (the engine lets it write the clipboard).
    // `on_result` is called once, later, on the main thread, with the value
    // the body returns, after a returned promise has settled; not when the
    // shell has ended first.
    [[nodiscard]] Result<void> run_isolated_script(std::string const& label, std::string const& world,
                                                   std::string const& body, IsolatedScriptHandler on_result);

protected:
    // --- For back ends

    // Runs `task` on the main thread and waits until it has run (on the main
    // thread: at once). Answers false when the task was dropped unrun, the
    // event loop having ended.
    virtual bool do_call_on_main(std::function<void()> const& task) = 0;
    // Queues `task` on the main thread (not after the shell ended).
    virtual void do_dispatch_to_main(std::function<void()> task) = 0;
    // Runs the event loop (marked running already); answers the exit code.
    // The back end calls `run_setup_hook` once the loop is ready.
    virtual int do_run() = 0;
    // The last window went while the loop ran: the loop ends.
    virtual void do_quit_loop() = 0;
    // Once, on the main thread, the shell being marked cleaned up: destroys
    // every window (reporting each gone) and releases what the back end holds.
    virtual void do_cleanup() = 0;
    // On the main thread, right after `cleanup()`: ends the process.
    virtual void do_exit_app(int code) = 0;
    // Cleans up (`cleanup()`) and starts the program again, or answers why not.
    virtual Result<void> do_restart_app() = 0;
    virtual void do_hold_hand_overs(bool hold) = 0;
    // Every window operation, before any rule applies (the fake records it):
    // its name, label and argument as text (e.g. "set_window_zoom", "main", "1.1").
    virtual void notice_call(std::string_view operation, std::string const& label, std::string_view argument);

    // Makes the window of a builder that the rules accepted, with nothing of
    // it shown or loaded yet: nothing of it may call back before
    // `do_open_window`. The neutral layer then sets the record's label and
    // handlers and registers it.
    virtual Result<std::shared_ptr<WindowRecord>> do_create_window(WindowBuilder const& builder) = 0;
    // The registered window is shown and starts loading `builder.url`.
    virtual void do_open_window(WindowRecord& window, WindowBuilder const& builder) = 0;

    // The operations, on a window that exists, with their arguments checked.
    virtual Result<void> do_show_window(WindowRecord& window) = 0;
    virtual Result<void> do_hide_window(WindowRecord& window) = 0;
    virtual Result<void> do_focus_window(WindowRecord& window) = 0;
    virtual Result<void> do_unminimize_window(WindowRecord& window) = 0;
    virtual Result<void> do_close_window(WindowRecord& window) = 0;
    virtual Result<void> do_set_window_title(WindowRecord& window, std::string const& title) = 0;
    virtual Result<std::string> do_get_window_title(WindowRecord& window) = 0;
    virtual Result<bool> do_is_window_focused(WindowRecord& window) = 0;
    virtual Result<bool> do_is_window_maximized(WindowRecord& window) = 0;
    virtual Result<bool> do_is_window_minimized(WindowRecord& window) = 0;
    virtual Result<bool> do_is_window_visible(WindowRecord& window) = 0;
    virtual Result<double> do_get_scale_factor(WindowRecord& window) = 0;
    virtual Result<PhysicalSize> do_get_inner_size(WindowRecord& window) = 0;
    virtual Result<void> do_request_user_attention(WindowRecord& window, AttentionKind kind) = 0;
    virtual Result<void> do_set_badge_count(WindowRecord& window, std::optional<std::int64_t> count) = 0;
    virtual Result<void> do_eval_script(WindowRecord& window, std::string const& script) = 0;
    virtual Result<std::string> do_get_webview_url(WindowRecord& window) = 0;
    virtual Result<void> do_navigate_webview(WindowRecord& window, std::string const& url) = 0;
    virtual Result<void> do_set_window_zoom(WindowRecord& window, double zoom) = 0;
    virtual Result<void> do_print_webview(WindowRecord& window) = 0;
    virtual Result<void> do_execute_editing_command(WindowRecord& window, std::string const& command) = 0;
    // `on_result` is guarded already; the back end calls it once.
    virtual Result<void> do_run_isolated_script(WindowRecord& window, std::string const& world,
                                                std::string const& body, IsolatedScriptHandler on_result) = 0;

    // --- What back ends read and report (main thread)

    // The records of the windows that exist, in creation order.
    [[nodiscard]] std::vector<std::shared_ptr<WindowRecord>> windows() const;
    [[nodiscard]] std::shared_ptr<WindowRecord> find_record(std::string const& label) const;
    // A copy of the window's event handlers.
    [[nodiscard]] std::vector<WindowEventHandler> event_handlers(WindowRecord const& window) const;
    [[nodiscard]] std::optional<MenuBar> const& menu_bar() const { return m_menu; }
    [[nodiscard]] bool cleaned_up() const;
    // The loop ran and has ended (the last window went while it ran).
    [[nodiscard]] bool loop_has_ended() const;
    // Takes the setup hook and runs it (once; later calls answer success).
    // A hook that throws answers its failure.
    [[nodiscard]] Result<void> run_setup_hook();
    // Serves a page's call: `WindowRecord::serve_page_call`, for any window.
    void serve_page_call(CommandCall const& call, Responder responder);
    void deliver_menu_event(std::string const& id);
    [[nodiscard]] bool has_second_instance_handler() const { return m_second_instance_handler != nullptr; }
    void deliver_second_launch(std::vector<std::string> const& args, std::string const& cwd);

private:
    friend class WindowRecord;

    // Cleaned up, or the loop ended; `…_locked` with `m_mutex` held.
    [[nodiscard]] bool ended() const;
    [[nodiscard]] bool ended_locked() const;
    struct Forgotten {
        bool send_destroyed = false;
    };
    // Unregisters a window; none when it was gone already.
    std::optional<Forgotten> forget(WindowRecord& window);
    void end_loop_if_no_window();
    template <class T>
    Result<T> on_main(std::function<Result<T>()> const& task);
    template <class T, class F>
    Result<T> with_window(std::string_view operation, std::string const& label, std::string_view argument,
                          F const& act);

    ApplicationConfig m_config;
    std::thread::id m_main_thread;
    // Registration: set on the main thread before `run()`, read there after.
    CommandHandler m_command_handler;
    MenuEventHandler m_menu_handler;
    SetupHook m_setup_hook;
    SecondInstanceHandler m_second_instance_handler;
    std::optional<MenuBar> m_menu;

    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<WindowRecord>> m_windows; // creation order
    enum class Loop { not_started, running, ended };
    Loop m_loop = Loop::not_started;
    bool m_cleaned_up = false;
};

// A window found by label: the operations of `WindowShell` without repeating it.
// A handle stays valid as a value; once the window is gone every operation
// answers the shell's not-found error.
class Window {
public:
    Window(WindowShell& shell, std::string label)
        : m_shell(&shell)
        , m_label(std::move(label)) {}

    [[nodiscard]] std::string const& label() const { return m_label; }
    [[nodiscard]] WindowShell& shell() const { return *m_shell; }

    [[nodiscard]] Result<void> show() const { return m_shell->show_window(m_label); }
    [[nodiscard]] Result<void> hide() const { return m_shell->hide_window(m_label); }
    [[nodiscard]] Result<void> focus() const { return m_shell->focus_window(m_label); }
    [[nodiscard]] Result<void> unminimize() const { return m_shell->unminimize_window(m_label); }
    [[nodiscard]] Result<void> eval(std::string const& script) const {
        return m_shell->eval_script(m_label, script);
    }
    [[nodiscard]] Result<bool> is_focused() const { return m_shell->is_window_focused(m_label); }
    [[nodiscard]] Result<std::string> url() const { return m_shell->get_webview_url(m_label); }

private:
    WindowShell* m_shell;
    std::string m_label;
};

// The web-view window of `label`, or none. Any thread.
[[nodiscard]] std::optional<Window> find_window(WindowShell& shell, std::string const& label);

} // namespace orva::window
