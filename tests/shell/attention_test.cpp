// What platform pages say through their titles: the parsing rules, and the
// badge, attention, notifications and window title of every title change,
// with the state that all platform windows share.

#include "shell/attention.h"

#include <gtest/gtest.h>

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

constexpr std::int64_t k_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t k_min = std::numeric_limits<std::int64_t>::min();

std::string const k_phone = "\xF0\x9F\x93\x9E"; // U+1F4DE
std::string const k_dot = " \xC2\xB7 ";         // space, U+00B7, space

std::string repeat(std::string const& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

TEST(parse_title, reads_the_marker_the_caller_and_the_count) {
    struct Case {
        std::string title;
        TitleInfo info;
    };
    Case const cases[] = {
        {"(3) Accueil", {false, "", 3}},
        {"(99+) Messages", {false, "", 99}},
        {"(5+++) x", {false, "", 5}},
        {"(+5) x", {false, "", 5}},
        {"(05) x", {false, "", 5}},
        {"(3)", {false, "", 3}},
        {"(-2) x", {false, "", -2}},
        {"(9223372036854775807) x", {false, "", k_max}},
        {"(-9223372036854775808) x", {false, "", k_min}},
        {" \t\u00a0\u3000(4) x", {false, "", 4}}, // leading Unicode white space
        // Nothing to read: 0.
        {"Accueil", {false, "", 0}},
        {"Accueil (3)", {false, "", 0}},
        {"(3", {false, "", 0}},
        {"( 3) x", {false, "", 0}},
        {"(3 ) x", {false, "", 0}},
        {"(+) x", {false, "", 0}},
        {"(-) x", {false, "", 0}},
        {"(+-5) x", {false, "", 0}},
        {"(--5) x", {false, "", 0}},
        {"() x", {false, "", 0}},
        {"(3a) x", {false, "", 0}},
        {"(\u0663) x", {false, "", 0}}, // ARABIC-INDIC DIGIT THREE
        {"(9223372036854775808) x", {false, "", 0}},
        {"(-9223372036854775809) x", {false, "", 0}},
        {"", {false, "", 0}},
        // Calls.
        {k_phone, {true, "", 0}},
        {k_phone + " Réunion budget" + k_dot + "(2) Salle", {true, "Réunion budget", 2}},
        {"  " + k_phone + k_phone + k_phone + "Bob" + k_dot + "  (7) x", {true, "Bob", 7}},
        {k_phone + "(1) Réunion" + k_dot + "x", {true, "", 1}},
        {k_phone + k_dot + "(4) x", {true, "", 0}}, // the first space goes with the white space
        {k_phone + " (6) Salle", {true, "", 6}},
        {k_phone + " Bob  " + k_dot + "x", {true, "Bob  ", 0}}, // the caller is not trimmed
        {k_phone + " A" + k_dot + "B" + k_dot + "(3)", {true, "A", 0}},
        {k_phone + " Bob" + k_dot, {true, "Bob", 0}},
        {k_phone + " Bob \u00b7(3)", {true, "", 0}}, // no separator without its second space
        {"Appel " + k_phone + " (3)", {false, "", 0}},
        // The caller's first 80 characters, not bytes.
        {k_phone + repeat("é", 81) + k_dot + "(1)", {true, repeat("é", 80), 1}},
        {k_phone + repeat("b", 79) + "\xF0\x9F\x98\x80z" + k_dot,
         {true, repeat("b", 79) + "\xF0\x9F\x98\x80", 0}},
        {k_phone + repeat("c", 80) + k_dot, {true, repeat("c", 80), 0}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(parse_title(c.title), c.info);
    }
}

// --- The effects of a title change

struct Notification {
    std::string title;
    std::string body;
    friend bool operator==(Notification const&, Notification const&) = default;
};

std::ostream& operator<<(std::ostream& out, Notification const& n) {
    return out << n.title << " / " << n.body;
}

// One title change and everything it should cause.
struct Step {
    std::string window;
    bool focused = false;
    std::string title;
    std::optional<std::int64_t> badge;
    std::optional<AttentionKind> attention;
    std::vector<Notification> notifications;
    std::string window_title;
};

Notification unread(std::string const& added, std::string const& total) {
    return {"Orva", added + " nouvel(s) élément(s) : messages Vimu ou notifications (" + total +
                        " non lu(s) au total)."};
}

Notification call(std::string const& first_line) {
    return {"Orva — Appel entrant", first_line + "\nOuvrez Orva pour rejoindre ou refuser."};
}

std::string const k_default_call = "Un appel ou une réunion Vimu vous attend.";

class TitleChanges : public ::testing::Test {
protected:
    TitleChanges() {
        for (char const* label : {"main", "window-1", "popup-2"}) {
            EXPECT_TRUE(m_shell.build_window(window::new_webview_attributes(label, "https://orva.example/")));
        }
    }

    void change(std::string const& window, std::string const& title) {
        on_title_changed(*m_app, m_attention, window, title,
                         [this](std::string const& t, std::string const& b) {
                             m_notifications.push_back({t, b});
                         });
    }

    void run(std::vector<Step> const& steps) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            Step const& step = steps[i];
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

    FakeWindowShell m_shell;
    std::shared_ptr<core::App> m_app = core::App::create(m_shell);
    Attention m_attention;
    std::vector<Notification> m_notifications;
};

TEST_F(TitleChanges, an_unfocused_rise_is_announced_once) {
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
    run({
        {"main", false, "(5) a", 5, AttentionKind::informational, {unread("5", "5")}, "(5) a — Orva"},
        {"window-1", false, "(2) b", 2, {}, {}, "(2) b — Orva"},
        {"main", false, "(5) a", 5, AttentionKind::informational, {unread("3", "5")}, "(5) a — Orva"},
        {"window-1", false, "(2) b", 2, {}, {}, "(2) b — Orva"},
        {"main", false, "(5) a", 5, AttentionKind::informational, {unread("3", "5")}, "(5) a — Orva"},
    });
}

TEST_F(TitleChanges, a_rise_beyond_the_signed_range_is_counted_exactly) {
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
    m_shell.clear_calls();
    change("main", "(3) Accueil");
    EXPECT_EQ(m_shell.calls(), (std::vector<std::string>{
                                   "set_badge_count main 3",
                                   "is_window_focused main",
                                   "request_user_attention main informational",
                                   "set_window_title main (3) Accueil — Orva",
                               }));
    EXPECT_EQ(m_attention.unread.load(), 3);
    EXPECT_FALSE(m_attention.calling.load());
}

TEST_F(TitleChanges, failures_are_ignored_and_a_failed_focus_query_counts_as_focused) {
    m_shell.fail_next("set_badge_count", "no badge");
    m_shell.fail_next("is_window_focused", "gone");
    change("main", k_phone + " Bob" + k_dot + "(3) x");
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
    EXPECT_EQ(m_attention.unread.load(), 9);
    EXPECT_EQ(m_notifications.size(), 1u);
}

TEST_F(TitleChanges, no_notifier_still_asks_for_attention) {
    on_title_changed(*m_app, m_attention, "main", "(2) x", nullptr);
    EXPECT_EQ(m_shell.window("main")->attention, AttentionKind::informational);
}

} // namespace
} // namespace orva::shell
