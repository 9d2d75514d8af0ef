// The injected script in real WebKit pages: the frozen shell object in the
// top-level document only, and the "Connexion serveur" button where a page
// needs it, leading to the settings route whatever the page does.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/app.h"
#include "shell/platform_window_builder.h"
#include "shell_fixture.h"
#include "support/version.h"

namespace orva::shell {
namespace {

using namespace std::chrono_literals;

// What a page reports once loaded: the shell object, the button and a frame.
constexpr char k_inspect[] =
    "{inspected: true,"
    " shell: JSON.stringify(window.OrvaDesktopShell),"
    " frozen: Object.isFrozen(window.OrvaDesktopShell),"
    " buttons: document.querySelectorAll('#orva-desktop-server').length,"
    " tag: (document.getElementById('orva-desktop-server') || {}).tagName || null,"
    " text: (document.getElementById('orva-desktop-server') || {}).textContent || null,"
    " type: (document.getElementById('orva-desktop-server') || {}).type || null,"
    " parent: ((document.getElementById('orva-desktop-server') || {}).parentNode || {}).className || null,"
    " last: !!document.getElementById('orva-desktop-server') &&"
    "   document.getElementById('orva-desktop-server') === "
    "   document.getElementById('orva-desktop-server').parentNode.lastElementChild,"
    " style: (document.getElementById('orva-desktop-server') || {style: {}}).style.cssText || null,"
    " position: (document.getElementById('orva-desktop-server') || {style: {}}).style.position,"
    " frame_shell: document.getElementById('frame') ?"
    "   typeof document.getElementById('frame').contentWindow.OrvaDesktopShell : null,"
    " frame_buttons: document.getElementById('frame') ?"
    "   document.getElementById('frame').contentDocument.querySelectorAll('#orva-desktop-server').length : "
    "null}";

// Each test calls open once: it writes the two pages, serves them, builds the shell, the app and
// the platform window, then waits for the page's report; m_dir, m_server, m_assets, make_shell,
// shell and wait_report come from test::ShellTest.
class PlatformToolbar : public test::ShellTest {
protected:
    // Opens `page` (served from this test's folder) in a platform window as
    // `build_platform_window` makes it, and answers what the page reports.
    nlohmann::json open(std::string const& body, window::NavigationHandler on_navigation = {}) {
        // An empty in-memory asset map; every page these tests load comes from the page server
        // started below.
        m_assets = std::make_shared<test::MemoryAssets>(std::map<std::string, std::string>{});
        test::write_file(m_dir / "pages" / "frame.html", "<!doctype html><p>frame</p>");
        // The report script goes last in the body, so it runs after any script the test puts in
        // the page, and it reports once the page has loaded.
        test::write_file(m_dir / "pages" / "page.html",
                         "<!doctype html><html><head><meta charset=utf-8><title>P</title></head><body>" +
                             body + test::report_on_load(k_inspect) + "</body></html>");
        m_server = std::make_unique<test::PageServer>(m_dir / "pages");
        auto& shell = make_shell();
        m_app = core::App::create(shell);
        m_page = m_server->url("/page.html");
        // build_platform_window receives both the page URL and that URL's origin, here the local
        // page server's.
        auto origin = url::parse(m_page)->origin();
        window::WindowBuilder builder = build_platform_window(*m_app, "main", m_page, origin);
        // Replaces whatever navigation handler the builder already holds; when a test passes none,
        // an empty handler is set.
        builder.on_navigation = std::move(on_navigation);
        // EXPECT rather than ASSERT, because ASSERT cannot return from a function that returns a
        // value; each test asserts instead that the report is not null.
        EXPECT_TRUE(shell.build_window(std::move(builder)));
        // Waits for the object whose inspected key k_inspect sets to true.
        return wait_report("inspected");
    }

    std::shared_ptr<core::App> m_app;
    // Kept so the click test can check that the window never left this page.
    std::string m_page;
};

TEST_F(PlatformToolbar, a_page_without_top_bar_gets_the_fixed_button_and_frames_get_nothing) {
    auto report = open("<main>content</main><iframe id=frame src=\"/frame.html\"></iframe>");
    ASSERT_FALSE(report.is_null());
    // The shell object serialises to exactly these three keys, in this order, with the settings
    // route as a path on the current server.
    EXPECT_EQ(report["shell"], "{\"version\":\"" ORVA_TEST_VERSION "\",\"os\":\"linux\","
                               "\"settingsRoute\":\"/__orva_desktop_server_settings__\"}");
    EXPECT_EQ(report["frozen"], true);
    EXPECT_EQ(report["buttons"], 1);
    EXPECT_EQ(report["tag"], "BUTTON");
    EXPECT_EQ(report["text"], "Connexion serveur");
    EXPECT_EQ(report["type"], "button");
    EXPECT_EQ(report["last"], true);
    EXPECT_EQ(report["position"], "fixed");
    // Each declaration is looked up as a substring, so their order and any further declarations
    // the script adds do not matter.
    std::string style = report["style"];
    for (auto const* part : {"position: fixed;", "top: 12px;", "right: 12px;", "z-index: 2000;",
                             "border-radius: 20px;", "color: rgb(56, 116, 255);", "cursor: pointer;"}) {
        SCOPED_TRACE(part);
        EXPECT_NE(style.find(part), std::string::npos) << style;
    }
    // typeof yields the string "undefined" when the iframe's window has no shell object, so the
    // script runs only in the top-level document.
    EXPECT_EQ(report["frame_shell"], "undefined");
    EXPECT_EQ(report["frame_buttons"], 0);
}

TEST_F(PlatformToolbar, the_button_joins_the_top_bar) {
    // A nav with class navbar-top takes the button as its last child, and the empty position shows
    // no inline fixed position is set there.
    auto report = open("<nav class=\"navbar-top\"><a href=\"/\">Accueil</a><span>Nom</span></nav>");
    ASSERT_FALSE(report.is_null());
    EXPECT_EQ(report["buttons"], 1);
    EXPECT_EQ(report["parent"], "navbar-top");
    EXPECT_EQ(report["last"], true);
    EXPECT_EQ(report["position"], "");
}

// One shell per test process: each case of a page that keeps its own
// centre or button is a test of its own.
TEST_F(PlatformToolbar, a_page_with_a_desktop_centre_gets_none) {
    auto report = open("<script>window.OrvaDesktopCenter = {};</script>");
    ASSERT_FALSE(report.is_null());
    EXPECT_EQ(report["buttons"], 0);
}

TEST_F(PlatformToolbar, a_desktop_centre_defined_before_load_is_enough) {
    // The centre appears only at DOMContentLoaded, before the load event on which the page
    // reports.
    auto report = open("<script>addEventListener('DOMContentLoaded', function () { window.OrvaDesktopCenter "
                       "= {}; });</script>");
    ASSERT_FALSE(report.is_null());
    EXPECT_EQ(report["buttons"], 0);
}

TEST_F(PlatformToolbar, an_element_with_the_buttons_id_is_not_doubled) {
    // The count stays at 1 and the tag is DIV, so the page's own element is kept and no button is
    // added.
    auto report = open("<div id=\"orva-desktop-server\">mine</div>");
    ASSERT_FALSE(report.is_null());
    EXPECT_EQ(report["buttons"], 1);
    EXPECT_EQ(report["tag"], "DIV");
}

TEST_F(PlatformToolbar, the_button_leads_to_the_route_read_before_the_page_ran) {
    std::vector<std::string> asked;
    auto report = open("<script>window.OrvaDesktopShell = {settingsRoute: '/elsewhere/'};</script>",
                       [&](window::NavigationRequest const& request) {
                           asked.push_back(request.url);
                           return request.url.find("__orva_desktop_server_settings__") == std::string::npos;
                       });
    ASSERT_FALSE(report.is_null());
    EXPECT_EQ(report["buttons"], 1);
    ASSERT_TRUE(shell().eval_script("main", "document.getElementById('orva-desktop-server').click();"));
    std::string const route = m_server->url("/__orva_desktop_server_settings__");
    // The last navigation asked for is the settings route on the page server, not the
    // '/elsewhere/' the page wrote over the shell object.
    ASSERT_TRUE(test::pump_until([&] { return !asked.empty() && asked.back() == route; }));
    // Leaves time for any later navigation, which the URL check below would then catch.
    test::pump_for(300ms);
    auto current = shell().get_webview_url("main");
    ASSERT_TRUE(current);
    EXPECT_EQ(*current, m_page);
}

} // namespace
} // namespace orva::shell
