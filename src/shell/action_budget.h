#pragma once
// How many new windows and hand-overs to the system the pages of one
// platform window get, as browsers bound pop-ups: each action of the user's
// in the window (a mouse-button or key press in its web view) allows one new
// window (a pop-up, or a new-window request handed to the system) or one
// hand-over of a navigation to the system, whichever comes first; and a
// navigation may be handed to the system once with no action of the user's,
// until the user's next action there (a sign-in on another site reached by a
// server redirect or by a script still opens). Everything else is dropped.
//
// The engine cannot tell these apart for us: it sets the user-gesture flag
// on every `window.open` of one click handler, and a click inside a frame
// never reaches the main document's report, so the count is kept here, per
// window, on the presses the shell sees itself.
//
// Pure: the time is passed in. Main thread (one per window).

#include <chrono>
#include <optional>

namespace orva::shell {

class ActionBudget {
public:
    using Clock = std::chrono::steady_clock;

    // A user's press allows a new window for this long (browsers call it a
    // transient activation; the engine's own is shorter still).
    static constexpr Clock::duration k_action_lifetime = std::chrono::seconds(5);
    // Drops closer together than this make one burst, told in one log line.
    static constexpr Clock::duration k_burst_gap = std::chrono::seconds(1);

    struct Answer {
        bool granted = false;
        // Dropped, and the first drop of a burst: worth one log line.
        bool log_drop = false;

        bool operator==(Answer const&) const = default;
    };

    // The user pressed a mouse button or a key in the window.
    void user_action(Clock::time_point now);
    // A pop-up, or a page's new-window request handed to the system: only
    // for an action of the user's of the last `k_action_lifetime` that
    // nothing has used yet.
    [[nodiscard]] Answer take_new_window(Clock::time_point now);
    // A navigation handed to the system: the user's last action when nothing
    // has used it yet, else the one hand-over without an action of the
    // user's when nothing has used it since that action (or since the window
    // opened).
    [[nodiscard]] Answer take_hand_over(Clock::time_point now);

private:
    [[nodiscard]] bool action_unused(Clock::time_point now) const;
    Answer drop(Clock::time_point now);

    std::optional<Clock::time_point> m_action; // the user's last action
    bool m_action_used = false;                // a window or hand-over used it
    bool m_unasked_used = false;               // the hand-over without an action was used since it
    std::optional<Clock::time_point> m_last_drop;
};

} // namespace orva::shell
