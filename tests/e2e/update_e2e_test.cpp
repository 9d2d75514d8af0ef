// An update from the platform, with the whole program under Xvfb and
// openbox: the platform stand-in offers version 9.9.9 from the program's
// start on (platform_server.py, "An update on offer"), with a package
// signed with the test build's own key pair whose installer records how it
// was started, and a second HTTPS server plays another site. Every request
// is logged, so the stand-in's log tells whether and when the package left
// the server. The platform's pages report each update banner that the
// program draws into them, with the place of its accept button, which the
// test then clicks as a user does; the other site's frames report the
// clicks that reach them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop_support.h"
#include "gui_support.h"
#include "support/base64.h"
#include "support/version.h"
#include "updater/update_key.h"

namespace orva::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr char k_install_route[] = "/__orva_update__/install";
constexpr char k_update_check[] = "GET /api/v1/apps/updates/desktop/linux/x86_64/" ORVA_TEST_VERSION "/ ";

class UpdateE2e : public PlatformSessionTest {
protected:
    void before_start() override { m_server->offer_update(); }

    // The update banners that the platform's pages reported, oldest first.
    std::vector<json> banners() const {
        std::vector<json> found;
        for (auto const& report : m_server->reports()) {
            if (report.starts_with("banner ")) {
                found.push_back(json::parse(report.substr(7)));
            }
        }
        return found;
    }

    // The `n`th banner (from 1), once a page reported it within `timeout`.
    std::optional<json> banner(std::size_t n, std::chrono::milliseconds timeout) const {
        std::vector<json> found;
        if (!wait_until(
                [&] {
                    found = banners();
                    return found.size() >= n;
                },
                timeout)) {
            return std::nullopt;
        }
        return found[n - 1];
    }

    // A user's left click on the banner's accept button, placed from the
    // window's bottom right corner, where the banner is drawn.
    void click_accept(json const& shown) const {
        std::string const window = std::to_string(m_platform);
        int width = 0;
        int height = 0;
        std::istringstream geometry(run_program({"xdotool", "getwindowgeometry", "--shell", window}));
        for (std::string line; std::getline(geometry, line);) {
            if (line.starts_with("WIDTH=")) {
                width = std::stoi(line.substr(6));
            } else if (line.starts_with("HEIGHT=")) {
                height = std::stoi(line.substr(7));
            }
        }
        ASSERT_GT(width, 0);
        ASSERT_GT(height, 0);
        int const x = width - shown["right"].get<int>();
        int const y = height - shown["bottom"].get<int>();
        run_program({"xdotool", "windowactivate", "--sync", window});
        run_program(
            {"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
    }

    // The platform window shows the scene `path` of the platform server.
    void show(std::string const& path) {
        m_server->send_pages_to(m_server->origin() + path);
        ASSERT_TRUE(reported("loaded " + path, 15s)) << "the scene " << path << " did not load";
        // The page's own scripts run on "load", after its report.
        std::this_thread::sleep_for(300ms);
    }

    // A user's left click in the middle of the platform window.
    void click() const {
        std::string const window = std::to_string(m_platform);
        run_program({"xdotool", "windowactivate", "--sync", window});
        run_program({"xdotool", "mousemove", "--window", window, std::to_string(k_width / 2),
                     std::to_string(k_height / 2), "click", "1"});
    }

    // Keys pressed in the platform window.
    void press(std::string const& keys) const {
        std::string const window = std::to_string(m_platform);
        run_program({"xdotool", "windowactivate", "--sync", window});
        (void)wait_until([&] { return active_window() == m_platform; }, 5s);
        std::this_thread::sleep_for(300ms);
        run_program({"xdotool", "key", "--clearmodifiers", keys});
    }

    bool reported_by_other(std::string const& report, std::chrono::milliseconds timeout) const {
        return wait_until(
            [&] {
                auto const reports = m_other->reports();
                return std::find(reports.begin(), reports.end(), report) != reports.end();
            },
            timeout);
    }

    // The user accepts `offer`: the package is requested once, its installer
    // starts with the path of the program, and the program ends with 0.
    void accept_and_expect_installation(json const& offer) const {
        click_accept(offer);
        EXPECT_EQ(m_program->wait_exit(30s), 0) << "the program did not end by itself";
        EXPECT_EQ(package_requests(), 1u);
        EXPECT_TRUE(wait_until([&] { return !m_server->installer_starts().empty(); }, 10s));
        EXPECT_EQ(
            m_server->installer_starts(),
            std::vector<std::string>{"argc=2 [--relaunch] [" + fs::canonical(test_program()).string() + "]"});
    }

    std::size_t package_requests() const {
        return m_server->count(std::string("GET ") + PlatformServer::k_update_package + " ");
    }
};

void expect_offer(json const& shown) {
    EXPECT_EQ(shown["title"], "Mise à jour de Orva Desktop");
    EXPECT_EQ(shown["text"], "Version 9.9.9 disponible (vous utilisez la " ORVA_TEST_VERSION
                             ").\nCorrections de test.\nVos espaces "
                             "hors connexion, vos envois en attente et vos réglages sont conservés.");
    EXPECT_EQ(shown["buttons"], json::array({"Plus tard", "Mettre à jour"}));
}

TEST_F(UpdateE2e, the_user_accepts_the_banner_and_the_installer_takes_over) {
    auto const offer = banner(1, 30s);
    ASSERT_TRUE(offer) << "no update banner in the platform window";
    expect_offer(*offer);
    EXPECT_EQ(m_server->count(k_update_check), 1u);

    // Offered is not accepted: nothing is downloaded while the banner waits.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(package_requests(), 0u);
    EXPECT_EQ(m_server->installer_starts(), std::vector<std::string>{});
    screenshot("update-banner");

    accept_and_expect_installation(*offer);
}

// Pages and frames that send the window to the installation's route without
// the user: each scene runs while the update found at start-up is pending,
// so that a route that got through would install it at once.
TEST_F(UpdateE2e, pages_and_frames_cannot_install_without_the_user) {
    ASSERT_TRUE(banner(1, 30s)) << "no update banner in the platform window";
    std::string const install = m_server->origin() + k_install_route;
    std::string const redirect = m_other->origin() + "/r302?to=" + encoded(install);
    auto const framed = [&](std::string const& action, std::string const& url) {
        return "/scene/update-frame?src=" +
               encoded(m_other->origin() + "/scene/update-button?do=" + action + "&url=" + encoded(url));
    };
    struct Scene {
        char const* name;
        std::string path;
        // What the other site's frame reports once the user's click reached it.
        char const* clicked;
    };
    Scene const k_scenes[] = {
        {"another site's frame opens the route in a new window on a click", framed("open", install),
         "clicked open"},
        {"another site's frame sends the page to its redirect to the route on a click",
         framed("top", redirect), "clicked top"},
        {"the page's script goes to another site's redirect to the route",
         "/scene/timer?href=" + encoded(redirect), nullptr},
    };
    for (auto const& scene : k_scenes) {
        SCOPED_TRACE(scene.name);
        show(scene.path);
        if (scene.clicked != nullptr) {
            ASSERT_TRUE(reported_by_other("loaded update-button", 15s)) << "the frame did not load";
            click();
            ASSERT_TRUE(reported_by_other(scene.clicked, 10s)) << "the click did not reach the frame";
        }
        std::this_thread::sleep_for(2s);
        EXPECT_EQ(package_requests(), 0u);
        EXPECT_EQ(m_server->installer_starts(), std::vector<std::string>{});
        ASSERT_EQ(m_program->wait_exit(0ms), std::nullopt) << "the program ended";
        auto others = client_windows();
        std::erase(others, m_settings);
        std::erase(others, m_platform);
        EXPECT_EQ(others, std::vector<unsigned long>{}) << describe_windows();
    }

    // The user still installs: a check from the menu ("Orva", "Rechercher une
    // mise à jour…") shows the offer again, and its banner's button installs.
    show("/");
    // F10 selects "Orva" in the menu bar; Down opens it on its first item.
    press("F10");
    for (char const* key : {"Down", "Down", "Return"}) {
        std::this_thread::sleep_for(300ms);
        run_program({"xdotool", "key", key});
    }
    auto const offer = banner(2, 20s);
    ASSERT_TRUE(offer) << "no update banner after the menu's check";
    expect_offer(*offer);
    EXPECT_EQ(m_server->count(k_update_check), 2u);
    EXPECT_EQ(package_requests(), 0u);
    accept_and_expect_installation(*offer);
}

// The shipped program verifies packages with the built-in key (or the one
// that ORVA_UPDATE_PUBLIC_KEY gives the whole build) and holds no other; the
// test build holds only the test key pair's.
TEST(update_keys, the_shipped_program_keeps_its_key_and_only_the_test_build_has_the_test_key) {
    std::string const shipped = read_file(shipped_program());
    std::string const test_build = read_file(test_program());
    std::string const built_in(updater::k_update_public_key);
    std::string const test_key =
        orva::testing::base64(read_file(std::string(ORVA_BINARY_DIR) + "/test-pki/update.pub"));
    std::string const replacement = ORVA_UPDATE_PUBLIC_KEY_FILE;
    std::string const shipped_key =
        replacement.empty() ? built_in : orva::testing::base64(read_file(replacement));
    ASSERT_FALSE(shipped.empty());
    ASSERT_FALSE(test_build.empty());

    EXPECT_NE(shipped.find(shipped_key), std::string::npos);
    EXPECT_EQ(shipped.find(test_key), std::string::npos);
    EXPECT_NE(test_build.find(test_key), std::string::npos);
    EXPECT_EQ(test_build.find(shipped_key), std::string::npos);
}

} // namespace
} // namespace orva::test
