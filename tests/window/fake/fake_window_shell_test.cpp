/*
 * Tests FakeWindowShell, an in-memory window shell, through the public window API. Windows are
 * built and addressed by label, page commands pass a permissions predicate and a command handler,
 * close requests can be vetoed, and navigations and downloads go through handlers set on the
 * window's attributes. Most calls return Result values whose error text is compared exactly. Each
 * test owns a fresh shell; the loop tests call run() first, after which closing the last window or
 * cleanup ends the loop and later work is refused.
 */
#include "support/navigation_printers.h"
#include "support/version.h"
#include "window/fake/fake_window_shell.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace orva::window::fake {
namespace {

// Grants only window: commands other than window:set_title, and only to local content in the
// window labelled settings; any other call the predicate judges is refused with "not allowed for
// this window".
ApplicationConfig config_granting_settings() {
    ApplicationConfig config;
    config.product_name = "Orva Desktop";
    config.version = ORVA_TEST_VERSION;
    config.identifier = "org.ilvo.desktop";
    config.permissions = [](BuiltinCaller const& caller) {
        return caller.window_label == "settings" && caller.local_content &&
               caller.command_key.starts_with("window:") && caller.command_key != "window:set_title";
    };
    return config;
}

// The expected answers show two routes: window:title, window:set_title and updater:check are
// judged by the permissions predicate, while nothing_here and desktop_state reach the command
// handler, so desktop_state succeeds from main although the predicate would refuse main. A key the
// handler declines answers "not found".
TEST(fake_window_shell, page_calls_are_routed) {
    FakeWindowShell shell(config_granting_settings());
    ASSERT_TRUE(shell.build_window(new_webview_attributes("settings", local_url("index.html"))));
    ASSERT_TRUE(shell.build_window(new_webview_attributes("main", "https://orva.example/")));
    ASSERT_TRUE(shell.set_window_title("settings", "Orva Desktop"));
    // Returning true claims the call and false declines it; the answer itself may come later
    // through the responder.
    shell.set_command_handler([&](CommandCall const& call, Responder responder) {
        if (call.command != "desktop_state") {
            return false;
        }
        // Answer later, from a worker, as asynchronous commands do.
        std::thread([responder, url = call.url] { responder.resolve(url); }).detach();
        return true;
    });

    struct Case {
        char const* label;
        char const* command;
        bool ok;
        nlohmann::json value;
    };
    Case const cases[] = {
        {"settings", "window:title", true, "Orva Desktop"},
        {"main", "window:title", false, "command \"window:title\" not allowed for this window"},
        {"settings", "window:set_title", false, "command \"window:set_title\" not allowed for this window"},
        {"settings", "updater:check", false, "command \"updater:check\" not allowed for this window"},
        {"settings", "nothing_here", false, "command \"nothing_here\" not found"},
        {"main", "desktop_state", true, "https://orva.example/"},
        {"settings", "desktop_state", true, "orva://localhost/index.html"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.command);
        auto answer = shell.call_command_and_wait(c.label, c.command, nlohmann::json::object());
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->ok, c.ok);
        EXPECT_EQ(answer->value, c.value);
    }
}

// A handler that calls prevent_window_close keeps the window: the first request_close returns
// false, the second, with keep cleared, closes it. The handler sees close_requested twice and
// destroyed once, and afterwards the label is unknown to calls such as show_window.
TEST(fake_window_shell, close_request_can_be_prevented) {
    FakeWindowShell shell;
    ASSERT_TRUE(shell.build_window(new_webview_attributes("settings", local_url("index.html"))));
    std::vector<WindowEvent::Kind> seen;
    bool keep = true;
    ASSERT_TRUE(shell.on_window_event("settings", [&](WindowEvent& event) {
        seen.push_back(event.kind());
        if (event.kind() == WindowEvent::Kind::close_requested && keep) {
            event.prevent_window_close();
        }
    }));
    EXPECT_FALSE(shell.request_close("settings"));
    EXPECT_TRUE(shell.has_window("settings"));
    keep = false;
    EXPECT_TRUE(shell.request_close("settings"));
    EXPECT_FALSE(find_window(shell, "settings"));
    EXPECT_EQ(seen, (std::vector{WindowEvent::Kind::close_requested, WindowEvent::Kind::close_requested,
                                 WindowEvent::Kind::destroyed}));
    EXPECT_EQ(shell.show_window("settings").error(), "window \"settings\" not found");
}

// Focusing main takes the focus from window-1, which set_focus had marked focused, and clears the
// critical attention request made on main.
TEST(fake_window_shell, one_window_has_the_focus) {
    FakeWindowShell shell;
    ASSERT_TRUE(shell.build_window(new_webview_attributes("main", "https://orva.example/")));
    ASSERT_TRUE(shell.build_window(new_webview_attributes("window-1", "https://orva.example/")));
    ASSERT_TRUE(shell.request_user_attention("main", AttentionKind::critical));
    shell.set_focus("window-1", true);
    ASSERT_TRUE(shell.focus_window("main"));
    EXPECT_EQ(shell.is_window_focused("main"), Result<bool>(true));
    EXPECT_EQ(shell.is_window_focused("window-1"), Result<bool>(false));
    EXPECT_FALSE(shell.window("main")->attention);
}

// on_navigation decides whether a navigation commits: a refused one leaves get_webview_url
// unchanged, an allowed main-frame action changes it, and a maybe_inner request passes the handler
// but leaves the page URL alone.
TEST(fake_window_shell, navigation_commits_only_when_allowed) {
    FakeWindowShell shell;
    std::vector<NavigationRequest> asked;
    auto builder = new_webview_attributes("main", "https://orva.example/");
    builder.on_navigation = [&](NavigationRequest const& request) {
        asked.push_back(request);
        return request.url.starts_with("https://orva.example/");
    };
    ASSERT_TRUE(shell.build_window(std::move(builder)));
    EXPECT_FALSE(shell.navigate("main", "https://elsewhere.example/"));
    EXPECT_EQ(shell.get_webview_url("main"), Result<std::string>("https://orva.example/"));
    EXPECT_TRUE(shell.navigate("main", "https://orva.example/vimu/"));
    EXPECT_EQ(shell.get_webview_url("main"), Result<std::string>("https://orva.example/vimu/"));
    // A frame's navigation is the frame's: the page stays.
    NavigationRequest const framed{"https://orva.example/frame", NavigationFrame::maybe_inner,
                                   NavigationStage::action};
    EXPECT_TRUE(shell.navigate("main", framed));
    EXPECT_EQ(shell.get_webview_url("main"), Result<std::string>("https://orva.example/vimu/"));
    NavigationRequest const answered{"https://orva.example/b", NavigationFrame::main,
                                     NavigationStage::response};
    EXPECT_TRUE(shell.navigate("main", answered));
    // A plain URL string reaches the handler as a main-frame, action-stage request by the user;
    // NavigationRequest values reach it as given, and refused requests are recorded too.
    EXPECT_EQ(asked, (std::vector<NavigationRequest>{
                         {"https://elsewhere.example/", NavigationFrame::main, NavigationStage::action,
                          NavigationInitiator::user},
                         {"https://orva.example/vimu/", NavigationFrame::main, NavigationStage::action,
                          NavigationInitiator::user},
                         framed,
                         answered,
                     }));
}

// fail_next makes the next build_window fail with that text and without creating the window, so
// the retry succeeds and only the third call meets the duplicate-label error. calls() logs every
// call, failed ones included.
TEST(fake_window_shell, failures_are_injected_in_order) {
    FakeWindowShell shell;
    shell.fail_next("build_window", "no display");
    EXPECT_EQ(shell.build_window(new_webview_attributes("main", "https://orva.example/")).error(),
              "no display");
    EXPECT_TRUE(shell.build_window(new_webview_attributes("main", "https://orva.example/")));
    EXPECT_EQ(shell.build_window(new_webview_attributes("main", "https://orva.example/")).error(),
              "a window labelled \"main\" already exists");
    EXPECT_EQ(shell.calls(), (std::vector<std::string>{"build_window main https://orva.example/",
                                                       "build_window main https://orva.example/",
                                                       "build_window main https://orva.example/"}));
}

// on_download is asked at a download's start, where false refuses it and the destination and kept
// set on the event are stored, and again at its end with those values. A refused download is not
// reported at its end, one ending after its window closed is reported with window_open false, and
// a repeated finish is ignored, leaving two events.
TEST(fake_window_shell, downloads_keep_the_handlers_choice_until_they_end_even_after_the_window) {
    FakeWindowShell shell;
    std::vector<DownloadEvent> finished;
    auto builder = new_webview_attributes("main", "https://orva.example/");
    builder.on_download = [&](std::string const& label, DownloadEvent& event) {
        EXPECT_EQ(label, "main");
        if (event.kind == DownloadEvent::Kind::finished) {
            finished.push_back(event);
            return true;
        }
        if (event.url.ends_with("refused.pdf")) {
            return false;
        }
        event.destination = "/home/u/Downloads/" + event.suggested_name;
        // kept carries handler state through the download; the value 7 is read back from the
        // finished event below.
        event.kept = std::make_shared<int>(7);
        return true;
    };
    ASSERT_TRUE(shell.build_window(std::move(builder)));
    auto first = shell.start_download("main", "https://orva.example/a.pdf", "a.pdf");
    auto refused = shell.start_download("main", "https://orva.example/refused.pdf", "refused.pdf");
    auto second = shell.start_download("main", "https://orva.example/b.pdf", "b.pdf");
    EXPECT_TRUE(first.proceed);
    EXPECT_FALSE(refused.proceed);
    EXPECT_EQ(first.event.destination, "/home/u/Downloads/a.pdf");

    shell.finish_download(first.id, true);
    shell.finish_download(refused.id, false); // cancelled at its start: not reported
    ASSERT_TRUE(shell.request_close("main"));
    shell.finish_download(second.id, false);
    shell.finish_download(second.id, false); // once only
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(finished[0].url, "https://orva.example/a.pdf");
    EXPECT_TRUE(finished[0].success);
    EXPECT_TRUE(finished[0].window_open);
    EXPECT_EQ(finished[0].destination, "/home/u/Downloads/a.pdf");
    ASSERT_NE(finished[0].kept, nullptr);
    EXPECT_EQ(*std::static_pointer_cast<int>(finished[0].kept), 7);
    EXPECT_EQ(finished[1].url, "https://orva.example/b.pdf");
    EXPECT_FALSE(finished[1].success);
    EXPECT_FALSE(finished[1].window_open);
    EXPECT_EQ(finished[1].destination, "/home/u/Downloads/b.pdf");
}

// Each case gets a fresh shell whose setup hook, run by run(), builds settings and main. Closing
// settings leaves main, so the loop goes on; ending it by either route drops the task queued
// before the end and refuses later tasks, windows and scripts.
TEST(fake_window_shell, the_loop_ends_with_the_last_window_and_later_work_is_refused) {
    struct Case {
        char const* name;
        std::function<void(FakeWindowShell&)> end;
    };
    Case const k_cases[] = {
        {"the user closes the last window", [](FakeWindowShell& s) { EXPECT_TRUE(s.request_close("main")); }},
        {"clean-up closes every window", [](FakeWindowShell& s) { s.cleanup(); }},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        FakeWindowShell shell;
        shell.set_setup_hook([](WindowShell& s) -> Result<void> {
            // The first failed build is returned at once, so main is built only after settings.
            if (auto built = s.build_window(new_webview_attributes("settings", local_url("index.html")));
                !built) {
                return built;
            }
            return s.build_window(new_webview_attributes("main", "https://orva.example/"));
        });
        ASSERT_EQ(shell.run(), 0);
        ASSERT_TRUE(shell.request_close("settings"));
        EXPECT_FALSE(shell.loop_ended());

        bool ran = false;
        shell.dispatch_to_main([&ran] { ran = true; });
        c.end(shell);
        EXPECT_TRUE(shell.loop_ended());
        shell.dispatch_to_main([&ran] { ran = true; });
        // Neither queued task runs: run_main_tasks reports 0 and ran stays false.
        EXPECT_EQ(shell.run_main_tasks(), 0);
        EXPECT_FALSE(ran);
        EXPECT_EQ(shell.build_window(new_webview_attributes("main", "https://orva.example/")).error(),
                  "the window shell has ended");
        EXPECT_EQ(shell.eval_script("main", "1").error(), "the window shell has ended");
    }
}

// No loop is running, so closing the only window ends nothing and the same label can be built
// again.
TEST(fake_window_shell, without_a_running_loop_closing_every_window_ends_nothing) {
    FakeWindowShell shell;
    ASSERT_TRUE(shell.build_window(new_webview_attributes("main", "https://orva.example/")));
    ASSERT_TRUE(shell.request_close("main"));
    EXPECT_FALSE(shell.loop_ended());
    EXPECT_TRUE(shell.build_window(new_webview_attributes("main", "https://orva.example/")));
}

} // namespace
} // namespace orva::window::fake
