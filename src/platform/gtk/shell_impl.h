#pragma once
// The GTK shell's inner state, shared by its source files. Main thread only,
// except where a member says otherwise.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/gtk_window_shell.h"

namespace orva::platform::gtk {

struct WebWindow {
    GtkWindowShell::Impl* shell = nullptr;
    std::string label;
    GtkWindow* window = nullptr;
    GtkWidget* menubar = nullptr; // null without a menu
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    GtkAccelGroup* accelerators = nullptr;
    NavigationHandler on_navigation;
    NewWindowHandler on_new_window;
    DownloadHandler on_download;
    TitleHandler on_title_changed;
    std::vector<WindowEventHandler> event_handlers;
    // The URL of the document committed in the main frame.
    std::string committed_url;
    // Whether the navigation policy was asked about the main frame's pending
    // http(s) navigation (it is asked at the response, or at the failure
    // when no response comes).
    bool pending_asked = false;
    bool full_screen = false;
    bool destroyed = false;
};

struct GtkWindowShell::Impl {
    GtkWindowShell* self = nullptr;
    ApplicationConfig config;
    std::thread::id main_thread;
    WebKitWebContext* context = nullptr;
    std::map<std::string, std::unique_ptr<WebWindow>> windows;
    std::vector<std::string> order;
    CommandHandler command_handler;
    MenuEventHandler menu_handler;
    SetupHook setup_hook;
    SecondInstanceHandler second_instance_handler;
    std::optional<MenuBar> menu;
    std::optional<PrimaryInstance> instance;
    guint instance_watch = 0;
    // The startup identity of the second launch whose handler is running,
    // until a window is presented with it.
    std::optional<StartupIdentity> launch_identity;
    bool hand_overs_held = false;
    bool running = false;
    bool cleaned_up = false;
    int exit_code = 0;

    WebWindow* find(std::string const& label);
    void window_destroyed(WebWindow* window);
};

// Builds the menu bar into `window` (menu_bar.cpp).
void build_menu_bar(GtkWindowShell::Impl& shell, WebWindow& window, MenuBar const& menu);

// Registers the local-content scheme on the context (local_scheme.cpp).
void register_local_scheme(GtkWindowShell::Impl& shell);

} // namespace orva::platform::gtk
