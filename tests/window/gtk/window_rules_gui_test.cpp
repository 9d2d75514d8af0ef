// The window rules (tests/window/window_rules_cases.h) on the GTK shell,
// with real windows under Xvfb + openbox.
#include "shell_fixture.h"
#include "window/window_rules_cases.h"

namespace orva::test {
namespace {

using namespace std::chrono_literals;

namespace rules = window_rules;

rules::Harness harness(window::WindowShell& shell) {
    return {shell, [](std::function<bool()> const& done) { return pump_until(done, 3s); }};
}

void run_cases(window::WindowShell& shell, std::vector<rules::Case> const& cases, bool reopen_main) {
    rules::run_cases(harness(shell), cases, reopen_main);
}

std::shared_ptr<MemoryAssets> index_page() {
    return std::make_shared<MemoryAssets>(
        std::map<std::string, std::string>{{"/index.html", "<!doctype html><title>rules</title>"}});
}

// The cases run inside the running loop, from a main-thread task, as the
// program's own code does; they iterate the loop themselves while they wait.
TEST_F(ShellTest, window_rules_of_a_running_shell) {
    m_assets = index_page();
    auto& shell = make_shell();
    bool ran = false;
    shell.set_setup_hook([&](window::WindowShell& s) -> Result<void> {
        if (auto built = s.build_window(rules::builder("main")); !built) {
            return built;
        }
        s.dispatch_to_main([&] {
            EXPECT_TRUE(pump_until([&] {
                return shell.get_webview_url("main") == Result<std::string>(window::local_url("index.html"));
            }));
            run_cases(shell, rules::live_shell_cases(), true);
            ran = true;
            shell.cleanup(); // ends the loop, whatever a failing case left open
        });
        return {};
    });
    EXPECT_EQ(shell.run(), 0);
    EXPECT_TRUE(ran);
}

TEST_F(ShellTest, window_rules_after_clean_up) {
    m_assets = index_page();
    auto& shell = make_shell();
    ASSERT_TRUE(shell.build_window(rules::builder("main")));
    shell.cleanup();
    run_cases(shell, rules::ended_shell_cases(), false);
}

TEST_F(ShellTest, window_rules_after_the_loop_ended_with_the_last_window) {
    m_assets = index_page();
    auto& shell = make_shell();
    shell.set_setup_hook([](window::WindowShell& s) -> Result<void> {
        if (auto built = s.build_window(rules::builder("main")); !built) {
            return built;
        }
        return s.close_window("main");
    });
    ASSERT_EQ(shell.run(), 0);
    run_cases(shell, rules::ended_shell_cases(), false);
}

} // namespace
} // namespace orva::test
