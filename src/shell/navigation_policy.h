#pragma once
// Where a platform window may go: the decisions of its navigation and
// new-window policies, as pure functions of the URL and the origin that the
// window captured when it was made. The window shell's adapter turns the
// engine's event into their input and carries their answer out.
// Pure; any thread.

#include <string>
#include <string_view>

#include "platform/navigation_request.h"
#include "platform/url/url.h"

namespace orva::shell {

// The platform's login pages that carry a relay key belong in the system
// browser: a path that begins with this prefix, and a query with a pair of
// this name.
inline constexpr std::string_view k_relay_login_prefix = "/connexion/";
inline constexpr std::string_view k_relay_key = "relais";

// What is known of the document that navigates (the window shell tells it):
// - `main`, the window's own page: the rules apply in full, shell actions
//   included;
// - `maybe_inner`, a frame inside the page or not known yet: no shell action
//   ever runs; what the window's own page must never reach (a reserved
//   route, a relay login) is refused; everything a frame may load as it
//   would in a browser is allowed, so that a load that turns out to be the
//   main frame's is decided again, as `main`, at its response.
using platform::NavigationFrame;

enum class NavigationAction {
    allow,                // the page loads
    refuse,               // the current page stays; nothing else happens
    focus_settings,       // refuse; the settings window comes forward with its server settings
    start_update_install, // refuse; the installation of the pending update starts
    open_external,        // refuse; the URL goes to the system (`open_external`)
};

struct NavigationDecision {
    NavigationAction action = NavigationAction::refuse;
    std::string url; // the URL decided on, for the action to carry out

    [[nodiscard]] bool allows() const { return action == NavigationAction::allow; }
    bool operator==(NavigationDecision const&) const = default;
};

// The navigation policy of platform windows, first rule that applies:
//
// | # | URL                                              | main frame             | maybe inner  |
// |---|--------------------------------------------------|------------------------|--------------|
// | 1 | same origin, path "/__orva_desktop_server_settings__" | focus_settings    | refuse       |
// | 2 | same origin, path "/__orva_update__/install"      | start_update_install  | refuse       |
// | 3 | same origin, relay login (`is_relay_login`)       | open_external          | refuse       |
// | 4 | same origin, anything else                        | allow                  | allow        |
// | 5 | scheme "about"                                    | allow only the text "about:blank" | allow
// about:blank and about:srcdoc | | 6 | scheme "data"                                     | refuse | allow |
// | 7 | any other                                         | open_external          | allow http(s) and blob;
// refuse others |
//
// Paths are compared as the URL holds them (percent escapes not decoded),
// without query and fragment. A URL that does not parse is refused.
[[nodiscard]] NavigationDecision
decide_platform_navigation(std::string_view url, platform::url::Origin const& origin, NavigationFrame frame);

// Rule 3's test: the path begins with "/connexion/" and the query holds a
// pair whose name, decoded as application/x-www-form-urlencoded, is exactly
// "relais" (values are not looked at; no query, no match).
[[nodiscard]] bool is_relay_login(platform::url::Url const& url);

enum class NewWindowAction {
    open_popup,    // a pop-up platform window ("popup-n") at the URL, comparing against `origin`
    open_external, // the URL goes to the system (`open_external`)
};

struct NewWindowDecision {
    NewWindowAction action = NewWindowAction::open_external;
    std::string url;
    platform::url::Origin origin; // the captured origin, for the pop-up

    bool operator==(NewWindowDecision const&) const = default;
};

// The new-window policy of platform windows. Whatever it decides, the web view
// makes no window of its own: the request is always denied.
[[nodiscard]] NewWindowDecision decide_platform_new_window(std::string_view url,
                                                           platform::url::Origin const& origin);

} // namespace orva::shell
