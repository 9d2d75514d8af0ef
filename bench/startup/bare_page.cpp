// The baseline of the start-up benchmark: the bare WebKitGTK program of
// bench/shell, loading the real settings page (web/, read from the source
// tree) instead of the synthetic one, with WebKit's web-process sandbox on as
// the program has it, so that the program's ratio against it is the shell's
// own share of the start. Measured, like the program, by load_probe.cpp; the
// page finds no shell and shows its notice.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "web_dir_scheme.h"

namespace {

void serve(WebKitURISchemeRequest* request, gpointer) {
    // ORVA_BENCH_WEB_DIR points at another copy of the page, to find what
    // in it costs time.
    char const* dir = g_getenv("ORVA_BENCH_WEB_DIR");
    orva::bench::serve_web_dir(request, dir != nullptr ? dir : ORVA_WEB_DIR);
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
