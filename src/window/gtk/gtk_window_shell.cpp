// The GTK shell as a whole: its creation, the main loop and the calls
// carried to it, clean-up, exit and restart.
#include "window/gtk/gtk_window_shell.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>

#include "system/posix.h"
#include "window/gtk/shell_impl.h"

namespace orva::window::gtk {

namespace {

void set_default_icon(WindowIcon const& icon) {
    if (GdkPixbuf* pixbuf = icon_pixbuf(icon)) {
        gtk_window_set_default_icon(pixbuf);
        g_object_unref(pixbuf);
    }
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

GdkPixbuf* icon_pixbuf(WindowIcon const& icon) {
    if (icon.width == 0 || icon.height == 0 ||
        icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
        return nullptr;
    }
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_bytes_unref(bytes);
    return pixbuf;
}

void post_to_main(std::function<void()> task) {
    auto* heap = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            guard_callback("main-thread task", *static_cast<std::function<void()>*>(data));
            return G_SOURCE_REMOVE;
        },
        heap,
        [](gpointer data) {
            guard_callback("main-thread task release",
                           [&] { delete static_cast<std::function<void()>*>(data); });
        });
}

// --- Impl ----------------------------------------------------------------

std::vector<std::shared_ptr<WebWindow>> GtkWindowShell::Impl::windows() const {
    std::vector<std::shared_ptr<WebWindow>> all;
    for (auto& window : self->windows()) {
        all.push_back(std::static_pointer_cast<WebWindow>(window));
    }
    return all;
}

void GtkWindowShell::Impl::menu_item_chosen(std::string const& id) {
    self->deliver_menu_event(id);
}

bool GtkWindowShell::Impl::has_second_instance_handler() const {
    return self->has_second_instance_handler();
}

void GtkWindowShell::Impl::second_launch(std::vector<std::string> const& args, std::string const& cwd) {
    self->deliver_second_launch(args, cwd);
}

// --- GtkWindowShell ------------------------------------------------------

GtkWindowShell::GtkWindowShell(ApplicationConfig config, std::unique_ptr<Impl> impl)
    : WindowShell(std::move(config))
    , m_impl(std::move(impl)) {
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
    impl->context = webkit_web_context_new();
    // The renderers run in WebKit's bubblewrap sandbox, as they would in a
    // browser; it must be set before the first web process starts.
    webkit_web_context_set_sandbox_enabled(impl->context, TRUE);
    if (config.window_icon) {
        set_default_icon(*config.window_icon);
    }
    std::unique_ptr<GtkWindowShell> shell(new GtkWindowShell(std::move(config), std::move(impl)));
    register_local_scheme(*shell->m_impl);
    watch_downloads(*shell->m_impl);
    return shell;
}

// Carries `task` to the main thread and waits for it; on the main thread it
// runs at once. A task dropped unrun (the loop has ended) answers false.
bool GtkWindowShell::do_call_on_main(std::function<void()> const& task) {
    if (is_main_thread()) {
        task();
        return true;
    }
    struct Job {
        std::function<void()> const* task;
        std::promise<bool> ran;
        bool done = false;
    };
    auto* job = new Job{&task, {}, false};
    auto ran = job->ran.get_future();
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* j = static_cast<Job*>(data);
            guard_callback("main-thread call", [&] { (*j->task)(); });
            j->done = true;
            j->ran.set_value(true);
            return G_SOURCE_REMOVE;
        },
        job,
        [](gpointer data) {
            auto* j = static_cast<Job*>(data);
            guard_callback("main-thread call release", [&] {
                if (!j->done) {
                    j->ran.set_value(false);
                }
            });
            delete j;
        });
    return ran.get();
}

void GtkWindowShell::do_dispatch_to_main(std::function<void()> task) {
    post_to_main(std::move(task));
}

int GtkWindowShell::do_run() {
    post_to_main([this] {
        if (auto result = run_setup_hook(); !result) {
            std::fprintf(stderr, "error while running the setup hook: %s\n", result.error().c_str());
            std::fflush(stderr);
            std::_Exit(1);
        }
    });
    gtk_main();
    return m_impl->exit_code;
}

void GtkWindowShell::do_quit_loop() {
    gtk_main_quit();
}

void GtkWindowShell::do_cleanup() {
    Impl& impl = *m_impl;
    // Each destroyed window reports itself gone (window_lifecycle.cpp),
    // without events: the shell is cleaned up already.
    for (auto& window : impl.windows()) {
        if (!window->destroyed) {
            gtk_widget_destroy(GTK_WIDGET(window->window));
        }
    }
    stop_instance_watch(impl);
    impl.instance.reset(); // releases the lock and the socket
}

void GtkWindowShell::do_exit_app(int code) {
    // Without static destructors or exit handlers: runtime workers may still
    // be inside libcurl or OpenSSL, whose state those would free under them.
    std::fflush(nullptr);
    std::_Exit(code);
}

Result<void> GtkWindowShell::do_restart_app() {
    std::vector<std::string> args = own_command_line();
    if (args.empty()) {
        return fail("cannot read this program's command line");
    }
    // The program now at the running executable's path: after an update
    // that is the new version, where /proc/self/exe would be the old one.
    auto executable = system::running_executable();
    if (!executable) {
        return fail(executable.error());
    }
    cleanup();
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::fflush(nullptr);
    execv(executable->c_str(), argv.data());
    return fail("cannot start this program again");
}

} // namespace orva::window::gtk
