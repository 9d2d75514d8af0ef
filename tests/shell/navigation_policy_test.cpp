// The navigation and new-window policies of platform windows, and what the
// system is then asked to open.

#include "shell/navigation_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/external_opener.h"

namespace orva::shell {
namespace {

using enum NavigationAction;
namespace url = platform::url;

url::Origin server_origin() {
    return url::parse("https://orva.example/")->origin();
}

// What the system gets for an open_external decision (a desktop with GNOME's
// control centre), or none.
std::optional<std::vector<std::string>> system_command(NavigationDecision const& decision) {
    if (decision.action != open_external) {
        return std::nullopt;
    }
    return external_command(decision.url, [](std::string_view) { return true; });
}

TEST(decide_platform_navigation, follows_the_rules_in_order_for_the_main_frame_and_for_frames) {
    struct Case {
        char const* name;
        char const* url;
        NavigationAction main;
        NavigationAction maybe_inner;
    };
    Case const k_cases[] = {
        // 1. The settings route, on the window's own origin only.
        {"settings route", "https://orva.example/__orva_desktop_server_settings__", focus_settings, refuse},
        {"settings route with a query", "https://orva.example/__orva_desktop_server_settings__?x=1",
         focus_settings, refuse},
        {"settings route with a fragment", "https://orva.example/__orva_desktop_server_settings__#top",
         focus_settings, refuse},
        {"settings route with the explicit default port",
         "https://orva.example:443/__orva_desktop_server_settings__", focus_settings, refuse},
        {"settings route with a trailing slash is a page",
         "https://orva.example/__orva_desktop_server_settings__/", allow, allow},
        {"settings route, other letter case", "https://orva.example/__ORVA_desktop_server_settings__", allow,
         allow},
        {"settings route percent-encoded is not the route",
         "https://orva.example/%5F_orva_desktop_server_settings__", allow, allow},
        {"settings route on another host", "https://other.example/__orva_desktop_server_settings__",
         open_external, allow},
        {"settings route over http", "http://orva.example/__orva_desktop_server_settings__", open_external,
         allow},
        // 2. The update route.
        {"install route", "https://orva.example/__orva_update__/install", start_update_install, refuse},
        {"install route with a query", "https://orva.example/__orva_update__/install?v=2",
         start_update_install, refuse},
        {"install route with a trailing slash", "https://orva.example/__orva_update__/install/", allow,
         allow},
        {"install route on another port", "https://orva.example:8443/__orva_update__/install", open_external,
         allow},
        // 3. Relay logins.
        {"relay login", "https://orva.example/connexion/?relais=1", open_external, refuse},
        {"relay login deeper, key without value", "https://orva.example/connexion/sso/?a=1&relais",
         open_external, refuse},
        {"relay key percent-encoded", "https://orva.example/connexion/?rel%61is=x", open_external, refuse},
        {"relay key after empty pieces", "https://orva.example/connexion/?&&relais=&", open_external, refuse},
        {"relay key with an empty value", "https://orva.example/connexion/?relais=", open_external, refuse},
        {"relay key in another letter case", "https://orva.example/connexion/?Relais=1", allow, allow},
        {"relay key with a plus, which decodes to a space", "https://orva.example/connexion/?relais+=1",
         allow, allow},
        {"relay as a value only", "https://orva.example/connexion/?next=relais", allow, allow},
        {"semicolon is no separator", "https://orva.example/connexion/?a=1;relais=2", allow, allow},
        {"login path without its slash", "https://orva.example/connexion?relais=1", allow, allow},
        {"login path without a query", "https://orva.example/connexion/", allow, allow},
        {"relay key in the fragment only", "https://orva.example/connexion/#relais=1", allow, allow},
        {"relay login on another site", "https://other.example/connexion/?relais=1", open_external, allow},
        // 4. The window's own server.
        {"page of the server", "https://orva.example/dashboards/", allow, allow},
        {"explicit default port", "https://orva.example:443/dashboards/", allow, allow},
        {"blob of the server", "blob:https://orva.example/0b5d2c1e", allow, allow},
        // 5. about:
        {"about:blank", "about:blank", allow, allow},
        {"about:blank with a fragment", "about:blank#x", refuse, allow},
        {"about:srcdoc", "about:srcdoc", refuse, allow},
        {"other about page", "about:config", refuse, refuse},
        // 6. data:
        {"data", "data:text/html,<p>x</p>", refuse, allow},
        // 7. Everything else.
        {"https of another site", "https://other.example/", open_external, allow},
        {"same host, other scheme", "http://orva.example/", open_external, allow},
        {"same host, other port", "https://orva.example:8443/", open_external, allow},
        {"blob of another site", "blob:https://other.example/0b5d2c1e", open_external, allow},
        {"mailto", "mailto:support@orva.example", open_external, refuse},
        {"tel", "tel:+33123456789", open_external, refuse},
        {"ftp", "ftp://orva.example/file", open_external, refuse},
        {"file", "file:///etc/passwd", open_external, refuse},
        {"an application's own scheme", "zoommtg://join?id=1", open_external, refuse},
        {"microphone settings", "ms-settings:privacy-microphone", open_external, refuse},
        {"not a URL", "not a url", refuse, refuse},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        auto const main = decide_platform_navigation(c.url, server_origin(), NavigationFrame::main);
        EXPECT_EQ(main, (NavigationDecision{c.main, c.url}));
        auto const inner = decide_platform_navigation(c.url, server_origin(), NavigationFrame::maybe_inner);
        EXPECT_EQ(inner, (NavigationDecision{c.maybe_inner, c.url}));
        EXPECT_EQ(main.allows(), c.main == allow);
    }
}

TEST(decide_platform_navigation, hands_the_system_only_safe_schemes) {
    struct Case {
        char const* url;
        std::optional<std::vector<std::string>> command;
    };
    Case const k_cases[] = {
        {"https://other.example/a", std::vector<std::string>{"xdg-open", "https://other.example/a"}},
        {"https://orva.example/connexion/?relais=k3y",
         std::vector<std::string>{"xdg-open", "https://orva.example/connexion/?relais=k3y"}},
        {"mailto:support@orva.example", std::vector<std::string>{"xdg-open", "mailto:support@orva.example"}},
        {"tel:+33123456789", std::vector<std::string>{"xdg-open", "tel:+33123456789"}},
        {"ms-settings:privacy-microphone", std::vector<std::string>{"gnome-control-center", "microphone"}},
        {"ftp://orva.example/file", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"zoommtg://join?id=1", std::nullopt},
        {"x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone", std::nullopt},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.url);
        auto const decision = decide_platform_navigation(c.url, server_origin(), NavigationFrame::main);
        EXPECT_EQ(system_command(decision), c.command);
    }
}

TEST(decide_platform_navigation, compares_against_the_captured_origin) {
    // A window captured on a server with a port and a path: only its scheme,
    // host and port count.
    auto const origin = url::parse("https://intranet.example:8443/orva/")->origin();
    auto const decide = [&](char const* target) {
        return decide_platform_navigation(target, origin, NavigationFrame::main).action;
    };
    EXPECT_EQ(decide("https://intranet.example:8443/__orva_desktop_server_settings__"), focus_settings);
    EXPECT_EQ(decide("https://INTRANET.example:8443/x"), allow);
    EXPECT_EQ(decide("https://intranet.example/__orva_desktop_server_settings__"), open_external);
    // An opaque origin equals nothing else, not even a page of its own text.
    auto const opaque = url::parse("data:text/html,x")->origin();
    EXPECT_EQ(decide_platform_navigation("data:text/html,x", opaque, NavigationFrame::main).action, refuse);
}

TEST(is_relay_login, decodes_names_and_ignores_values) {
    struct Case {
        char const* url;
        bool relay;
    };
    Case const k_cases[] = {
        {"https://orva.example/connexion/?relais", true},
        {"https://orva.example/connexion/?a&relais=1&b", true},
        {"https://orva.example/connexion/x/y/?%72%65%6C%61%69%73=1", true},
        {"https://orva.example/connexion/?relais%3D1", false}, // the name is "relais=1"
        {"https://orva.example/connexion/?%FFrelais=1", false},
        {"https://orva.example/connexion/?", false},
        {"https://orva.example/Connexion/?relais=1", false},
        {"https://orva.example/%63onnexion/?relais=1", false},
        {"https://orva.example/autre/connexion/?relais=1", false},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(is_relay_login(*url::parse(c.url)), c.relay);
    }
}

TEST(decide_platform_new_window, opens_a_popup_on_the_server_and_gives_the_rest_to_the_system) {
    struct Case {
        char const* url;
        NewWindowAction action;
    };
    Case const k_cases[] = {
        {"https://orva.example/vimu/call/42", NewWindowAction::open_popup},
        {"https://orva.example:443/x", NewWindowAction::open_popup},
        {"https://other.example/", NewWindowAction::open_external},
        {"http://orva.example/", NewWindowAction::open_external},
        {"about:blank", NewWindowAction::open_external},
        {"", NewWindowAction::open_external},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(decide_platform_new_window(c.url, server_origin()),
                  (NewWindowDecision{c.action, c.url, server_origin()}));
    }
}

} // namespace
} // namespace orva::shell
