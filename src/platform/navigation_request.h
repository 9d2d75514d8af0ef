#pragma once
// What the window shell tells a window's navigation policy about one
// navigation: the URL, what is known of the frame that navigates, and the
// moment it asks. Pure data; any thread.

#include <string>

namespace orva::platform {

// What is known, when the shell asks, of the document that navigates.
enum class NavigationFrame {
    // The window's own page (the main frame) for certain.
    main,
    // A frame inside the page, or a navigation the engine cannot place yet
    // (it may still turn out to be the main frame's, which is then asked
    // again at its response as `main`).
    maybe_inner,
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

    bool operator==(NavigationRequest const&) const = default;
};

} // namespace orva::platform
