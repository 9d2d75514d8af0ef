// Handlers that throw, in a real shell with real pages: the shell gives the
// safe answer, writes one line on the standard error stream, and goes on.

#include <stdexcept>

#include "shell_fixture.h"

namespace orva::test {
namespace {

using window::CommandCall;
using window::local_url;
using window::new_webview_attributes;
using window::Responder;
using namespace std::chrono_literals;

TEST_F(ShellTest, throwing_handlers_get_the_safe_answer_and_the_shell_goes_on) {
    m_assets = std::make_shared<MemoryAssets>(std::map<std::string, std::string>{
        {"/index.html", "<!doctype html><script src=\"/main.js\"></script>"},
        {"/main.js", "window.__ORVA__.core.invoke('report', {page: location.href});"},
    });
    write_file(m_dir / "pages" / "remote.html", "<!doctype html><title>Remote</title>");
    m_server = std::make_unique<PageServer>(m_dir / "pages");
    auto& shell = make_shell();
    m_commands = [](CommandCall const& call, Responder) -> bool {
        if (call.command == "explode") {
            throw std::runtime_error("the dispatcher failed");
        }
        return false;
    };
    std::vector<std::string> asked;
    auto builder = new_webview_attributes("settings", local_url("index.html"));
    builder.on_navigation = [&](window::NavigationRequest const& request) -> bool {
        asked.push_back(request.url);
        if (request.url == local_url("index.html")) {
            return true;
        }
        // The remote page is let through before its request, to fail at its response.
        if (request.url.starts_with("http:") && request.stage == window::NavigationStage::action) {
            return true;
        }
        throw std::runtime_error("the policy failed");
    };
    ASSERT_TRUE(shell.build_window(std::move(builder)));
    ASSERT_FALSE(wait_report("page").is_null());

    ::testing::internal::CaptureStderr();
    // A policy that throws refuses, before anything loads (the local URL) as
    // at the main frame's response (the remote one).
    for (std::string const& target : {local_url("forbidden.html"), m_server->url("/remote.html")}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(shell.eval_script("settings", "location.href = " + nlohmann::json(target).dump() + ";"));
        ASSERT_TRUE(pump_until([&] { return !asked.empty() && asked.back() == target; }));
        pump_for(300ms);
        auto url = shell.get_webview_url("settings");
        EXPECT_EQ(url, Result<std::string>(local_url("index.html")));
    }
    // A dispatcher that throws rejects the page's call.
    ASSERT_TRUE(shell.eval_script("settings",
                                  "window.__ORVA__.core.invoke('explode', {}).catch(function (e) {"
                                  " window.__ORVA__.core.invoke('report', {exploded: e}); });"));
    auto exploded = wait_report("exploded");
    // So does the handler of an isolated script's value.
    bool answered = false;
    ASSERT_TRUE(
        shell.run_isolated_script("settings", "orva-test", "return 1;", [&](Result<std::string> const&) {
            answered = true;
            throw std::runtime_error("the result handler failed");
        }));
    ASSERT_TRUE(pump_until([&] { return answered; }));
    std::string const errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(exploded["exploded"], "command \"explode\" failed");
    EXPECT_NE(errors.find("orva-desktop: the callback \"navigation handler\" failed: the policy failed\n"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("orva-desktop: the callback \"page command\" failed: the dispatcher failed\n"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("orva-desktop: the callback \"isolated script result\" failed: the result handler "
                          "failed\n"),
              std::string::npos)
        << errors;

    auto requested = m_assets->requested();
    EXPECT_EQ(std::find(requested.begin(), requested.end(), "/forbidden.html"), requested.end());
    // The page is still alive and answers.
    ASSERT_TRUE(shell.eval_script("settings", "window.__ORVA__.core.invoke('report', {page: 'alive'});"));
    EXPECT_EQ(wait_report("page")["page"], "alive");
}

} // namespace
} // namespace orva::test
