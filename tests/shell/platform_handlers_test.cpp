// The page handlers that `build_platform_window` attaches, driven through the
// fake shell as the GTK shell calls them: which navigations load and which
// become shell actions, what new-window requests open, and where downloads
// land with which page messages.

#include "shell/platform_handlers.h"
#include "support/navigation_printers.h"

#include <gtest/gtest.h>

#include "support/read_file.h"
#include "support/temp_dir.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/app.h"
#include "core/app_state.h"
#include "core/settings.h"
#include "core/settings_window.h"
#include "shell/download_handler.h"
#include "shell/page_alert.h"
#include "shell/platform_window.h"
#include "window/fake/fake_window_shell.h"

namespace orva::shell {
namespace {

namespace fs = std::filesystem;
using orva::testing::read_file;
using window::NavigationRequest;
using window::fake::FakeWindowShell;
using enum window::NavigationFrame;
using enum window::NavigationStage;
using enum window::NavigationInitiator;

constexpr char k_server[] = "https://orva.example/";
// The settings route keeps its meaning with a query, so these tests use that form.
constexpr char k_settings_route[] = "https://orva.example/__orva_desktop_server_settings__?x=1";
constexpr char k_install_route[] = "https://orva.example/__orva_update__/install";
constexpr char k_relay_login[] = "https://orva.example/connexion/?relais=k1";
constexpr char k_other_site[] = "https://autre.example/page";

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    // Saves any previous value before overwriting, so the destructor can put it back.
    ScopedEnv(char const* name, std::string const& value)
        : m_name(name) {
        if (char const* old = std::getenv(name)) {
            m_old = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ScopedEnv(ScopedEnv const&) = delete;
    ScopedEnv& operator=(ScopedEnv const&) = delete;
    // Restores the saved value, or removes the variable when it had none, so each test leaves the
    // environment as it found it.
    ~ScopedEnv() {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

private:
    // Kept as the pointer given, not copied: the name must outlive the object, as the string
    // literals here do.
    char const* m_name;
    std::optional<std::string> m_old;
};

// Fixture: the app runs on a fake shell with one server profile, a settings window and the main
// platform window. open_external and start_update_install are replaced by recorders.
class PlatformHandlers : public ::testing::Test {
protected:
    // The recorders are assigned after install_platform_window_hooks, so they are the hooks in
    // force.
    PlatformHandlers() {
        install_platform_window_hooks(*m_app, std::make_shared<Attention>());
        m_app->hooks.open_external = [this](std::string_view url) { m_opened.emplace_back(url); };
        m_app->hooks.start_update_install = [this](core::App&) { ++m_installs; };
        core::Settings settings;
        settings.active = k_server;
        settings.servers = {core::ServerProfile{.url = k_server, .label = "Orva"}};
        EXPECT_TRUE(m_app->manage_state(std::make_shared<core::AppState>(m_dir.path(), settings)));
        // The settings window exists before any case, so the settings route has a window to show
        // and a script target.
        EXPECT_TRUE(
            m_shell.build_window(window::new_webview_attributes("settings", "orva://localhost/index.html")));
        EXPECT_TRUE(open_platform_window(*m_app, std::nullopt));
        // Calls made during setup are cleared so each test sees only its own.
        m_shell.clear_calls();
    }

    std::vector<std::string> scripts(std::string const& label) const {
        return m_shell.window(label)->scripts;
    }

    orva::testing::TempDir m_dir{"orva-handlers"};
    FakeWindowShell m_shell;
    // Declared after m_shell, which it needs, since members are built in declaration order.
    std::shared_ptr<core::App> m_app = core::App::create(m_shell);
    std::vector<std::string> m_opened;
    int m_installs = 0;
};

// For each navigation the test checks whether it loads, what reaches the system, the install
// count, and whether the settings window is shown.
TEST_F(PlatformHandlers, navigations_load_or_become_shell_actions_for_the_users_own_navigations_only) {
    std::string const show_settings(core::k_show_server_settings_script);
    struct Case {
        char const* name;
        NavigationRequest request;
        bool allowed;
        std::vector<std::string> opened;
        int installs;
        bool settings_shown;
    };
    // Only the user's main-frame navigation turns a route into its action; the page's or a frame's
    // is refused with nothing run. Another site loads in a frame but goes to the system from the
    // main frame, at the response stage as at the action stage. Mail leaves even a frame. data: is
    // refused at the response stage, and it loads only as the user's download.
    Case const k_cases[] = {
        {"a page of the server", {"https://orva.example/vimu/", main, action, user}, true, {}, 0, false},
        {"a frame's page of the server", {"https://orva.example/vimu/", maybe_inner}, true, {}, 0, false},
        {"the settings route", {k_settings_route, main, action, user}, false, {}, 0, true},
        {"the settings route, the page's", {k_settings_route, main, action, page}, false, {}, 0, false},
        {"the settings route in a frame", {k_settings_route, maybe_inner}, false, {}, 0, false},
        {"the install route", {k_install_route, main, action, user}, false, {}, 1, false},
        {"the install route, the page's", {k_install_route, main, action, page}, false, {}, 0, false},
        {"the install route in a frame", {k_install_route, maybe_inner}, false, {}, 0, false},
        {"a relay login", {k_relay_login, main, action, user}, false, {k_relay_login}, 0, false},
        {"a relay login, the page's", {k_relay_login, main, action, page}, false, {}, 0, false},
        {"a relay login in a frame", {k_relay_login, maybe_inner}, false, {}, 0, false},
        {"another site, the page's link",
         {k_other_site, main, action, user},
         false,
         {k_other_site},
         0,
         false},
        {"another site, maybe a frame", {k_other_site, maybe_inner}, true, {}, 0, false},
        {"another site at the main frame's response",
         {k_other_site, main, response},
         false,
         {k_other_site},
         0,
         false},
        {"mail from the page",
         {"mailto:a@orva.example", main, action, user},
         false,
         {"mailto:a@orva.example"},
         0,
         false},
        {"mail from a frame",
         {"mailto:a@orva.example", maybe_inner},
         false,
         {"mailto:a@orva.example"},
         0,
         false},
        {"data: in the main frame", {"data:text/html,x", main, response}, false, {}, 0, false},
        {"the user's data: download",
         {"data:text/csv,a", main, action, user, "export.csv"},
         true,
         {},
         0,
         false},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        m_opened.clear();
        m_installs = 0;
        // Each case follows an action of the user's: one hand-over is free.
        m_shell.user_action("main");
        // Counted before the navigation, so only a script that this navigation adds can show the
        // settings were shown.
        std::size_t const settings_scripts = scripts("settings").size();
        // Hidden first, so visible afterwards can only come from this navigation.
        m_shell.set_window_state("settings", [](auto& window) { window.visible = false; });
        EXPECT_EQ(m_shell.navigate("main", c.request), c.allowed);
        EXPECT_EQ(m_opened, c.opened);
        EXPECT_EQ(m_installs, c.installs);
        EXPECT_EQ(m_shell.window("settings")->visible, c.settings_shown);
        auto const now = scripts("settings");
        // The settings count as shown only if a new script was added and the last one is the show
        // script.
        EXPECT_EQ(now.size() > settings_scripts && now.back() == show_settings, c.settings_shown);
    }
}

// A page that moves to another site every few milliseconds, or a frame that
// does so after one click, reaches the system once per action of the user's
// in the window, and once more without one (a sign-in reached by a redirect
// or a script), until the next action.
TEST_F(PlatformHandlers, hand_overs_to_the_system_keep_to_one_per_action_of_the_user) {
    // Main-frame navigations to another site at the response stage, each with its own query, as a
    // page redirecting in a loop would make; none loads.
    auto storm = [&](int count) {
        for (int i = 0; i < count; ++i) {
            std::string const url = std::string(k_other_site) + "?n=" + std::to_string(i);
            EXPECT_FALSE(m_shell.navigate("main", NavigationRequest{url, main, response}));
        }
    };
    storm(50);
    // With no action of the user's yet, the one allowance without an action lets n=0 through and
    // drops the other 49.
    EXPECT_EQ(m_opened, std::vector<std::string>{std::string(k_other_site) + "?n=0"});
    m_shell.user_action("main");
    storm(50);
    // After the user's action, two more get through, n=0 and n=1 of the second storm: one for the
    // action and one extra.
    EXPECT_EQ(m_opened, (std::vector<std::string>{std::string(k_other_site) + "?n=0",
                                                  std::string(k_other_site) + "?n=0",
                                                  std::string(k_other_site) + "?n=1"}));
    // Frames' mail links and the user's own link share the budget.
    m_opened.clear();
    m_shell.user_action("main");
    // The frame's mail link and the user's own link take the two hand-overs. The frame's tel link
    // finds none left and is dropped.
    EXPECT_FALSE(m_shell.navigate("main", NavigationRequest{"mailto:a@orva.example", maybe_inner}));
    EXPECT_FALSE(m_shell.navigate("main", NavigationRequest{k_other_site, main, action, user}));
    EXPECT_FALSE(m_shell.navigate("main", NavigationRequest{"tel:+33123456789", maybe_inner}));
    EXPECT_EQ(m_opened, (std::vector<std::string>{"mailto:a@orva.example", k_other_site}));
    // Each window keeps its own.
    ASSERT_TRUE(open_new_platform_window(*m_app));
    EXPECT_FALSE(m_shell.navigate("window-1", NavigationRequest{k_relay_login, main, action, user}));
    EXPECT_EQ(m_opened, (std::vector<std::string>{"mailto:a@orva.example", k_other_site, k_relay_login}));
}

TEST_F(PlatformHandlers, new_windows_open_popups_on_the_server_and_the_system_otherwise) {
    // Each request follows an action, so the budget never stops it.
    m_shell.user_action("main");
    m_shell.request_new_window("main", {k_other_site, false});
    EXPECT_EQ(m_opened, std::vector<std::string>{k_other_site});

    m_shell.user_action("main");
    m_shell.request_new_window("main", {"https://orva.example:443/popup?a=1", false});
    // Built on a runtime worker.
    for (int i = 0; i < 500 && !m_shell.has_window("popup-1"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(m_shell.has_window("popup-1"));
    auto popup = m_shell.window("popup-1");
    EXPECT_EQ(popup->url, "https://orva.example:443/popup?a=1");
    // The title is the label of the server profile set in the fixture.
    EXPECT_EQ(popup->attributes.title, "Orva");
    // A page asked for it: its first page is the page's doing.
    EXPECT_EQ(popup->attributes.first_load, page);
    // Opening the popup handed nothing to the system.
    EXPECT_EQ(m_opened, std::vector<std::string>{k_other_site});
    // The pop-up keeps to the opener's server, with handlers of its own.
    EXPECT_FALSE(m_shell.navigate("popup-1", NavigationRequest{k_relay_login, main, action, user}));
    EXPECT_EQ(m_opened, (std::vector<std::string>{k_other_site, k_relay_login}));
    EXPECT_TRUE(m_shell.navigate("popup-1", NavigationRequest{"https://orva.example/x", main, action, user}));
}

// One click whose handler asks for a thousand windows opens one; without a
// click, none opens.
TEST_F(PlatformHandlers, new_windows_keep_to_one_per_action_of_the_user) {
    // Twenty requests with no action of the user's open nothing, neither now nor later in the
    // test.
    for (int i = 0; i < 20; ++i) {
        m_shell.request_new_window("main", {"https://orva.example/popup?none=" + std::to_string(i), false});
    }
    m_shell.user_action("main");
    // After one action, two thousand requests alternate server popups and other sites. Only the
    // first, popup n=0, gets through, and no other site reaches the system.
    for (int i = 0; i < 1000; ++i) {
        m_shell.request_new_window("main", {"https://orva.example/popup?n=" + std::to_string(i), false});
        m_shell.request_new_window("main", {std::string(k_other_site) + "?n=" + std::to_string(i), false});
    }
    for (int i = 0; i < 500 && !m_shell.has_window("popup-1"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A further 100 ms gives any later build time to appear before the window list is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(m_shell.list_webview_windows(), (std::vector<std::string>{"settings", "main", "popup-1"}));
    EXPECT_EQ(m_shell.window("popup-1")->url, "https://orva.example/popup?n=0");
    EXPECT_EQ(m_opened, std::vector<std::string>{});
}

// A new-window request for the shell's routes opens no window: its action
// runs only for the user's own link or form to a new window.
TEST_F(PlatformHandlers, new_windows_for_the_shells_routes_act_only_when_vouched_for) {
    std::string const show_settings(core::k_show_server_settings_script);
    // Runs twice, first not vouched then vouched, resetting the recorders and hiding the settings
    // window each time.
    for (bool vouched : {false, true}) {
        SCOPED_TRACE(vouched ? "vouched" : "not vouched");
        m_opened.clear();
        m_installs = 0;
        m_shell.set_window_state("settings", [](auto& window) { window.visible = false; });
        // One action covers the install and settings requests; a second action comes before the
        // relay login.
        m_shell.user_action("main");
        m_shell.request_new_window("main", {k_install_route, vouched});
        m_shell.request_new_window("main", {k_settings_route, vouched});
        m_shell.user_action("main");
        m_shell.request_new_window("main", {k_relay_login, vouched});
        // Unvouched, the three requests do nothing at all. Vouched, each takes its user-navigation
        // action: one install, the settings shown, the relay login handed over.
        EXPECT_EQ(m_installs, vouched ? 1 : 0);
        EXPECT_EQ(m_shell.window("settings")->visible, vouched);
        EXPECT_EQ(m_opened, vouched ? std::vector<std::string>{k_relay_login} : std::vector<std::string>{});
        // Waits for any worker build before checking that no popup appeared.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(m_shell.list_webview_windows(), (std::vector<std::string>{"settings", "main"}));
    }
}

// A server page offers all three entries, routes and relay logins offer none, and another site
// offers the first two.
TEST_F(PlatformHandlers, the_context_menu_offers_no_shell_route) {
    EXPECT_EQ(m_shell.link_menu_offer("main", "https://orva.example/rapport.pdf"),
              (window::LinkMenuOffer{true, true, true}));
    EXPECT_EQ(m_shell.link_menu_offer("main", k_install_route), window::LinkMenuOffer{});
    EXPECT_EQ(m_shell.link_menu_offer("main", k_relay_login), window::LinkMenuOffer{});
    EXPECT_EQ(m_shell.link_menu_offer("main", k_other_site), (window::LinkMenuOffer{true, true, false}));
    // The settings window offers nothing of the kind.
    EXPECT_EQ(m_shell.link_menu_offer("settings", "orva://localhost/index.html"), window::LinkMenuOffer{});
}

// Points the download and temporary folders into the test's directory. The fixture creates
// neither, so each test decides whether they exist.
class PlatformDownloads : public PlatformHandlers {
protected:
    fs::path downloads() const { return m_dir.path() / "Téléchargements"; }

    std::string alert(AlertKind kind, std::string const& message) const {
        return page_alert_script(kind, message);
    }

    // Built after the base, so the environment changes only after the platform window has opened.
    // It is restored before the base's temporary directory goes away.
    ScopedEnv m_download_dir{"XDG_DOWNLOAD_DIR", (m_dir.path() / "Téléchargements").string()};
    ScopedEnv m_temp_dir{"TMPDIR", (m_dir.path() / "tmp").string()};
};

// Both downloads reserve their files at start, so the second of the same name becomes "rapport
// (1).pdf".
TEST_F(PlatformDownloads, two_downloads_of_one_name_get_two_files_and_messages_in_the_page) {
    fs::create_directories(downloads());
    constexpr char k_url[] = "https://orva.example/export?id=3";
    auto first = m_shell.start_download("main", k_url, "rapport.pdf");
    auto second = m_shell.start_download("main", k_url, "rapport.pdf");
    ASSERT_TRUE(first.proceed);
    ASSERT_TRUE(second.proceed);
    EXPECT_EQ(first.event.destination, (downloads() / "rapport.pdf").string());
    EXPECT_EQ(second.event.destination, (downloads() / "rapport (1).pdf").string());
    // The engine writes into the reserved files.
    std::ofstream(first.event.destination) << "first";
    std::ofstream(second.event.destination) << "partial";

    // The first download finishes well; the second fails.
    m_shell.finish_download(first.id, true);
    m_shell.finish_download(second.id, false);
    // Messages reach the page in event order: two starts, then success for the first and an error
    // for the second.
    EXPECT_EQ(scripts("main"), (std::vector<std::string>{
                                   alert(AlertKind::info, download_started_message("rapport.pdf")),
                                   alert(AlertKind::info, download_started_message("rapport (1).pdf")),
                                   alert(AlertKind::success, download_succeeded_message("rapport.pdf")),
                                   alert(AlertKind::error, download_failed_message("rapport (1).pdf")),
                               }));
    // The failure removes its own file only.
    EXPECT_EQ(read_file(downloads() / "rapport.pdf"), "first");
    EXPECT_FALSE(fs::exists(downloads() / "rapport (1).pdf"));
    // Both finished downloads have left the app's download list.
    EXPECT_TRUE(m_app->state()->downloads.lock()->empty());
}

// With an empty suggested name, the file is named after the address's last segment.
TEST_F(PlatformDownloads, a_download_ends_after_its_window_without_telling_another_page) {
    fs::create_directories(downloads());
    constexpr char k_url[] = "https://orva.example/files/notes.txt";
    auto started = m_shell.start_download("main", k_url, "");
    ASSERT_TRUE(started.proceed);
    EXPECT_EQ(started.event.destination, (downloads() / "notes.txt").string());
    // Closes main with the download still running; a new main then opens under the same label.
    ASSERT_TRUE(m_shell.request_close("main"));
    // A new "main" takes the label meanwhile.
    ASSERT_TRUE(open_platform_window(*m_app, std::nullopt));
    m_shell.finish_download(started.id, false);
    // The new main gets no message, and the failed download still removes its file and leaves the
    // list.
    EXPECT_EQ(scripts("main"), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(downloads() / "notes.txt"));
    EXPECT_TRUE(m_app->state()->downloads.lock()->empty());
}

// With no folder to write into, the download is refused at start, with an empty destination and
// the error message at once.
TEST_F(PlatformDownloads, a_download_that_no_folder_can_hold_is_cancelled_with_the_error_message) {
    // Neither the Downloads folder nor the temporary folder exists.
    auto started = m_shell.start_download("main", "https://orva.example/a/rapport.pdf", "rapport.pdf");
    EXPECT_FALSE(started.proceed);
    EXPECT_EQ(started.event.destination, "");
    EXPECT_EQ(scripts("main"),
              std::vector<std::string>{alert(AlertKind::error, download_failed_message("rapport.pdf"))});
    m_shell.finish_download(started.id, false); // not reported: nothing more in the page
    EXPECT_EQ(scripts("main").size(), 1u);
    // The refused download is not kept in the list.
    EXPECT_TRUE(m_app->state()->downloads.lock()->empty());
}

} // namespace
} // namespace orva::shell
