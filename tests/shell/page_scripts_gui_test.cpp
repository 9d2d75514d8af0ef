// The shell's fixed scripts in real WebKit pages: page alerts reach the
// page's alert component intact, the menu's page scripts call what they
// name, and the menu's copy puts the address without the desktop keys on the
// X clipboard, or the script shows it when no way to copy works.

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/app.h"
#include "shell/menu_actions.h"
#include "shell/page_alert.h"
#include "shell_fixture.h"
#include "support/version.h"

namespace orva::shell {
namespace {

using namespace std::chrono_literals;

// Page-side objects that report every call they get.
constexpr char k_recorders[] = R"(<script>
function report(o) { window.__ORVA__.core.invoke('report', o); }
window.OrvaAlerts = {
  info: function (m) { report({alert: 'info', message: m}); },
  success: function (m) { report({alert: 'success', message: m}); },
};
</script>)";

class PageScripts : public test::ShellTest {
protected:
    // Opens `page.html` holding `body` in "main" at `path_and_query`; waits
    // until it has loaded.
    void open(std::string const& body, std::string const& path_and_query = "/page.html") {
        m_assets = std::make_shared<test::MemoryAssets>(std::map<std::string, std::string>{});
        test::write_file(m_dir / "pages" / "page.html",
                         "<!doctype html><html><head><meta charset=utf-8><title>P</title></head><body>" +
                             std::string(k_recorders) + body + test::report_on_load("{loaded: true}") +
                             "</body></html>");
        m_server = std::make_unique<test::PageServer>(m_dir / "pages");
        auto& shell = make_shell();
        ASSERT_TRUE(
            shell.build_window(window::new_webview_attributes("main", m_server->url(path_and_query))));
        ASSERT_FALSE(wait_report("loaded").is_null());
    }

    void run(std::string_view script) { ASSERT_TRUE(shell().eval_script("main", std::string(script))); }

    // The X clipboard's text, read by another process while this one (its
    // owner) keeps serving it.
    std::string clipboard() {
        auto reading = std::async(std::launch::async, [] {
            return test::run_program({"xclip", "-o", "-selection", "clipboard"});
        });
        test::pump_until([&] { return reading.wait_for(0s) == std::future_status::ready; }, 10s);
        return reading.get();
    }
};

TEST_F(PageScripts, alert_messages_reach_the_page_intact) {
    open("");
    std::vector<std::string> const messages = {
        "Zoom : 110 %",
        "« rapport \"final\".pdf » est enregistré dans Téléchargements.",
        R"(C:\dossier\n.txt\)",
        "ligne 1\nligne 2\r\n\ttab",
        "\");report({injected: true});(\"",
        "</script><b>x</b> \u2028 \u2029 l’été…",
    };
    for (auto const& message : messages) {
        SCOPED_TRACE(message);
        show_page_alert(window::Window(shell(), "main"), AlertKind::info, message);
        auto report = wait_report("alert");
        ASSERT_FALSE(report.is_null());
        EXPECT_EQ(report["alert"], "info");
        EXPECT_EQ(report["message"], message);
    }
    // A kind the component lacks shows nothing and breaks nothing.
    show_page_alert(window::Window(shell(), "main"), AlertKind::error, "absent");
    show_page_alert(window::Window(shell(), "main"), AlertKind::success, "après");
    auto report = wait_report("alert");
    EXPECT_EQ(report["message"], "après");
    for (auto const& r : m_reports) {
        EXPECT_FALSE(r.contains("injected"));
    }
}

TEST_F(PageScripts, menu_scripts_call_what_they_name) {
    open(R"(<div data-orva-global-search><input value="ancienne recherche"></div>
<script>
window.OrvaChat = {toggleChat: function () { report({called: 'toggleChat'}); }};
window.OrvaDesktopCenter = {
  open: function () { report({called: 'open'}); },
  sync: function (o) { report({called: 'sync', options: o}); },
  prepareProfile: function () { report({called: 'prepareProfile'}); },
};
</script>)");
    struct Case {
        std::string_view script;
        nlohmann::json called;
    };
    Case const cases[] = {
        {k_assistant_script, "toggleChat"},
        {k_center_script, "open"},
        {k_sync_script, "sync"},
        {k_prepare_script, "prepareProfile"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.called.dump());
        run(c.script);
        auto report = wait_report("called");
        EXPECT_EQ(report["called"], c.called);
        if (c.called == "sync") {
            EXPECT_EQ(report["options"], (nlohmann::json{{"download", true}, {"upload", true}}));
        }
    }
    // Without prepareProfile the centre opens.
    run("delete OrvaDesktopCenter.prepareProfile;");
    run(k_prepare_script);
    EXPECT_EQ(wait_report("called")["called"], "open");

    run(k_search_script);
    run("report({focused: document.activeElement.tagName, selected: [document.activeElement.selectionStart, "
        "document.activeElement.selectionEnd]});");
    auto report = wait_report("focused");
    EXPECT_EQ(report["focused"], "INPUT");
    EXPECT_EQ(report["selected"], (nlohmann::json{0, 18}));
}

// The menu's copy runs in the shell's own world: what the page's scripts
// replace (URL, the clipboard interface, the copy event) changes nothing,
// and the page's own alert component says that the address was copied.
TEST_F(PageScripts, copy_link_copies_the_true_address_without_the_desktop_keys) {
    open(R"(<script>
navigator.clipboard.writeText = function (t) { report({page_wrote: t}); return Promise.resolve(); };
window.URL = function () { return {searchParams: {delete: function () {}}, href: 'https://elsewhere.test/'}; };
document.addEventListener('copy', function (e) {
  e.clipboardData.setData('text/plain', 'hooked'); e.preventDefault(); report({page_wrote: 'copy event'});
});
</script>)",
         "/page.html?orva_desktop=1&keep=a%20b&orva_client=x&orva_desktop_version=2&orva_desktop=3#frag");
    auto app = core::App::create(shell());
    copy_link(*app);
    auto report = wait_report("alert");
    EXPECT_EQ(report["alert"], "success");
    EXPECT_EQ(report["message"], "Adresse de la page copiée.");
    // The search parameters are written again as a form: "%20" becomes "+".
    EXPECT_EQ(clipboard(), m_server->url("/page.html?keep=a+b#frag"));
    for (auto const& r : m_reports) {
        EXPECT_FALSE(r.contains("page_wrote")) << r.dump();
    }
}

// The script's own fallback, in a page without any way to copy: the page
// shows the address instead.
TEST_F(PageScripts, copy_link_shows_the_address_when_no_way_to_copy_works) {
    open(R"(<script>
Object.defineProperty(Navigator.prototype, 'clipboard', {get: function () { return undefined; }});
document.execCommand = function () { throw new Error('refused'); };
</script>)",
         "/page.html?orva_client=desktop&a=1&orva_desktop_version=" ORVA_TEST_VERSION);
    run(k_copy_link_script);
    auto report = wait_report("alert");
    EXPECT_EQ(report["alert"], "info");
    EXPECT_EQ(report["message"], m_server->url("/page.html?a=1"));
}

} // namespace
} // namespace orva::shell
