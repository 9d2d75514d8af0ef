// A window's life: its top-level window, menu bar and web view are made,
// shown and loaded, then it reports its close requests, focus changes and its
// end to the neutral layer, which keeps the rules of each.
#include "window/gtk/gtk_window_shell.h"
#include "window/gtk/page_api.h"
#include "window/gtk/shell_impl.h"

namespace orva::window::gtk {

namespace {

constexpr char const* k_window_key = "orva-web-window";
constexpr double k_default_width = 800;
constexpr double k_default_height = 600;

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    return guard_callback("delete-event", TRUE, [&] { return window_of(data).ask_close() ? FALSE : TRUE; });
}

// The window is gone. The record is released once the signal that destroys
// the window has returned: until then, GTK may still hand it to callbacks.
void window_destroyed(WebWindow& window) {
    if (window.destroyed) {
        return;
    }
    window.destroyed = true;
    auto keep = std::static_pointer_cast<WebWindow>(window.shared_from_this());
    window.report_gone();
    // Nothing may call back into the record once it is gone.
    g_object_set_data(G_OBJECT(window.view), k_window_key, nullptr);
    g_signal_handlers_disconnect_by_data(window.view, &window);
    g_signal_handlers_disconnect_by_data(window.content, &window);
    post_to_main([keep] { g_object_unref(keep->view); });
}

void on_destroy(GtkWidget*, gpointer data) {
    guard_callback("destroy", [&] { window_destroyed(window_of(data)); });
}

void on_active_changed(GObject*, GParamSpec*, gpointer data) {
    guard_callback("notify::is-active", [&] {
        WebWindow& window = window_of(data);
        bool focused = gtk_window_is_active(window.window);
        if (focused) {
            gtk_window_set_urgency_hint(window.window, FALSE);
        }
        window.report_focus(focused);
    });
}

void add_user_script(WebKitUserContentManager* content, char const* source) {
    WebKitUserScript* script =
        webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

} // namespace

Result<std::shared_ptr<WindowRecord>> GtkWindowShell::do_create_window(WindowBuilder const& builder) {
    Impl& impl = *m_impl;
    auto record = std::make_shared<WebWindow>();
    WebWindow& window = *record;
    window.shell = &impl;

    window.content = webkit_user_content_manager_new();
    for (std::string_view script : page_api_scripts()) {
        add_user_script(window.content, std::string(script).c_str());
    }
    if (builder.initialization_script) {
        add_user_script(window.content, builder.initialization_script->c_str());
    }
    connect_page_bridge(window);

    window.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl.context,
                                               "user-content-manager", window.content, nullptr));
    g_object_unref(window.content); // the view holds it
    g_object_ref_sink(window.view); // ours until the record goes
    g_object_set_data(G_OBJECT(window.view), k_window_key, &window);
    connect_policy_adapter(window);
    connect_context_menu(window);

    window.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window.window, builder.title.c_str());
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window.window), box);
    int menu_height = 0;
    if (menu_bar()) {
        build_menu_bar(impl, window, *menu_bar());
        gtk_box_pack_start(GTK_BOX(box), window.menubar, FALSE, FALSE, 0);
        gtk_widget_show_all(window.menubar);
        gtk_widget_get_preferred_height(window.menubar, nullptr, &menu_height);
    }
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(window.view), TRUE, TRUE, 0);

    // The builder's rules keep every size finite and within GDK's range.
    LogicalSize size = builder.inner_size.value_or(LogicalSize{k_default_width, k_default_height});
    gtk_window_set_default_size(window.window, static_cast<int>(size.width),
                                static_cast<int>(size.height) + menu_height);
    if (builder.min_inner_size) {
        gtk_widget_set_size_request(GTK_WIDGET(window.view), static_cast<int>(builder.min_inner_size->width),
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
    return record;
}

void GtkWindowShell::do_open_window(WindowRecord& record, WindowBuilder const& builder) {
    auto& window = static_cast<WebWindow&>(record);
    gtk_widget_show_all(GTK_WIDGET(window.window));
    load_in_view(window, builder.url, builder.first_load);
}

// The window record of a download's web view (downloads.cpp), or none.
std::shared_ptr<WebWindow> window_of_view(WebKitWebView* view) {
    auto* window = view ? static_cast<WebWindow*>(g_object_get_data(G_OBJECT(view), k_window_key)) : nullptr;
    if (!window || window->destroyed) {
        return nullptr;
    }
    return std::static_pointer_cast<WebWindow>(window->shared_from_this());
}

} // namespace orva::window::gtk
