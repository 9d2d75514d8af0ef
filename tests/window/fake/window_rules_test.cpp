// The window rules (tests/window/window_rules_cases.h) on the fake shell.
#include "window/fake/fake_window_shell.h"
#include "window/window_rules_cases.h"

#include <gtest/gtest.h>

namespace orva::window::fake {
namespace {

namespace rules = test::window_rules;

// Pairs the shell with a wait function that drains the queued main tasks once and then reports
// done(), with no retry, so each rule's outcome must be reached within that single pass.
rules::Harness harness(FakeWindowShell& shell) {
    return {shell, [&shell](std::function<bool()> const& done) {
                shell.run_main_tasks();
                return done();
            }};
}

void run_cases(FakeWindowShell& shell, std::vector<rules::Case> const& cases, bool reopen_main) {
    rules::run_cases(harness(shell), cases, reopen_main);
}

TEST(window_rules, of_a_running_shell) {
    FakeWindowShell shell;
    shell.set_setup_hook([](WindowShell& s) { return s.build_window(rules::builder("main")); });
    ASSERT_EQ(shell.run(), 0);
    run_cases(shell, rules::live_shell_cases(), true);
}

// Each way of ending gets a fresh shell with main already built; the first ends it before run()
// was ever called. The ended-shell cases then run with reopen_main false.
TEST(window_rules, of_a_shell_that_has_ended) {
    struct Case {
        char const* name;
        std::function<void(FakeWindowShell&)> end;
    };
    Case const k_ends[] = {
        {"cleaned up before its loop ran", [](FakeWindowShell& s) { s.cleanup(); }},
        {"cleaned up while its loop ran",
         [](FakeWindowShell& s) {
             ASSERT_EQ(s.run(), 0);
             s.cleanup();
         }},
        {"its loop ended with the last window",
         [](FakeWindowShell& s) {
             ASSERT_EQ(s.run(), 0);
             ASSERT_TRUE(s.close_window("main"));
             ASSERT_TRUE(s.loop_ended());
         }},
    };
    for (auto const& end : k_ends) {
        SCOPED_TRACE(end.name);
        FakeWindowShell shell;
        ASSERT_TRUE(shell.build_window(rules::builder("main")));
        end.end(shell);
        run_cases(shell, rules::ended_shell_cases(), false);
    }
}

} // namespace
} // namespace orva::window::fake
