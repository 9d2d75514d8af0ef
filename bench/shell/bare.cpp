// The baseline: one window, one web view, WebKit's sandbox on, one page from
// a custom scheme, written directly against GTK and WebKitGTK.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "bench_common.h"

namespace {

// Built once at static initialisation; serve passes pointers into these strings with no free
// function, so the strings must outlive every stream, which namespace-scope constants do.
std::string const k_html = orva::bench::page_html();
std::string const k_css = orva::bench::page_css();

// Only the exact path "/styles.css" gets the style sheet as text/css; every other path,
// "/index.html" or unknown, gets the page as text/html.
void serve(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    bool css = path == "/styles.css";
    std::string const& body = css ? k_css : k_html;
    GInputStream* stream =
        g_memory_input_stream_new_from_data(body.data(), static_cast<gssize>(body.size()), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body.size()),
                                     css ? "text/css" : "text/html");
    // Drops this function's own reference once the stream has been handed to the request.
    g_object_unref(stream);
}

// Runs when the page posts to the "loaded" handler: prints the load time, then arms a one-shot
// two-second timer that samples the process tree's memory, prints it and quits the main loop;
// returning G_SOURCE_REMOVE keeps the timer from repeating.
void on_loaded(WebKitUserContentManager*, gpointer, gpointer) {
    std::printf("load_ms %.1f\n", orva::bench::elapsed_ms());
    std::fflush(stdout);
    g_timeout_add(
        2000,
        [](gpointer) -> gboolean {
            auto memory = orva::bench::tree_memory();
            std::printf("rss_kib %llu\npss_kib %llu\nprocesses %d\n",
                        static_cast<unsigned long long>(memory.rss_kib),
                        static_cast<unsigned long long>(memory.pss_kib), memory.processes);
            std::fflush(stdout);
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

} // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Registering the name is what makes window.webkit.messageHandlers.loaded exist for the page
    // script; the signal detail "::loaded" below must match it.
    webkit_user_content_manager_register_script_message_handler(content, "loaded");
    g_signal_connect(content, "script-message-received::loaded", G_CALLBACK(on_loaded), nullptr);
    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 980, 680);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    // Goes through the "bench" scheme registered above, so serve receives the path "/index.html".
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
    gtk_main();
    return 0;
}
