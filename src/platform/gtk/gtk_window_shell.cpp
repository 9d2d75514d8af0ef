#include "platform/gtk/gtk_window_shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>

#include "platform/builtin_commands.h"
#include "platform/gtk/page_api.h"
#include "platform/gtk/shell_impl.h"

namespace orva::platform::gtk {

namespace {

constexpr char const* k_message_channel = "orva";
constexpr char const* k_window_key = "orva-web-window";
constexpr double k_default_width = 800;
constexpr double k_default_height = 600;

std::string window_not_found(std::string const& label) {
    return "window \"" + label + "\" not found";
}

bool is_http_url(std::string_view url) {
    return url.starts_with("http://") || url.starts_with("https://");
}

// URLs that frames inside a page load as often as the main frame does, and
// that answer with a response of their own: their main-frame navigations are
// settled at that response, where the engine tells the frames apart.
bool settled_at_response(std::string_view url) {
    return is_http_url(url) || url.starts_with("data:") || url.starts_with("blob:");
}

// Only a frame inside a page can show a srcdoc document.
bool is_frame_only(std::string_view url) {
    return url == "about:srcdoc";
}

// Runs `task` on the main thread through the default main context. The
// destroy notify frees it whether or not it ran.
void post_to_main(std::function<void()> task) {
    auto* heap = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Carries `f` to the main thread and waits for its answer; on the main
// thread it runs at once. A call whose task is dropped unrun (the loop has
// ended) answers the shell's error.
template <class T>
Result<T> call_on_main(GtkWindowShell::Impl& shell, std::function<Result<T>()> f) {
    if (std::this_thread::get_id() == shell.main_thread) {
        return f();
    }
    struct Job {
        std::function<Result<T>()> f;
        std::promise<Result<T>> promise;
        bool done = false;
    };
    auto* job = new Job{std::move(f), {}, false};
    auto future = job->promise.get_future();
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* j = static_cast<Job*>(data);
            j->promise.set_value(j->f());
            j->done = true;
            return G_SOURCE_REMOVE;
        },
        job,
        [](gpointer data) {
            auto* j = static_cast<Job*>(data);
            if (!j->done) {
                j->promise.set_value(fail("the window shell has ended"));
            }
            delete j;
        });
    return future.get();
}

WebWindow* window_of(gpointer data) {
    return static_cast<WebWindow*>(data);
}

// --- Window events -------------------------------------------------------

void send_window_event(WebWindow& window, WindowEvent& event) {
    // A copy: a handler may add handlers or close windows.
    auto handlers = window.event_handlers;
    for (auto& handler : handlers) {
        handler(event);
    }
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    WebWindow& window = *window_of(data);
    if (window.shell->cleaned_up) {
        return FALSE;
    }
    WindowEvent event(WindowEvent::Kind::close_requested, window.label);
    send_window_event(window, event);
    return event.close_prevented() ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    WebWindow& window = *window_of(data);
    window.shell->window_destroyed(&window);
}

void on_active_changed(GObject*, GParamSpec*, gpointer data) {
    WebWindow& window = *window_of(data);
    bool focused = gtk_window_is_active(window.window);
    if (focused) {
        gtk_window_set_urgency_hint(window.window, FALSE);
    }
    if (window.shell->cleaned_up) {
        return;
    }
    WindowEvent event(WindowEvent::Kind::focus_changed, window.label, focused);
    send_window_event(window, event);
}

// --- Web view ------------------------------------------------------------

void on_title(GObject*, GParamSpec*, gpointer data) {
    WebWindow& window = *window_of(data);
    if (!window.on_title_changed) {
        return;
    }
    char const* title = webkit_web_view_get_title(window.view);
    window.on_title_changed(window.label, title ? title : "");
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    WebWindow& window = *window_of(data);
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        window.pending_asked = false;
        break;
    case WEBKIT_LOAD_COMMITTED: {
        char const* uri = webkit_web_view_get_uri(view);
        window.committed_url = uri ? uri : "";
        break;
    }
    default:
        break;
    }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, char* failing_uri, GError* error,
                        gpointer data) {
    WebWindow& window = *window_of(data);
    // Our own refusal at the response interrupts the load: no error page.
    if (error->domain == WEBKIT_POLICY_ERROR &&
        error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) {
        return TRUE;
    }
    // A navigation settled at its response that never got one was never put
    // to the policy: ask it now, and keep the current page when it refuses.
    if (event == WEBKIT_LOAD_STARTED && window.on_navigation && !window.pending_asked && failing_uri &&
        settled_at_response(failing_uri)) {
        window.pending_asked = true;
        NavigationHandler handler = window.on_navigation;
        if (!handler(failing_uri)) {
            return TRUE;
        }
    }
    return FALSE;
}

gboolean decide_navigation(WebWindow& window, WebKitPolicyDecision* decision) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!window.on_navigation || !uri) {
        return FALSE;
    }
    // The engine does not say here whether the main frame or a frame inside
    // the page navigates; such loads are settled at the main frame's
    // response, where it does say so. The other schemes (the local scheme,
    // about:blank, mailto:, tel:, …) are decided here, before anything loads.
    if (settled_at_response(uri) || is_frame_only(uri)) {
        return FALSE;
    }
    NavigationHandler handler = window.on_navigation;
    if (handler(uri)) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

gboolean decide_response(WebWindow& window, WebKitPolicyDecision* decision) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) {
        return FALSE;
    }
    char const* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (window.on_navigation && uri && settled_at_response(uri)) {
        window.pending_asked = true;
        NavigationHandler handler = window.on_navigation;
        if (!handler(uri)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    // What the web view cannot show is downloaded, as a browser does (the
    // engine's own answer would drop it unless it is marked as an attachment).
    if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_download(decision);
        return TRUE;
    }
    return FALSE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    WebWindow& window = *window_of(data);
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        return decide_navigation(window, decision);
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        return decide_response(window, decision);
    default:
        return FALSE; // new-window actions go on to "create", which denies them
    }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    WebWindow& window = *window_of(data);
    char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (window.on_new_window) {
        NewWindowHandler handler = window.on_new_window;
        handler(uri ? uri : "");
    }
    return nullptr; // never a window of the web view's own
}

// --- IPC -----------------------------------------------------------------

void reply_with(WebKitScriptMessageReply* reply, JSCContext* context, std::string const& text) {
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    WebWindow& window = *window_of(data);
    GtkWindowShell::Impl& shell = *window.shell;
    JSCContext* context = jsc_value_get_context(value);
    // Every page and frame can post here: what is not a bounded command
    // message is refused with one line on the standard error stream.
    auto refuse = [&](std::string const& why) {
        std::fprintf(stderr, "orva-desktop: refused a page message in window \"%s\": %s\n",
                     window.label.c_str(), why.c_str());
        reply_with(reply, context, encode_reply({false, why}));
        return TRUE;
    };
    if (!jsc_value_is_string(value)) {
        return refuse("malformed command message: not a text");
    }
    char* text = jsc_value_to_string(value);
    auto message = parse_page_message(text ? text : "");
    g_free(text);
    if (!message) {
        return refuse(message.error());
    }
    CommandCall call;
    call.command = std::move(message->command);
    call.args = std::move(message->args);
    call.window_label = window.label;
    call.webview_label = window.label;
    call.url = window.committed_url;

    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    Responder responder(call.command, [&shell, reply, context](Responder::Answer answer) {
        auto deliver = [reply, context, text = encode_reply(answer)] {
            reply_with(reply, context, text);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        };
        if (std::this_thread::get_id() == shell.main_thread) {
            deliver();
        } else {
            post_to_main(std::move(deliver));
        }
    });
    route_page_call(*shell.self, shell.config, shell.command_handler, call, std::move(responder));
    return TRUE;
}

// --- Downloads -----------------------------------------------------------

struct DownloadState {
    GtkWindowShell::Impl* shell;
    std::string label;
    std::string url;
    bool failed = false;
};

WebWindow* window_of_view(WebKitWebView* view) {
    return view ? static_cast<WebWindow*>(g_object_get_data(G_OBJECT(view), k_window_key)) : nullptr;
}

gboolean on_decide_destination(WebKitDownload* download, char*, gpointer data) {
    auto* state = static_cast<DownloadState*>(data);
    WebWindow* window = state->shell->find(state->label);
    if (!window || !window->on_download) {
        return FALSE;
    }
    DownloadEvent event{DownloadEvent::Kind::started, state->url, {}, false};
    DownloadHandler handler = window->on_download;
    if (!handler(state->label, event)) {
        webkit_download_cancel(download);
        return TRUE;
    }
    if (event.destination.empty()) {
        return FALSE; // the engine's own choice
    }
    webkit_download_set_destination(download, event.destination.c_str());
    return TRUE;
}

void on_download_failed(WebKitDownload*, GError*, gpointer data) {
    static_cast<DownloadState*>(data)->failed = true;
}

void on_download_finished(WebKitDownload* download, gpointer data) {
    auto* state = static_cast<DownloadState*>(data);
    WebWindow* window = state->shell->find(state->label);
    if (!window || !window->on_download) {
        return;
    }
    char const* destination = webkit_download_get_destination(download);
    DownloadEvent event{DownloadEvent::Kind::finished, state->url, destination ? destination : "",
                        !state->failed};
    DownloadHandler handler = window->on_download;
    (void)handler(state->label, event);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* shell = static_cast<GtkWindowShell::Impl*>(data);
    WebWindow* window = window_of_view(webkit_download_get_web_view(download));
    if (!window) {
        return;
    }
    char const* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    auto* state = new DownloadState{shell, window->label, uri ? uri : "", false};
    g_object_set_data_full(G_OBJECT(download), "orva-download", state,
                           [](gpointer p) { delete static_cast<DownloadState*>(p); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), state);
    g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), state);
}

// --- Helpers -------------------------------------------------------------

void set_default_icon(WindowIcon const& icon) {
    if (icon.width == 0 || icon.height == 0 ||
        icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
        return;
    }
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_bytes_unref(bytes);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
}

std::vector<std::string> own_command_line() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) {
            end = all.size();
        }
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

} // namespace

// --- Impl ----------------------------------------------------------------

WebWindow* GtkWindowShell::Impl::find(std::string const& label) {
    auto found = windows.find(label);
    if (found == windows.end() || found->second->destroyed) {
        return nullptr;
    }
    return found->second.get();
}

void GtkWindowShell::Impl::window_destroyed(WebWindow* window) {
    if (window->destroyed) {
        return;
    }
    window->destroyed = true;
    std::string label = window->label;
    if (!cleaned_up) {
        WindowEvent event(WindowEvent::Kind::destroyed, label);
        send_window_event(*window, event);
    }
    std::erase(order, label);
    // Nothing may call back into the record once it is gone.
    g_signal_handlers_disconnect_by_data(window->view, window);
    g_signal_handlers_disconnect_by_data(window->content, window);
    // The record goes once the signal that destroys it has returned.
    auto found = windows.find(label);
    if (found != windows.end() && found->second.get() == window) {
        auto* owned = found->second.release();
        windows.erase(found);
        post_to_main([owned] {
            g_object_unref(owned->view);
            delete owned;
        });
    }
    if (windows.empty() && running) {
        gtk_main_quit();
    }
}

// --- GtkWindowShell ------------------------------------------------------------

GtkWindowShell::GtkWindowShell(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl)) {
    m_impl->self = this;
}

GtkWindowShell::~GtkWindowShell() {
    cleanup();
    if (m_impl->context) {
        g_object_unref(m_impl->context);
    }
}

Result<std::unique_ptr<GtkWindowShell>> GtkWindowShell::create(ApplicationConfig config) {
    if (!gtk_init_check(nullptr, nullptr)) {
        return fail("cannot open the display");
    }
    auto impl = std::make_unique<Impl>();
    impl->config = std::move(config);
    impl->main_thread = std::this_thread::get_id();
    impl->context = webkit_web_context_new();
    // The renderers run in WebKit's bubblewrap sandbox, as they would in a
    // browser; it must be set before the first web process starts.
    webkit_web_context_set_sandbox_enabled(impl->context, TRUE);
    if (impl->config.window_icon) {
        set_default_icon(*impl->config.window_icon);
    }
    std::unique_ptr<GtkWindowShell> shell(new GtkWindowShell(std::move(impl)));
    register_local_scheme(*shell->m_impl);
    g_signal_connect(shell->m_impl->context, "download-started", G_CALLBACK(on_download_started),
                     shell->m_impl.get());
    return shell;
}

namespace {

// Under Wayland, hands the launch's token to the display for the next
// activation; answers whether the display is a Wayland one.
bool use_activation_token(GtkWindow* window, StartupIdentity const& identity) {
#ifdef GDK_WINDOWING_WAYLAND
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    if (GDK_IS_WAYLAND_DISPLAY(display)) {
        std::string const& token =
            identity.activation_token.empty() ? identity.startup_id : identity.activation_token;
        if (!token.empty()) {
            gdk_wayland_display_set_startup_notification_id(display, token.c_str());
        }
        return true;
    }
#else
    (void)window;
    (void)identity;
#endif
    return false;
}

// The startup identity of the second launch being handled, if any, goes
// with the first window presented during its handler: the desktop then
// treats the activation as the user's launch, not as focus stealing.
//
// Measured with GTK 3.24.38 under Xvfb + openbox: on a mapped window,
// gtk_window_set_startup_id with "…_TIME<t>" sets _NET_STARTUP_ID and
// _NET_WM_USER_TIME = t on the window and sends the startup-notification
// "remove" message for the id; the gtk_window_present that follows sends
// _NET_ACTIVE_WINDOW with source 1 (application) and timestamp t. Without
// an identity that request carries timestamp 0: nothing tells a window
// manager that prevents focus stealing that the user asked for it. Under
// Wayland GTK 3 activates a window with the display's startup-notification
// id (which GtkApplication sets from a remote launch's "activation-token");
// no Wayland compositor runs here, so that path is not measured.
void present_for_launch(GtkWindowShell::Impl& shell, GtkWindow* window) {
    if (auto identity = std::exchange(shell.launch_identity, std::nullopt)) {
        if (!use_activation_token(window, *identity) && !identity->startup_id.empty()) {
            gtk_window_set_startup_id(window, identity->startup_id.c_str());
        }
    }
    gtk_window_present(window);
}

// A launch whose handler presented no window still ends its startup
// notification, as a GTK application does after handling a remote launch;
// otherwise the desktop shows it as starting until its own time limit.
void end_startup(GtkWindowShell::Impl& shell) {
    if (auto identity = std::exchange(shell.launch_identity, std::nullopt);
        identity && !identity->startup_id.empty()) {
        gdk_notify_startup_complete_with_id(identity->startup_id.c_str());
    }
}

// Serves hand-overs on the main loop: each readiness of the instance's
// descriptor does the reading that is ready, without waiting, and passes
// each complete hand-over to the handler with the launch's startup identity
// held for `focus_window`.
void start_instance_watch(GtkWindowShell::Impl& impl) {
    if (!impl.instance || impl.instance->fd() < 0 || impl.instance_watch != 0) {
        return;
    }
    impl.instance_watch = g_unix_fd_add(
        impl.instance->fd(), G_IO_IN,
        [](int, GIOCondition, gpointer data) -> gboolean {
            auto& shell = *static_cast<GtkWindowShell::Impl*>(data);
            if (!shell.instance) {
                shell.instance_watch = 0;
                return G_SOURCE_REMOVE;
            }
            for (auto& launch : shell.instance->receive()) {
                if (!shell.second_instance_handler) {
                    continue;
                }
                SecondInstanceHandler handler = shell.second_instance_handler;
                shell.launch_identity = std::move(launch.identity);
                handler(launch.args, launch.cwd);
                end_startup(shell);
            }
            return G_SOURCE_CONTINUE;
        },
        &impl);
}

void stop_instance_watch(GtkWindowShell::Impl& impl) {
    if (impl.instance_watch != 0) {
        g_source_remove(impl.instance_watch);
        impl.instance_watch = 0;
    }
}

} // namespace

void GtkWindowShell::watch_single_instance(PrimaryInstance instance) {
    Impl& impl = *m_impl;
    impl.instance.emplace(std::move(instance));
    if (!impl.hand_overs_held) {
        start_instance_watch(impl);
    }
}

// Held, the instance's descriptor is not watched at all: no connection is
// taken, read or answered, not even one already being read. Each waiting
// launch keeps waiting for its answer; when this process ends, its
// connection ends unanswered and it takes the lock (single_instance.h).
// Released in time, the reading goes on; a connection whose deadline passed
// meanwhile is dropped, and its launch connects again.
void GtkWindowShell::hold_hand_overs(bool hold) {
    (void)call_on_main<void>(*m_impl, [this, hold]() -> Result<void> {
        Impl& impl = *m_impl;
        impl.hand_overs_held = hold;
        if (hold) {
            stop_instance_watch(impl);
        } else if (!impl.cleaned_up) {
            start_instance_watch(impl);
        }
        return {};
    });
}

void GtkWindowShell::set_command_handler(CommandHandler handler) {
    m_impl->command_handler = std::move(handler);
}
void GtkWindowShell::set_menu_event_handler(MenuEventHandler handler) {
    m_impl->menu_handler = std::move(handler);
}
void GtkWindowShell::set_setup_hook(SetupHook hook) {
    m_impl->setup_hook = std::move(hook);
}
void GtkWindowShell::set_menu(MenuBar menu) {
    m_impl->menu = std::move(menu);
}
void GtkWindowShell::set_second_instance_handler(SecondInstanceHandler handler) {
    m_impl->second_instance_handler = std::move(handler);
}

int GtkWindowShell::run() {
    Impl& impl = *m_impl;
    post_to_main([this, &impl] {
        if (!impl.setup_hook) {
            return;
        }
        SetupHook hook = std::move(impl.setup_hook);
        if (auto result = hook(*this); !result) {
            std::fprintf(stderr, "error while running the setup hook: %s\n", result.error().c_str());
            std::fflush(stderr);
            std::_Exit(1);
        }
    });
    impl.running = true;
    gtk_main();
    impl.running = false;
    return impl.exit_code;
}

void GtkWindowShell::dispatch_to_main(std::function<void()> task) {
    post_to_main(std::move(task));
}

bool GtkWindowShell::is_main_thread() const {
    return std::this_thread::get_id() == m_impl->main_thread;
}

void GtkWindowShell::cleanup() {
    (void)call_on_main<void>(*m_impl, [this]() -> Result<void> {
        Impl& impl = *m_impl;
        if (impl.cleaned_up) {
            return {};
        }
        impl.cleaned_up = true;
        std::vector<GtkWindow*> toplevels;
        for (auto& [label, window] : impl.windows) {
            if (!window->destroyed) {
                toplevels.push_back(window->window);
            }
        }
        for (GtkWindow* toplevel : toplevels) {
            gtk_widget_destroy(GTK_WIDGET(toplevel));
        }
        stop_instance_watch(impl);
        impl.instance.reset(); // releases the lock and the socket
        return {};
    });
}

void GtkWindowShell::exit_app(int code) {
    // Without static destructors or exit handlers: runtime workers may still
    // be inside libcurl or OpenSSL, whose state those would free under them.
    auto finish = [this, code] {
        cleanup();
        std::fflush(nullptr);
        std::_Exit(code);
    };
    if (is_main_thread()) {
        finish();
    }
    post_to_main(finish);
    // The process ends on the main thread; this worker only waits for it.
    while (true) {
        pause();
    }
}

Result<void> GtkWindowShell::restart_app() {
    std::vector<std::string> args = own_command_line();
    if (args.empty()) {
        return fail("cannot read this program's command line");
    }
    cleanup();
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::fflush(nullptr);
    execv("/proc/self/exe", argv.data());
    return fail("cannot start this program again");
}

Result<void> GtkWindowShell::build_window(WindowBuilder builder) {
    return call_on_main<void>(*m_impl, [this, builder = std::move(builder)]() mutable -> Result<void> {
        Impl& impl = *m_impl;
        if (impl.cleaned_up) {
            return fail("the window shell has ended");
        }
        if (impl.find(builder.label)) {
            return fail("a window labelled \"" + builder.label + "\" already exists");
        }
        auto owned = std::make_unique<WebWindow>();
        WebWindow& window = *owned;
        window.shell = &impl;
        window.label = builder.label;
        window.on_navigation = std::move(builder.on_navigation);
        window.on_new_window = std::move(builder.on_new_window);
        window.on_download = std::move(builder.on_download);
        window.on_title_changed = std::move(builder.on_title_changed);

        window.content = webkit_user_content_manager_new();
        for (std::string_view script : page_api_scripts()) {
            WebKitUserScript* user_script =
                webkit_user_script_new(std::string(script).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(window.content, user_script);
            webkit_user_script_unref(user_script);
        }
        if (builder.initialization_script) {
            WebKitUserScript* user_script = webkit_user_script_new(
                builder.initialization_script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(window.content, user_script);
            webkit_user_script_unref(user_script);
        }
        webkit_user_content_manager_register_script_message_handler_with_reply(window.content,
                                                                               k_message_channel, nullptr);
        g_signal_connect(window.content, "script-message-with-reply-received::orva",
                         G_CALLBACK(on_script_message), &window);

        window.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl.context,
                                                   "user-content-manager", window.content, nullptr));
        g_object_unref(window.content); // the view holds it
        g_object_ref_sink(window.view); // ours until the record goes
        g_object_set_data(G_OBJECT(window.view), k_window_key, &window);
        g_signal_connect(window.view, "decide-policy", G_CALLBACK(on_decide_policy), &window);
        g_signal_connect(window.view, "create", G_CALLBACK(on_create), &window);
        g_signal_connect(window.view, "load-changed", G_CALLBACK(on_load_changed), &window);
        g_signal_connect(window.view, "load-failed", G_CALLBACK(on_load_failed), &window);
        g_signal_connect(window.view, "notify::title", G_CALLBACK(on_title), &window);

        window.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        gtk_window_set_title(window.window, builder.title.c_str());
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_container_add(GTK_CONTAINER(window.window), box);
        int menu_height = 0;
        if (impl.menu) {
            build_menu_bar(impl, window, *impl.menu);
            gtk_box_pack_start(GTK_BOX(box), window.menubar, FALSE, FALSE, 0);
            gtk_widget_show_all(window.menubar);
            gtk_widget_get_preferred_height(window.menubar, nullptr, &menu_height);
        }
        gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(window.view), TRUE, TRUE, 0);

        LogicalSize size = builder.inner_size.value_or(LogicalSize{k_default_width, k_default_height});
        gtk_window_set_default_size(window.window, static_cast<int>(size.width),
                                    static_cast<int>(size.height) + menu_height);
        if (builder.min_inner_size) {
            gtk_widget_set_size_request(GTK_WIDGET(window.view),
                                        static_cast<int>(builder.min_inner_size->width),
                                        static_cast<int>(builder.min_inner_size->height));
        }
        if (builder.centered) {
            gtk_window_set_position(window.window, GTK_WIN_POS_CENTER);
        }
        if (builder.maximized) {
            gtk_window_maximize(window.window);
        }
        g_signal_connect(window.window, "delete-event", G_CALLBACK(on_delete_event), &window);
        g_signal_connect(window.window, "destroy", G_CALLBACK(on_destroy), &window);
        g_signal_connect(window.window, "notify::is-active", G_CALLBACK(on_active_changed), &window);

        window.committed_url.clear();
        impl.order.push_back(window.label);
        impl.windows[window.label] = std::move(owned);
        gtk_widget_show_all(GTK_WIDGET(window.window));
        webkit_web_view_load_uri(window.view, builder.url.c_str());
        return {};
    });
}

bool GtkWindowShell::has_window(std::string const& label) {
    auto found =
        call_on_main<bool>(*m_impl, [&]() -> Result<bool> { return m_impl->find(label) != nullptr; });
    return found && *found;
}

std::vector<std::string> GtkWindowShell::list_webview_windows() {
    auto labels = call_on_main<std::vector<std::string>>(
        *m_impl, [&]() -> Result<std::vector<std::string>> { return m_impl->order; });
    return labels ? *labels : std::vector<std::string>{};
}

namespace {

// Runs `f` with the window of `label` on the main thread.
template <class T, class F>
Result<T> with_window(GtkWindowShell::Impl& impl, std::string const& label, F f) {
    return call_on_main<T>(impl, [&impl, &label, &f]() -> Result<T> {
        WebWindow* window = impl.find(label);
        if (!window) {
            return fail(window_not_found(label));
        }
        return f(*window);
    });
}

} // namespace

Result<void> GtkWindowShell::on_window_event(std::string const& label, WindowEventHandler handler) {
    return with_window<void>(*m_impl, label, [&](WebWindow& w) -> Result<void> {
        w.event_handlers.push_back(std::move(handler));
        return {};
    });
}

Result<void> GtkWindowShell::show_window(std::string const& label) {
    return with_window<void>(*m_impl, label, [](WebWindow& w) -> Result<void> {
        gtk_widget_show(GTK_WIDGET(w.window));
        return {};
    });
}

Result<void> GtkWindowShell::hide_window(std::string const& label) {
    return with_window<void>(*m_impl, label, [](WebWindow& w) -> Result<void> {
        gtk_widget_hide(GTK_WIDGET(w.window));
        return {};
    });
}

Result<void> GtkWindowShell::focus_window(std::string const& label) {
    return with_window<void>(*m_impl, label, [this](WebWindow& w) -> Result<void> {
        present_for_launch(*m_impl, w.window);
        gtk_widget_grab_focus(GTK_WIDGET(w.view));
        return {};
    });
}

Result<void> GtkWindowShell::unminimize_window(std::string const& label) {
    return with_window<void>(*m_impl, label, [](WebWindow& w) -> Result<void> {
        gtk_window_deiconify(w.window);
        return {};
    });
}

Result<void> GtkWindowShell::close_window(std::string const& label) {
    return with_window<void>(*m_impl, label, [](WebWindow& w) -> Result<void> {
        gtk_window_close(w.window);
        return {};
    });
}

Result<void> GtkWindowShell::set_window_title(std::string const& label, std::string const& title) {
    return with_window<void>(*m_impl, label, [&](WebWindow& w) -> Result<void> {
        gtk_window_set_title(w.window, title.c_str());
        return {};
    });
}

Result<std::string> GtkWindowShell::get_window_title(std::string const& label) {
    return with_window<std::string>(*m_impl, label, [](WebWindow& w) -> Result<std::string> {
        char const* title = gtk_window_get_title(w.window);
        return std::string(title ? title : "");
    });
}

Result<bool> GtkWindowShell::is_window_focused(std::string const& label) {
    return with_window<bool>(
        *m_impl, label, [](WebWindow& w) -> Result<bool> { return gtk_window_is_active(w.window) != FALSE; });
}

Result<bool> GtkWindowShell::is_window_maximized(std::string const& label) {
    return with_window<bool>(*m_impl, label, [](WebWindow& w) -> Result<bool> {
        return gtk_window_is_maximized(w.window) != FALSE;
    });
}

Result<bool> GtkWindowShell::is_window_minimized(std::string const& label) {
    return with_window<bool>(*m_impl, label, [](WebWindow& w) -> Result<bool> {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
        return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    });
}

Result<bool> GtkWindowShell::is_window_visible(std::string const& label) {
    return with_window<bool>(*m_impl, label, [](WebWindow& w) -> Result<bool> {
        return gtk_widget_get_visible(GTK_WIDGET(w.window)) != FALSE;
    });
}

Result<double> GtkWindowShell::get_scale_factor(std::string const& label) {
    return with_window<double>(*m_impl, label, [](WebWindow& w) -> Result<double> {
        return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(w.window)));
    });
}

Result<PhysicalSize> GtkWindowShell::get_inner_size(std::string const& label) {
    return with_window<PhysicalSize>(*m_impl, label, [](WebWindow& w) -> Result<PhysicalSize> {
        GtkAllocation allocation;
        gtk_widget_get_allocation(GTK_WIDGET(w.view), &allocation);
        auto scale = static_cast<std::uint32_t>(gtk_widget_get_scale_factor(GTK_WIDGET(w.view)));
        return PhysicalSize{static_cast<std::uint32_t>(std::max(allocation.width, 0)) * scale,
                            static_cast<std::uint32_t>(std::max(allocation.height, 0)) * scale};
    });
}

Result<void> GtkWindowShell::request_user_attention(std::string const& label, AttentionKind) {
    // Both kinds set the urgency hint; the desktop shows it until the window
    // gets the focus, when the shell clears it.
    return with_window<void>(*m_impl, label, [](WebWindow& w) -> Result<void> {
        if (!gtk_window_is_active(w.window)) {
            gtk_window_set_urgency_hint(w.window, TRUE);
        }
        return {};
    });
}

Result<void> GtkWindowShell::set_badge_count(std::string const& label, std::optional<std::int64_t>) {
    // This desktop has no application badge; the request is accepted.
    return with_window<void>(*m_impl, label, [](WebWindow&) -> Result<void> { return {}; });
}

Result<void> GtkWindowShell::eval_script(std::string const& label, std::string const& script) {
    return with_window<void>(*m_impl, label, [&](WebWindow& w) -> Result<void> {
        webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
        return {};
    });
}

Result<std::string> GtkWindowShell::get_webview_url(std::string const& label) {
    return with_window<std::string>(*m_impl, label, [](WebWindow& w) -> Result<std::string> {
        if (!w.committed_url.empty()) {
            return w.committed_url;
        }
        char const* uri = webkit_web_view_get_uri(w.view);
        if (!uri) {
            return fail("the web view of window \"" + w.label + "\" has no URL yet");
        }
        return std::string(uri);
    });
}

Result<void> GtkWindowShell::navigate_webview(std::string const& label, std::string const& url) {
    return with_window<void>(*m_impl, label, [&](WebWindow& w) -> Result<void> {
        webkit_web_view_load_uri(w.view, url.c_str());
        return {};
    });
}

Result<void> GtkWindowShell::set_window_zoom(std::string const& label, double zoom) {
    return with_window<void>(*m_impl, label, [zoom](WebWindow& w) -> Result<void> {
        if (!(zoom > 0)) {
            return fail("invalid zoom factor");
        }
        webkit_web_view_set_zoom_level(w.view, zoom);
        return {};
    });
}

Result<void> GtkWindowShell::print_webview(std::string const& label) {
    return with_window<void>(*m_impl, label, [](WebWindow& w) -> Result<void> {
        WebKitPrintOperation* operation = webkit_print_operation_new(w.view);
        webkit_print_operation_run_dialog(operation, w.window);
        g_object_unref(operation);
        return {};
    });
}

Result<void> GtkWindowShell::execute_editing_command(std::string const& label, std::string const& command) {
    return with_window<void>(*m_impl, label, [&](WebWindow& w) -> Result<void> {
        webkit_web_view_execute_editing_command(w.view, command.c_str());
        return {};
    });
}

} // namespace orva::platform::gtk
