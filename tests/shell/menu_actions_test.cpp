// What the menu's items do, against the fake shell: every id and the ids
// that must do nothing, navigation and its failures, the page scripts and
// where they run, printing, the settings window, the update check, new
// windows, and the zoom on its grid with its save.

#include "shell/menu_actions.h"

#include <gtest/gtest.h>

#include "support/read_file.h"
#include "support/temp_dir.h"
#include "support/version.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/app.h"
#include "core/app_state.h"
#include "core/settings.h"
#include "core/settings_window.h"
#include "shell/application_menu.h"
#include "shell/page_alert.h"
#include "shell/platform_window.h"
#include "window/fake/fake_window_shell.h"

namespace orva::shell {
namespace {

namespace fs = std::filesystem;
using core::Settings;
using orva::testing::read_file;
using window::fake::FakeWindow;
using window::fake::FakeWindowShell;
using Strings = std::vector<std::string>;

// Query keys expected when a navigation first creates main; navigations in a main that already
// exists leave them off.
constexpr char k_keys[] = "orva_desktop=1&orva_client=desktop&orva_desktop_version=" ORVA_TEST_VERSION;
constexpr char k_server[] = "https://orva.example/";

// One server, also the active one, with the given zoom in the settings.
Settings one_server(double zoom = 1.0) {
    Settings settings;
    settings.active = k_server;
    settings.servers = {core::ServerProfile{.url = k_server, .label = "Orva"}};
    settings.window.zoom = zoom;
    return settings;
}

// A desktop with its settings window, on one server unless told otherwise.
struct Desk {
    // Hooks are installed before manage_state. Update checks are only recorded, as true for
    // interactive mode. The settings window is built up front and the calls are then cleared, so
    // every test sees only the calls it causes.
    explicit Desk(Settings settings = one_server(), std::optional<fs::path> config_dir = std::nullopt) {
        install_platform_window_hooks(*app, std::make_shared<Attention>());
        app->hooks.spawn_update_check = [this](core::App&, core::CheckMode mode) {
            update_checks.push_back(mode == core::CheckMode::interactive);
        };
        // A config_dir can be given so that a test can point saving at a path that cannot be
        // written.
        state = std::make_shared<core::AppState>(config_dir.value_or(dir.path()), std::move(settings));
        EXPECT_TRUE(app->manage_state(state));
        EXPECT_TRUE(
            shell.build_window(window::new_webview_attributes("settings", "orva://localhost/index.html")));
        shell.clear_calls();
    }

    // Opens "main" (at `path`) and extra windows as the user would, then
    // forgets the calls so far.
    void open(Strings const& extra_windows = {}) {
        // Passing no path must succeed for every test that calls open().
        EXPECT_TRUE(open_platform_window(*app, std::nullopt));
        for (auto const& label : extra_windows) {
            // Extra windows are built straight on the shell at a page of the server, not through
            // the app.
            EXPECT_TRUE(shell.build_window(window::new_webview_attributes(label, "https://orva.example/x/")));
        }
        shell.clear_calls();
    }

    // Sets the focus flag in the fake shell, which the handlers read to pick the current platform
    // window.
    void focus(std::string const& label) { shell.set_focus(label, true); }

    // Scripts evaluated in that window so far, in order; isolated-world scripts are kept in a
    // separate list.
    Strings scripts(std::string const& label) const { return shell.window(label)->scripts; }

    // Zoom as held in memory, which can differ from the file after a failed save.
    double zoom() const { return core::current_settings(*state).window.zoom; }

    // Zoom read back from the settings file, or nullopt when the file does not parse.
    std::optional<double> saved_zoom() const {
        auto parsed = core::parse_settings(read_file(dir.path() / core::k_settings_file_name));
        return parsed ? std::optional<double>(parsed->window.zoom) : std::nullopt;
    }

    void choose(std::string_view id) { handle_menu_event(*app, id); }

    orva::testing::TempDir dir{"orva-menu"};
    // shell is declared before app, so it is built before App::create receives it and destroyed
    // after the app.
    FakeWindowShell shell;
    std::shared_ptr<core::App> app = core::App::create(shell);
    std::shared_ptr<core::AppState> state;
    std::vector<bool> update_checks;
};

// Expected in the settings window: k_refresh when an action fails or finds no server, and
// k_server_settings for the server item.
std::string const k_refresh(core::k_refresh_desktop_state_script);
std::string const k_server_settings(core::k_show_server_settings_script);

// --- Ids

TEST(handle_menu_event, ids_that_match_nothing_do_nothing) {
    // Near misses of real ids (prefixes, other case, extra spaces, a doubled prefix, group names)
    // and names of standard menu roles; none of them may touch a window, the zoom or the update
    // check.
    char const* const ids[] = {
        "",           "g",        "go",         "ho",      "go-",        "go-Help", "go-help ",
        " go-help",   "go-HELP",  "go-unknown", "go-home", "go-go-help", "help",    "dashboards",
        "Home",       "home ",    "HOME",       "zoom",    "zoom-in ",   "Zoom-in", "print\n",
        "about",      "quit",     "hide",       "undo",    "copy",       "paste",   "close-window",
        "fullscreen", "minimize", "separator",
    };
    Desk desk;
    desk.open({"window-1"});
    desk.focus("window-1");
    // Clearing after focus leaves only the calls the ids cause.
    desk.shell.clear_calls();
    for (char const* id : ids) {
        SCOPED_TRACE(std::string("\"") + id + "\"");
        desk.choose(id);
        EXPECT_EQ(desk.shell.calls(), Strings{});
        EXPECT_TRUE(desk.update_checks.empty());
    }
    EXPECT_EQ(desk.zoom(), 1.0);
}

TEST(handle_menu_event, every_item_of_the_menu_does_something) {
    auto menu = build_menu();
    ASSERT_TRUE(menu);
    Strings ids;
    // A lambda cannot name itself, so it receives itself as `self` in order to walk nested
    // submenus.
    auto collect = [&](auto const& self, window::Submenu const& submenu) -> void {
        for (auto const& entry : submenu.entries) {
            if (auto const* item = std::get_if<window::MenuItem>(&entry.value)) {
                ids.push_back(item->id);
            } else if (auto const* nested = std::get_if<window::Submenu>(&entry.value)) {
                self(self, *nested);
            }
        }
    };
    for (auto const& submenu : menu->submenus) {
        collect(collect, submenu);
    }
    // The count pins the menu's size, so any item added to the menu also has to pass the check
    // below.
    ASSERT_EQ(ids.size(), 49u);
    for (auto const& id : ids) {
        SCOPED_TRACE(id);
        Desk desk;
        desk.open();
        desk.choose(id);
        // An item has acted if it made any shell call or asked for an update check; each id gets a
        // fresh desk with main open.
        EXPECT_TRUE(!desk.shell.calls().empty() || !desk.update_checks.empty());
    }
}

// --- Navigation

TEST(handle_menu_event, navigation_items_open_main_at_their_path) {
    struct Case {
        char const* id;
        char const* path;
    };
    Case const cases[] = {
        {"home", "/"},
        {"offline", "/mobile/offline/"},
        {"outbox", "/mobile/outbox/"},
        {"go-dashboards", "/dashboard/"},
        {"go-meet_code", "/vimu/code/"},
        {"go-analysis", "/analyse/"},
        {"go-help", "/aide/"}, // the page, not the group of that id
        {"go-audit", "/journal-audit/"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.id);
        Desk desk;
        desk.choose(c.id);
        auto main = desk.shell.window("main");
        ASSERT_TRUE(main);
        EXPECT_EQ(main->url, std::string("https://orva.example") + c.path + "?" + k_keys);
        // A successful navigation leaves the settings window alone.
        EXPECT_EQ(desk.scripts("settings"), Strings{});
    }
}

// Once main exists, navigating loads the plain path in it and focuses it, even when another window
// had the focus, and leaves the other windows' URLs untouched.
TEST(handle_menu_event, navigation_reuses_main_without_the_desktop_keys) {
    Desk desk;
    desk.open({"window-1"});
    desk.focus("window-1");
    desk.choose("home");
    EXPECT_EQ(desk.shell.window("main")->url, k_server);
    EXPECT_TRUE(desk.shell.window("main")->focused);
    desk.choose("go-tasks");
    EXPECT_EQ(desk.shell.window("main")->url, "https://orva.example/projectflow/tasks/");
    EXPECT_EQ(desk.shell.window("window-1")->url, "https://orva.example/x/");
}

TEST(handle_menu_event, failed_navigation_brings_the_settings_window_forward) {
    {
        SCOPED_TRACE("no server");
        // Settings{} has no server, so all four ids fail and the settings window gets one refresh
        // for each.
        Desk desk(Settings{});
        for (char const* id : {"home", "go-tasks", "offline", "new-window"}) {
            desk.choose(id);
        }
        EXPECT_FALSE(desk.shell.has_window("main"));
        EXPECT_EQ(desk.scripts("settings"), Strings(4, k_refresh));
        EXPECT_TRUE(desk.shell.window("settings")->focused);
    }
    {
        SCOPED_TRACE("main on another server");
        Desk desk;
        desk.open();
        // A main showing another server's page is left on that page and is not navigated.
        desk.shell.set_window_state("main", [](FakeWindow& w) { w.url = "https://other.example/"; });
        desk.choose("outbox");
        EXPECT_EQ(desk.shell.window("main")->url, "https://other.example/");
        EXPECT_EQ(desk.scripts("settings"), Strings{k_refresh});
    }
    {
        SCOPED_TRACE("a new window that cannot be built");
        Desk desk;
        desk.open();
        // fail_next makes the next build_window call fail with this message.
        desk.shell.fail_next("build_window", "no display");
        desk.choose("new-window");
        EXPECT_EQ(desk.scripts("settings"), Strings{k_refresh});
    }
}

TEST(handle_menu_event, new_window_copies_the_current_platform_window) {
    // A zoom of 1.3 in the settings must reach the copy along with main's URL.
    Desk desk(one_server(1.3));
    desk.open();
    desk.choose("new-window");
    auto extra = desk.shell.window("window-1");
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->url, desk.shell.window("main")->url);
    EXPECT_EQ(extra->zoom, 1.3);
    EXPECT_EQ(desk.scripts("settings"), Strings{});
}

// --- Scripts

TEST(handle_menu_event, main_window_scripts_bring_main_forward_or_the_settings_window) {
    // sync, center and prepare always target main, whichever window has the focus.
    struct Case {
        char const* id;
        std::string_view script;
    };
    Case const cases[] = {
        {"sync", k_sync_script},
        {"center", k_center_script},
        {"prepare", k_prepare_script},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.id);
        {
            Desk desk;
            desk.open({"window-1"});
            desk.focus("window-1");
            // Hiding main checks the order: show, then focus, then evaluate.
            desk.shell.set_window_state("main", [](FakeWindow& w) { w.visible = false; });
            desk.shell.clear_calls();
            desk.choose(c.id);
            EXPECT_EQ(desk.shell.calls(), (Strings{"show_window main", "focus_window main",
                                                   "eval_script main " + std::string(c.script)}));
            EXPECT_TRUE(desk.shell.window("main")->visible);
            EXPECT_EQ(desk.scripts("window-1"), Strings{});
            EXPECT_EQ(desk.scripts("settings"), Strings{});
        }
        {
            SCOPED_TRACE("without main");
            Desk desk;
            desk.open();
            ASSERT_TRUE(desk.shell.request_close("main"));
            EXPECT_TRUE(desk.shell.build_window(window::new_webview_attributes("window-1", k_server)));
            desk.focus("window-1");
            // Closing main has already sent scripts to the settings window, so the expectation is
            // those scripts plus one more refresh.
            Strings const before = desk.scripts("settings"); // closing main refreshed it
            desk.choose(c.id);
            EXPECT_EQ(desk.scripts("window-1"), Strings{});
            Strings after = before;
            after.push_back(k_refresh);
            EXPECT_EQ(desk.scripts("settings"), after);
        }
        {
            SCOPED_TRACE("the page refused the script");
            Desk desk;
            desk.open();
            // A page that refuses the script counts as a failure and refreshes the settings
            // window.
            desk.shell.fail_next("eval_script", "page gone");
            desk.choose(c.id);
            EXPECT_EQ(desk.scripts("settings"), Strings{k_refresh});
        }
    }
}

// These scripts run in the focused platform window, or in main when the focus is elsewhere, and
// never raise or focus a window.
TEST(handle_menu_event, page_scripts_run_in_the_current_platform_window_only) {
    struct Case {
        char const* id;
        std::string_view script;
    };
    Case const cases[] = {
        {"back", k_back_script},     {"forward", k_forward_script},     {"reload", k_reload_script},
        {"search", k_search_script}, {"assistant", k_assistant_script},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.id);
        Desk desk;
        desk.open({"window-1", "popup-2"});

        desk.focus("popup-2");
        desk.shell.clear_calls();
        desk.choose(c.id);
        EXPECT_EQ(desk.scripts("popup-2"), Strings{std::string(c.script)});
        EXPECT_EQ(desk.scripts("main"), Strings{});
        for (auto const& call : desk.shell.calls()) {
            EXPECT_FALSE(call.starts_with("show_window") || call.starts_with("focus_window")) << call;
        }

        // The settings window is not a platform window.
        desk.focus("settings"); // no platform window focused: "main"
        desk.choose(c.id);
        EXPECT_EQ(desk.scripts("main"), Strings{std::string(c.script)});

        ASSERT_TRUE(desk.shell.request_close("main")); // unfocused extra windows are never chosen
        desk.choose(c.id);
        // With main closed and the focus on settings, nothing runs: window-1 has no script and
        // popup-2 still has only its first one.
        EXPECT_EQ(desk.scripts("window-1"), Strings{});
        EXPECT_EQ(desk.scripts("popup-2"), Strings{std::string(c.script)});

        desk.shell.fail_next("eval_script", "page gone");
        desk.focus("window-1");
        desk.choose(c.id);
        // A refused script leaves no trace in window-1.
        EXPECT_EQ(desk.scripts("window-1"), Strings{});
    }
}

// copy-link runs in an isolated world named orva-shell, and its JSON answer becomes an alert in
// the window that ran it.
TEST(handle_menu_event, copy_link_runs_in_the_shells_world_and_announces_in_the_page) {
    Desk desk;
    desk.choose("copy-link"); // no platform window: nothing
    EXPECT_EQ(desk.shell.calls(), Strings{});

    desk.open({"window-1", "popup-2"});
    desk.focus("popup-2");
    desk.shell.clear_calls();
    desk.choose("copy-link");
    EXPECT_EQ(desk.shell.window("popup-2")->isolated_scripts, Strings{copy_link_body()});
    EXPECT_EQ(desk.shell.calls().back(), "run_isolated_script popup-2 orva-shell");
    EXPECT_EQ(desk.scripts("popup-2"), Strings{});

    // The answer is shown in the window that copied, wherever the focus went.
    desk.focus("main");
    // Delivers the answer to popup-2's pending isolated script.
    ASSERT_TRUE(desk.shell.finish_isolated_script(
        "popup-2", R"({"kind":"success","message":"Adresse de la page copiée."})"));
    EXPECT_EQ(desk.scripts("popup-2"),
              Strings{page_alert_script(AlertKind::success, "Adresse de la page copiée.")});
    EXPECT_EQ(desk.scripts("main"), Strings{});

    struct Case {
        char const* name;
        Result<std::string> answer;
        Strings shown;
    };
    // Only an answer whose kind is success or info and whose message is a string gives an alert;
    // an engine error, null, bad JSON, another kind or a non-string message shows nothing.
    Case const cases[] = {
        {"the address, when no way to copy worked",
         R"({"message":"https://orva.example/x?a=1","kind":"info"})",
         {page_alert_script(AlertKind::info, "https://orva.example/x?a=1")}},
        {"the engine's error", fail("the page went away"), {}},
        {"no value", "null", {}},
        {"not JSON", "{kind:", {}},
        {"another kind", R"({"kind":"error","message":"x"})", {}},
        {"no message", R"({"kind":"success","message":3})", {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing main's scripts lets each case compare only the alert it caused.
        desk.shell.set_window_state("main", [](FakeWindow& w) { w.scripts.clear(); });
        desk.choose("copy-link");
        ASSERT_TRUE(desk.shell.finish_isolated_script("main", c.answer));
        EXPECT_EQ(desk.scripts("main"), c.shown);
    }

    // The system's script runs unchanged, after the world's own OrvaAlerts.
    std::string const body = copy_link_body();
    // The body declares settle first and ends with the system's script and `return said`, so the
    // answer is the value of said.
    EXPECT_TRUE(body.ends_with(std::string(k_copy_link_script) + ";return said;"));
    EXPECT_TRUE(body.starts_with("var settle;"));
}

// The exact JavaScript of each script; the menu tests compare against these constants, so any
// change to the text shows up here.
TEST(page_scripts, are_the_systems_texts) {
    EXPECT_EQ(k_back_script, "history.back()");
    EXPECT_EQ(k_forward_script, "history.forward()");
    EXPECT_EQ(k_reload_script, "location.reload()");
    EXPECT_EQ(k_search_script, "(function(){var i=document.querySelector('[data-orva-global-search] "
                               "input');if(i){i.focus();i.select();}})()");
    EXPECT_EQ(k_assistant_script,
              "window.OrvaChat&&typeof OrvaChat.toggleChat==='function'&&OrvaChat.toggleChat()");
    EXPECT_EQ(k_center_script, "window.OrvaDesktopCenter&&OrvaDesktopCenter.open()");
    EXPECT_EQ(k_sync_script, "window.OrvaDesktopCenter&&OrvaDesktopCenter.sync({download:true,upload:true})");
    EXPECT_EQ(k_prepare_script, "window.OrvaDesktopCenter&&(OrvaDesktopCenter.prepareProfile?"
                                "OrvaDesktopCenter.prepareProfile():OrvaDesktopCenter.open())");
}

// --- Printing, settings, update

TEST(handle_menu_event, print_prints_the_current_platform_window) {
    Desk desk;
    // With no platform window, print makes no shell call.
    desk.choose("print");
    EXPECT_EQ(desk.shell.calls(), Strings{});

    desk.open({"window-1"});
    desk.focus("window-1");
    desk.choose("print");
    EXPECT_EQ(desk.shell.window("window-1")->print_count, 1);
    EXPECT_EQ(desk.shell.window("main")->print_count, 0);

    // A failed print, unlike a failed navigation, does not refresh the settings window.
    desk.shell.fail_next("print_webview", "no printer");
    desk.choose("print");
    EXPECT_EQ(desk.scripts("settings"), Strings{});
}

TEST(handle_menu_event, server_and_update) {
    Desk desk;
    desk.open();
    // server evaluates k_server_settings in the settings window and focuses it, without an update
    // check.
    desk.choose("server");
    EXPECT_EQ(desk.scripts("settings"), Strings{k_server_settings});
    EXPECT_TRUE(desk.shell.window("settings")->focused);
    EXPECT_TRUE(desk.update_checks.empty());
    desk.choose("update");
    // update calls the hook once, in interactive mode.
    EXPECT_EQ(desk.update_checks, std::vector<bool>{true});
}

// --- Zoom

TEST(next_zoom, stays_on_the_one_decimal_grid_within_its_limits) {
    // An empty step means reset to 1.0.
    struct Case {
        double current;
        std::optional<double> step;
        double zoom;
    };
    // Sums are rounded to one decimal and clamped to 0.5..2.0: 1.24 + 0.1 gives 1.3, 1.25 + 0.1
    // gives 1.4, 0.55 - 0.1 gives 0.45 and then 0.5, and 3.0 - 0.1 is clamped to 2.0.
    Case const cases[] = {
        {1.0, 0.1, 1.1},  {1.1, -0.1, 1.0}, {1.0, -0.1, 0.9}, {0.55, 0.1, 0.7}, {0.55, -0.1, 0.5},
        {1.25, 0.1, 1.4}, {1.24, 0.1, 1.3}, {1.9, 0.1, 2.0},  {2.0, 0.1, 2.0},  {0.6, -0.1, 0.5},
        {0.5, -0.1, 0.5}, {0.3, 0.1, 0.5},  {3.0, -0.1, 2.0}, {1.7, {}, 1.0},   {0.5, {}, 1.0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(c.current) + (c.step ? " + " + std::to_string(*c.step) : " reset"));
        EXPECT_EQ(next_zoom(c.current, c.step), c.zoom);
    }
    // Every step lands exactly on the grid's values, up and down.
    double zoom = 1.0;
    // EXPECT_EQ compares doubles exactly, so repeated steps must not build up error; the repeated
    // 2.0, and later 0.5, show the clamp holding.
    for (double expected : {1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9, 2.0, 2.0}) {
        zoom = next_zoom(zoom, k_zoom_step);
        EXPECT_EQ(zoom, expected);
    }
    for (double expected : {1.9, 1.8, 1.7, 1.6, 1.5, 1.4, 1.3, 1.2, 1.1, 1.0, 0.9, 0.8, 0.7, 0.6, 0.5, 0.5}) {
        zoom = next_zoom(zoom, -k_zoom_step);
        EXPECT_EQ(zoom, expected);
    }
}

std::string alert(std::string const& message) {
    return page_alert_script(AlertKind::info, message);
}

// zoom-in must reach every platform window but not the settings window, be saved, and be announced
// only in the focused window, as the zoom times 100, e.g. 1.1 gives "Zoom : 110 %".
TEST(handle_menu_event, zoom_is_saved_applied_to_every_platform_window_and_announced) {
    Desk desk;
    desk.open({"window-1", "popup-2"});
    desk.focus("window-1");
    desk.shell.clear_calls();

    desk.choose("zoom-in");
    EXPECT_EQ(desk.zoom(), 1.1);
    EXPECT_EQ(desk.saved_zoom(), 1.1);
    for (char const* label : {"main", "window-1", "popup-2"}) {
        EXPECT_EQ(desk.shell.window(label)->zoom, 1.1) << label;
    }
    EXPECT_EQ(desk.shell.window("settings")->zoom, 1.0);
    EXPECT_EQ(desk.scripts("window-1"), Strings{alert("Zoom : 110 %")});
    EXPECT_EQ(desk.scripts("main"), Strings{});

    // One window refusing the zoom does not stop the save, the other windows or the announcement.
    desk.shell.fail_next("set_window_zoom", "gone");
    desk.choose("zoom-out");
    EXPECT_EQ(desk.zoom(), 1.0);
    EXPECT_EQ(desk.saved_zoom(), 1.0);
    EXPECT_EQ(desk.shell.window("window-1")->zoom, 1.0);
    EXPECT_EQ(desk.shell.window("popup-2")->zoom, 1.0);
    EXPECT_EQ(desk.scripts("window-1"), (Strings{alert("Zoom : 110 %"), alert("Zoom : 100 %")}));

    desk.focus("settings"); // no platform window focused: "main" announces
    desk.choose("zoom-in");
    EXPECT_EQ(desk.scripts("main"), Strings{alert("Zoom : 110 %")});
}

TEST(handle_menu_event, zoom_limits_and_reset_are_announced) {
    struct Case {
        double start;
        char const* id;
        double zoom;
        char const* message;
    };
    // A start of 0.55 is off the grid: zoom-in lands on 0.7 and announces 70 %.
    Case const cases[] = {
        {2.0, "zoom-in", 2.0, "Zoom : 200 %"},
        {0.5, "zoom-out", 0.5, "Zoom : 50 %"},
        {1.7, "zoom-reset", 1.0, "Zoom : 100 %"},
        {0.55, "zoom-in", 0.7, "Zoom : 70 %"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " from " + std::to_string(c.start));
        Desk desk(one_server(c.start));
        desk.open();
        desk.choose(c.id);
        EXPECT_EQ(desk.zoom(), c.zoom);
        EXPECT_EQ(desk.saved_zoom(), c.zoom);
        EXPECT_EQ(desk.shell.window("main")->zoom, c.zoom);
        EXPECT_EQ(desk.scripts("main"), Strings{alert(c.message)});
    }
}

TEST(handle_menu_event, zoom_without_a_platform_window_is_only_saved) {
    Desk desk;
    // With no platform window, the zoom is saved and no shell call is made.
    desk.choose("zoom-in");
    EXPECT_EQ(desk.saved_zoom(), 1.1);
    EXPECT_EQ(desk.shell.calls(), Strings{});
}

TEST(handle_menu_event, a_failed_zoom_save_changes_nothing_visible) {
    orva::testing::TempDir dir("orva-menu-blocked");
    fs::path const blocked = dir.path() / "config";
    // A file where the config folder should be makes every save fail.
    std::ofstream(blocked) << "a file where the folder should be";
    Desk desk(one_server(), blocked);
    desk.open();

    desk.choose("zoom-in");
    EXPECT_EQ(desk.zoom(), 1.1); // in memory, for the next save
    // After a failed save, the zoom is neither applied nor announced.
    for (auto const& call : desk.shell.calls()) {
        EXPECT_FALSE(call.starts_with("set_window_zoom") || call.starts_with("eval_script")) << call;
    }
    EXPECT_EQ(desk.shell.window("main")->zoom, 1.0);
    EXPECT_EQ(desk.scripts("main"), Strings{});

    // The next successful save, of any kind, writes it.
    fs::remove(blocked);
    {
        // Saving under the settings lock writes the zoom kept in memory.
        auto settings = desk.state->settings.lock();
        ASSERT_TRUE(core::save_settings(desk.state->config_dir, *settings));
    }
    // The zoom from the earlier failed save, 1.1, now appears in the file.
    auto saved = core::parse_settings(read_file(blocked / core::k_settings_file_name));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->window.zoom, 1.1);
}

} // namespace
} // namespace orva::shell
