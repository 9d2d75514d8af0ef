// Second launches handed over through the single instance: the instance's
// socket is watched on the main loop, each hand-over reaches the
// second-instance handler, and the window it presents carries the launch's
// startup identity.
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#include <glib-unix.h>

#include "window/gtk/shell_impl.h"

namespace orva::window::gtk {

namespace {

// Under Wayland, hands the launch's token to the display for the next
// activation; answers whether the display is a Wayland one.
bool use_activation_token(GtkWindow* window, system::StartupIdentity const& identity) {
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

// A launch whose handler presented no window still ends its startup
// notification, as a GTK application does after handling a remote launch;
// otherwise the desktop shows it as starting until its own time limit.
void end_startup(GtkWindowShell::Impl& shell) {
    if (auto identity = std::exchange(shell.launch_identity, std::nullopt);
        identity && !identity->startup_id.empty()) {
        gdk_notify_startup_complete_with_id(identity->startup_id.c_str());
    }
}

// Each readiness of the instance's descriptor does the reading that is
// ready, without waiting, and passes each complete hand-over to the handler
// with the launch's startup identity held for `focus_window`.
gboolean on_instance_ready(int, GIOCondition, gpointer data) {
    auto& shell = *static_cast<GtkWindowShell::Impl*>(data);
    // Should reading fail, hand-overs are left unanswered from then on, as
    // while they are held: a waiting launch takes over once this process ends.
    gboolean keep = guard_callback("single-instance watch", G_SOURCE_REMOVE, [&]() -> gboolean {
        if (!shell.instance) {
            return G_SOURCE_REMOVE;
        }
        for (auto& launch : shell.instance->receive()) {
            if (!shell.has_second_instance_handler()) {
                continue;
            }
            shell.launch_identity = std::move(launch.identity);
            shell.second_launch(launch.args, launch.cwd);
            end_startup(shell);
        }
        return G_SOURCE_CONTINUE;
    });
    if (keep == G_SOURCE_REMOVE) {
        shell.instance_watch = 0;
    }
    return keep;
}

void start_instance_watch(GtkWindowShell::Impl& impl) {
    if (!impl.instance || impl.instance->fd() < 0 || impl.instance_watch != 0) {
        return;
    }
    impl.instance_watch = g_unix_fd_add(impl.instance->fd(), G_IO_IN, on_instance_ready, &impl);
}

} // namespace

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

void stop_instance_watch(GtkWindowShell::Impl& impl) {
    if (impl.instance_watch != 0) {
        g_source_remove(impl.instance_watch);
        impl.instance_watch = 0;
    }
}

void GtkWindowShell::watch_single_instance(system::PrimaryInstance instance) {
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
void GtkWindowShell::do_hold_hand_overs(bool hold) {
    (void)do_call_on_main([this, hold] {
        Impl& impl = *m_impl;
        impl.hand_overs_held = hold;
        if (hold) {
            stop_instance_watch(impl);
        } else if (!cleaned_up()) {
            start_instance_watch(impl);
        }
    });
}

} // namespace orva::window::gtk
