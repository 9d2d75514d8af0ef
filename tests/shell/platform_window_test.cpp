// Opening platform windows: "main" on the active server, its reuse and its
// close; extra and pop-up windows and their numbers; the current platform
// window; and the core's commands reaching them through the hooks.

#include "shell/platform_window.h"

#include <gtest/gtest.h>

#include "support/read_file.h"
#include "support/reply_text.h"
#include "support/temp_dir.h"
#include "support/version.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/app_state.h"
#include "core/clock.h"
#include "core/commands.h"
#include "core/settings.h"
#include "shell/attention.h"
#include "shell/injected_script.h"
#include "window/fake/fake_window_shell.h"

namespace orva::shell {
namespace {

namespace fs = std::filesystem;
using core::ServerProfile;
using core::Settings;
using window::WindowEvent;
using window::fake::FakeWindow;
using window::fake::FakeWindowShell;

// Query keys appended to the URL of every newly created main window; a reused main navigates
// without them.
constexpr char k_keys[] = "orva_desktop=1&orva_client=desktop&orva_desktop_version=" ORVA_TEST_VERSION;
// URL of the settings window the fixture builds before each test.
constexpr char k_settings_url[] = "orva://localhost/index.html";

struct TempDir : orva::testing::TempDir {
    TempDir()
        : orva::testing::TempDir("orva-windows") {}
};

using orva::testing::read_file;

// One HTTPS profile, also set as the active server; tests pass another URL to try a refused scheme
// or a port.
Settings one_server(std::string url = "https://orva.example/") {
    Settings settings;
    settings.active = url;
    settings.servers = {ServerProfile{.url = url, .label = "Orva"}};
    return settings;
}

// Members are built in declaration order, so m_shell exists before m_app is created from it; the
// constructor then installs the hooks with the shared attention, builds the settings window and
// routes every command call to the core. m_state stays null until a test calls start.
class PlatformWindows : public ::testing::Test {
protected:
    PlatformWindows() {
        install_platform_window_hooks(*m_app, m_attention);
        EXPECT_TRUE(m_shell.build_window(window::new_webview_attributes("settings", k_settings_url)));
        // The handler holds its own copy of the app pointer, so commands reach the same app the
        // tests drive.
        m_shell.set_command_handler([app = m_app](window::CommandCall const& call, window::Responder r) {
            return core::dispatch_command(*app, call, r);
        });
    }

    // The state keeps its settings file in the temporary folder, where saved() reads it back.
    void start(Settings settings) {
        m_state = std::make_shared<core::AppState>(m_dir.path(), std::move(settings));
        ASSERT_TRUE(m_app->manage_state(m_state));
    }

    Settings settings() const { return core::current_settings(*m_state); }
    // Parses the settings file on disk; a test that expects nothing written checks that this is
    // empty.
    std::optional<Settings> saved() const {
        return core::parse_settings(read_file(m_dir.path() / core::k_settings_file_name));
    }

    TempDir m_dir;
    FakeWindowShell m_shell;
    std::shared_ptr<core::App> m_app = core::App::create(m_shell);
    std::shared_ptr<Attention> m_attention = std::make_shared<Attention>();
    std::shared_ptr<core::AppState> m_state;
};

// --- Creating "main"

TEST_F(PlatformWindows, creates_main_at_the_server_root_with_the_desktop_keys) {
    Settings initial = one_server();
    // A fractional width and a zoom other than 1 must reach the window as they are.
    initial.window = {.width = 1000.5, .height = 700, .maximized = true, .zoom = 1.25};
    start(initial);
    std::uint64_t before = core::now_unix_secs();
    ASSERT_TRUE(open_platform_window(*m_app, std::nullopt));

    auto main = m_shell.window("main");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->url, std::string("https://orva.example/?") + k_keys);
    EXPECT_EQ(main->attributes.title, "Orva Desktop");
    ASSERT_TRUE(main->attributes.inner_size);
    EXPECT_EQ(main->attributes.inner_size->width, 1000.5);
    EXPECT_EQ(main->attributes.inner_size->height, 700);
    ASSERT_TRUE(main->attributes.min_inner_size);
    // The minimum size of a platform window is 860 by 640, against 640 by 480 for a pop-up.
    EXPECT_EQ(main->attributes.min_inner_size->width, 860);
    EXPECT_EQ(main->attributes.min_inner_size->height, 640);
    EXPECT_TRUE(main->attributes.maximized);
    EXPECT_FALSE(main->attributes.centered);
    EXPECT_EQ(main->attributes.initialization_script, injected_script());
    EXPECT_EQ(main->zoom, 1.25);
    // main gets one event handler and extra windows none; closing main is what stores its size, as
    // the closing tests show.
    EXPECT_EQ(main->event_handlers.size(), 1u);

    // Opening main hides the settings window.
    EXPECT_FALSE(m_shell.window("settings")->visible);
    // Stamped with the current time, so it is at least the time read just before opening.
    EXPECT_GE(settings().servers[0].last_opened, before);
    // The stamp is written to disk at once, not only kept in memory.
    EXPECT_EQ(saved(), settings());
}

TEST_F(PlatformWindows, created_urls_keep_query_and_fragment) {
    struct Case {
        char const* server;
        char const* path;
        std::string url;
    };
    // Keys go after any existing query, joined with & (an orva_desktop=0 already there is kept),
    // or right after an empty ?; the fragment stays last, and a space and é become %20 and %C3%A9.
    Case const cases[] = {
        {"https://orva.example/", "/mobile/offline/",
         std::string("https://orva.example/mobile/offline/?") + k_keys},
        {"https://orva.example/", "/", std::string("https://orva.example/?") + k_keys},
        {"https://orva.example:8443/", "/vimu/", std::string("https://orva.example:8443/vimu/?") + k_keys},
        {"https://orva.example/", "/a/?x=1&orva_desktop=0#frag",
         std::string("https://orva.example/a/?x=1&orva_desktop=0&") + k_keys + "#frag"},
        {"https://orva.example/", "/a/?#frag", std::string("https://orva.example/a/?") + k_keys + "#frag"},
        {"https://orva.example/", "/a b/é", std::string("https://orva.example/a%20b/%C3%A9?") + k_keys},
    };
    // Each case gets its own shell, app and folder, because a second open on an existing main
    // would navigate without the keys.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        FakeWindowShell shell;
        auto app = core::App::create(shell);
        install_platform_window_hooks(*app, std::make_shared<Attention>());
        TempDir dir;
        ASSERT_TRUE(app->manage_state(std::make_shared<core::AppState>(dir.path(), one_server(c.server))));
        ASSERT_TRUE(open_platform_window(*app, std::string(c.path)));
        EXPECT_EQ(shell.window("main")->url, c.url);
    }
}

// Two profiles share the active URL: only the first is stamped, the twin keeps 7 and the other
// server keeps 8.
TEST_F(PlatformWindows, stamps_only_the_first_profile_of_the_active_server) {
    Settings initial = one_server();
    initial.servers.push_back(
        ServerProfile{.url = "https://orva.example/", .label = "Twin", .last_opened = 7});
    initial.servers.push_back(
        ServerProfile{.url = "https://other.example/", .label = "Other", .last_opened = 8});
    start(initial);
    ASSERT_TRUE(open_platform_window(*m_app, std::nullopt));
    Settings now = settings();
    EXPECT_GT(now.servers[0].last_opened, 0u);
    EXPECT_EQ(now.servers[1].last_opened, 7u);
    EXPECT_EQ(now.servers[2].last_opened, 8u);
}

TEST_F(PlatformWindows, refusals_before_any_window) {
    struct Case {
        char const* name;
        Settings settings;
        std::optional<std::string> path;
        char const* error;
    };
    // The last two paths start with a single slash in their raw text, so the check has to look at
    // the parsed result, not only at the first characters.
    Case const cases[] = {
        {"no active server", Settings{}, std::nullopt, "Aucun serveur n’est encore configuré."},
        {"active server not https", one_server("http://orva.example/"), std::nullopt,
         "Utilisez une adresse HTTPS sans identifiant, paramètre ni fragment."},
        {"empty path", one_server(), "", "Page invalide."},
        {"relative path", one_server(), "dashboard/", "Page invalide."},
        {"scheme-relative path", one_server(), "//evil.example/", "Page invalide."},
        {"absolute URL", one_server(), "https://evil.example/", "Page invalide."},
        // Begins with one "/" yet names another host once parsed.
        {"backslash after the slash", one_server(), "/\\evil.example/", "Page invalide."},
        {"tab inside the slashes", one_server(), "/\t/evil.example/", "Page invalide."},
    };
    // Every refusal happens before a window is built or a settings file is written.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindowShell shell;
        auto app = core::App::create(shell);
        TempDir dir;
        ASSERT_TRUE(app->manage_state(std::make_shared<core::AppState>(dir.path(), c.settings)));
        auto opened = open_platform_window(*app, c.path);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), c.error);
        EXPECT_FALSE(shell.has_window("main"));
        EXPECT_FALSE(fs::exists(dir.path() / core::k_settings_file_name));
    }
}

// A failed build leaves last_opened unstamped, writes no file and keeps the settings window shown,
// so stamping and hiding come only after a successful build.
TEST_F(PlatformWindows, a_failed_build_returns_the_shells_text_and_changes_nothing) {
    start(one_server());
    m_shell.fail_next("build_window", "no display");
    auto opened = open_platform_window(*m_app, std::nullopt);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "no display");
    EXPECT_EQ(settings(), one_server());
    EXPECT_FALSE(saved());
    EXPECT_TRUE(m_shell.window("settings")->visible);
}

// --- Reusing "main"

TEST_F(PlatformWindows, reuse_without_a_path_only_brings_main_forward) {
    // main is minimised and hidden while settings is shown; reuse with no path reads main's URL to
    // check its server, then restores, shows and focuses it without navigating, and leaves
    // settings shown.
    start(one_server());
    ASSERT_TRUE(open_platform_window(*m_app, std::string("/cloud/")));
    m_shell.set_window_state("main", [](FakeWindow& w) {
        w.minimized = true;
        w.visible = false;
    });
    ASSERT_TRUE(m_shell.show_window("settings"));
    m_shell.clear_calls();

    ASSERT_TRUE(open_platform_window(*m_app, std::nullopt));
    EXPECT_EQ(m_shell.calls(), (std::vector<std::string>{"get_webview_url main", "unminimize_window main",
                                                         "show_window main", "focus_window main"}));
    EXPECT_EQ(m_shell.window("main")->url, std::string("https://orva.example/cloud/?") + k_keys);
    EXPECT_TRUE(m_shell.window("settings")->visible);
}

TEST_F(PlatformWindows, reuse_with_a_path_navigates_without_the_keys) {
    start(one_server());
    ASSERT_TRUE(open_platform_window(*m_app, std::nullopt));
    // A path on an open main navigates to the bare URL: "/" gives the server root with no query.
    ASSERT_TRUE(open_platform_window(*m_app, std::string("/")));
    EXPECT_EQ(m_shell.window("main")->url, "https://orva.example/");
    ASSERT_TRUE(open_platform_window(*m_app, std::string("/vimu/")));
    EXPECT_EQ(m_shell.window("main")->url, "https://orva.example/vimu/");
}

TEST_F(PlatformWindows, reuse_on_another_server_is_refused) {
    start(one_server());
    ASSERT_TRUE(open_platform_window(*m_app, std::nullopt));
    std::string shown = m_shell.window("main")->url;
    // The active server is switched in memory only, leaving main on the first server.
    m_state->settings.lock()->active = "https://other.example/";
    m_shell.clear_calls();

    for (auto path : {std::optional<std::string>{}, std::optional<std::string>{"/vimu/"}}) {
        auto opened = open_platform_window(*m_app, path);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(),
                  "La plateforme d’un autre serveur est ouverte. Fermez-la après avoir enregistré "
                  "votre travail, puis réessayez.");
    }
    EXPECT_EQ(m_shell.window("main")->url, shown);
    // Each refused attempt only reads main's URL, once per attempt.
    EXPECT_EQ(m_shell.calls(), (std::vector<std::string>{"get_webview_url main", "get_webview_url main"}));
}

TEST_F(PlatformWindows, reuse_compares_origins_with_the_default_port) {
    start(one_server());
    ASSERT_TRUE(open_platform_window(*m_app, std::nullopt));
    m_shell.set_window_state("main", [](FakeWindow& w) { w.url = "https://ORVA.example:443/x"; });
    EXPECT_TRUE(open_platform_window(*m_app, std::nullopt));
    m_shell.set_window_state("main", [](FakeWindow& w) { w.url = "about:blank"; });
    // about:blank has no origin matching the server, so reuse is refused.
    EXPECT_FALSE(open_platform_window(*m_app, std::nullopt));
}

TEST_F(PlatformWindows, reuse_failures_return_the_shells_text) {
    start(one_server());
    ASSERT_TRUE(open_platform_window(*m_app, std::nullopt));
    struct Case {
        char const* operation;
        std::optional<std::string> path;
    };
    Case const cases[] = {
        {"get_webview_url", std::nullopt},
        {"navigate_webview", "/vimu/"},
        {"show_window", std::nullopt},
        {"focus_window", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.operation);
        // Each failure is armed for the next call of one operation, and its text comes back as the
        // error.
        m_shell.fail_next(c.operation, std::string(c.operation) + " failed");
        auto opened = open_platform_window(*m_app, c.path);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), std::string(c.operation) + " failed");
    }
    // A failed unminimize is the one reuse step whose error is ignored.
    m_shell.fail_next("unminimize_window", "ignored");
    EXPECT_TRUE(open_platform_window(*m_app, std::nullopt));
}

// --- Closing "main"

TEST_F(PlatformWindows, closing_main_stores_its_size_in_logical_pixels) {
    start(one_server());
    ASSERT_TRUE(open_platform_window(*m_app, std::nullopt));
    // 2400 by 1600 physical pixels at scale 2 are stored as 1200 by 800 logical pixels.
    m_shell.set_window_state("main", [](FakeWindow& w) {
        w.scale_factor = 2.0;
        w.inner_size = {2400, 1600};
    });
    EXPECT_TRUE(m_shell.request_close("main"));

    Settings now = settings();
    EXPECT_EQ(now.window.width, 1200.0);
    EXPECT_EQ(now.window.height, 800.0);
    EXPECT_FALSE(now.window.maximized);
    EXPECT_EQ(saved(), now);
    // After storing, the settings window is shown, focused and asked to refresh, this script being
    // the last one run in it.
    auto shown = m_shell.window("settings");
    EXPECT_TRUE(shown->visible);
    EXPECT_TRUE(shown->focused);
    EXPECT_EQ(shown->scripts.back(), "window.refreshDesktopState&&window.refreshDesktopState()");
}

TEST_F(PlatformWindows, closing_main_maximised_keeps_the_restored_size) {
    Settings initial = one_server();
    initial.window.width = 1300;
    initial.window.height = 900;
    start(initial);
    ASSERT_TRUE(open_platform_window(*m_app, std::nullopt));
    // While maximised, the stored width and height stay 1300 by 900 from before; only the
    // maximised flag changes, so 3840 by 2000 is never saved.
    m_shell.set_window_state("main", [](FakeWindow& w) {
        w.maximized = true;
        w.inner_size = {3840, 2000};
    });
    EXPECT_TRUE(m_shell.request_close("main"));
    Settings now = settings();
    EXPECT_TRUE(now.window.maximized);
    EXPECT_EQ(now.window.width, 1300);
    EXPECT_EQ(now.window.height, 900);
    EXPECT_EQ(saved(), now);
}

TEST_F(PlatformWindows, closing_main_with_failed_queries_uses_their_defaults) {
    Settings initial = one_server();
    initial.window.maximized = true;
    start(initial);
    ASSERT_TRUE(open_platform_window(*m_app, std::nullopt));
    m_shell.set_window_state("main", [](FakeWindow& w) { w.inner_size = {1000, 500}; });
    // Failed queries count as not maximised and scale 1, so 1000 by 500 is stored unchanged and
    // the earlier maximised flag is cleared.
    m_shell.fail_next("is_window_maximized", "gone");
    m_shell.fail_next("get_scale_factor", "gone");
    EXPECT_TRUE(m_shell.request_close("main"));
    Settings now = settings();
    EXPECT_FALSE(now.window.maximized);
    EXPECT_EQ(now.window.width, 1000);
    EXPECT_EQ(now.window.height, 500);
}

TEST_F(PlatformWindows, other_events_of_main_and_closing_extra_windows_change_nothing) {
    start(one_server());
    ASSERT_TRUE(open_platform_window(*m_app, std::nullopt));
    ASSERT_TRUE(open_new_platform_window(*m_app));
    Settings before = settings();
    m_shell.set_focus("main", true);
    m_shell.set_focus("main", false);
    // Only closing main stores anything: window-1 closes without saving or showing settings.
    EXPECT_TRUE(m_shell.request_close("window-1"));
    EXPECT_EQ(settings(), before);
    EXPECT_FALSE(m_shell.window("settings")->visible);
}

// --- Extra and pop-up windows

TEST_F(PlatformWindows, numbered_windows_share_one_counter) {
    Settings initial = one_server();
    initial.window.zoom = 1.1;
    start(initial);
    ASSERT_TRUE(open_platform_window(*m_app, std::string("/cloud/")));
    ASSERT_TRUE(open_new_platform_window(*m_app));
    ASSERT_TRUE(open_new_platform_window(*m_app));
    auto origin = url::parse("https://orva.example/")->origin();
    // Pop-ups take their number from the same counter as extra windows.
    open_popup_window(*m_app, "https://orva.example/popup/", origin);

    EXPECT_EQ(m_shell.list_webview_windows(),
              (std::vector<std::string>{"settings", "main", "window-1", "window-2", "popup-3"}));
    auto extra = m_shell.window("window-2");
    // The page is copied as it stands, keys included.
    EXPECT_EQ(extra->url, std::string("https://orva.example/cloud/?") + k_keys);
    // Extra windows are sized 1200 by 800 and not maximised, and get main's title, script and zoom
    // but no event handler.
    EXPECT_EQ(extra->attributes.title, "Orva Desktop");
    EXPECT_EQ(extra->attributes.inner_size->width, 1200);
    EXPECT_EQ(extra->attributes.inner_size->height, 800);
    EXPECT_EQ(extra->attributes.min_inner_size->width, 860);
    EXPECT_EQ(extra->attributes.min_inner_size->height, 640);
    EXPECT_FALSE(extra->attributes.maximized);
    EXPECT_EQ(extra->attributes.initialization_script, injected_script());
    EXPECT_EQ(extra->zoom, 1.1);
    EXPECT_TRUE(extra->event_handlers.empty());

    // Pop-ups open the URL given, untouched, under the title Orva and with a smaller 640 by 480
    // minimum.
    auto popup = m_shell.window("popup-3");
    EXPECT_EQ(popup->url, "https://orva.example/popup/");
    EXPECT_EQ(popup->attributes.title, "Orva");
    EXPECT_EQ(popup->attributes.inner_size->width, 1200);
    EXPECT_EQ(popup->attributes.inner_size->height, 800);
    EXPECT_EQ(popup->attributes.min_inner_size->width, 640);
    EXPECT_EQ(popup->attributes.min_inner_size->height, 480);
    EXPECT_EQ(popup->attributes.initialization_script, injected_script());
    EXPECT_EQ(popup->zoom, 1.1);
}

TEST_F(PlatformWindows, a_new_window_copies_the_focused_platform_window) {
    start(one_server());
    ASSERT_TRUE(open_platform_window(*m_app, std::nullopt));
    auto origin = url::parse("https://orva.example/")->origin();
    open_popup_window(*m_app, "https://orva.example/chat/", origin);
    // The focused pop-up is copied instead of main, and the new window is number 2 because the
    // pop-up took 1.
    m_shell.set_focus("popup-1", true);
    ASSERT_TRUE(open_new_platform_window(*m_app));
    EXPECT_EQ(m_shell.window("window-2")->url, "https://orva.example/chat/");
}

TEST_F(PlatformWindows, a_new_window_without_a_platform_window_opens_main) {
    start(one_server());
    // With no platform window open, a new window opens main itself, which uses no number.
    ASSERT_TRUE(open_new_platform_window(*m_app));
    EXPECT_EQ(m_shell.window("main")->url, std::string("https://orva.example/?") + k_keys);
    EXPECT_EQ(m_state->window_counter.load(), 0u);

    FakeWindowShell shell;
    auto app = core::App::create(shell);
    // With no server configured, the refusal text is the same as for opening main.
    ASSERT_TRUE(app->manage_state(std::make_shared<core::AppState>(m_dir.path() / "none", Settings{})));
    auto opened = open_new_platform_window(*app);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "Aucun serveur n’est encore configuré.");
}

TEST_F(PlatformWindows, failed_builds_use_up_their_numbers) {
    start(one_server());
    ASSERT_TRUE(open_platform_window(*m_app, std::nullopt));
    // window-1 and popup-2 both fail to build yet keep their numbers, so the next window is
    // window-3.
    m_shell.fail_next("build_window", "too many windows");
    auto opened = open_new_platform_window(*m_app);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "too many windows");
    m_shell.fail_next("build_window", "too many windows");
    open_popup_window(*m_app, "https://orva.example/x/", url::parse("https://orva.example/")->origin());
    ASSERT_TRUE(open_new_platform_window(*m_app));
    EXPECT_EQ(m_shell.list_webview_windows(), (std::vector<std::string>{"settings", "main", "window-3"}));
}

// --- The current platform window

TEST_F(PlatformWindows, current_platform_window) {
    start(one_server());
    auto origin = url::parse("https://orva.example/")->origin();
    open_popup_window(*m_app, "https://orva.example/a/", origin);
    // main is not open and popup-1 is not focused, so no window is current.
    EXPECT_FALSE(find_platform_window(*m_app)) << "an unfocused pop-up is not current without main";

    ASSERT_TRUE(open_platform_window(*m_app, std::nullopt));
    // settings is not a platform window, so its focus leaves main current.
    m_shell.set_focus("settings", true);
    EXPECT_EQ(find_platform_window(*m_app)->label(), "main");
    // A focused platform window wins over main.
    m_shell.set_focus("popup-1", true);
    EXPECT_EQ(find_platform_window(*m_app)->label(), "popup-1");
    // A failed focus query counts as not focused (popup-1, then main).
    m_shell.fail_next("is_window_focused", "gone");
    m_shell.fail_next("is_window_focused", "gone");
    EXPECT_EQ(find_platform_window(*m_app)->label(), "main");
}

// --- The core's commands reach the platform windows

TEST_F(PlatformWindows, every_platform_window_reports_its_titles_to_the_shared_attention) {
    start(one_server());
    auto const& attention = m_attention; // the one that start-up hands over
    std::vector<std::string> notified;
    m_app->hooks.show_notification = [&](std::string const& title, std::string const& body) {
        notified.push_back(title + " / " + body);
    };
    ASSERT_TRUE(open_platform_window(*m_app, std::nullopt));
    m_shell.set_focus("main", true);
    ASSERT_TRUE(open_new_platform_window(*m_app));
    open_popup_window(*m_app, "https://orva.example/popup", url::parse("https://orva.example/")->origin());
    m_shell.set_focus("main", false);

    struct Step {
        char const* window;
        char const* title;
        std::int64_t unread;
    };
    for (Step const& step :
         {Step{"main", "(1) Accueil", 1}, Step{"window-1", "(3) Vimu", 3}, Step{"popup-2", "(4) Appel", 4}}) {
        SCOPED_TRACE(step.window);
        m_shell.change_title(step.window, step.title);
        // unread follows the number in the latest title, not a sum over windows: window-1's (3)
        // gives 3, not 1 + 3.
        EXPECT_EQ(attention->unread, step.unread);
        // Each window's title gets " — Orva" appended.
        EXPECT_EQ(m_shell.window(step.window)->title, std::string(step.title) + " — Orva");
    }
    // Each notification counts the rise since the previous total: 1 - 0 = 1, 3 - 1 = 2, 4 - 3 = 1.
    EXPECT_EQ(notified,
              (std::vector<std::string>{
                  "Orva / 1 nouvel(s) élément(s) : messages Vimu ou notifications (1 non lu(s) au total).",
                  "Orva / 2 nouvel(s) élément(s) : messages Vimu ou notifications (3 non lu(s) au total).",
                  "Orva / 1 nouvel(s) élément(s) : messages Vimu ou notifications (4 non lu(s) au total).",
              }));
}

TEST_F(PlatformWindows, open_platform_command_opens_the_pages_of_the_table) {
    start(one_server());
    // Target team maps to /vimu/, and a first open adds the keys.
    auto answer = m_shell.call_command_and_wait("settings", "open_platform", {{"target", "team"}});
    ASSERT_TRUE(answer);
    ASSERT_TRUE(answer->ok);
    EXPECT_EQ(m_shell.window("main")->url, std::string("https://orva.example/vimu/?") + k_keys);

    m_state->settings.lock()->active = "https://other.example/";
    // With another server active, the command fails, and the error text comes back as the answer's
    // value.
    answer = m_shell.call_command_and_wait("settings", "open_platform", nlohmann::json::object());
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value, "La plateforme d’un autre serveur est ouverte. Fermez-la après avoir enregistré "
                             "votre travail, puis réessayez.");
}

TEST_F(PlatformWindows, desktop_state_lists_the_eight_quick_pages) {
    start(Settings{});
    // Runs the command as if it were called from the settings window's page.
    auto reply = core::run_command(*m_app, window::CommandCall{"desktop_state", nlohmann::json::object(),
                                                               "settings", "settings", k_settings_url});
    ASSERT_TRUE(reply);
    // Empty settings give an empty active server, no servers and platform_open false; the eight
    // quick pages come in this order, with team labelled Vimu.
    EXPECT_EQ(orva::testing::reply_text(*reply),
              "{\"active\":\"\",\"auto_open\":true,\"servers\":[],\"version\":\"" ORVA_TEST_VERSION
              "\",\"os\":\"Linux\","
              "\"platform_open\":false,\"quick\":["
              "{\"id\":\"dashboards\",\"label\":\"Tableaux de bord\"},"
              "{\"id\":\"tasks\",\"label\":\"Mes tâches et attributions\"},"
              "{\"id\":\"requests\",\"label\":\"Requêtes\"},"
              "{\"id\":\"team\",\"label\":\"Vimu\"},"
              "{\"id\":\"cloud\",\"label\":\"Cloud\"},"
              "{\"id\":\"mail\",\"label\":\"Webmail\"},"
              "{\"id\":\"agenda\",\"label\":\"Agenda\"},"
              "{\"id\":\"bureau\",\"label\":\"Outils du bureau\"}]}");
}

} // namespace
} // namespace orva::shell
