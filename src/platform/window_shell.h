#pragma once
// The window shell: web-view windows by label, their events, the page
// commands, the application menu's events and the main-thread runtime.
// Nothing here names GTK or WebKit; src/platform/gtk/ implements it on
// GTK 3 + WebKitGTK, src/platform/fake/ in memory for unit tests.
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
//       builder.on_navigation = [](std::string const& url) { return is_local_content_url(url); };
//       if (auto built = s.build_window(std::move(builder)); !built) return built;
//       return s.on_window_event("settings", [&s](WindowEvent& e) { … e.prevent_window_close(); … });
//   });
//   return shell->run();

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ipc.h"
#include "platform/menu.h"
#include "platform/result.h"

namespace orva::platform {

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

// Asked before every navigation of a web view's main frame (not for frames
// inside the page), with the URL about to load, and called on the main
// thread. true lets it load; false cancels it and the current page stays.
//
// When the shell asks (the engine tells the main frame from other frames
// only once a response arrives):
// - http(s), data: and blob: URLs are settled at the main frame's response:
//   the request has been sent by then, and the URL is the one after
//   redirects. A navigation that fails without a response is asked at its
//   failure, and a refusal then also suppresses the error page. Same-document
//   navigations (fragments, history.pushState) have no response and are not
//   asked.
// - Every other URL (the local scheme, about:blank, mailto:, tel:, …) is
//   asked before anything loads. A frame inside the page that loads
//   about:blank is asked too; it is blank whatever the answer.
using NavigationHandler = std::function<bool(std::string const& url)>;

// A page asked for a new window (window.open, a link with target=_blank),
// with the URL it asked for. The web view never creates a window of its own:
// the request is always denied after the handler has seen it.
using NewWindowHandler = std::function<void(std::string const& url)>;

// A download of a window's web view.
struct DownloadEvent {
    enum class Kind { started, finished };
    Kind kind = Kind::started;
    std::string url;
    // started: the destination the engine would use ("" when it has no
    // complete one); the handler may replace it with an absolute path, which
    // the shell then uses. finished: the path the engine wrote.
    std::string destination;
    bool success = false; // finished only
};
// Answers true to let a started download proceed (false cancels it); the
// answer to a finished event is ignored.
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
    NavigationHandler on_navigation; // absent: every navigation is allowed
    NewWindowHandler on_new_window;  // absent: requests are denied silently
    DownloadHandler on_download;     // absent: downloads proceed at the engine's destination
    TitleHandler on_title_changed;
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

// A chosen item of the application menu, by id.
using MenuEventHandler = std::function<void(std::string const& id)>;

class WindowShell;
// Called once on the main thread when the event loop is ready. An error ends
// the process with the shell's setup-failure message.
using SetupHook = std::function<Result<void>(WindowShell& shell)>;

// The second launch's arguments and current folder.
using SecondInstanceHandler =
    std::function<void(std::vector<std::string> const& args, std::string const& cwd)>;

class WindowShell {
public:
    virtual ~WindowShell() = default;

    // Registration (main thread, before `run()`).
    virtual void set_command_handler(CommandHandler handler) = 0;
    virtual void set_menu_event_handler(MenuEventHandler handler) = 0;
    virtual void set_setup_hook(SetupHook hook) = 0;
    // The menu bar of every window, built into each window as it is made.
    // Predefined items act in the shell; program items reach the menu-event handler.
    virtual void set_menu(MenuBar menu) = 0;
    // Called when a second launch of the program hands over to this one.
    virtual void set_second_instance_handler(SecondInstanceHandler handler) = 0;

    // Runs the event loop on the calling (main) thread: calls the setup hook
    // once, then serves until the last window closes or `exit_app` ends the
    // process. Answers the exit code.
    virtual int run() = 0;

    // Queues `task` on the main thread and returns at once (any thread).
    virtual void dispatch_to_main(std::function<void()> task) = 0;
    [[nodiscard]] virtual bool is_main_thread() const = 0;

    // Runs the clean-up actions (once; later calls do nothing): closes every
    // window without asking its handlers, which ends the event loop (`run()`
    // answers), and releases the single instance. Only for a process that is
    // to end: nothing can be shown afterwards. Any thread.
    virtual void cleanup() = 0;
    // Cleans up and ends the process with `code`. Any thread. Never returns on
    // a real shell (the fake records the exit and returns).
    virtual void exit_app(int code) = 0;
    // Cleans up and starts this program again in place of this process.
    // Answers only when the new program cannot be started.
    [[nodiscard]] virtual Result<void> restart_app() = 0;
    // While held, hand-overs from second launches are left unanswered: such a
    // launch waits, and takes over once this process has ended. For the last
    // moments before the process ends (an installer starting); released
    // again when the process goes on after all. Any thread.
    virtual void hold_hand_overs(bool hold) = 0;

    // Windows, by label. Any thread.
    [[nodiscard]] virtual Result<void> build_window(WindowBuilder builder) = 0;
    [[nodiscard]] virtual bool has_window(std::string const& label) = 0;
    // Every web-view window's label, in creation order.
    [[nodiscard]] virtual std::vector<std::string> list_webview_windows() = 0;
    // Adds a handler of the window's events (handlers run in registration order).
    [[nodiscard]] virtual Result<void> on_window_event(std::string const& label,
                                                       WindowEventHandler handler) = 0;

    [[nodiscard]] virtual Result<void> show_window(std::string const& label) = 0;
    [[nodiscard]] virtual Result<void> hide_window(std::string const& label) = 0;
    [[nodiscard]] virtual Result<void> focus_window(std::string const& label) = 0;
    [[nodiscard]] virtual Result<void> unminimize_window(std::string const& label) = 0;
    // Asks the window to close as if the user had: its close handlers may keep it.
    [[nodiscard]] virtual Result<void> close_window(std::string const& label) = 0;
    [[nodiscard]] virtual Result<void> set_window_title(std::string const& label,
                                                        std::string const& title) = 0;
    [[nodiscard]] virtual Result<std::string> get_window_title(std::string const& label) = 0;
    [[nodiscard]] virtual Result<bool> is_window_focused(std::string const& label) = 0;
    [[nodiscard]] virtual Result<bool> is_window_maximized(std::string const& label) = 0;
    [[nodiscard]] virtual Result<bool> is_window_minimized(std::string const& label) = 0;
    [[nodiscard]] virtual Result<bool> is_window_visible(std::string const& label) = 0;
    [[nodiscard]] virtual Result<double> get_scale_factor(std::string const& label) = 0;
    // The content area (the web view), in device pixels.
    [[nodiscard]] virtual Result<PhysicalSize> get_inner_size(std::string const& label) = 0;
    // Critical and informational alike mark the window as wanting attention
    // until it gets the focus.
    [[nodiscard]] virtual Result<void> request_user_attention(std::string const& label,
                                                              AttentionKind kind) = 0;
    // Accepted; has no visible effect on this desktop.
    [[nodiscard]] virtual Result<void> set_badge_count(std::string const& label,
                                                       std::optional<std::int64_t> count) = 0;

    // The window's web view.
    // Runs `script` in the main frame's page; the result is not awaited.
    [[nodiscard]] virtual Result<void> eval_script(std::string const& label, std::string const& script) = 0;
    // The URL of the document committed in the web view (before the first
    // commit: the URL it is loading).
    [[nodiscard]] virtual Result<std::string> get_webview_url(std::string const& label) = 0;
    [[nodiscard]] virtual Result<void> navigate_webview(std::string const& label, std::string const& url) = 0;
    // The zoom factor of the page (1.0 = 100 %).
    [[nodiscard]] virtual Result<void> set_window_zoom(std::string const& label, double zoom) = 0;
    // Opens the print dialog for the page and answers when it is closed.
    [[nodiscard]] virtual Result<void> print_webview(std::string const& label) = 0;
    // Runs an editing command of the page ("Cut", "Copy", "Paste", "SelectAll", "Undo", "Redo").
    [[nodiscard]] virtual Result<void> execute_editing_command(std::string const& label,
                                                               std::string const& command) = 0;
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

} // namespace orva::platform
