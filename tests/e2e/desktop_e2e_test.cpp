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
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "desktop_support.h"
#include "gui_support.h"

namespace orva::test {
namespace {

using namespace std::chrono_literals;

constexpr char k_settings_title[] = "Orva Desktop";
// What the platform page reports once its "desktop_state" call was refused.
constexpr char k_refused[] = "desktop_state: refused: Commande réservée aux réglages locaux.";
constexpr char k_platform_request[] =
    "GET /?orva_desktop=1&orva_client=desktop&orva_desktop_version=0.4.3 HTTP/1.1";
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
    void save_settings_with_active_server() {
        std::string const server_url = m_server->origin() + "/";
        nlohmann::ordered_json settings = {
            {"active", server_url},
            {"auto_open", true},
            {"servers",
             {{{"url", server_url},
               {"label", "Plateforme de test"},
               {"last_ok", 0},
               {"last_latency_ms", 0},
               {"last_opened", 0}}}},
        };
        write_file(settings_file(), settings.dump(2));
    }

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

} // namespace
} // namespace orva::test
