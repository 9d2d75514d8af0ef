// The shipped program, started as a user starts it, on its own X server with
// a window manager and a fresh configuration folder. Each case runs in a
// process of its own (ctest), so each gets its own display and folders.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "desktop_support.h"
#include "gui_support.h"

namespace orva::test {
namespace {

using namespace std::chrono_literals;

constexpr char k_title[] = "Orva Desktop";

class DesktopGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_environment = std::make_unique<GuiEnvironment>(WindowManager::openbox);
        m_program = std::make_unique<Program>(std::vector<std::string>{shipped_program()},
                                              m_environment->root() / "program.log");
    }

    void TearDown() override {
        if (HasFailure()) {
            std::printf("program output:\n%s\n", m_program->log().c_str());
            std::printf("windows:\n%s", describe_windows().c_str());
            screenshot(std::string("failed-") +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
        }
        m_program.reset();
        m_environment.reset();
    }

    // The one settings window, once the window manager manages it.
    unsigned long settings_window() {
        unsigned long window = 0;
        wait_until(
            [&] {
                auto found = windows_titled(k_title);
                window = found.size() == 1 ? found.front() : 0;
                return window != 0;
            },
            20s);
        return window;
    }

    std::unique_ptr<GuiEnvironment> m_environment;
    std::unique_ptr<Program> m_program;
};

// The first-launch form has the keyboard focus only once the page has loaded
// and its "desktop_state" call has answered with no saved server; what is
// typed there and submitted makes the program probe the address. Nothing
// answers on that port, so nothing may be saved.
TEST_F(DesktopGuiTest, settings_window_opens_on_the_first_launch_form) {
    unsigned long window = settings_window();
    ASSERT_NE(window, 0u) << "no window titled \"Orva Desktop\"";
    EXPECT_EQ(window_state(window), "Normal");

    Listener listener;
    std::string const address = "https://127.0.0.1:" + std::to_string(listener.port());
    std::string hello;
    // The page gives the field the focus shortly after it loaded; typing
    // again replaces what an earlier attempt left in the field.
    for (int attempt = 0; attempt < 8 && hello.empty(); ++attempt) {
        type_and_submit(address);
        hello = listener.accept_first_bytes(3s);
    }
    ASSERT_FALSE(hello.empty()) << "the typed address was never probed";
    EXPECT_EQ(hello.front(), '\x16') << "not a TLS handshake";

    // Neither the start nor a failed probe writes anything: not even the
    // configuration folder exists.
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(std::filesystem::exists(settings_file().parent_path()));
    EXPECT_EQ(m_program->wait_exit(0ms), std::nullopt) << "the program ended";
}

TEST_F(DesktopGuiTest, second_launch_exits_and_brings_the_first_window_forward) {
    unsigned long window = settings_window();
    ASSERT_NE(window, 0u);
    run_program({"xdotool", "windowminimize", "--sync", std::to_string(window)});
    ASSERT_TRUE(wait_until([&] { return window_state(window) == "Iconic"; }, 5s));

    // Started as a desktop starts it: with a startup id, here with 70,000
    // characters of arguments (more than one hand-over message holds).
    std::vector<std::string> argv = {"env", "DESKTOP_STARTUP_ID=orva-e2e-launch_TIME4242", shipped_program()};
    for (int i = 0; i < 70; ++i) {
        argv.push_back(std::string(1000, 'a'));
    }
    auto started = std::chrono::steady_clock::now();
    Program second(argv, m_environment->root() / "second.log");
    auto code = second.wait_exit(10s);
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(code, 0) << second.log();
    // Its speed is a benchmark's business; this only catches a hang.
    EXPECT_LT(took, 5s);
    std::printf("second launch ended after %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

    EXPECT_TRUE(wait_until([&] { return window_state(window) == "Normal"; }, 5s)) << "still minimised";
    EXPECT_TRUE(wait_until([&] { return active_window() == window; }, 5s)) << "not the active window";
    // Brought forward with the launch's identity, which ends its startup
    // notification and dates the activation.
    EXPECT_EQ(run_program({"xprop", "-id", std::to_string(window), "_NET_STARTUP_ID"}),
              "_NET_STARTUP_ID(UTF8_STRING) = \"orva-e2e-launch_TIME4242\"\n");
    EXPECT_EQ(client_windows().size(), 1u) << "the second launch showed a window";
    EXPECT_EQ(m_program->wait_exit(0ms), std::nullopt) << "the first instance ended";
}

TEST_F(DesktopGuiTest, closing_the_settings_window_without_platform_ends_the_program) {
    unsigned long window = settings_window();
    ASSERT_NE(window, 0u);
    run_program({"wmctrl", "-i", "-c", std::to_string(window)});
    EXPECT_EQ(m_program->wait_exit(15s), 0);
}

// A probe still waits for a server that never answers when the last window
// closes: the program ends at once with code 0. The connection drops just as
// the window goes, so the probe's worker wakes up while the program ends and
// must find nothing freed under it (in the sanitizer build every such use is
// reported on the program's output).
TEST_F(DesktopGuiTest, closing_the_last_window_during_a_probe_ends_the_program_cleanly) {
    unsigned long window = settings_window();
    ASSERT_NE(window, 0u);

    Listener listener;
    std::string const address = "https://127.0.0.1:" + std::to_string(listener.port());
    std::string hello;
    for (int attempt = 0; attempt < 8 && hello.empty(); ++attempt) {
        type_and_submit(address);
        hello = listener.accept_and_hold(3s);
    }
    ASSERT_FALSE(hello.empty()) << "the typed address was never probed";

    run_program({"wmctrl", "-i", "-c", std::to_string(window)});
    EXPECT_TRUE(wait_until([] { return windows_titled(k_title).empty(); }, 10s)) << "the window stayed";
    listener.drop_held();
    EXPECT_EQ(m_program->wait_exit(15s), 0);
    auto const output = m_program->log();
    EXPECT_EQ(output.find("AddressSanitizer"), std::string::npos) << output;
    EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
    // The shell's clean-up ran: the single instance's socket is gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) /
                                         "org.ilvo.desktop-sic"));
}

} // namespace
} // namespace orva::test
