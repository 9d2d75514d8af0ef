// The navigation and new-window policies of platform windows, and what the
// system is then asked to open.

#include "shell/navigation_policy.h"
#include "support/navigation_printers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/external_opener.h"

namespace orva::shell {
namespace {

using enum NavigationAction;

using window::NavigationInitiator;
using window::NavigationRequest;
using enum window::NavigationFrame;
using enum window::NavigationInitiator;

// Every test here but the one on a captured origin compares against this origin: https, host
// orva.example, default port. A URL that spells out port 443 is the same origin; port 8443 or http
// is not.
url::Origin server_origin() {
    return url::parse("https://orva.example/")->origin();
}

// Builds a request at the action stage. Leaving `download` empty means the link has no download
// attribute; any string, even an empty one, passes one.
NavigationRequest request(std::string_view url, window::NavigationFrame frame, NavigationInitiator initiator,
                          std::optional<std::string> download = std::nullopt) {
    return NavigationRequest{std::string(url), frame, window::NavigationStage::action, initiator,
                             std::move(download)};
}

// What the system gets for an open_external decision (a desktop with GNOME's
// control centre), or none.
std::optional<std::vector<std::string>> system_command(NavigationDecision const& decision) {
    // Only an open_external decision reaches the system. Any other action gives no command, just
    // as a scheme that external_command declines does.
    if (decision.action != open_external) {
        return std::nullopt;
    }
    // The predicate answers yes to whatever external_command asks it. That is what lets
    // ms-settings map to gnome-control-center in the second test.
    return external_command(decision.url, [](std::string_view) { return true; });
}

// Runs each address three ways: the user's main-frame navigation, the page's main-frame
// navigation, and the page's navigation in a frame that may be inner. Each decision must carry the
// address back unchanged.
TEST(decide_platform_navigation, follows_the_rules_in_order_for_the_user_the_page_and_frames) {
    struct Case {
        char const* name;
        char const* url;
        NavigationAction users; // the main frame's navigation, started by the user
        NavigationAction pages; // the main frame's, started by the page
        // The page's navigation in a frame that may be an inner one; the initiator is always page
        // for this column.
        NavigationAction maybe_inner;
    };
    // The numbered groups are tried in order, so an address that fits an earlier group never
    // reaches a later one: the settings route on the own origin gives focus_settings, not group
    // 4's allow. Routes and relay logins act only for the user and are refused otherwise. Another
    // web site goes to the system from the main frame but loads in a frame. Mailto, tel, ftp, file
    // and application schemes leave even a frame. Route paths match exactly, so a trailing slash,
    // other letter case or percent-encoding makes a plain server page.
    Case const k_cases[] = {
        // 1. The settings route, on the window's own origin only.
        {"settings route", "https://orva.example/__orva_desktop_server_settings__", focus_settings, refuse,
         refuse},
        {"settings route with a query", "https://orva.example/__orva_desktop_server_settings__?x=1",
         focus_settings, refuse, refuse},
        {"settings route with a fragment", "https://orva.example/__orva_desktop_server_settings__#top",
         focus_settings, refuse, refuse},
        {"settings route with the explicit default port",
         "https://orva.example:443/__orva_desktop_server_settings__", focus_settings, refuse, refuse},
        {"settings route with a trailing slash is a page",
         "https://orva.example/__orva_desktop_server_settings__/", allow, allow, allow},
        {"settings route, other letter case", "https://orva.example/__ORVA_desktop_server_settings__", allow,
         allow, allow},
        {"settings route percent-encoded is not the route",
         "https://orva.example/%5F_orva_desktop_server_settings__", allow, allow, allow},
        {"settings route on another host", "https://other.example/__orva_desktop_server_settings__",
         open_external, open_external, allow},
        {"settings route over http", "http://orva.example/__orva_desktop_server_settings__", open_external,
         open_external, allow},
        // 2. The update route.
        {"install route", "https://orva.example/__orva_update__/install", start_update_install, refuse,
         refuse},
        {"install route with a query", "https://orva.example/__orva_update__/install?v=2",
         start_update_install, refuse, refuse},
        {"install route with a trailing slash", "https://orva.example/__orva_update__/install/", allow, allow,
         allow},
        {"install route on another port", "https://orva.example:8443/__orva_update__/install", open_external,
         open_external, allow},
        // 3. Relay logins.
        {"relay login", "https://orva.example/connexion/?relais=1", open_external, refuse, refuse},
        {"relay login deeper, key without value", "https://orva.example/connexion/sso/?a=1&relais",
         open_external, refuse, refuse},
        {"relay key percent-encoded", "https://orva.example/connexion/?rel%61is=x", open_external, refuse,
         refuse},
        {"relay key after empty pieces", "https://orva.example/connexion/?&&relais=&", open_external, refuse,
         refuse},
        {"relay key with an empty value", "https://orva.example/connexion/?relais=", open_external, refuse,
         refuse},
        {"relay key in another letter case", "https://orva.example/connexion/?Relais=1", allow, allow, allow},
        {"relay key with a plus, which decodes to a space", "https://orva.example/connexion/?relais+=1",
         allow, allow, allow},
        {"relay as a value only", "https://orva.example/connexion/?next=relais", allow, allow, allow},
        {"semicolon is no separator", "https://orva.example/connexion/?a=1;relais=2", allow, allow, allow},
        {"login path without its slash", "https://orva.example/connexion?relais=1", allow, allow, allow},
        {"login path without a query", "https://orva.example/connexion/", allow, allow, allow},
        {"relay key in the fragment only", "https://orva.example/connexion/#relais=1", allow, allow, allow},
        {"relay login on another site", "https://other.example/connexion/?relais=1", open_external,
         open_external, allow},
        // 4. The window's own server.
        {"page of the server", "https://orva.example/dashboards/", allow, allow, allow},
        {"explicit default port", "https://orva.example:443/dashboards/", allow, allow, allow},
        {"blob of the server", "blob:https://orva.example/0b5d2c1e", allow, allow, allow},
        // 5. about:
        {"about:blank", "about:blank", allow, allow, allow},
        {"about:blank with a fragment", "about:blank#x", refuse, refuse, allow},
        {"about:srcdoc", "about:srcdoc", refuse, refuse, allow},
        {"other about page", "about:config", refuse, refuse, refuse},
        // 6. data:
        {"data", "data:text/html,<p>x</p>", refuse, refuse, allow},
        // 7. Everything else.
        {"https of another site", "https://other.example/", open_external, open_external, allow},
        {"same host, other scheme", "http://orva.example/", open_external, open_external, allow},
        {"same host, other port", "https://orva.example:8443/", open_external, open_external, allow},
        {"blob of another site", "blob:https://other.example/0b5d2c1e", open_external, open_external, allow},
        {"mailto", "mailto:support@orva.example", open_external, open_external, open_external},
        {"tel", "tel:+33123456789", open_external, open_external, open_external},
        {"ftp", "ftp://orva.example/file", open_external, open_external, open_external},
        {"file", "file:///etc/passwd", open_external, open_external, open_external},
        {"an application's own scheme", "zoommtg://join?id=1", open_external, open_external, open_external},
        {"microphone settings", "ms-settings:privacy-microphone", open_external, open_external,
         open_external},
        {"not a URL", "not a url", refuse, refuse, refuse},
    };
    for (auto const& c : k_cases) {
        // SCOPED_TRACE tags any failure below with the case name, since one pass makes four
        // checks.
        SCOPED_TRACE(c.name);
        // The user's decision is kept so allows() can be checked against it too.
        auto const users = decide_platform_navigation(request(c.url, main, user), server_origin());
        EXPECT_EQ(users, (NavigationDecision{c.users, c.url}));
        EXPECT_EQ(decide_platform_navigation(request(c.url, main, page), server_origin()),
                  (NavigationDecision{c.pages, c.url}));
        EXPECT_EQ(decide_platform_navigation(request(c.url, maybe_inner, page), server_origin()),
                  (NavigationDecision{c.maybe_inner, c.url}));
        // allows() is true exactly for the allow action; open_external, focus_settings,
        // start_update_install and refuse all report false.
        EXPECT_EQ(users.allows(), c.users == allow);
    }
}

// Each address is decided as the user's main-frame navigation, where foreign addresses become
// open_external. The test then asks what command the system gets: only https, mailto, tel and the
// microphone settings page produce one.
TEST(decide_platform_navigation, hands_the_system_only_safe_schemes) {
    struct Case {
        char const* url;
        std::optional<std::vector<std::string>> command;
    };
    // The relay login goes to xdg-open with its whole query, key included. Ftp, file and
    // application schemes are open_external decisions in the first test, yet they yield no command
    // here.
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
        auto const decision = decide_platform_navigation(request(c.url, main, user), server_origin());
        // A nullopt command means no program is started, whether the decision was not
        // open_external or external_command declined the scheme.
        EXPECT_EQ(system_command(decision), c.command);
    }
}

// The captured origin has port 8443 and the path /orva/, yet routes are still looked for at the
// root of that origin.
TEST(decide_platform_navigation, compares_against_the_captured_origin) {
    // A window captured on a server with a port and a path: only its scheme,
    // host and port count.
    auto const origin = url::parse("https://intranet.example:8443/orva/")->origin();
    // Only the action is compared; the echoed URL is covered by the first test.
    auto const decide = [&](char const* target) {
        return decide_platform_navigation(request(target, main, user), origin).action;
    };
    EXPECT_EQ(decide("https://intranet.example:8443/__orva_desktop_server_settings__"), focus_settings);
    // An upper-case host still matches the captured origin.
    EXPECT_EQ(decide("https://INTRANET.example:8443/x"), allow);
    // Dropping :8443 means the default port 443, which is another origin, so even the settings
    // route goes to the system.
    EXPECT_EQ(decide("https://intranet.example/__orva_desktop_server_settings__"), open_external);
    // An opaque origin equals nothing else, not even a page of its own text.
    auto const opaque = url::parse("data:text/html,x")->origin();
    // The target is the very text that produced the opaque origin, and it is still refused, like
    // data: in the main frame in the first test.
    EXPECT_EQ(decide_platform_navigation(request("data:text/html,x", main, user), opaque).action, refuse);
}

// The relay check takes the path as it stands and decodes only query names. Deeper paths under
// /connexion/ count, but another letter case, an encoded letter or a leading segment do not. A
// name must decode to relais, whatever its value.
TEST(is_relay_login, decodes_names_and_ignores_values) {
    struct Case {
        char const* url;
        bool relay;
    };
    // Pieces are split on & and = before decoding, so an encoded %3D stays inside the name and
    // makes it relais=1. An extra %FF byte also changes the name, and a bare ? holds no names.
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

// A user's click on a link with a `download` attribute: the address is
// downloaded, never shown; the shell's routes and other sites keep their
// rules. Without the user, a data: address stays refused.
TEST(decide_platform_navigation, downloads_what_the_user_clicks_to_download) {
    struct Case {
        char const* name;
        NavigationRequest request;
        NavigationAction action;
    };
    // The download name turns only the user's data: address from refuse into allow. A server page
    // stays allowed with an empty name, and the page's data: stays refused. Routes, relay logins
    // and other sites keep the actions they have in the first test.
    Case const k_cases[] = {
        {"the user's data: export", request("data:text/csv,a,b", main, user, "export.csv"), allow},
        {"the user's blob: export", request("blob:https://orva.example/1", main, user, "export.csv"), allow},
        {"a page of the server", request("https://orva.example/export?id=3", main, user, ""), allow},
        {"data: started by the page", request("data:text/csv,a,b", main, page, "export.csv"), refuse},
        {"data: without the attribute", request("data:text/csv,a,b", main, user), refuse},
        {"the settings route",
         request("https://orva.example/__orva_desktop_server_settings__", main, user, "x"), focus_settings},
        {"a relay login", request("https://orva.example/connexion/?relais=1", main, user, "x"),
         open_external},
        {"a relay login, the page's", request("https://orva.example/connexion/?relais=1", main, page, ""),
         refuse},
        {"another site", request("https://other.example/x.pdf", main, user, "x.pdf"), open_external},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        // Only the action is compared here.
        EXPECT_EQ(decide_platform_navigation(c.request, server_origin()).action, c.action);
    }
}

// A new-window request for the server's origin opens a popup, vouched or not. Anything else goes
// to the system, even about:blank or an empty address. Shell routes and the relay login are
// dropped unless vouched; once vouched, they take the action they have as the user's navigations.
TEST(decide_platform_new_window, opens_a_popup_on_the_server_and_gives_the_rest_to_the_system) {
    constexpr char k_settings[] = "https://orva.example/__orva_desktop_server_settings__";
    constexpr char k_install[] = "https://orva.example/__orva_update__/install?v=2";
    constexpr char k_relay[] = "https://orva.example/connexion/?relais=k1";
    struct Case {
        char const* url;
        // True when the request stems from the user's own link or form to a new window; only that
        // unlocks the shell routes.
        bool vouched;
        NewWindowAction action;
    };
    Case const k_cases[] = {
        {"https://orva.example/vimu/call/42", false, NewWindowAction::open_popup},
        {"https://orva.example/vimu/call/42", true, NewWindowAction::open_popup},
        {"https://orva.example:443/x", false, NewWindowAction::open_popup},
        {"https://other.example/", false, NewWindowAction::open_external},
        {"http://orva.example/", false, NewWindowAction::open_external},
        {"about:blank", false, NewWindowAction::open_external},
        {"", false, NewWindowAction::open_external},
        // The shell's routes open no window; their action only for the
        // user's link or form to a new window.
        {k_settings, false, NewWindowAction::drop},
        {k_settings, true, NewWindowAction::focus_settings},
        {k_install, false, NewWindowAction::drop},
        {k_install, true, NewWindowAction::start_update_install},
        {k_relay, false, NewWindowAction::drop},
        {k_relay, true, NewWindowAction::open_external},
        {"https://other.example/connexion/?relais=1", false, NewWindowAction::open_external},
    };
    for (auto const& c : k_cases) {
        // The trace appends " vouched" because the same address appears in two cases.
        SCOPED_TRACE(std::string(c.url) + (c.vouched ? " vouched" : ""));
        // The decision echoes the address and carries the opener's origin, the same
        // server_origin() that was passed in.
        EXPECT_EQ(decide_platform_new_window(window::NewWindowRequest{c.url, c.vouched}, server_origin()),
                  (NewWindowDecision{c.action, c.url, server_origin()}));
    }
}

// Server pages, including the server's blob:, get all three entries. Other web addresses get open
// and open in a new window, while mailto and tel get open only. Shell routes, relay logins, data:,
// about:, a foreign blob: and unparsable text get none. A relay key in another letter case is a
// plain page again.
TEST(decide_link_menu, offers_no_shell_route_and_sends_other_sites_to_the_system) {
    using window::LinkMenuOffer;
    // All three fields set; the third has no name in this file.
    LinkMenuOffer const all{true, true, true};
    LinkMenuOffer const open_only{.open = true};
    LinkMenuOffer const elsewhere{.open = true, .open_in_new_window = true};
    struct Case {
        char const* url;
        LinkMenuOffer offer;
    };
    Case const k_cases[] = {
        {"https://orva.example/documents/rapport.pdf", all},
        {"https://orva.example:443/x", all},
        {"blob:https://orva.example/1", all},
        {"https://orva.example/__orva_desktop_server_settings__", {}},
        {"https://orva.example/__orva_update__/install", {}},
        {"https://orva.example/connexion/?relais=k1", {}},
        {"https://orva.example/connexion/?Relais=k1", all},
        {"https://other.example/__orva_update__/install", elsewhere},
        {"http://orva.example/", elsewhere},
        {"mailto:support@orva.example", open_only},
        {"tel:+33123456789", open_only},
        {"data:image/png;base64,AAAA", {}},
        {"about:blank", {}},
        {"blob:https://other.example/1", {}},
        {"not a url", {}},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.url);
        // The URL is passed as text, unparsed, so decide_link_menu itself turns unparsable input
        // into an empty offer.
        EXPECT_EQ(decide_link_menu(c.url, server_origin()), c.offer);
    }
}

} // namespace
} // namespace orva::shell
