#pragma once
// What platform pages report through their document title alone: how many
// unread items the user has and whether a call is waiting. Every title change
// of every platform window updates the shared `Attention`, the window's badge
// and title, and announces increases and new calls while the window has no
// focus (the window's urgency hint and a desktop notification).
//
// Threads: `parse_title` is pure (any thread). `on_title_changed` runs on the
// main thread, where the window shell calls title handlers; it takes no lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/app.h"

namespace orva::shell {

// The call marker U+1F4DE TELEPHONE RECEIVER and the caller separator
// " · " (space, U+00B7 MIDDLE DOT, space).
inline constexpr std::string_view k_call_marker = "\xF0\x9F\x93\x9E";
inline constexpr std::string_view k_caller_separator = " \xC2\xB7 ";
// A caller is cut to this many characters (Unicode scalar values).
inline constexpr std::size_t k_caller_max_characters = 80;

inline constexpr std::string_view k_call_notification_title = "Orva — Appel entrant";
inline constexpr std::string_view k_call_default_caller = "Un appel ou une réunion Vimu vous attend.";
inline constexpr std::string_view k_call_second_line = "\nOuvrez Orva pour rejoindre ou refuser.";
inline constexpr std::string_view k_unread_notification_title = "Orva";
// The suffix of a platform window's title after the page's own title.
inline constexpr std::string_view k_window_title_suffix = " — Orva";

// The last count and call flag handled, from any platform window, shared by
// all of them for the life of the process. Two atomics, each exchanged on its
// own: they are not one atomic pair.
struct Attention {
    std::atomic<std::int64_t> unread{0};
    std::atomic<bool> calling{false};
};

// What a title says.
struct TitleInfo {
    bool calling = false;
    std::string caller; // empty when the title names none
    std::int64_t unread = 0;

    friend bool operator==(TitleInfo const&, TitleInfo const&) = default;
};

// Reads the call marker (with the caller before " · ") and the unread count
// "(n)" (trailing "+" signs ignored, one optional sign, 64-bit; anything else
// reads 0) from a page's title. A title that follows none of the conventions
// gives the default `TitleInfo`.
[[nodiscard]] TitleInfo parse_title(std::string_view title);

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

// The title handler that every platform window is built with: it looks the
// shared `Attention` up on the application by type (start-up registers it
// before any window exists; without it a title changes nothing) and
// notifies through the application's notification service
// (`AppHooks::show_notification`).
[[nodiscard]] window::TitleHandler platform_title_handler(core::App& app);

} // namespace orva::shell
