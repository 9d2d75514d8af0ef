// Preloaded (LD_PRELOAD) into the unchanged program, this library stands in
// for the user and the desktop of a benchmark session, and measures how late
// the program's main loop runs. The shipped program knows nothing of it.
//
// The plan comes from ORVA_BENCH_PLAN, "key=value" pairs separated by commas
// (times in milliseconds; a missing key or 0 leaves the part out):
//   warmup      after the first platform page has loaded, before the run (3000)
//   duration    length of the run; then the report is written
//   popup       a pop-up opened that often, by a real click (XTest) on the
//               platform page's link; it is closed after popup_life (1500),
//               as the window manager's close button would
//   zoom        the menu's "Agrandir" and "Réduire" in turn
//   probe       the settings page asks "check_active" and "probe_server" in turn
//   update      the settings page asks "check_update"
//   windows     before the run, platform windows are added until there are
//               so many: the menu's "Nouvelle fenêtre" and pop-ups in turn
//   monitor     1: the main-loop lateness timer and its stall sampler
//   leak_check  1: at the end of the run, LeakSanitizer's check (in a
//               sanitized program)
//   heap_profile  the sanitizer's profile of the live heap that often (in a
//               sanitized program), to compare two of them
// The report goes to the file ORVA_BENCH_REPORT, written whole at the end of
// the run (and a line "ready" once the windows are open):
//   run_ms, ticks, lateness_p50_us, lateness_p99_us, lateness_max_us, stalls
//   stall <start_us> <lateness_us>        each lateness over 16 ms
//   sample <time_us> <frame> <frame> …    the main thread's stack during stalls,
//                                         innermost first, each frame
//                                         "module+0xoffset" or "module:symbol+0xoffset"
//   count <action> <n>, view <width>x<height> <url>, leaks <0|1>
//   count alive_… <n>                     web views not finalized, top-level
//                                         windows; leaked_views: views whose
//                                         window the driver closed over 2 s ago
//   duration <action> <n> <median_us> <max_us>   the main thread's time in
//                                         each synchronous action it asks
//                                         (a zoom from the menu, a pop-up's close)
//
// Lateness: a timer at the highest ordinary priority fires every 4 ms; how
// late it runs after its due time is how long the loop was kept from it by
// the work it was doing. From the moment it is overdue, a watchdog thread
// interrupts the main thread every 3 ms with a signal whose handler records
// its stack, so that each stall over 16 ms has samples of what held the loop
// from its start on; the samples of a tick that runs before it is a stall
// are dropped.
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// --- The plan

struct Plan {
    std::map<std::string, long> values;
    [[nodiscard]] long get(char const* key, long fallback = 0) const {
        auto found = values.find(key);
        return found == values.end() ? fallback : found->second;
    }
};

Plan read_plan() {
    Plan plan;
    char const* text = std::getenv("ORVA_BENCH_PLAN");
    std::string all = text ? text : "";
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find(',', start);
        if (end == std::string::npos) {
            end = all.size();
        }
        std::string pair = all.substr(start, end - start);
        if (auto equals = pair.find('='); equals != std::string::npos) {
            plan.values[pair.substr(0, equals)] = std::atol(pair.c_str() + equals + 1);
        }
        start = end + 1;
    }
    return plan;
}

Plan const& plan() {
    static Plan const instance = read_plan();
    return instance;
}

std::int64_t now_us() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// --- Main-loop lateness

constexpr guint k_tick_ms = 4;
constexpr std::int64_t k_stall_us = 16000;
constexpr std::int64_t k_sample_every_us = 3000;
// The watchdog knows a tick's due time from when the tick before it ran,
// a little later than GLib's own due time, from which a stall's lateness
// counts: a tick this close to the limit keeps its samples.
constexpr std::int64_t k_keep_margin_us = 1000;
constexpr int k_frames = 48;
constexpr int k_max_samples = 20000;
constexpr int k_max_stalls = 20000;

// Lateness histogram: 10 µs bins to 100 ms, then 1 ms bins to 10 s.
constexpr std::int64_t k_fine_bins = 10000;
constexpr std::int64_t k_coarse_bins = 9900;

struct Sample {
    std::int64_t time_us;
    int depth;
    void* frames[k_frames];
};

struct Stall {
    std::int64_t start_us;
    std::int64_t lateness_us;
};

struct Monitor {
    std::atomic<bool> running{false}; // inside the run: lateness counts
    std::int64_t run_start_us = 0;
    std::int64_t run_end_us = 0;
    std::array<std::uint32_t, k_fine_bins + k_coarse_bins + 1> histogram{};
    std::uint64_t ticks = 0;
    std::int64_t max_us = 0;
    std::vector<Stall> stalls; // reserved: nothing grows during the run
    std::atomic<std::int64_t> next_due_us{0};
    pid_t main_tid = 0;
    Sample* samples = nullptr;
    std::atomic<int> sample_count{0};
    std::atomic<int> sampling_slot{-1};
    std::atomic<bool> sample_done{false};
};

Monitor& monitor() {
    static Monitor instance;
    return instance;
}

void record_lateness(std::int64_t lateness_us, std::int64_t due_us) {
    Monitor& m = monitor();
    lateness_us = std::max<std::int64_t>(lateness_us, 0);
    std::int64_t bin = lateness_us < 100000 ? lateness_us / 10
                                            : std::min(k_fine_bins + (lateness_us - 100000) / 1000,
                                                       k_fine_bins + k_coarse_bins);
    ++m.histogram[static_cast<std::size_t>(bin)];
    ++m.ticks;
    m.max_us = std::max(m.max_us, lateness_us);
    if (lateness_us > k_stall_us && m.stalls.size() < m.stalls.capacity()) {
        m.stalls.push_back({due_us, lateness_us});
    }
}

std::int64_t percentile_us(double fraction) {
    Monitor const& m = monitor();
    std::uint64_t const wanted = static_cast<std::uint64_t>(fraction * static_cast<double>(m.ticks));
    std::uint64_t seen = 0;
    for (std::size_t bin = 0; bin < m.histogram.size(); ++bin) {
        seen += m.histogram[bin];
        if (seen > wanted) {
            auto const b = static_cast<std::int64_t>(bin);
            return b < k_fine_bins ? b * 10 : 100000 + (b - k_fine_bins) * 1000;
        }
    }
    return m.max_us;
}

gboolean tick(gpointer) {
    std::int64_t const now = now_us();
    std::int64_t const due = g_source_get_ready_time(g_main_current_source());
    Monitor& m = monitor();
    if (m.running.load() && due > m.run_start_us) {
        record_lateness(now - due, due);
    }
    m.next_due_us.store(now + k_tick_ms * 1000);
    return G_SOURCE_CONTINUE;
}

int sample_signal() {
    return SIGRTMAX - 3;
}

void on_sample_signal(int) {
    Monitor& m = monitor();
    int const slot = m.sampling_slot.load();
    if (slot >= 0 && slot < k_max_samples) {
        Sample& sample = m.samples[slot];
        sample.depth = backtrace(sample.frames, k_frames);
        sample.time_us = now_us();
    }
    m.sample_done.store(true);
}

// Sampling begins as soon as the tick is overdue: a stall that begins in the
// program's code and ends in the engine's must have samples of its start,
// or it would be put down to the engine alone. Most overdue ticks run within
// a millisecond or two; their samples are dropped (their slots reused) once
// the tick has run, so that the samples kept are those of stalls.
void* watchdog(void*) {
    Monitor& m = monitor();
    std::int64_t last_sample = 0;
    // The due time of the overdue tick being sampled (0: none), and the slot
    // of its first sample.
    std::int64_t sampled_due = 0;
    int first_slot = 0;
    for (;;) {
        usleep(1000);
        std::int64_t const now = now_us();
        std::int64_t const due = m.next_due_us.load();
        if (sampled_due != 0 && due != sampled_due) {
            // The tick has run, k_tick_ms before its next due time.
            std::int64_t const lateness = due - k_tick_ms * 1000 - sampled_due;
            if (lateness <= k_stall_us - k_keep_margin_us) {
                m.sample_count.store(first_slot);
            }
            sampled_due = 0;
        }
        if (!m.running.load() || due == 0 || now <= due) {
            continue;
        }
        if (sampled_due == 0) {
            sampled_due = due;
            first_slot = m.sample_count.load();
        } else if (now - last_sample < k_sample_every_us) {
            continue;
        }
        int const slot = m.sample_count.load();
        if (slot >= k_max_samples) {
            continue;
        }
        last_sample = now;
        m.sample_done.store(false);
        m.sampling_slot.store(slot);
        if (syscall(SYS_tgkill, getpid(), m.main_tid, sample_signal()) != 0) {
            continue;
        }
        for (int wait = 0; wait < 200 && !m.sample_done.load(); ++wait) {
            usleep(100);
        }
        if (m.sample_done.load()) {
            m.sample_count.store(slot + 1);
        }
        m.sampling_slot.store(-1);
    }
    return nullptr;
}

void start_monitor() {
    static bool started = false;
    if (started) {
        return;
    }
    started = true;
    Monitor& m = monitor();
    m.main_tid = static_cast<pid_t>(syscall(SYS_gettid));
    m.stalls.reserve(k_max_stalls);
    m.samples = new Sample[k_max_samples];
    // The unwinder loads itself on its first use, which a signal handler
    // must not be the one to do.
    void* warm[4];
    (void)backtrace(warm, 4);
    struct sigaction action {};
    action.sa_handler = on_sample_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(sample_signal(), &action, nullptr);
    g_timeout_add_full(G_PRIORITY_HIGH, k_tick_ms, tick, nullptr, nullptr);
    pthread_t thread;
    pthread_create(&thread, nullptr, watchdog, nullptr);
    pthread_detach(thread);
}

// --- The program's web views

enum class Kind { settings, platform, popup };

struct View {
    WebKitWebView* view;
    Kind kind;
    bool loaded = false;
    std::string url;
    std::int64_t loaded_us = 0;
    std::int64_t closed_us = 0; // when the driver asked its window to close
};

struct Session {
    std::vector<View> views;
    std::map<std::string, long> counts;
    // How long the main thread took over each synchronous action, in µs.
    std::map<std::string, std::vector<std::int64_t>> durations;
    bool started = false;
    bool zoom_in = true;
    bool probe_active = true;
    bool next_window_is_popup = false;
    std::int64_t popup_clicked_us = 0;
    int windows_wanted = 0;
    bool windows_reported = false;
};

Session& session() {
    static Session instance;
    return instance;
}

Kind kind_of(std::string const& url) {
    if (url.starts_with("orva:")) {
        return Kind::settings;
    }
    return url.find("/popup") != std::string::npos ? Kind::popup : Kind::platform;
}

View* find_view(WebKitWebView* view) {
    for (auto& v : session().views) {
        if (v.view == view) {
            return &v;
        }
    }
    return nullptr;
}

View* first(Kind kind, bool loaded = true) {
    for (auto& v : session().views) {
        if (v.kind == kind && (v.loaded || !loaded)) {
            return &v;
        }
    }
    return nullptr;
}

int count_windows() {
    int n = 0;
    for (auto const& v : session().views) {
        n += v.kind != Kind::settings && v.loaded ? 1 : 0;
    }
    return n;
}

void write_report(char const* extra_line);

void forget_view(gpointer, GObject* gone) {
    auto& views = session().views;
    std::erase_if(views, [gone](View const& v) { return G_OBJECT(v.view) == gone; });
}

// --- What a user and the desktop do

// A real click (XTest) in the middle of the view, its window raised first;
// then the pointer leaves every window, so that no window keeps the focus
// that a pointer gives without a window manager.
void click_middle(WebKitWebView* view) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GdkWindow* window = gtk_widget_get_window(toplevel);
    if (!window) {
        return;
    }
    gdk_window_raise(window);
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(view), toplevel,
                                     gtk_widget_get_allocated_width(GTK_WIDGET(view)) / 2,
                                     gtk_widget_get_allocated_height(GTK_WIDGET(view)) / 2, &x, &y);
    int origin_x = 0;
    int origin_y = 0;
    gdk_window_get_origin(window, &origin_x, &origin_y);
    Display* display = gdk_x11_display_get_xdisplay(gdk_window_get_display(window));
    XTestFakeMotionEvent(display, -1, origin_x + x, origin_y + y, 0);
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 10);
    XTestFakeMotionEvent(display, -1, DisplayWidth(display, DefaultScreen(display)) - 1,
                         DisplayHeight(display, DefaultScreen(display)) - 1, 10);
    XFlush(display);
}

std::string plain_label(char const* label) {
    std::string text = label ? label : "";
    std::erase(text, '_');
    return text;
}

GtkWidget* find_menu_item(GtkWidget* widget, std::string const& label) {
    if (GTK_IS_MENU_ITEM(widget)) {
        if (plain_label(gtk_menu_item_get_label(GTK_MENU_ITEM(widget))) == label) {
            return widget;
        }
        if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget))) {
            if (GtkWidget* found = find_menu_item(submenu, label)) {
                return found;
            }
        }
    }
    if (!GTK_IS_CONTAINER(widget)) {
        return nullptr;
    }
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* child = children; child && !found; child = child->next) {
        found = find_menu_item(GTK_WIDGET(child->data), label);
    }
    g_list_free(children);
    return found;
}

// As a click on the item of the menu bar of the view's window.
bool choose_menu_item(WebKitWebView* view, char const* label) {
    GtkWidget* item = find_menu_item(gtk_widget_get_toplevel(GTK_WIDGET(view)), label);
    if (item) {
        gtk_menu_item_activate(GTK_MENU_ITEM(item));
    }
    return item != nullptr;
}

struct Call {
    std::string name;
};

void on_command_answered(GObject* view, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<Call*>(data);
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    ++session().counts[call->name + (value ? "_answered" : "_refused")];
    if (value) {
        g_object_unref(value);
    }
    g_clear_error(&error);
    delete call;
}

// The settings page calls one of the program's commands, as its buttons do.
void invoke_from_settings(char const* command, char const* args_json) {
    View* settings = first(Kind::settings);
    if (!settings) {
        return;
    }
    std::string body =
        std::string("return await window.__ORVA__.core.invoke(\"") + command + "\", " + args_json + ");";
    webkit_web_view_call_async_javascript_function(settings->view, body.c_str(), -1, nullptr, nullptr,
                                                   nullptr, nullptr, on_command_answered, new Call{command});
    ++session().counts[command];
}

std::string platform_origin() {
    View* main = first(Kind::platform);
    if (!main) {
        return {};
    }
    auto const scheme_end = main->url.find("://");
    auto const path = main->url.find('/', scheme_end == std::string::npos ? 0 : scheme_end + 3);
    return main->url.substr(0, path);
}

// --- The plan's actions

void record_duration(char const* action, std::int64_t since_us) {
    auto& list = session().durations[action];
    if (list.size() < 10000) {
        list.push_back(now_us() - since_us);
    }
}

gboolean open_popup(gpointer) {
    Session& s = session();
    View* main = first(Kind::platform);
    if (main && !first(Kind::popup, false)) {
        click_middle(main->view);
        s.popup_clicked_us = now_us();
        ++s.counts["popup_clicks"];
    }
    return G_SOURCE_CONTINUE;
}

gboolean close_popups(gpointer) {
    for (auto& v : session().views) {
        if (v.kind == Kind::popup && v.loaded && v.closed_us == 0 &&
            now_us() - v.loaded_us >= plan().get("popup_life", 1500) * 1000) {
            v.closed_us = now_us();
            std::int64_t const start = now_us();
            gtk_window_close(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(v.view))));
            record_duration("popup_close", start);
            ++session().counts["popup_closes"];
            break; // the list changes once the window is gone
        }
    }
    return G_SOURCE_CONTINUE;
}

gboolean zoom(gpointer) {
    Session& s = session();
    if (View* main = first(Kind::platform)) {
        std::int64_t const start = now_us();
        if (choose_menu_item(main->view, s.zoom_in ? "Agrandir" : "Réduire")) {
            ++s.counts[s.zoom_in ? "zoom_in" : "zoom_out"];
            record_duration("zoom", start);
        }
        s.zoom_in = !s.zoom_in;
    }
    return G_SOURCE_CONTINUE;
}

gboolean probe(gpointer) {
    Session& s = session();
    if (s.probe_active) {
        invoke_from_settings("check_active", "{}");
    } else {
        std::string args = "{\"address\": \"" + platform_origin() + "\"}";
        invoke_from_settings("probe_server", args.c_str());
    }
    s.probe_active = !s.probe_active;
    return G_SOURCE_CONTINUE;
}

gboolean check_update(gpointer) {
    invoke_from_settings("check_update", "{}");
    return G_SOURCE_CONTINUE;
}

// The sanitizer's profile of the live heap, by allocation stack, on the
// standard error stream: two of them, minutes apart, show what grows.
gboolean print_heap_profile(gpointer) {
    using Profile = void (*)(std::size_t, std::size_t);
    if (auto print = reinterpret_cast<Profile>(dlsym(RTLD_DEFAULT, "__sanitizer_print_memory_profile"))) {
        std::fprintf(stderr, "orva-bench: heap profile at %lld ms\n",
                     static_cast<long long>((now_us() - monitor().run_start_us) / 1000));
        print(100, 400);
    }
    return G_SOURCE_CONTINUE;
}

gboolean end_run(gpointer) {
    Monitor& m = monitor();
    m.running.store(false);
    m.run_end_us = now_us();
    if (plan().get("leak_check")) {
        using Check = int (*)();
        auto check = reinterpret_cast<Check>(dlsym(RTLD_DEFAULT, "__lsan_do_recoverable_leak_check"));
        int leaks = check ? check() : -1;
        write_report(leaks < 0 ? "leaks unavailable" : leaks ? "leaks 1" : "leaks 0");
    } else {
        write_report(nullptr);
    }
    return G_SOURCE_REMOVE;
}

void every(char const* key, GSourceFunc action) {
    if (long ms = plan().get(key); ms > 0) {
        g_timeout_add(static_cast<guint>(ms), action, nullptr);
    }
}

long count_toplevels() {
    GList* toplevels = gtk_window_list_toplevels();
    long const n = g_list_length(toplevels);
    g_list_free(toplevels);
    return n;
}

gboolean start_run(gpointer) {
    session().counts["run_start_toplevels"] = count_toplevels();
    Monitor& m = monitor();
    m.run_start_us = now_us();
    m.running.store(true);
    every("popup", open_popup);
    if (plan().get("popup") > 0) {
        g_timeout_add(100, close_popups, nullptr);
    }
    every("zoom", zoom);
    every("probe", probe);
    every("update", check_update);
    every("heap_profile", print_heap_profile);
    if (long duration = plan().get("duration"); duration > 0) {
        g_timeout_add(static_cast<guint>(duration), end_run, nullptr);
    }
    return G_SOURCE_REMOVE;
}

// Adds one platform window, the menu's way or a pop-up's, once the last one
// has loaded; then the run starts.
gboolean add_window(gpointer) {
    Session& s = session();
    View* main = first(Kind::platform);
    bool const all_loaded = std::ranges::all_of(s.views, [](View const& v) { return v.loaded; });
    if (!main || !all_loaded) {
        return G_SOURCE_CONTINUE;
    }
    if (count_windows() >= s.windows_wanted) {
        if (!s.windows_reported) {
            s.windows_reported = true;
            write_report("ready");
            g_timeout_add(static_cast<guint>(plan().get("warmup", 3000)), start_run, nullptr);
        }
        return G_SOURCE_REMOVE;
    }
    if (s.next_window_is_popup) {
        click_middle(main->view);
        ++s.counts["popup_clicks"];
    } else {
        choose_menu_item(main->view, "Nouvelle fenêtre");
        ++s.counts["new_windows"];
    }
    s.next_window_is_popup = !s.next_window_is_popup;
    return G_SOURCE_CONTINUE;
}

void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) {
        return;
    }
    Session& s = session();
    View* view = find_view(web_view);
    if (!view || view->loaded) {
        return;
    }
    view->loaded = true;
    view->loaded_us = now_us();
    char const* uri = webkit_web_view_get_uri(web_view);
    view->url = uri ? uri : "";
    view->kind = kind_of(view->url);
    if (view->kind == Kind::popup) {
        ++s.counts["popups_loaded"];
    }
    if (view->kind == Kind::platform && !s.started) {
        s.started = true;
        s.windows_wanted = static_cast<int>(plan().get("windows", 1));
        g_timeout_add(200, add_window, nullptr);
    }
}

void watch_view(WebKitWebView* web_view, char const* uri) {
    Session& s = session();
    if (find_view(web_view)) {
        return;
    }
    s.views.push_back(View{web_view, kind_of(uri ? uri : ""), false, uri ? uri : "", 0, 0});
    g_object_weak_ref(G_OBJECT(web_view), forget_view, nullptr);
    g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

// --- The report

std::string describe_frame(void* address) {
    Dl_info info{};
    // The return address points after the call; the call is what ran.
    void* const inside = static_cast<char*>(address) - 1;
    if (!dladdr(inside, &info) || !info.dli_fname) {
        char text[32];
        std::snprintf(text, sizeof text, "?+%p", address);
        return text;
    }
    char text[1024];
    auto const offset =
        static_cast<unsigned long>(static_cast<char*>(inside) - static_cast<char*>(info.dli_fbase));
    if (info.dli_sname) {
        std::snprintf(text, sizeof text, "%s:%s+0x%lx", info.dli_fname, info.dli_sname, offset);
    } else {
        std::snprintf(text, sizeof text, "%s+0x%lx", info.dli_fname, offset);
    }
    return text;
}

void write_report(char const* extra_line) {
    char const* path = std::getenv("ORVA_BENCH_REPORT");
    if (!path) {
        return;
    }
    std::string const partial = std::string(path) + ".partial";
    FILE* out = std::fopen(partial.c_str(), "w");
    if (!out) {
        return;
    }
    Monitor const& m = monitor();
    Session const& s = session();
    if (m.run_end_us > m.run_start_us && m.run_start_us > 0) {
        std::fprintf(out, "run_ms %lld\n", static_cast<long long>((m.run_end_us - m.run_start_us) / 1000));
        std::fprintf(out, "ticks %llu\n", static_cast<unsigned long long>(m.ticks));
        std::fprintf(out, "lateness_p50_us %lld\n", static_cast<long long>(percentile_us(0.50)));
        std::fprintf(out, "lateness_p99_us %lld\n", static_cast<long long>(percentile_us(0.99)));
        std::fprintf(out, "lateness_max_us %lld\n", static_cast<long long>(m.max_us));
        std::fprintf(out, "stalls %zu\n", m.stalls.size());
        for (auto const& stall : m.stalls) {
            std::fprintf(out, "stall %lld %lld\n", static_cast<long long>(stall.start_us - m.run_start_us),
                         static_cast<long long>(stall.lateness_us));
        }
        for (int i = 0; i < m.sample_count.load(); ++i) {
            Sample const& sample = m.samples[i];
            std::fprintf(out, "sample %lld", static_cast<long long>(sample.time_us - m.run_start_us));
            // The first two frames are the handler's and the signal trampoline's.
            for (int f = 2; f < sample.depth; ++f) {
                std::fprintf(out, " %s", describe_frame(sample.frames[f]).c_str());
            }
            std::fprintf(out, "\n");
        }
    }
    for (auto const& [name, n] : s.counts) {
        std::fprintf(out, "count %s %ld\n", name.c_str(), n);
    }
    // What is still alive: the web views not yet finalized (a view whose
    // window has closed must go), and the top-level windows.
    std::map<std::string, long> alive;
    for (auto const& v : s.views) {
        ++alive[v.kind == Kind::settings ? "alive_settings_views"
                : v.kind == Kind::popup  ? "alive_popup_views"
                                         : "alive_platform_views"];
        // Its window closed two seconds ago or more, and the view is still there.
        if (v.closed_us != 0 && now_us() - v.closed_us > 2000000) {
            ++alive["leaked_views"];
        }
    }
    alive["alive_toplevels"] = count_toplevels();
    for (auto const& [name, n] : alive) {
        std::fprintf(out, "count %s %ld\n", name.c_str(), n);
    }
    for (auto [name, list] : s.durations) {
        std::ranges::sort(list);
        std::fprintf(out, "duration %s %zu %lld %lld\n", name.c_str(), list.size(),
                     static_cast<long long>(list[list.size() / 2]), static_cast<long long>(list.back()));
    }
    // The platform windows in the order they were made, at their present size.
    for (auto const& v : s.views) {
        if (v.kind != Kind::settings && v.loaded) {
            std::fprintf(out, "view %dx%d %s\n", gtk_widget_get_allocated_width(GTK_WIDGET(v.view)),
                         gtk_widget_get_allocated_height(GTK_WIDGET(v.view)), v.url.c_str());
        }
    }
    if (extra_line) {
        std::fprintf(out, "%s\n", extra_line);
    }
    std::fclose(out);
    std::rename(partial.c_str(), path);
}

// WebKit's helper processes need none of this.
[[gnu::constructor]] void keep_to_this_process() {
    unsetenv("LD_PRELOAD");
}

} // namespace

extern "C" gboolean gtk_init_check(int* argc, char*** argv) {
    using Init = gboolean (*)(int*, char***);
    static auto const real = reinterpret_cast<Init>(dlsym(RTLD_NEXT, "gtk_init_check"));
    gboolean const opened = real(argc, argv);
    if (opened && plan().get("monitor")) {
        start_monitor();
    }
    return opened;
}

extern "C" void webkit_web_view_load_uri(WebKitWebView* view, gchar const* uri) {
    using LoadUri = void (*)(WebKitWebView*, gchar const*);
    static auto const real = reinterpret_cast<LoadUri>(dlsym(RTLD_NEXT, "webkit_web_view_load_uri"));
    watch_view(view, uri);
    real(view, uri);
}
