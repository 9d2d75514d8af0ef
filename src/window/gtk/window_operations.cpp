// The operations on one window and its web view, once the neutral layer has
// found the window and checked the arguments.
#include "window/gtk/gtk_window_shell.h"
#include "window/gtk/shell_impl.h"

namespace orva::window::gtk {

namespace {

WebWindow& web(WindowRecord& window) {
    return static_cast<WebWindow&>(window);
}

void on_isolated_script_done(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<IsolatedScriptHandler> handler(static_cast<IsolatedScriptHandler*>(data));
    guard_callback("isolated script", [&] {
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value == nullptr) {
            std::string message = error != nullptr ? error->message : "the script failed";
            g_clear_error(&error);
            (*handler)(fail(std::move(message)));
            return;
        }
        // NULL for what JSON cannot hold (undefined, a function).
        char* json = jsc_value_to_json(value, 0);
        std::string text = json != nullptr ? json : "null";
        g_free(json);
        g_object_unref(value);
        (*handler)(text);
    });
}

} // namespace

Result<void> GtkWindowShell::do_show_window(WindowRecord& window) {
    gtk_widget_show(GTK_WIDGET(web(window).window));
    return {};
}

Result<void> GtkWindowShell::do_hide_window(WindowRecord& window) {
    gtk_widget_hide(GTK_WIDGET(web(window).window));
    return {};
}

Result<void> GtkWindowShell::do_focus_window(WindowRecord& window) {
    present_for_launch(*m_impl, web(window).window);
    gtk_widget_grab_focus(GTK_WIDGET(web(window).view));
    return {};
}

Result<void> GtkWindowShell::do_unminimize_window(WindowRecord& window) {
    gtk_window_deiconify(web(window).window);
    return {};
}

Result<void> GtkWindowShell::do_close_window(WindowRecord& window) {
    gtk_window_close(web(window).window);
    return {};
}

Result<void> GtkWindowShell::do_set_window_title(WindowRecord& window, std::string const& title) {
    gtk_window_set_title(web(window).window, title.c_str());
    return {};
}

Result<std::string> GtkWindowShell::do_get_window_title(WindowRecord& window) {
    char const* title = gtk_window_get_title(web(window).window);
    return std::string(title ? title : "");
}

Result<bool> GtkWindowShell::do_is_window_focused(WindowRecord& window) {
    return gtk_window_is_active(web(window).window) != FALSE;
}

Result<bool> GtkWindowShell::do_is_window_maximized(WindowRecord& window) {
    return gtk_window_is_maximized(web(window).window) != FALSE;
}

Result<bool> GtkWindowShell::do_is_window_minimized(WindowRecord& window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(web(window).window));
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<bool> GtkWindowShell::do_is_window_visible(WindowRecord& window) {
    return gtk_widget_get_visible(GTK_WIDGET(web(window).window)) != FALSE;
}

Result<double> GtkWindowShell::do_get_scale_factor(WindowRecord& window) {
    return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(web(window).window)));
}

Result<PhysicalSize> GtkWindowShell::do_get_inner_size(WindowRecord& window) {
    GtkWidget* view = GTK_WIDGET(web(window).view);
    GtkAllocation allocation;
    gtk_widget_get_allocation(view, &allocation);
    auto scale = static_cast<std::uint32_t>(gtk_widget_get_scale_factor(view));
    return PhysicalSize{static_cast<std::uint32_t>(std::max(allocation.width, 0)) * scale,
                        static_cast<std::uint32_t>(std::max(allocation.height, 0)) * scale};
}

// Both kinds set the urgency hint; the desktop shows it until the window
// gets the focus, when the shell clears it (window_lifecycle.cpp).
Result<void> GtkWindowShell::do_request_user_attention(WindowRecord& window, AttentionKind) {
    if (!gtk_window_is_active(web(window).window)) {
        gtk_window_set_urgency_hint(web(window).window, TRUE);
    }
    return {};
}

// This desktop has no application badge; the request is accepted.
Result<void> GtkWindowShell::do_set_badge_count(WindowRecord&, std::optional<std::int64_t>) {
    return {};
}

Result<void> GtkWindowShell::do_eval_script(WindowRecord& window, std::string const& script) {
    webkit_web_view_evaluate_javascript(web(window).view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return {};
}

Result<std::string> GtkWindowShell::do_get_webview_url(WindowRecord& window) {
    WebWindow& w = web(window);
    if (!w.committed_url.empty()) {
        return w.committed_url;
    }
    char const* uri = webkit_web_view_get_uri(w.view);
    if (!uri) {
        return fail("the web view of window \"" + w.label + "\" has no URL yet");
    }
    return std::string(uri);
}

Result<void> GtkWindowShell::do_navigate_webview(WindowRecord& window, std::string const& url) {
    // The program navigates for the user (a page chosen from the menu).
    load_in_view(web(window), url, NavigationInitiator::user);
    return {};
}

Result<void> GtkWindowShell::do_set_window_zoom(WindowRecord& window, double zoom) {
    webkit_web_view_set_zoom_level(web(window).view, zoom);
    return {};
}

Result<void> GtkWindowShell::do_print_webview(WindowRecord& window) {
    WebKitPrintOperation* operation = webkit_print_operation_new(web(window).view);
    webkit_print_operation_run_dialog(operation, web(window).window);
    g_object_unref(operation);
    return {};
}

Result<void> GtkWindowShell::do_execute_editing_command(WindowRecord& window, std::string const& command) {
    webkit_web_view_execute_editing_command(web(window).view, command.c_str());
    return {};
}

// The engine awaits a promise that the function returns, and runs the body
// with a user gesture in a named world as in the page's own (measured with
// WebKitGTK 2.50: navigator.clipboard.writeText resolves there and the text
// reaches the X clipboard, while the page's replacements of URL,
// navigator.clipboard and window properties are not seen). The task keeps
// the web view alive until it has answered.
Result<void> GtkWindowShell::do_run_isolated_script(WindowRecord& window, std::string const& world,
                                                    std::string const& body,
                                                    IsolatedScriptHandler on_result) {
    auto* handler = new IsolatedScriptHandler(std::move(on_result));
    webkit_web_view_call_async_javascript_function(web(window).view, body.c_str(),
                                                   static_cast<gssize>(body.size()), nullptr, world.c_str(),
                                                   nullptr, nullptr, on_isolated_script_done, handler);
    return {};
}

} // namespace orva::window::gtk
