// The baseline of bench/windows: a bare WebKitGTK program that opens one
// window with one web view per argument "WIDTHxHEIGHT URL", one after the
// other as each page finishes loading, all in one web context with WebKit's
// sandbox on (as the program has). Prints "ready" once the last page has
// loaded, then stays until it is ended.
//
// With --settings-page first, it also holds what the program holds besides
// its platform windows: a window on the local settings page (web/, read from
// the source tree and served from the scheme "orva", as bench/startup's bare
// page does), shown first at the settings window's size, then hidden when the
// first of the other pages has loaded, as the program hides its settings
// window behind the platform window. The page finds no shell there and shows
// its notice.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "web_dir_scheme.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Page {
    int width;
    int height;
    std::string url;
};

std::vector<Page> pages;
std::size_t next_page = 0;
WebKitWebContext* context = nullptr;
GtkWidget* settings_window = nullptr;

void open_next();

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) {
        return;
    }
    // The settings page is the first; the page after it hides it.
    if (settings_window && next_page == 2) {
        gtk_widget_hide(settings_window);
    }
    open_next();
}

void serve_local(WebKitURISchemeRequest* request, gpointer) {
    orva::bench::serve_web_dir(request, ORVA_WEB_DIR);
}

void open_next() {
    if (next_page == pages.size()) {
        std::printf("ready\n");
        std::fflush(stdout);
        ++next_page;
        return;
    }
    if (next_page > pages.size()) {
        return;
    }
    Page const& page = pages[next_page++];
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), page.width, page.height);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page.url.c_str());
    if (next_page == 1 && page.url.starts_with("orva:")) {
        settings_window = window;
    }
}

} // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    int first = 1;
    bool with_settings = argc > 1 && std::string(argv[1]) == "--settings-page";
    if (with_settings) {
        // The settings window's size (as the program builds it) and page.
        pages.push_back({980, 680, "orva://localhost/index.html"});
        first = 2;
    }
    for (int i = first; i + 1 < argc; i += 2) {
        int width = 0;
        int height = 0;
        if (std::sscanf(argv[i], "%dx%d", &width, &height) != 2) {
            std::fprintf(
                stderr, "usage: bench_windows_bare [--settings-page] WIDTHxHEIGHT URL [WIDTHxHEIGHT URL…]\n");
            return 2;
        }
        pages.push_back({width, height, argv[i + 1]});
    }
    context = webkit_web_context_new();
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    if (with_settings) {
        webkit_web_context_register_uri_scheme(context, "orva", serve_local, nullptr, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, "orva");
    }
    open_next();
    gtk_main();
    return 0;
}
