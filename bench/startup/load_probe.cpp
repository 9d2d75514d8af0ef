// A measuring probe preloaded (LD_PRELOAD) into an unchanged program: it
// watches the first web view that the program loads and reports, like the
// bare program of bench/shell does for itself, the time from exec to the end
// of that page's load and the memory of the process tree two seconds later;
// then it ends the process. The program's own code and files stay as
// shipped.
#include <dlfcn.h>

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

#include "bench_common.h"

namespace {

using LoadUri = void (*)(WebKitWebView*, gchar const*);

void report_memory_and_end() {
    g_timeout_add(
        2000,
        [](gpointer) -> gboolean {
            auto memory = orva::bench::tree_memory();
            std::printf("preload_rss_kib %llu\npreload_pss_kib %llu\npreload_processes %d\n",
                        static_cast<unsigned long long>(memory.rss_kib),
                        static_cast<unsigned long long>(memory.pss_kib), memory.processes);
            std::fflush(stdout);
            std::_Exit(0);
        },
        nullptr);
}

// WebKit reports the end of the load after the page's load event has run,
// in the same message flow as a script message sent from that event.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    static bool reported = false;
    if (event != WEBKIT_LOAD_FINISHED || reported) {
        return;
    }
    reported = true;
    std::printf("preload_load_ms %.1f\n", orva::bench::elapsed_ms());
    std::fflush(stdout);
    report_memory_and_end();
}

// WebKit's helper processes need none of this.
[[gnu::constructor]] void keep_to_this_process() {
    unsetenv("LD_PRELOAD");
}

} // namespace

extern "C" void webkit_web_view_load_uri(WebKitWebView* view, gchar const* uri) {
    static auto const real = reinterpret_cast<LoadUri>(dlsym(RTLD_NEXT, "webkit_web_view_load_uri"));
    static bool watching = false;
    if (!watching) {
        watching = true;
        // Splits the start into the program's own assembly and the page's load.
        std::printf("preload_load_start_ms %.1f\n", orva::bench::elapsed_ms());
        std::fflush(stdout);
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    }
    real(view, uri);
}
