// The title handler of platform windows: the badge, attention,
// notifications and window title of every title change through the window
// shell, in order, with the state that all platform windows share.

#include "shell/attention.h"

#include <gtest/gtest.h>

#include "title_samples.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/app.h"
#include "window/fake/fake_window_shell.h"

namespace orva::shell {
namespace {

using window::AttentionKind;
using window::fake::FakeWindow;
using window::fake::FakeWindowShell;

using namespace title_samples;

// --- The effects of a title change

struct Notification {
    std::string title;
    std::string body;
    // The defaulted equality lets EXPECT_EQ compare whole vectors of expected and recorded
    // notifications.
    friend bool operator==(Notification const&, Notification const&) = default;
};

// Lets gtest print a Notification when an expectation on notifications fails.
std::ostream& operator<<(std::ostream& out, Notification const& n) {
    return out << n.title << " / " << n.body;
}

// One title change and everything it should cause.
struct Step {
    // Label of the window whose title changes; it must be one the fixture built, since run
    // dereferences the window it looks up.
    std::string window;
    // Written into the fake window before the change, so it decides what the focus query answers.
    bool focused = false;
    std::string title;
    // Expected badge after the change; nullopt when the title carries no count that gets shown,
    // such as no count at all, a negative one or zero.
    std::optional<std::int64_t> badge;
    // Expected attention request; nullopt means none, which can be checked only because run clears
    // the window's attention before each change.
    std::optional<AttentionKind> attention;
    // Exactly the notifications this one change should send, in order.
    std::vector<Notification> notifications;
    std::string window_title;
};

// Counts are passed as strings so that a rise above the signed 64-bit range, such as
// 9223372036854775812, can still be written.
Notification unread(std::string const& added, std::string const& total) {
    return {"Orva", added + " nouvel(s) élément(s) : messages Vimu ou notifications (" + total +
                        " non lu(s) au total)."};
}

// The call's first line is followed by a fixed second line, separated by a newline.
Notification call(std::string const& first_line) {
    return {"Orva — Appel entrant", first_line + "\nOuvrez Orva pour rejoindre ou refuser."};
}

// The first line expected when the call title gives none of its own, as in the popup-2 step below.
std::string const k_default_call = "Un appel ou une réunion Vimu vous attend.";

class TitleChanges : public ::testing::Test {
protected:
    // Builds the three windows the steps name; "absent" is never built, so a change to it finds no
    // window.
    TitleChanges() {
        for (char const* label : {"main", "window-1", "popup-2"}) {
            EXPECT_TRUE(m_shell.build_window(window::new_webview_attributes(label, "https://orva.example/")));
        }
    }

    // Runs the handler with the state shared by all steps and a notifier that records each title
    // and body instead of showing them.
    void change(std::string const& window, std::string const& title) {
        on_title_changed(*m_app, m_attention, window, title,
                         [this](std::string const& t, std::string const& b) {
                             m_notifications.push_back({t, b});
                         });
    }

    // Before each step only the window's focus and attention, the recorded notifications and the
    // shell's call log are reset; m_attention is kept, so each step's rise is measured against the
    // count left by the step before, whichever window that was.
    void run(std::vector<Step> const& steps) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            Step const& step = steps[i];
            // Numbers steps from 1 and quotes the title, so a failure names the step it came from.
            SCOPED_TRACE("step " + std::to_string(i + 1) + ": " + step.window + " \"" + step.title + "\"");
            m_shell.set_window_state(step.window, [&](FakeWindow& w) {
                w.focused = step.focused;
                w.attention.reset();
            });
            m_notifications.clear();
            m_shell.clear_calls();
            change(step.window, step.title);
            auto window = m_shell.window(step.window);
            EXPECT_EQ(window->badge, step.badge);
            EXPECT_EQ(window->attention, step.attention);
            EXPECT_EQ(m_notifications, step.notifications);
            EXPECT_EQ(window->title, step.window_title);
        }
    }

    // Declared before m_app because members are initialised in declaration order and App::create
    // takes the shell.
    FakeWindowShell m_shell;
    std::shared_ptr<core::App> m_app = core::App::create(m_shell);
    // One Attention for every window: its unread count and calling flag carry over from one
    // window's change to the next.
    Attention m_attention;
    std::vector<Notification> m_notifications;
};

TEST_F(TitleChanges, an_unfocused_rise_is_announced_once) {
    // Trace: "(3)" from 0 rises by 3; the same "(3)" again and the drop to 2 announce nothing;
    // "(99+)" counts 99, a rise of 97 from 2; "Accueil" carries no count and resets the state, so
    // "(1)" is new again; "(-2)" shows no badge yet stores -2, so "(0)" rises by 2 and asks for
    // attention with no badge.
    run({
        {"main",
         false,
         "(3) Accueil",
         3,
         AttentionKind::informational,
         {unread("3", "3")},
         "(3) Accueil — Orva"},
        {"main", false, "(3) Accueil", 3, {}, {}, "(3) Accueil — Orva"},
        {"main", false, "(2) Accueil", 2, {}, {}, "(2) Accueil — Orva"},
        {"main",
         false,
         "(99+) Accueil",
         99,
         AttentionKind::informational,
         {unread("97", "99")},
         "(99+) Accueil — Orva"},
        // A title without the conventions sets the state back: "(1)" counts again.
        {"main", false, "Accueil", {}, {}, {}, "Accueil — Orva"},
        {"main",
         false,
         "(1) Accueil",
         1,
         AttentionKind::informational,
         {unread("1", "1")},
         "(1) Accueil — Orva"},
        {"main", false, "(-2) x", {}, {}, {}, "(-2) x — Orva"},
        // Signed comparison: from -2, a count of 0 is 2 new items.
        {"main", false, "(0) x", {}, AttentionKind::informational, {unread("2", "0")}, "(0) x — Orva"},
    });
}

TEST_F(TitleChanges, a_focused_window_updates_the_state_without_announcing) {
    // A focused window gets its badge but no attention or notification, while the count still
    // moves to 4, so window-1's unfocused "(4)" is no rise; likewise the call seen while focused
    // is not new when the same title comes unfocused.
    run({
        {"main", true, "(4) Accueil", 4, {}, {}, "(4) Accueil — Orva"},
        {"window-1", false, "(4) Vimu", 4, {}, {}, "(4) Vimu — Orva"},
        {"window-1", true, k_phone + " Bob" + k_dot + "x", {}, {}, {}, k_phone + " Bob" + k_dot + "x — Orva"},
        {"window-1",
         false,
         k_phone + " Bob" + k_dot + "x",
         {},
         {},
         {},
         k_phone + " Bob" + k_dot + "x — Orva"},
    });
}

TEST_F(TitleChanges, a_new_call_is_announced_instead_of_new_items) {
    // From "Accueil" the call title with "(2)" is both a rise and a new call, and only the call is
    // announced, with critical attention; with the call unchanged, "(3)" is an ordinary rise of 1.
    // In popup-2, k_phone alone and "x" announce nothing, and the last title, once trimmed, gives
    // a call whose first line is cut to 80 of its 90 characters.
    run({
        {"main", false, "Accueil", {}, {}, {}, "Accueil — Orva"},
        {"main",
         false,
         k_phone + " Réunion budget" + k_dot + "(2) Salle",
         2,
         AttentionKind::critical,
         {call("Réunion budget")},
         k_phone + " Réunion budget" + k_dot + "(2) Salle — Orva"},
        {"main",
         false,
         k_phone + " Réunion budget" + k_dot + "(3) Salle",
         3,
         AttentionKind::informational,
         {unread("1", "3")},
         k_phone + " Réunion budget" + k_dot + "(3) Salle — Orva"},
        {"main", false, "(5) Salle", 5, AttentionKind::informational, {unread("2", "5")}, "(5) Salle — Orva"},
        {"popup-2",
         false,
         k_phone + "(1) Réunion" + k_dot + "x",
         1,
         AttentionKind::critical,
         {call(k_default_call)},
         k_phone + "(1) Réunion" + k_dot + "x — Orva"},
        {"popup-2", false, k_phone, {}, {}, {}, k_phone + " — Orva"},
        {"popup-2", false, "x", {}, {}, {}, "x — Orva"},
        {"popup-2",
         false,
         " " + k_phone + repeat("é", 90) + k_dot,
         {},
         AttentionKind::critical,
         {call(repeat("é", 80))},
         k_phone + repeat("é", 90) + " \xC2\xB7 — Orva"},
    });
}

TEST_F(TitleChanges, windows_in_turn_compare_with_each_others_count) {
    // Main's "(5)" is compared with the count window-1 left, 2, so it rises by 3 each time though
    // main's own title never changes; window-1's 2 is a drop and announces nothing.
    run({
        {"main", false, "(5) a", 5, AttentionKind::informational, {unread("5", "5")}, "(5) a — Orva"},
        {"window-1", false, "(2) b", 2, {}, {}, "(2) b — Orva"},
        {"main", false, "(5) a", 5, AttentionKind::informational, {unread("3", "5")}, "(5) a — Orva"},
        {"window-1", false, "(2) b", 2, {}, {}, "(2) b — Orva"},
        {"main", false, "(5) a", 5, AttentionKind::informational, {unread("3", "5")}, "(5) a — Orva"},
    });
}

TEST_F(TitleChanges, a_rise_beyond_the_signed_range_is_counted_exactly) {
    // From -5 to the largest int64 the rise is 9223372036854775807 + 5 = 9223372036854775812, and
    // from the smallest int64 it is 2^64 - 1 = 18446744073709551615, so the difference must be
    // taken wider than a signed 64-bit value.
    run({
        {"main", false, "(-5) x", {}, {}, {}, "(-5) x — Orva"},
        {"main",
         false,
         "(9223372036854775807) x",
         k_max,
         AttentionKind::informational,
         {unread("9223372036854775812", "9223372036854775807")},
         "(9223372036854775807) x — Orva"},
        {"main", false, "(-9223372036854775808) x", {}, {}, {}, "(-9223372036854775808) x — Orva"},
        {"main",
         false,
         "(9223372036854775807) x",
         k_max,
         AttentionKind::informational,
         {unread("18446744073709551615", "9223372036854775807")},
         "(9223372036854775807) x — Orva"},
    });
}

TEST_F(TitleChanges, the_window_title_is_trimmed_or_the_products_name) {
    // Spaces, a tab, a no-break space and an em space are trimmed before the suffix is added, and
    // a title that trims to nothing shows "Orva Desktop" instead of an empty name with the suffix.
    run({
        {"main",
         false,
         "  (3) Accueil \u00a0",
         3,
         AttentionKind::informational,
         {unread("3", "3")},
         "(3) Accueil — Orva"},
        {"main", false, " \t\u2003", {}, {}, {}, "Orva Desktop"},
        {"main", false, "", {}, {}, {}, "Orva Desktop"},
    });
}

TEST_F(TitleChanges, effects_come_in_order_after_the_state) {
    // The call log is cleared so it holds only this change's calls; the badge is set before the
    // focus query, and the title is set last.
    m_shell.clear_calls();
    change("main", "(3) Accueil");
    EXPECT_EQ(m_shell.calls(), (std::vector<std::string>{
                                   "set_badge_count main 3",
                                   "is_window_focused main",
                                   "request_user_attention main informational",
                                   "set_window_title main (3) Accueil — Orva",
                               }));
    // The shared state ends with the new count and no call, since this title has no k_phone.
    EXPECT_EQ(m_attention.unread.load(), 3);
    EXPECT_FALSE(m_attention.calling.load());
}

TEST_F(TitleChanges, failures_are_ignored_and_a_failed_focus_query_counts_as_focused) {
    m_shell.fail_next("set_badge_count", "no badge");
    m_shell.fail_next("is_window_focused", "gone");
    change("main", k_phone + " Bob" + k_dot + "(3) x");
    // A failed focus query counts as focused, so neither a notification nor attention follows, yet
    // the title is still set and the state takes the count 3 and the call.
    EXPECT_TRUE(m_notifications.empty());
    EXPECT_FALSE(m_shell.window("main")->attention);
    EXPECT_EQ(m_shell.window("main")->title, k_phone + " Bob" + k_dot + "(3) x — Orva");
    EXPECT_EQ(m_attention.unread.load(), 3);
    EXPECT_TRUE(m_attention.calling.load());

    // The state changed all the same: the call is not new any more.
    m_shell.fail_next("request_user_attention", "no window manager");
    m_shell.fail_next("set_window_title", "gone");
    change("main", k_phone + " Bob" + k_dot + "(4) x");
    EXPECT_EQ(m_notifications, std::vector<Notification>{unread("1", "4")});

    // A window that is gone changes the state and nothing else.
    change("absent", "(9) x");
    // The missing window still moves the count to 9, yet no notification is added to the one from
    // before.
    EXPECT_EQ(m_attention.unread.load(), 9);
    EXPECT_EQ(m_notifications.size(), 1u);
}

TEST_F(TitleChanges, no_notifier_still_asks_for_attention) {
    // A null notifier is accepted: no notification can be sent, but attention is still requested.
    on_title_changed(*m_app, m_attention, "main", "(2) x", nullptr);
    EXPECT_EQ(m_shell.window("main")->attention, AttentionKind::informational);
}

} // namespace
} // namespace orva::shell
