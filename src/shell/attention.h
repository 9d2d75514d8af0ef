#pragma once
// The title handler of platform windows and the state it shares: every title
// change of every platform window updates the shared `Attention`, the
// window's badge and title, and announces increases and new calls while the
// window has no focus (the window's urgency hint and a desktop
// notification). What a title says and does is decided in attention_policy.h;
// this carries it out.
//
// Threads: `on_title_changed` runs on the main thread, where the window shell
// calls title handlers; it takes no lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "core/app.h"
#include "shell/attention_policy.h"

namespace orva::shell {

// The last count and call flag handled, from any platform window, shared by
// all of them for the life of the process. Two atomics, each exchanged on its
// own: they are not one atomic pair.
struct Attention {
    std::atomic<std::int64_t> unread{0};
    std::atomic<bool> calling{false};
};

// Asks the desktop to show a notification. The body is plain text: the
// platform layer escapes it for notification servers that read bodies as
// markup (a page's title ends up in a call notification's body).
// `system::notify` at run time, a recorder in tests.
using Notifier = std::function<void(std::string const& title, std::string const& body)>;

// The title handler of every platform window ("main", "window-n",
// "popup-n"): updates `attention`, then the badge, then (only when the
// window answers that it has no focus) asks for attention and notifies, then
// sets the window title "{title} — Orva" or "Orva Desktop". Every failure of
// the window shell or of the notifier is ignored.
void on_title_changed(core::App& app, Attention& attention, std::string const& window_label,
                      std::string const& title, Notifier const& notify);

// The title handler that every platform window is built with: it hands the
// title to `AppHooks::platform_title_changed`, which
// `install_platform_window_hooks` (platform_window.h) sets with the one
// `Attention` of all platform windows before any of them exists.
[[nodiscard]] window::TitleHandler platform_title_handler(core::App& app);

} // namespace orva::shell
