// The bare WebKitGTK program of bench/shell, loading the real settings page
// (web/, read from the source tree) instead of the synthetic one: it tells
// how much of the program's start is the page's own weight. Measured, like
// the program, by load_probe.cpp; the page finds no shell and shows its
// notice.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace {

char const* content_type(std::string const& path) {
    auto ends_with = [&](char const* suffix) {
        std::string s(suffix);
        return path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0;
    };
    if (ends_with(".html")) {
        return "text/html";
    }
    if (ends_with(".css")) {
        return "text/css";
    }
    if (ends_with(".js")) {
        return "text/javascript";
    }
    if (ends_with(".png")) {
        return "image/png";
    }
    return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    // ORVA_BENCH_WEB_DIR points at another copy of the page, to find what
    // in it costs time.
    char const* dir = g_getenv("ORVA_BENCH_WEB_DIR");
    std::string file = std::string(dir != nullptr ? dir : ORVA_WEB_DIR) + path;
    gchar* data = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    if (path.find("..") != std::string::npos || !g_file_get_contents(file.c_str(), &data, &size, &error)) {
        if (error == nullptr) {
            error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        }
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), content_type(path));
    g_object_unref(stream);
}

} // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    webkit_web_context_register_uri_scheme(context, "orva", serve, nullptr, nullptr);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 980, 680);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "orva://localhost/index.html");
    gtk_main();
    return 0;
}
