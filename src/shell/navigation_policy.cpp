#include "shell/navigation_policy.h"

#include <algorithm>
#include <optional>

#include "core/routes.h"
#include "platform/url/form_urlencoded.h"
#include "shell/injected_script.h"

namespace orva::shell {

namespace url = platform::url;

namespace {

constexpr std::string_view k_about_blank = "about:blank";

NavigationDecision decide(NavigationAction action, std::string_view target) {
    return NavigationDecision{action, std::string(target)};
}

// A shell action for the window's own page; for a document that may be a
// frame inside it, the same refusal without the action.
NavigationDecision shell_action(NavigationAction action, std::string_view target, NavigationFrame frame) {
    return decide(frame == NavigationFrame::main ? action : NavigationAction::refuse, target);
}

} // namespace

bool is_relay_login(url::Url const& target) {
    if (!target.serialize_path().starts_with(k_relay_login_prefix) || !target.query()) {
        return false;
    }
    // The urlencoded parser is the Part's test itself: it splits at "&",
    // skips empty pieces, takes the name before the first "=", turns "+"
    // into a space and decodes percent escapes, invalid UTF-8 becoming U+FFFD.
    auto const pairs = url::parse_form_urlencoded(*target.query());
    return std::ranges::any_of(pairs, [](auto const& pair) { return pair.first == k_relay_key; });
}

NavigationDecision decide_platform_navigation(std::string_view text, url::Origin const& origin,
                                              NavigationFrame frame) {
    std::optional<url::Url> const target = url::parse(text);
    if (!target) {
        return decide(NavigationAction::refuse, text);
    }
    bool const main = frame == NavigationFrame::main;
    if (target->origin() == origin) {
        std::string const path = target->serialize_path();
        // 1. The injected button's route: the shell's server settings.
        if (path == core::k_settings_route) {
            return shell_action(NavigationAction::focus_settings, text, frame);
        }
        // 2. The update banner's route: the installation.
        if (path == core::k_update_install_route) {
            return shell_action(NavigationAction::start_update_install, text, frame);
        }
        // 3. A relay login: its key is for the system browser, not this view.
        if (is_relay_login(*target)) {
            return shell_action(NavigationAction::open_external, text, frame);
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
    // 6. Never shown in the window itself; a frame may hold one.
    if (scheme == "data") {
        return decide(main ? NavigationAction::refuse : NavigationAction::allow, text);
    }
    // 7. Another site or program: the system's handler, for the window's own
    // page. A frame loads web pages of other sites as it would in a browser.
    if (main) {
        return decide(NavigationAction::open_external, text);
    }
    bool const loads_in_frame = scheme == "http" || scheme == "https" || scheme == "blob";
    return decide(loads_in_frame ? NavigationAction::allow : NavigationAction::refuse, text);
}

NewWindowDecision decide_platform_new_window(std::string_view text, url::Origin const& origin) {
    std::optional<url::Url> const target = url::parse(text);
    if (target && target->origin() == origin) {
        return NewWindowDecision{NewWindowAction::open_popup, std::string(text), origin};
    }
    return NewWindowDecision{NewWindowAction::open_external, std::string(text), origin};
}

} // namespace orva::shell
