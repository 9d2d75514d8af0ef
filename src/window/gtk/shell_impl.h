#pragma once
// The GTK shell's inner state and the functions its source files share.
// Main thread only, except where a member says otherwise. Every C callback
// of these files runs its body through `guard_callback` (callback_guard.h).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/callback_guard.h"
#include "window/frame_attribution.h"
#include "window/gtk/gtk_window_shell.h"

namespace orva::window::gtk {

// One window: a top-level GtkWindow holding the menu bar and one web view.
// The neutral layer holds the record while the window exists; the GTK
// signals point at it, so it lives on until the main loop has left the
// signal that destroyed the window (window_lifecycle.cpp).
struct WebWindow final : WindowRecord {
    GtkWindowShell::Impl* shell = nullptr;
    GtkWindow* window = nullptr;
    GtkWidget* menubar = nullptr;  // null without a menu
    WebKitWebView* view = nullptr; // ours (a reference) until the record goes
    WebKitUserContentManager* content = nullptr;
    GtkAccelGroup* accelerators = nullptr;
    // The URL of the document committed in the main frame.
    std::string committed_url;
    // Whether the navigation policy was asked about the main frame's pending
    // http(s) navigation at its response (or at its failure when no response
    // comes).
    bool pending_asked = false;
    // What the main document's report script said last (policy_adapter.cpp).
    PendingReport report;
    // The URLs of the main frame's chain that the user started, until a
    // document commits or the load ends.
    UserChain user_chain;
    // Who the shell's latest load of its own counts as started by
    // (`load_in_view`).
    NavigationInitiator shell_load = NavigationInitiator::page;
    // The new-window decision of a link or form with a target, for the
    // request that follows it.
    std::optional<NewWindowRequest> new_window_vouch;
    bool destroyed = false;
};

struct GtkWindowShell::Impl {
    GtkWindowShell* self = nullptr;
    WebKitWebContext* context = nullptr;
    std::optional<system::PrimaryInstance> instance;
    guint instance_watch = 0;
    // The startup identity of the second launch whose handler is running,
    // until a window is presented with it.
    std::optional<system::StartupIdentity> launch_identity;
    bool hand_overs_held = false;
    int exit_code = 0;

    // The shell's own members that the callbacks of these files reach.
    [[nodiscard]] ApplicationConfig const& config() const { return self->config(); }
    [[nodiscard]] std::vector<std::shared_ptr<WebWindow>> windows() const;
    void menu_item_chosen(std::string const& id);
    [[nodiscard]] bool has_second_instance_handler() const;
    void second_launch(std::vector<std::string> const& args, std::string const& cwd);
};

// Runs `task` on the main thread through the default main context, later
// (any thread). The destroy notify frees it whether or not it ran; a task
// that throws is dropped (gtk_window_shell.cpp).
void post_to_main(std::function<void()> task);

// The icon's pixels as a new pixbuf (the caller's reference), or null when
// its size and pixels disagree (gtk_window_shell.cpp).
[[nodiscard]] GdkPixbuf* icon_pixbuf(WindowIcon const& icon);

// The record of a signal's user data.
inline WebWindow& window_of(gpointer data) {
    return *static_cast<WebWindow*>(data);
}

// The record of the window whose web view this is, while the window exists
// (window_lifecycle.cpp).
[[nodiscard]] std::shared_ptr<WebWindow> window_of_view(WebKitWebView* view);

// Connects the web view's navigation, response, new-window, load, title and
// input signals to the window's handlers, and adds the main document's
// report script and its message handler to the window's content manager
// (policy_adapter.cpp).
void connect_policy_adapter(WebWindow& window);

// Loads `url` in the window's main frame as the shell's own load, which its
// navigation policy then hears as started by `initiator` (policy_adapter.cpp).
void load_in_view(WebWindow& window, std::string const& url, NavigationInitiator initiator);

// Replaces the context menu's items that would load, open or save a link or
// a media address with the window's own (context_menu.cpp).
void connect_context_menu(WebWindow& window);

// Registers the page's message channel on the window's content manager and
// serves its messages (page_bridge.cpp).
void connect_page_bridge(WebWindow& window);

// Follows every download of the shell's web views (downloads.cpp).
void watch_downloads(GtkWindowShell::Impl& shell);

// Presents `window`, with the startup identity of the second launch being
// handled if any (hand_overs.cpp).
void present_for_launch(GtkWindowShell::Impl& shell, GtkWindow* window);
// Stops watching the single instance's socket (hand_overs.cpp).
void stop_instance_watch(GtkWindowShell::Impl& shell);

// Builds the menu bar into `window` (menu_bar.cpp).
void build_menu_bar(GtkWindowShell::Impl& shell, WebWindow& window, MenuBar const& menu);

// Registers the local-content scheme on the context (local_scheme.cpp).
void register_local_scheme(GtkWindowShell::Impl& shell);

} // namespace orva::window::gtk
