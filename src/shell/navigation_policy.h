#pragma once
// Where a platform window may go: the decisions of its navigation and
// new-window policies and of its context menu's link items, as pure
// functions of the request and the origin that the window captured when it
// was made. The window shell's adapter turns the engine's event into their
// input and carries their answer out.
// Pure; any thread.

#include <string>
#include <string_view>

#include "url/url.h"
#include "window/navigation_request.h"
#include "window/window_shell.h"

namespace orva::shell {

// The platform's login pages that carry a relay key belong in the system
// browser: a path that begins with this prefix, and a query with a pair of
// this name.
inline constexpr std::string_view k_relay_login_prefix = "/connexion/";
inline constexpr std::string_view k_relay_key = "relais";

enum class NavigationAction {
    allow,                // the page loads (a download request: it is downloaded)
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

// The navigation policy of platform windows, first rule that applies. The
// shell's own actions (rules 1 to 3) run only for the main frame's
// navigation that the user started (`initiator` user: a trusted click or
// form submission in the window's own page, the program's own load for the
// user, or a redirect chain one of these started); anything else that comes
// to them is refused without the action, and its request never leaves.
//
// | # | URL                                  | main, the user's     | main, the page's | maybe inner |
// |---|--------------------------------------|----------------------|------------------|---------------------|
// | 1 | same origin, settings route          | focus_settings       | refuse           | refuse | | 2 | same
// origin, install route           | start_update_install | refuse           | refuse              | | 3 |
// same origin, relay login             | open_external        | refuse           | refuse              | | 4
// | same origin, anything else           | allow                | allow            | allow               | |
// 5 | scheme "about"                       | only "about:blank"   | only "about:blank" | blank and srcdoc  |
// | 6 | scheme "data"                        | refuse; a download: allow | refuse      | allow | | 7 | any
// other                            | open_external        | open_external    | http(s), blob: allow; others
// open_external |
//
// A frame loads web pages of other sites as it would in a browser (the main
// frame's load is decided again at its response, as `main`); an address for
// another program (mailto:, tel:, …) goes to the system whoever asks, as a
// browser hands it to its handler. Paths are compared as the URL holds them
// (percent escapes not decoded), without query and fragment. A URL that does
// not parse is refused.
[[nodiscard]] NavigationDecision decide_platform_navigation(window::NavigationRequest const& request,
                                                            url::Origin const& origin);

// Rule 3's test: the path begins with "/connexion/" and the query holds a
// pair whose name, decoded as application/x-www-form-urlencoded, is exactly
// "relais" (values are not looked at; no query, no match).
[[nodiscard]] bool is_relay_login(url::Url const& url);

enum class NewWindowAction {
    open_popup,           // a pop-up platform window ("popup-n") at the URL, comparing against `origin`
    open_external,        // the URL goes to the system (`open_external`)
    focus_settings,       // no window; the settings window comes forward with its server settings
    start_update_install, // no window; the installation of the pending update starts
    drop,                 // no window, nothing else
};

struct NewWindowDecision {
    NewWindowAction action = NewWindowAction::drop;
    std::string url;
    url::Origin origin; // the captured origin, for the pop-up

    bool operator==(NewWindowDecision const&) const = default;
};

// The new-window policy of platform windows. An address of the window's own
// origin is put to the navigation policy first, as the main frame's
// navigation, the user's when the main document's report vouches for the
// request: a page of the server opens a pop-up; a reserved route or a relay
// login opens no window, and its action runs only when vouched for
// (`drop` otherwise). Any other address goes to the system. Whatever it
// decides, the web view makes no window of its own: the request is denied.
[[nodiscard]] NewWindowDecision decide_platform_new_window(window::NewWindowRequest const& request,
                                                           url::Origin const& origin);

// What the context menu offers for a link or media address of a platform
// page, whose frame the menu cannot know: no item for the server's reserved
// routes and relay logins (no shell action from the menu); for another page
// of the server, all three (it opens in the window, in a pop-up, or
// downloads); for another site's page, opening it (the system's browser
// gets it, the window sends no request); for another program's address
// (mailto:, tel:, …), opening it; nothing for about:, data:, blob: of other
// origins and what does not parse.
[[nodiscard]] window::LinkMenuOffer decide_link_menu(std::string_view url, url::Origin const& origin);

} // namespace orva::shell
