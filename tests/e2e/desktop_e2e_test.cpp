// The whole program against a platform stand-in over HTTPS on loopback, as a
// user meets it: first launch, an address typed and saved, the platform
// window (whose page is refused the local commands), a second launch, and the
// automatic opening at the next start.
//
// The test build's probe trusts the test authority through its embedded
// roots. The web view trusts the system bundle: a case that needs it puts
// its process in a mount namespace of its own where that bundle also holds
// the test authority, so only that test's processes see it and TLS stays as
// strict as shipped.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "desktop_support.h"
#include "gui_support.h"
#include "support/french_locale.h"
#include "support/version.h"

namespace orva::test {
namespace {

using namespace std::chrono_literals;

constexpr char k_settings_title[] = "Orva Desktop";
// What the platform page reports once its "desktop_state" call was refused.
constexpr char k_refused[] = "desktop_state: refused: Commande réservée aux réglages locaux.";
constexpr char k_platform_request[] =
    "GET /?orva_desktop=1&orva_client=desktop&orva_desktop_version=" ORVA_TEST_VERSION " HTTP/1.1";
constexpr char k_discovery_request[] = "GET /mobile/setup/ ";

class DesktopE2eTest : public ::testing::Test {
protected:
    void SetUp() override { m_environment = std::make_unique<GuiEnvironment>(WindowManager::openbox); }

    // From here on, this process and all it starts trust the test authority
    // as a system root; false (and the test skipped) where that needs rights
    // the test does not have.
    bool trust_test_authority() { return orva::test::trust_test_authority(m_environment->root()); }

    void TearDown() override {
        for (auto* program : {m_program.get(), m_second.get()}) {
            if (program != nullptr && HasFailure()) {
                std::printf("program output:\n%s\n", program->log().c_str());
            }
        }
        if (HasFailure() && m_environment != nullptr) {
            std::printf("windows:\n%s", describe_windows().c_str());
            screenshot(std::string("failed-") +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
        }
        if (m_server != nullptr && HasFailure()) {
            for (auto const& line : m_server->requests()) {
                std::printf("server saw: %s\n", line.c_str());
            }
        }
        m_second.reset();
        m_program.reset();
        m_server.reset();
        m_environment.reset();
    }

    void start_server(double discovery_delay_seconds = 0) {
        m_server =
            std::make_unique<PlatformServer>(m_environment->root() / "requests.log", discovery_delay_seconds);
    }

    // A settings file as an earlier launch would have left it, with the
    // platform server as the one active server, opened automatically.
    void save_settings_with_active_server() { write_settings_with_active_server(m_server->origin() + "/"); }

    void start_program() {
        m_program = std::make_unique<Program>(std::vector<std::string>{test_program()},
                                              m_environment->root() / "program.log");
    }

    // The one window with this title, once the window manager manages it.
    static unsigned long window_titled(std::string const& title, std::chrono::milliseconds timeout) {
        unsigned long window = 0;
        wait_until(
            [&] {
                auto found = windows_titled(title);
                window = found.size() == 1 ? found.front() : 0;
                return window != 0;
            },
            timeout);
        return window;
    }

    // The one managed window besides `settings`.
    static unsigned long other_window(unsigned long settings, std::chrono::milliseconds timeout) {
        unsigned long window = 0;
        wait_until(
            [&] {
                auto all = client_windows();
                std::erase(all, settings);
                window = all.size() == 1 ? all.front() : 0;
                return window != 0;
            },
            timeout);
        return window;
    }

    bool reported(std::string const& outcome, std::chrono::milliseconds timeout) {
        return wait_until(
            [&] {
                auto reports = m_server->reports();
                return std::find(reports.begin(), reports.end(), outcome) != reports.end();
            },
            timeout);
    }

    // The one managed window that is none of `known`.
    static unsigned long new_window(std::vector<unsigned long> const& known,
                                    std::chrono::milliseconds timeout) {
        unsigned long window = 0;
        wait_until(
            [&] {
                auto all = client_windows();
                std::erase_if(all,
                              [&](unsigned long w) { return std::ranges::find(known, w) != known.end(); });
                window = all.size() == 1 ? all.front() : 0;
                return window != 0;
            },
            timeout);
        return window;
    }

    // The program as it starts on a saved server that it opens at once:
    // answers the settings window and "main" once main's page has loaded.
    std::pair<unsigned long, unsigned long> start_on_the_platform() {
        start_server();
        save_settings_with_active_server();
        start_program();
        unsigned long settings = window_titled(k_settings_title, 20s);
        EXPECT_NE(settings, 0u) << "no settings window";
        unsigned long main = other_window(settings, 20s);
        EXPECT_NE(main, 0u) << "no platform window";
        EXPECT_TRUE(reported(k_refused, 15s)) << "the platform page did not load";
        return {settings, main};
    }

    // Gives `window` the focus, then presses `keys` as the user would.
    static void press(unsigned long window, std::string const& keys) {
        run_program({"xdotool", "windowactivate", "--sync", std::to_string(window)});
        wait_until([&] { return active_window() == window; }, 5s);
        std::this_thread::sleep_for(300ms);
        run_program({"xdotool", "key", "--clearmodifiers", keys});
    }

    std::size_t report_count(std::string const& prefix) const {
        std::size_t n = 0;
        for (auto const& report : m_server->reports()) {
            n += report.starts_with(prefix) ? 1 : 0;
        }
        return n;
    }

    // The pages that reported this zoom ("zoom:1.1" reports carry the page's id).
    std::set<std::string> pages_at_zoom(std::string const& zoom) const {
        std::set<std::string> pages;
        for (auto const& report : m_server->reports()) {
            if (report.starts_with("zoom:" + zoom + " ")) {
                pages.insert(report.substr(report.find(' ') + 1));
            }
        }
        return pages;
    }

    static bool urgent(unsigned long window) {
        return run_program({"xprop", "-id", std::to_string(window), "WM_HINTS"})
                   .find("urgency hint bit is set") != std::string::npos;
    }

    static nlohmann::json saved_settings() {
        std::ifstream file(settings_file());
        auto saved = nlohmann::json::parse(file, nullptr, false);
        return saved.is_discarded() ? nlohmann::json::object() : saved;
    }

    static bool managed(unsigned long window) {
        for (auto listed : client_windows()) {
            if (listed == window) {
                return true;
            }
        }
        return false;
    }

    std::unique_ptr<GuiEnvironment> m_environment;
    std::unique_ptr<PlatformServer> m_server;
    std::unique_ptr<Program> m_program;
    std::unique_ptr<Program> m_second;
};

TEST_F(DesktopE2eTest, first_launch_saves_the_server_and_opens_the_platform) {
    if (!trust_test_authority()) {
        GTEST_SKIP();
    }
    start_server();
    start_program();
    unsigned long settings = window_titled(k_settings_title, 20s);
    ASSERT_NE(settings, 0u) << "no settings window";
    // Only a picture for people to look at; nothing below depends on it.
    std::this_thread::sleep_for(1500ms);
    screenshot("first-launch");

    // The first-launch form's address field has the focus once the page has
    // its desktop state; typing again replaces an earlier attempt.
    for (int attempt = 0; attempt < 8 && m_server->count(k_discovery_request) == 0; ++attempt) {
        type_and_submit(m_server->origin());
        wait_until([&] { return m_server->count(k_discovery_request) > 0; }, 3s);
    }
    ASSERT_GT(m_server->count(k_discovery_request), 0u) << "the typed address was never probed";

    // The server is saved, as the one active server.
    nlohmann::json saved;
    ASSERT_TRUE(wait_until(
        [&] {
            std::ifstream file(settings_file());
            saved = nlohmann::json::parse(file, nullptr, false);
            return !saved.is_discarded() && saved.is_object();
        },
        10s))
        << "no readable " << settings_file();
    std::string const server_url = m_server->origin() + "/";
    EXPECT_EQ(saved.value("active", ""), server_url) << saved.dump();
    ASSERT_EQ(saved["servers"].size(), 1u) << saved.dump();
    EXPECT_EQ(saved["servers"][0].value("url", ""), server_url);

    // The platform window opens on the server root with the desktop keys; its
    // page reaches the shell's commands but is refused the local ones.
    EXPECT_TRUE(wait_until([&] { return m_server->count(k_platform_request) == 1; }, 15s))
        << "the platform page was not requested with the desktop query keys";
    unsigned long platform = other_window(settings, 15s);
    ASSERT_NE(platform, 0u) << "no platform window";
    EXPECT_TRUE(reported(k_refused, 15s)) << "the platform page was not refused the local command";
    EXPECT_FALSE(managed(settings)) << "the settings window stayed visible";

    // A second launch brings the platform window forward and leaves the
    // settings window hidden.
    run_program({"xdotool", "windowminimize", "--sync", std::to_string(platform)});
    ASSERT_TRUE(wait_until([&] { return window_state(platform) == "Iconic"; }, 5s));
    auto started = std::chrono::steady_clock::now();
    m_second = std::make_unique<Program>(std::vector<std::string>{test_program()},
                                         m_environment->root() / "second.log");
    EXPECT_EQ(m_second->wait_exit(10s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_TRUE(wait_until([&] { return window_state(platform) == "Normal"; }, 5s)) << "still minimised";
    EXPECT_TRUE(wait_until([&] { return active_window() == platform; }, 5s)) << "not the active window";
    EXPECT_FALSE(managed(settings)) << "the second launch showed the settings window";
    EXPECT_EQ(m_server->count(k_platform_request), 1u) << "the platform page was loaded again";

    // Closing the platform window brings the settings window back, on its
    // home view, which checks the saved server again.
    std::size_t const checks = m_server->count(k_discovery_request);
    run_program({"wmctrl", "-i", "-c", std::to_string(platform)});
    EXPECT_TRUE(wait_until([&] { return managed(settings) && window_state(settings) == "Normal"; }, 10s))
        << "the settings window did not come back";
    EXPECT_TRUE(wait_until([&] { return m_server->count(k_discovery_request) > checks; }, 10s))
        << "the home view did not check the server";
    std::this_thread::sleep_for(1000ms);
    screenshot("home");

    // Without the platform window, closing the settings window ends the program.
    run_program({"wmctrl", "-i", "-c", std::to_string(settings)});
    EXPECT_EQ(m_program->wait_exit(15s), 0);
}

TEST_F(DesktopE2eTest, automatic_opening_shows_the_splash_then_opens_the_platform) {
    if (!trust_test_authority()) {
        GTEST_SKIP();
    }
    // The discovery answer is late enough for the splash to be seen.
    start_server(3);
    save_settings_with_active_server();
    start_program();

    unsigned long settings = window_titled(k_settings_title, 20s);
    ASSERT_NE(settings, 0u) << "no settings window";
    ASSERT_TRUE(wait_until([&] { return m_server->count(k_discovery_request) > 0; }, 15s))
        << "the splash did not check the server";
    std::this_thread::sleep_for(1000ms);
    screenshot("splash");
    EXPECT_EQ(m_server->count(k_platform_request), 0u) << "opened before the server answered";

    EXPECT_TRUE(wait_until([&] { return m_server->count(k_platform_request) == 1; }, 15s))
        << "the platform was not opened automatically";
    EXPECT_NE(other_window(settings, 15s), 0u) << "no platform window";
    EXPECT_TRUE(reported(k_refused, 15s)) << "the platform page was not refused the local command";
    EXPECT_FALSE(managed(settings)) << "the settings window stayed visible";
}

// Without the authority in the system bundle, the platform window gets no
// page from the server even though the probe (which has its own roots)
// accepted it: the web view's TLS is as strict as shipped.
TEST_F(DesktopE2eTest, platform_window_loads_nothing_from_a_server_the_system_does_not_trust) {
    start_server();
    save_settings_with_active_server();
    start_program();

    unsigned long settings = window_titled(k_settings_title, 20s);
    ASSERT_NE(settings, 0u) << "no settings window";
    ASSERT_NE(other_window(settings, 20s), 0u) << "the platform was not opened automatically";
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(m_server->count("GET / "), 0u);
    EXPECT_EQ(m_server->count("GET /?"), 0u);
    EXPECT_TRUE(m_server->reports().empty());
}

// --- Attention, the menu and its actions

// Titles of the platform's pages raise the urgency hint and a notification
// while their window has no focus, and only then.
TEST_F(DesktopE2eTest, page_titles_raise_attention_and_notifications_while_unfocused) {
    if (!trust_test_authority()) {
        GTEST_SKIP();
    }
    NotificationDaemon daemon(m_environment->root() / "notifications");
    auto [settings, main] = start_on_the_platform();
    ASSERT_NE(main, 0u);

    // "Connexion serveur…" brings the settings window forward: main has no focus.
    press(main, "ctrl+comma");
    ASSERT_TRUE(wait_until([&] { return active_window() == settings; }, 5s))
        << "the settings window is not active";
    m_server->set_title("(3) Accueil");
    EXPECT_TRUE(wait_until([&] { return window_title(main) == "(3) Accueil — Orva"; }, 10s))
        << window_title(main);
    EXPECT_TRUE(wait_until([&] { return urgent(main); }, 5s)) << "no urgency hint";
    EXPECT_TRUE(wait_until([&] { return daemon.displayed() == 1; }, 5s)) << "no notification on the screen";
    std::this_thread::sleep_for(500ms);
    screenshot("notification");
    using Shown = NotificationDaemon::Shown;
    Shown const unread{"Orva Desktop", "Orva",
                       "3 nouvel(s) élément(s) : messages Vimu ou notifications (3 non lu(s) au total)."};
    EXPECT_EQ(daemon.close_all_and_list(), std::vector<Shown>{unread});

    // Focused, the window takes the title and announces nothing; the focus
    // took its urgency away.
    press(main, "shift");
    EXPECT_TRUE(wait_until([&] { return !urgent(main); }, 5s)) << "the urgency hint stayed";
    m_server->set_title("(9) Accueil");
    EXPECT_TRUE(wait_until([&] { return window_title(main) == "(9) Accueil — Orva"; }, 10s))
        << window_title(main);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(daemon.displayed(), 0);
    EXPECT_FALSE(urgent(main));

    // An incoming call, unfocused again.
    press(main, "ctrl+comma");
    ASSERT_TRUE(wait_until([&] { return active_window() == settings; }, 5s));
    m_server->set_title("\xF0\x9F\x93\x9E R\xC3\xA9union budget \xC2\xB7 (2) Salle");
    EXPECT_TRUE(wait_until([&] { return urgent(main); }, 10s)) << "no urgency hint for the call";
    EXPECT_TRUE(wait_until([&] { return daemon.displayed() == 1; }, 5s)) << "no call notification";
    EXPECT_EQ(daemon.close_all_and_list(),
              (std::vector<Shown>{unread,
                                  {"Orva Desktop", "Orva — Appel entrant",
                                   "Réunion budget\nOuvrez Orva pour rejoindre ou refuser."}}));
}

// On a French desktop: the menu bar, a new window, the address copied
// without the desktop keys, the first page by its shortcut, printing.
TEST_F(DesktopE2eTest, menu_shortcuts_open_pages_copy_the_address_and_print) {
    if (!trust_test_authority()) {
        GTEST_SKIP();
    }
    ASSERT_TRUE(orva::testing::use_french_locale(m_environment->root() / "locale"))
        << "localedef fr_FR failed";
    auto [settings, main] = start_on_the_platform();
    ASSERT_NE(main, 0u);

    // Pictures for people to look at: the menu bar opened from the keyboard
    // on its first menu ("Orva", with GTK's French texts), then on "Aller à"
    // (its fifth) with the group "Mon travail" open.
    press(main, "F10");
    run_program({"xdotool", "key", "Down"});
    std::this_thread::sleep_for(1000ms);
    screenshot("menu-orva");
    for (char const* key : {"Right", "Right", "Right", "Right", "Down", "Down", "Down", "Right"}) {
        run_program({"xdotool", "key", key});
        std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(1500ms);
    screenshot("menu-bar");
    run_program({"xdotool", "key", "Escape", "Escape", "Escape"});

    // "Nouvelle fenêtre": the page of main, desktop keys included.
    press(main, "ctrl+n");
    unsigned long window_1 = new_window({settings, main}, 15s);
    ASSERT_NE(window_1, 0u) << "no new window";
    EXPECT_TRUE(wait_until([&] { return m_server->count(k_platform_request) == 2; }, 15s));
    EXPECT_TRUE(wait_until([&] { return report_count("desktop_state: refused") == 2; }, 15s));

    // "Copier l’adresse de la page" in that window: the address without the
    // keys on the X clipboard, and the page's own message.
    press(window_1, "ctrl+shift+c");
    EXPECT_TRUE(reported("alert:success:Adresse de la page copiée.", 10s));
    EXPECT_EQ(run_program({"xclip", "-o", "-selection", "clipboard"}), m_server->origin() + "/");

    // Ctrl+1: main goes to the first page.
    press(main, "ctrl+1");
    EXPECT_TRUE(wait_until([&] { return m_server->count("GET /dashboard/ ") == 1; }, 10s));
    EXPECT_EQ(active_window(), main);

    // Ctrl+P: the print dialog, over main, until the user closes it.
    press(main, "ctrl+p");
    EXPECT_TRUE(wait_until([] { return windows_titled("Imprimer").size() == 1; }, 10s)) << describe_windows();
    std::this_thread::sleep_for(500ms);
    screenshot("print-dialog");
    run_program({"wmctrl", "-F", "-c", "Imprimer"});
    EXPECT_TRUE(wait_until([] { return windows_titled("Imprimer").empty(); }, 10s));
    EXPECT_EQ(m_program->wait_exit(0ms), std::nullopt) << "the program ended";
}

// Ctrl+= zooms every platform window and says so in the focused one; Quit
// stores main's size, ends with 0, and the next start opens at that zoom.
TEST_F(DesktopE2eTest, zoom_reaches_every_platform_window_and_quit_keeps_it) {
    if (!trust_test_authority()) {
        GTEST_SKIP();
    }
    auto [settings, main] = start_on_the_platform();
    ASSERT_NE(main, 0u);
    press(main, "ctrl+n");
    unsigned long window_1 = new_window({settings, main}, 15s);
    ASSERT_NE(window_1, 0u) << "no new window";
    ASSERT_TRUE(wait_until([&] { return pages_at_zoom("1.0").size() == 2; }, 15s));

    press(main, "ctrl+equal");
    EXPECT_TRUE(wait_until([&] { return pages_at_zoom("1.1").size() == 2; }, 10s))
        << "not every window zoomed";
    EXPECT_TRUE(reported("alert:info:Zoom : 110 %", 10s));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(report_count("alert:info:"), 1u) << "the zoom was announced in more than one window";
    EXPECT_EQ(saved_settings()["window"].value("zoom", 0.0), 1.1);

    run_program({"xdotool", "windowsize", "--sync", std::to_string(main), "1000", "760"});
    std::this_thread::sleep_for(500ms);
    press(main, "ctrl+q");
    EXPECT_EQ(m_program->wait_exit(15s), 0);
    auto const window = saved_settings()["window"];
    EXPECT_EQ(window.value("width", 0.0), 1000) << window.dump();
    // The page's height: the window's without its menu bar.
    EXPECT_GT(window.value("height", 0.0), 700) << window.dump();
    EXPECT_LT(window.value("height", 0.0), 760) << window.dump();
    EXPECT_EQ(window.value("zoom", 0.0), 1.1);

    auto const before = pages_at_zoom("1.1");
    start_program();
    EXPECT_TRUE(wait_until([&] { return pages_at_zoom("1.1").size() == before.size() + 1; }, 20s))
        << "main did not open at the stored zoom";
}

// "Synchroniser maintenant" without "main": the settings window comes forward.
TEST_F(DesktopE2eTest, sync_without_main_brings_the_settings_window_forward) {
    if (!trust_test_authority()) {
        GTEST_SKIP();
    }
    auto [settings, main] = start_on_the_platform();
    ASSERT_NE(main, 0u);
    press(main, "ctrl+n");
    unsigned long window_1 = new_window({settings, main}, 15s);
    ASSERT_NE(window_1, 0u) << "no new window";
    run_program({"wmctrl", "-i", "-c", std::to_string(main)});
    ASSERT_TRUE(wait_until([&] { return !managed(main) && managed(settings); }, 10s));

    press(window_1, "ctrl+shift+s");
    EXPECT_TRUE(wait_until([&] { return active_window() == settings; }, 5s)) << describe_windows();
}

} // namespace
} // namespace orva::test
