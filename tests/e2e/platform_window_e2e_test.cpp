// The platform window keeps to its server, with the whole program under
// Xvfb and openbox, real clicks, the platform stand-in and a second HTTPS
// server as another site, both recording every request, and a stand-in for
// the desktop's URL opener (xdg-open) first on the path that records its
// arguments. What the servers did not receive proves what never left the
// window.
//
// The platform's pages go where the test sends them (platform_server.py,
// /control), and each scene fills the window with what is to be clicked, so
// that a click in the middle of the window (or of one quarter) hits it
// whatever the window's decorations.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop_support.h"
#include "gui_support.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char k_settings_route[] = "/__orva_desktop_server_settings__";
constexpr char k_install_route[] = "/__orva_update__/install";

class PlatformWindowE2e : public PlatformSessionTest {
protected:
    // The platform window shows the scene `path` of the platform server.
    // A scene shown before loads again: its report is counted anew.
    void show(std::string const& path) {
        std::string const report = "loaded " + path;
        auto const times = [&] { return std::ranges::count(m_server->reports(), report); };
        auto const before = times();
        m_server->send_pages_to(m_server->origin() + path);
        ASSERT_TRUE(wait_until([&] { return times() > before; }, 15s))
            << "the scene " << path << " did not load";
        // The page's own scripts run on "load", after its report.
        std::this_thread::sleep_for(300ms);
    }

    // A click at (x, y) of the platform window, as a user makes it (the left
    // button unless `button` says otherwise).
    void click(int x = k_width / 2, int y = k_height / 2, int button = 1) const {
        std::string const window = std::to_string(m_platform);
        run_program({"xdotool", "windowactivate", "--sync", window});
        run_program({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y),
                     "click", std::to_string(button)});
    }

    // What the URL opener was started with, one line per start.
    std::vector<std::string> opened() const {
        std::vector<std::string> lines;
        std::istringstream log(read_file(m_opened_log));
        for (std::string line; std::getline(log, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    bool opened_with(std::vector<std::string> const& expected) const {
        return wait_until([&] { return opened() == expected; }, 10s);
    }

    static std::string opener_line(std::string const& url) { return "argc=1 [" + url + "]"; }

    std::size_t platform_requests(std::string const& path) const { return m_server->count("GET " + path); }

    bool settings_shown(std::chrono::milliseconds timeout) const {
        return wait_until(
            [&] {
                auto all = client_windows();
                return std::find(all.begin(), all.end(), m_settings) != all.end();
            },
            timeout);
    }

    // The windows besides the settings and platform windows: pop-ups.
    std::vector<unsigned long> popups() const {
        auto all = client_windows();
        std::erase(all, m_settings);
        std::erase(all, m_platform);
        return all;
    }

    // Opens the context menu of what is at (x, y) with a right click and
    // chooses its first item with the keyboard, as a user does.
    void choose_first_menu_item(int x, int y) const {
        click(x, y, 3);
        std::this_thread::sleep_for(500ms);
        run_program({"xdotool", "key", "Down", "Return"});
    }

    // Closing the settings window while the platform window exists only hides it.
    void hide_settings() const {
        run_program({"wmctrl", "-i", "-c", std::to_string(m_settings)});
        ASSERT_TRUE(wait_until([&] { return !settings_shown(0ms); }, 10s)) << "the settings window stayed";
    }
};

TEST_F(PlatformWindowE2e, other_sites_and_relay_logins_go_to_the_system_without_a_request_from_the_window) {
    std::string const other = m_other->origin() + "/page?from=";
    std::string const relay = m_server->origin() + "/connexion/?relais=k1";
    std::string const relay_sso = m_server->origin() + "/connexion/sso/?a=1&relais";
    std::vector<std::string> expected;

    // A link to another site.
    show("/scene/link?href=" + encoded(other + "link"));
    click();
    expected.push_back(opener_line(other + "link"));
    EXPECT_TRUE(opened_with(expected));

    // A link to a relay login: its one-time key never reaches the server.
    show("/scene/link?href=" + encoded(relay));
    click();
    expected.push_back(opener_line(relay));
    EXPECT_TRUE(opened_with(expected));

    // A button whose click handler goes to a relay login.
    show("/scene/button?href=" + encoded(relay_sso));
    click();
    expected.push_back(opener_line(relay_sso));
    EXPECT_TRUE(opened_with(expected));

    // A link of the server that the server redirects to another site.
    show("/scene/link?href=" + encoded("/r302?to=" + encoded(other + "redirect")));
    click();
    expected.push_back(opener_line(other + "redirect"));
    EXPECT_TRUE(opened_with(expected));
    EXPECT_EQ(platform_requests("/r302?"), 1u);

    EXPECT_EQ(platform_requests("/connexion/"), 0u);
    EXPECT_EQ(m_other->requests(), std::vector<std::string>{});

    // A script of the page that goes to another site on its own: nothing
    // before its request tells the page from a frame, so the other site gets
    // that one request; the response is refused, shows nothing, and the
    // address goes to the system.
    show("/scene/timer?href=" + encoded(other + "timer"));
    expected.push_back(opener_line(other + "timer"));
    EXPECT_TRUE(opened_with(expected));
    EXPECT_EQ(m_other->requests(), (std::vector<std::string>{"GET /page?from=timer HTTP/1.1"}));
    // The page stayed: it still follows the test.
    show("/scene/link?href=%2F");
}

TEST_F(PlatformWindowE2e, reserved_routes_become_shell_actions_and_never_reach_the_server) {
    // The injected "Connexion serveur" button brings the shell's server
    // settings forward.
    show("/scene/toolbar");
    click();
    EXPECT_TRUE(settings_shown(10s)) << "the settings window did not come forward";
    hide_settings();

    // The update banner's route: the installation (nothing to install here).
    show("/scene/link?href=" + encoded(k_install_route));
    click();
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(settings_shown(0ms));

    // A link of the server that the server redirects to the settings route.
    show("/scene/link?href=" + encoded("/r302?to=" + encoded(k_settings_route)));
    click();
    EXPECT_TRUE(settings_shown(10s)) << "the redirect did not bring the settings window forward";
    hide_settings();
    EXPECT_EQ(platform_requests("/r302?"), 1u);

    // A script of the page on its own: refused, without any action.
    show("/scene/timer?href=" + encoded(std::string(k_settings_route) + "?timer=1"));
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(settings_shown(0ms)) << "a page's script alone brought the settings window forward";
    show("/scene/link?href=%2F");

    EXPECT_EQ(platform_requests(k_settings_route), 0u);
    EXPECT_EQ(platform_requests(k_install_route), 0u);
    EXPECT_EQ(opened(), std::vector<std::string>{});
}

TEST_F(PlatformWindowE2e, frames_load_as_in_a_browser_and_their_links_load_in_them) {
    std::string const cross =
        m_other->origin() + "/scene/link?href=" + encoded(m_other->origin() + "/page?from=cross-frame");
    show("/scene/frames?cross=" + encoded(cross));
    for (char const* kind : {"srcdoc", "data", "blank"}) {
        EXPECT_TRUE(reported(std::string("frame ") + kind + " loaded", 10s)) << kind;
    }
    EXPECT_TRUE(wait_until([&] { return m_other->count("GET /scene/link?") == 1; }, 10s));

    // One click per quarter: another site's frame, srcdoc, data: and a frame
    // the page wrote.
    click(k_width / 4, k_height / 4);
    EXPECT_TRUE(wait_until([&] { return m_other->count("GET /page?from=cross-frame ") == 1; }, 10s));
    click(3 * k_width / 4, k_height / 4);
    EXPECT_TRUE(reported("loaded /page?from=srcdoc-frame top=false", 10s));
    click(k_width / 4, 3 * k_height / 4);
    EXPECT_TRUE(reported("loaded /page?from=data-frame top=false", 10s));
    click(3 * k_width / 4, 3 * k_height / 4);
    EXPECT_TRUE(reported("loaded /page?from=blank-frame top=false", 10s));

    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(opened(), std::vector<std::string>{});
    // The page itself stayed.
    show("/scene/link?href=%2F");
}

TEST_F(PlatformWindowE2e, new_windows_open_popups_on_the_server_and_the_system_otherwise) {
    std::string const same = m_server->origin() + "/page?from=popup";
    std::string const other = m_other->origin() + "/page?from=blank";
    show("/scene/split?left=" + encoded(same) + "&right=" + encoded(other));

    click(k_width / 4, k_height / 2);
    unsigned long popup = 0;
    ASSERT_TRUE(wait_until(
        [&] {
            auto all = client_windows();
            std::erase(all, m_settings);
            std::erase(all, m_platform);
            popup = all.size() == 1 ? all.front() : 0;
            return popup != 0;
        },
        15s))
        << "no pop-up window";
    EXPECT_TRUE(reported("loaded /page?from=popup top=true", 10s));

    click(3 * k_width / 4, k_height / 2);
    EXPECT_TRUE(opened_with({opener_line(other)}));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(m_other->requests(), std::vector<std::string>{});
    auto all = client_windows();
    std::erase(all, m_settings);
    EXPECT_EQ(all.size(), 2u) << describe_windows();
}

TEST_F(PlatformWindowE2e, downloads_land_in_downloads_under_free_names_with_messages_in_the_page) {
    std::string const cd = encoded("attachment; filename=\"export final.csv\"");
    struct Step {
        std::string path;
        std::string name;
    };
    Step const k_steps[] = {
        {"/dl/rapport.pdf", "rapport.pdf"},
        {"/dl/rapport.pdf", "rapport (1).pdf"},
        {"/dl/x?cd=" + cd, "export final.csv"},
        {"/dl/x?cd=" + cd, "export final (1).csv"},
    };
    show("/scene/link?href=%2F");
    for (auto const& step : k_steps) {
        SCOPED_TRACE(step.name);
        m_server->send_pages_to(m_server->origin() + step.path);
        EXPECT_TRUE(reported(
            "alert info Téléchargement de « " + step.name + " » dans votre dossier Téléchargements…", 15s));
        EXPECT_TRUE(
            reported("alert success « " + step.name + " » est enregistré dans Téléchargements.", 15s));
    }
    fs::path const downloads = m_environment->downloads();
    std::string const rapport(read_file(downloads / "rapport.pdf"));
    EXPECT_EQ(rapport.size(), 200 * std::string("contents of rapport.pdf\n").size());
    EXPECT_EQ(read_file(downloads / "rapport (1).pdf"), rapport);
    EXPECT_EQ(read_file(downloads / "export final.csv").size(), 200 * std::string("contents of x\n").size());
    EXPECT_EQ(read_file(downloads / "export final (1).csv"), read_file(downloads / "export final.csv"));

    // The server ends the connection in the middle of the file.
    m_server->send_pages_to(m_server->origin() + "/dl/coupe.bin?cut=1");
    EXPECT_TRUE(reported("alert error Le téléchargement de « coupe.bin » a échoué.", 15s));
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(downloads)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"export final (1).csv", "export final.csv", "rapport (1).pdf",
                                               "rapport.pdf"}));
}

// One click whose handler asks for a thousand windows, in the page or in
// another site's frame, opens one pop-up; the page's other requests are
// dropped without reaching the server.
TEST_F(PlatformWindowE2e, one_click_opens_one_window_however_many_the_page_asks_for) {
    std::string const own = m_server->origin() + "/page?from=many";
    show("/scene/open?count=1000&href=" + encoded(own));
    click();
    ASSERT_TRUE(wait_until([&] { return popups().size() == 1; }, 15s)) << "no pop-up window";
    EXPECT_TRUE(reported("loaded /page?from=many top=true", 10s));
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(popups().size(), 1u) << describe_windows();
    EXPECT_EQ(platform_requests("/page?from=many "), 1u);

    std::string const framed = m_server->origin() + "/page?from=framed";
    show("/scene/frame?src=" + encoded(m_other->origin() + "/scene/open?count=1000&href=" + encoded(framed)));
    ASSERT_TRUE(wait_until([&] { return m_other->count("GET /scene/open?") == 1; }, 10s));
    std::this_thread::sleep_for(300ms);
    click();
    ASSERT_TRUE(wait_until([&] { return popups().size() == 2; }, 15s)) << describe_windows();
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(popups().size(), 2u) << describe_windows();
    EXPECT_EQ(platform_requests("/page?from=framed "), 1u);
    EXPECT_EQ(opened(), std::vector<std::string>{});
}

// A page's script that moves to another site every 15 ms, with no click,
// reaches the system once; another site's frame doing so to the top window
// after one click in it, at most twice (once for the click, once without).
TEST_F(PlatformWindowE2e, a_storm_of_other_site_navigations_reaches_the_system_once_per_action) {
    std::string const target = m_other->origin() + "/page?from=storm";
    show("/scene/storm?every=15&for=3000&href=" + encoded(target));
    std::this_thread::sleep_for(6s);
    auto const by_script = opened();
    EXPECT_EQ(by_script.size(), 1u) << ::testing::PrintToString(by_script);
    for (auto const& line : by_script) {
        EXPECT_TRUE(line.starts_with(opener_line(target + "&n=").substr(0, 8 + target.size()))) << line;
    }
    // The page stayed.
    show("/scene/link?href=%2F");

    std::string const framed = m_other->origin() + "/page?from=frame-storm";
    show(
        "/scene/frame?src=" +
        encoded(m_other->origin() + "/scene/storm?on=click&top=1&every=15&for=3000&href=" + encoded(framed)));
    ASSERT_TRUE(wait_until([&] { return m_other->count("GET /scene/storm?") == 1; }, 10s));
    std::this_thread::sleep_for(300ms);
    click();
    std::this_thread::sleep_for(6s);
    std::size_t const by_frame = opened().size() - by_script.size();
    EXPECT_GE(by_frame, 1u);
    EXPECT_LE(by_frame, 2u) << read_file(m_opened_log);
    show("/scene/link?href=%2F");
}

// A user's click on a link that asks to download a data: export saves it
// under the link's name, with its two messages in the page; a data: page is
// still never shown.
TEST_F(PlatformWindowE2e, a_users_click_on_a_data_download_link_saves_the_file_with_its_messages) {
    std::string const csv = "data:text/csv;charset=utf-8," + encoded("nom;total\nOrva;42\n");
    show("/scene/link?download=export.csv&href=" + encoded(csv));
    click();
    EXPECT_TRUE(
        reported("alert info Téléchargement de « export.csv » dans votre dossier Téléchargements…", 15s));
    EXPECT_TRUE(reported("alert success « export.csv » est enregistré dans Téléchargements.", 15s));
    EXPECT_EQ(read_file(m_environment->downloads() / "export.csv"), "nom;total\nOrva;42\n");

    show("/scene/link?href=" + encoded("data:text/html,<p>x</p>"));
    click();
    std::this_thread::sleep_for(1s);
    // The page stayed: it still follows the test.
    show("/scene/link?href=%2F");
}

// The context menu's items for a link never send the shell's routes or a
// relay login: they have no open or download item (the first item is the
// copy one); another site's link goes to the system without a request from
// the window. From the keyboard too.
TEST_F(PlatformWindowE2e, the_context_menus_link_items_send_no_shell_route_and_no_relay_key) {
    std::string const relay = m_server->origin() + "/connexion/?relais=k2";
    for (std::string const& href : {std::string(k_install_route), std::string(k_settings_route), relay}) {
        SCOPED_TRACE(href);
        show("/scene/link?href=" + encoded(href));
        choose_first_menu_item(k_width / 2, k_height / 2);
        std::this_thread::sleep_for(1s);
    }
    EXPECT_FALSE(settings_shown(0ms));

    std::string const other = m_other->origin() + "/page?from=menu";
    show("/scene/link?href=" + encoded(other));
    choose_first_menu_item(k_width / 2, k_height / 2);
    EXPECT_TRUE(opened_with({opener_line(other)}));

    // The user's own click on the relay login's link goes to the system; the
    // menu key on that link, focused, sends nothing.
    show("/scene/link?href=" + encoded(relay));
    click();
    EXPECT_TRUE(opened_with({opener_line(other), opener_line(relay)}));
    show("/scene/link?href=" + encoded(relay));
    run_program({"xdotool", "windowactivate", "--sync", std::to_string(m_platform)});
    run_program({"xdotool", "key", "Tab", "shift+F10"});
    std::this_thread::sleep_for(500ms);
    run_program({"xdotool", "key", "Down", "Return"});
    std::this_thread::sleep_for(1s);

    EXPECT_EQ(platform_requests(k_install_route), 0u);
    EXPECT_EQ(platform_requests(k_settings_route), 0u);
    EXPECT_EQ(platform_requests("/connexion/"), 0u);
    EXPECT_EQ(m_other->count("GET /page?from=menu"), 0u);
    EXPECT_EQ(opened(), (std::vector<std::string>{opener_line(other), opener_line(relay)}));
}

// Another site's frame cannot bring the shell's settings forward: neither by
// asking for a window at the settings route, nor by sending the top window
// through its own redirect to it, even after the user's click in it.
TEST_F(PlatformWindowE2e, a_foreign_frame_cannot_reach_the_settings_route) {
    std::string const route = m_server->origin() + k_settings_route;
    std::string const frames[] = {
        m_other->origin() + "/scene/open?count=1&href=" + encoded(route),
        m_other->origin() + "/scene/top?href=" + encoded(m_other->origin() + "/r302?to=" + encoded(route)),
    };
    for (std::string const& frame : frames) {
        SCOPED_TRACE(frame);
        show("/scene/frame?src=" + encoded(frame));
        std::this_thread::sleep_for(500ms);
        click();
        std::this_thread::sleep_for(1500ms);
        EXPECT_FALSE(settings_shown(0ms)) << "a frame brought the settings window forward";
        EXPECT_EQ(popups(), std::vector<unsigned long>{}) << describe_windows();
    }
    EXPECT_EQ(platform_requests(k_settings_route), 0u);
    EXPECT_EQ(opened(), std::vector<std::string>{});
    // The page stayed.
    show("/scene/link?href=%2F");
}

} // namespace
} // namespace orva::test
