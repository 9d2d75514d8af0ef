#pragma once
// What the window shell tells a window's navigation policy about one
// navigation: the URL, what is known of the frame that navigates and of who
// started it, and the moment it asks. Pure data; any thread.

#include <optional>
#include <string>

namespace orva::window {

// What is known, when the shell asks, of the document that navigates.
enum class NavigationFrame {
    // The window's own page (the main frame) for certain.
    main,
    // A frame inside the page, or a navigation the engine cannot place yet
    // (it may still turn out to be the main frame's, which is then asked
    // again at its response as `main`).
    maybe_inner,
};

// Who started a navigation of the main frame, and with it the chain of
// server redirects that it leads through.
enum class NavigationInitiator {
    // The user: a trusted click or form submission in the window's own main
    // document vouched for it, or the program loaded the page for the user
    // (the first page of a window the user opened, a page chosen from the
    // menu); or a redirect of a chain that one of these started.
    user,
    // Anything else, and whatever cannot be told apart from it: a script
    // without the user's action, a frame, the first page of a pop-up that a
    // page asked for, a page opened from the context menu (whose link may be
    // a frame's), and the redirects of a chain one of these started.
    page,
};

enum class NavigationStage {
    // Before the request leaves: nothing of the navigation has reached the
    // network yet.
    action,
    // The main frame's response has arrived (or its load failed without one):
    // the request was sent; the URL is the one after redirects.
    response,
};

struct NavigationRequest {
    std::string url;
    NavigationFrame frame = NavigationFrame::main;
    NavigationStage stage = NavigationStage::action;
    // Always `page` for `maybe_inner`, and at the response.
    NavigationInitiator initiator = NavigationInitiator::page;
    // A download rather than a page: the user clicked a link with a
    // `download` attribute (its value, "" when empty), or chose to download
    // an address from the context menu. A navigation with it that the policy
    // allows is downloaded, never shown.
    std::optional<std::string> download = std::nullopt;

    bool operator==(NavigationRequest const&) const = default;
};

} // namespace orva::window
