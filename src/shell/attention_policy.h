#pragma once
// What platform pages report through their document title alone, and what a
// title change does about it: how many unread items the user has and whether
// a call is waiting, read from the title; then the window's badge and title,
// and what to announce (the window's urgency hint and a desktop
// notification) when the count rises or a call comes. The title handler
// (attention.h) carries the decision out.
// Pure; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "window/window_shell.h"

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

// The count and call flag of the last title handled, from any platform
// window. The state after a title is what that title says.
struct AttentionState {
    std::int64_t unread = 0;
    bool calling = false;

    friend bool operator==(AttentionState const&, AttentionState const&) = default;
};

// What a title change announces to a user who is not looking at its window.
struct Announcement {
    window::AttentionKind attention = window::AttentionKind::informational;
    std::string title; // of the desktop notification
    std::string body;

    friend bool operator==(Announcement const&, Announcement const&) = default;
};

struct TitleChange {
    std::optional<std::int64_t> badge; // none: no badge
    // Made only when the window answers that it has no focus: a new call (it
    // wins over new items), or else a rise of the count. None: nothing new.
    std::optional<Announcement> announcement;
    std::string window_title; // "{title} — Orva", or "Orva Desktop" for a blank title

    friend bool operator==(TitleChange const&, TitleChange const&) = default;
};

// What the title `title` of a platform window does, given the state that the
// title before it (in any platform window) left; `info` is what the title
// says (`parse_title(title)`). The window's focus is asked for after its badge
// is set, so it is no input here: the announcement says what to announce
// when the window has no focus.
[[nodiscard]] TitleChange decide_title_change(AttentionState previous, TitleInfo const& info,
                                              std::string_view title);

} // namespace orva::shell
