// The settings window: second launches, bringing it forward, closing it while
// the platform is open, and where it may navigate.

#include "core/settings_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app.h"
#include "window/fake/fake_window_shell.h"

namespace orva::core {
namespace {

using window::WindowEvent;
using window::fake::FakeWindow;
using window::fake::FakeWindowShell;

// Drives the settings window through a FakeWindowShell that records every shell call as a string,
// so tests can assert the exact sequence. The fixture builds a window labelled "settings" at
// k_settings_url, sends its window events to on_settings_window_event and second launches to
// on_second_instance. Tests then change fake state (minimized, visible, an open "main" window) and
// check which window is brought forward, whether a close hides or removes, and how each URL is
// classified for navigation. k_settings_url is also the page the hidden window must keep.
constexpr char k_settings_url[] = "orva://localhost/index.html";

class SettingsWindow : public ::testing::Test {
protected:
    SettingsWindow() {
        // The hook counts install requests instead of starting one, so navigation cases can check
        // that the route fired.
        m_app->hooks.start_update_install = [this](App&) { ++m_installs; };
        EXPECT_TRUE(m_shell.build_window(window::new_webview_attributes("settings", k_settings_url)));
        EXPECT_TRUE(m_shell.on_window_event(
            "settings", [app = m_app](WindowEvent& event) { on_settings_window_event(*app, event); }));
        m_shell.set_second_instance_handler(
            [app = m_app](std::vector<std::string> const& args, std::string const& cwd) {
                on_second_instance(*app, args, cwd);
            });
    }

    // A "main" window changes what a second launch raises and whether closing the settings window
    // only hides it.
    void open_main() {
        ASSERT_TRUE(m_shell.build_window(window::new_webview_attributes("main", "https://orva.example/")));
    }

    FakeWindowShell m_shell;
    // m_shell is declared before m_app, so App::create receives a fully constructed shell, and the
    // constructor body runs after both exist.
    std::shared_ptr<App> m_app = App::create(m_shell);
    int m_installs = 0;
};

TEST_F(SettingsWindow, second_launch_without_main_brings_the_settings_forward_and_refreshes) {
    m_shell.set_window_state("settings", [](FakeWindow& w) {
        w.minimized = true;
        w.visible = false;
    });
    // Dropping the setup calls makes the expected list start at the launch itself.
    m_shell.clear_calls();
    m_shell.second_launch({"/usr/bin/orva-desktop", "--anything", "https://elsewhere.example/"}, "/tmp");

    // The arguments and working directory play no part: the settings window is unminimized, shown,
    // focused and then refreshed, in that order.
    EXPECT_EQ(m_shell.calls(),
              (std::vector<std::string>{
                  "second_launch",
                  "unminimize_window settings",
                  "show_window settings",
                  "focus_window settings",
                  "eval_script settings window.refreshDesktopState&&window.refreshDesktopState()",
              }));
    auto settings = m_shell.window("settings");
    EXPECT_FALSE(settings->minimized);
    EXPECT_TRUE(settings->visible);
    EXPECT_TRUE(settings->focused);
}

TEST_F(SettingsWindow, second_launch_with_main_brings_main_forward_only) {
    open_main();
    ASSERT_TRUE(m_shell.hide_window("settings"));
    m_shell.set_window_state("main", [](FakeWindow& w) { w.minimized = true; });
    m_shell.clear_calls();
    m_shell.second_launch({"/usr/bin/orva-desktop"}, "/");

    // With main open only main is raised; the hidden settings window stays hidden and no script
    // runs.
    EXPECT_EQ(m_shell.calls(), (std::vector<std::string>{"second_launch", "unminimize_window main",
                                                         "show_window main", "focus_window main"}));
    EXPECT_FALSE(m_shell.window("settings")->visible);
    EXPECT_TRUE(m_shell.window("main")->focused);
}

TEST_F(SettingsWindow, focus_runs_the_script_of_its_purpose_and_ignores_failures) {
    // The unminimize and show steps fail, yet focus and the script still follow, so a failed step
    // does not stop the later ones.
    m_shell.fail_next("unminimize_window", "no");
    m_shell.fail_next("show_window", "no");
    focus_settings_window(*m_app, SettingsFocus::show_server_settings);
    focus_settings_window(*m_app, SettingsFocus::refresh_state);
    // Each SettingsFocus value runs its own script, in call order; the && guard makes it a no-op
    // on a page without that function.
    EXPECT_EQ(m_shell.window("settings")->scripts,
              (std::vector<std::string>{"window.showServerSettings&&window.showServerSettings()",
                                        "window.refreshDesktopState&&window.refreshDesktopState()"}));
    EXPECT_TRUE(m_shell.window("settings")->focused);
}

TEST_F(SettingsWindow, focus_without_a_settings_window_does_nothing) {
    FakeWindowShell empty;
    auto app = App::create(empty);
    focus_settings_window(*app, SettingsFocus::show_server_settings);
    // With no settings window the shell sees no call at all, not even a failing one.
    EXPECT_EQ(empty.calls(), std::vector<std::string>{});
}

TEST_F(SettingsWindow, closing_while_main_exists_only_hides) {
    open_main();
    // false means the close is refused; the window is hidden but keeps its URL.
    EXPECT_FALSE(m_shell.request_close("settings"));
    auto settings = m_shell.window("settings");
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->visible);
    EXPECT_EQ(settings->url, k_settings_url);

    // Reopened later, it is the same window with the same page.
    focus_settings_window(*m_app, SettingsFocus::show_server_settings);
    EXPECT_TRUE(m_shell.window("settings")->visible);
}

TEST_F(SettingsWindow, closing_without_main_closes_for_good) {
    // Other events change nothing.
    m_shell.set_focus("settings", true);
    m_shell.set_focus("settings", false);
    EXPECT_TRUE(m_shell.window("settings")->visible);

    // Focus changes above left it visible; without main the close goes through and the window is
    // removed.
    EXPECT_TRUE(m_shell.request_close("settings"));
    EXPECT_FALSE(m_shell.has_window("settings"));
}

// The decision is taken on the URL alone; the handler then carries it out.
TEST_F(SettingsWindow, navigation_stays_on_local_content) {
    using enum SettingsNavigation;
    struct Case {
        char const* url;
        SettingsNavigation decision;
    };
    Case const cases[] = {
        {"orva://localhost/index.html", allow},
        {"orva://localhost/", allow},
        {"orva://localhost", allow},
        {"orva://localhost/assets/logo.svg?v=1#top", allow},
        {"https://orva.example/", refuse},
        {"https://localhost/index.html", refuse},
        {"http://localhost/", refuse},
        {"orva://evil.example/index.html", refuse},
        {"orva://localhost.evil.example/", refuse},
        {"orva://localhost:8080/", refuse},
        {"ORVA://LOCALHOST/", refuse},
        // Frames are put to the policy too, their own documents included.
        {"about:blank", refuse},
        {"about:srcdoc", refuse},
        {"data:text/html,<p>x</p>", refuse},
        {"file:///etc/passwd", refuse},
        {"not a url", refuse},
        // The install route works from any address and never loads.
        {"orva://localhost/__orva_update__/install", start_update_install},
        {"https://orva.example/__orva_update__/install?x=1", start_update_install},
        {"https://elsewhere.example/__orva_update__/install", start_update_install},
        {"orva://localhost/__orva_update__/install/", allow},
        {"https://orva.example/__orva_update__/installer", refuse},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(decide_settings_navigation(c.url), c.decision);
        // Reset per case so the count reflects this URL alone.
        m_installs = 0;
        // The handler lets only allowed URLs load; the install route runs the hook yet the page
        // does not navigate.
        EXPECT_EQ(on_settings_navigation(*m_app, c.url), c.decision == allow);
        EXPECT_EQ(m_installs, c.decision == start_update_install ? 1 : 0);
    }
    // Nothing is opened or shown for a refused navigation.
    m_shell.clear_calls();
    // A refused navigation makes no shell call at all.
    EXPECT_FALSE(on_settings_navigation(*m_app, "https://orva.example/"));
    EXPECT_EQ(m_shell.calls(), std::vector<std::string>{});
}

} // namespace
} // namespace orva::core
