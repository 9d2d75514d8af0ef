#include "shell/navigation_policy.h"

#include <algorithm>
#include <optional>

#include "core/routes.h"
#include "url/form_urlencoded.h"

namespace orva::shell {

using window::NavigationFrame;
using window::NavigationInitiator;

namespace {

constexpr std::string_view k_about_blank = "about:blank";

NavigationDecision decide(NavigationAction action, std::string_view target) {
    return NavigationDecision{action, std::string(target)};
}

// What a new window at an address of the window's own origin becomes, by
// what the navigation policy says of that address.
struct NewWindowRow {
    NavigationAction navigation;
    NewWindowAction new_window;
};
constexpr NewWindowRow k_new_window_actions[] = {
    {NavigationAction::allow, NewWindowAction::open_popup},
    {NavigationAction::refuse, NewWindowAction::drop},
    {NavigationAction::focus_settings, NewWindowAction::focus_settings},
    {NavigationAction::start_update_install, NewWindowAction::start_update_install},
    {NavigationAction::open_external, NewWindowAction::open_external},
};

bool is_web_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https";
}

} // namespace

bool is_relay_login(url::Url const& target) {
    if (!target.serialize_path().starts_with(k_relay_login_prefix) || !target.query()) {
        return false;
    }
    // The urlencoded parser is the relay test itself: it splits at "&",
    // skips empty pieces, takes the name before the first "=", turns "+"
    // into a space and decodes percent escapes, invalid UTF-8 becoming U+FFFD.
    auto const pairs = url::parse_form_urlencoded(*target.query());
    return std::ranges::any_of(pairs, [](auto const& pair) { return pair.first == k_relay_key; });
}

NavigationDecision decide_platform_navigation(window::NavigationRequest const& request,
                                              url::Origin const& origin) {
    std::string_view const text = request.url;
    std::optional<url::Url> const target = url::parse(text);
    if (!target) {
        return decide(NavigationAction::refuse, text);
    }
    bool const main = request.frame == NavigationFrame::main;
    // The shell's own actions: only for what the user started in the
    // window's own page.
    bool const users = main && request.initiator == NavigationInitiator::user;
    auto shell_action = [&](NavigationAction action) {
        return decide(users ? action : NavigationAction::refuse, text);
    };
    if (target->origin() == origin) {
        std::string const path = target->serialize_path();
        // 1. The injected button's route: the shell's server settings.
        if (path == core::k_settings_route) {
            return shell_action(NavigationAction::focus_settings);
        }
        // 2. The update banner's route: the installation.
        if (path == core::k_update_install_route) {
            return shell_action(NavigationAction::start_update_install);
        }
        // 3. A relay login: its key is for the system browser, not this view.
        if (is_relay_login(*target)) {
            return shell_action(NavigationAction::open_external);
        }
        // 4. The window's own server.
        return decide(NavigationAction::allow, text);
    }
    std::string const& scheme = target->scheme();
    // 5. A blank page; a frame's srcdoc document is "about:srcdoc".
    if (scheme == "about") {
        bool const allowed =
            main ? text == k_about_blank
                 : (target->serialize_path() == "blank" || target->serialize_path() == "srcdoc");
        return decide(allowed ? NavigationAction::allow : NavigationAction::refuse, text);
    }
    // 6. Never shown in the window itself; a frame may hold one, and the
    // user may download one (an export that the page made).
    if (scheme == "data") {
        bool const allowed = !main || (users && request.download);
        return decide(allowed ? NavigationAction::allow : NavigationAction::refuse, text);
    }
    // 7. Another site or program: the system's handler. A frame loads web
    // pages of other sites as it would in a browser.
    if (!main && (is_web_scheme(scheme) || scheme == "blob")) {
        return decide(NavigationAction::allow, text);
    }
    return decide(NavigationAction::open_external, text);
}

NewWindowDecision decide_platform_new_window(window::NewWindowRequest const& request,
                                             url::Origin const& origin) {
    std::optional<url::Url> const target = url::parse(request.url);
    if (!target || target->origin() != origin) {
        return NewWindowDecision{NewWindowAction::open_external, request.url, origin};
    }
    window::NavigationRequest const as_navigation{
        .url = request.url,
        .frame = NavigationFrame::main,
        .initiator = request.vouched ? NavigationInitiator::user : NavigationInitiator::page,
    };
    NavigationAction const as_page = decide_platform_navigation(as_navigation, origin).action;
    auto const found = std::ranges::find(k_new_window_actions, as_page, &NewWindowRow::navigation);
    NewWindowAction const action =
        found == std::end(k_new_window_actions) ? NewWindowAction::drop : found->new_window;
    return NewWindowDecision{action, request.url, origin};
}

window::LinkMenuOffer decide_link_menu(std::string_view text, url::Origin const& origin) {
    std::optional<url::Url> const target = url::parse(text);
    if (!target) {
        return {};
    }
    if (target->origin() == origin) {
        window::NavigationRequest const as_page{.url = std::string(text), .frame = NavigationFrame::main};
        bool const page = decide_platform_navigation(as_page, origin).allows();
        return {page, page, page};
    }
    std::string const& scheme = target->scheme();
    if (is_web_scheme(scheme)) {
        return {.open = true, .open_in_new_window = true};
    }
    if (scheme == "about" || scheme == "data" || scheme == "blob") {
        return {};
    }
    return {.open = true};
}

} // namespace orva::shell
