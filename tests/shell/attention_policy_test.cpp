// What platform pages say through their titles, and what a title change
// decides: the badge, the announcement for a window without focus and the
// window title, from the state that the title before it left.

#include "shell/attention_policy.h"

#include <gtest/gtest.h>

#include "title_samples.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

namespace orva::shell {

// Failed comparisons print the decision as text (found by argument-dependent
// lookup).
void PrintTo(TitleChange const& change, std::ostream* out) {
    *out << "{badge ";
    // An absent badge prints as "none", which keeps it apart from a badge of 0 in failure output.
    if (change.badge) {
        *out << *change.badge;
    } else {
        *out << "none";
    }
    // Any kind other than critical prints as informational.
    if (change.announcement) {
        *out << (change.announcement->attention == window::AttentionKind::critical ? ", critical "
                                                                                   : ", informational ")
             << change.announcement->title << " / " << change.announcement->body;
    } else {
        *out << ", no announcement";
    }
    *out << ", window title " << change.window_title << '}';
}

namespace {

using window::AttentionKind;

using namespace title_samples;

TEST(parse_title, reads_the_marker_the_caller_and_the_count) {
    struct Case {
        std::string title;
        // info holds the expected marker flag, caller and count, in that order.
        TitleInfo info;
    };
    // A count is read only from a parenthesis at the very start after leading white space, Unicode
    // spaces included. It takes at most one sign, then ASCII digits, then only plus signs before
    // the closing parenthesis, so "(99+)" gives 99 and "(5+++)" gives 5. Anything else gives 0,
    // including a space inside, a non-ASCII digit or a value outside the signed 64-bit range such
    // as 9223372036854775808.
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
    // A call marker counts only at the start after white space, and repeats of it are skipped. The
    // caller runs to the first k_dot and is cut to 80 code points, not bytes: 79 "b" plus one
    // four-byte character fill it. The count is read only right after that separator or right
    // after the marker and a space.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(parse_title(c.title), c.info);
    }
}

// --- What a title change does

Announcement unread(std::string const& added, std::string const& total) {
    // The rise and the total arrive as decimal text because the rise can exceed the signed range:
    // from k_min to 9223372036854775807 it is 18446744073709551615.
    return {AttentionKind::informational, "Orva",
            added + " nouvel(s) élément(s) : messages Vimu ou notifications (" + total +
                " non lu(s) au total)."};
}

Announcement call(std::string const& first_line) {
    // Critical, unlike the informational unread announcement; first_line is the caller or, when
    // there is none, the fixed sentence used in the cases.
    return {AttentionKind::critical, "Orva — Appel entrant",
            first_line + "\nOuvrez Orva pour rejoindre ou refuser."};
}

TEST(decide_title_change, the_badge_what_to_announce_and_the_window_title) {
    struct Case {
        char const* name;
        AttentionState previous;
        std::string title;
        TitleChange expected;
    };
    // Each previous state is the count and whether a call was already going on, as the last title
    // left them. A badge appears only for a count above 0. An announcement comes only when the
    // count rises, giving the difference: 2 to 99 gives "97". A call marker that was not there
    // before announces the call instead of the rise. The window title is the trimmed title plus "
    // — Orva", or "Orva Desktop" when nothing is left.
    Case const k_cases[] = {
        // Counts: only a rise is announced, by its size.
        {"a first count", {0, false}, "(3) Accueil", {3, unread("3", "3"), "(3) Accueil — Orva"}},
        {"the same count again", {3, false}, "(3) Accueil", {3, {}, "(3) Accueil — Orva"}},
        {"a lower count", {3, false}, "(2) Accueil", {2, {}, "(2) Accueil — Orva"}},
        {"a rise from another count",
         {2, false},
         "(99+) Accueil",
         {99, unread("97", "99"), "(99+) Accueil — Orva"}},
        {"no count", {3, false}, "Accueil", {{}, {}, "Accueil — Orva"}},
        {"a negative count has no badge", {0, false}, "(-2) x", {{}, {}, "(-2) x — Orva"}},
        {"the comparison is signed", {-2, false}, "(0) x", {{}, unread("2", "0"), "(0) x — Orva"}},
        {"a rise beyond the signed range",
         {-5, false},
         "(9223372036854775807) x",
         {k_max, unread("9223372036854775812", "9223372036854775807"), "(9223372036854775807) x — Orva"}},
        {"the largest rise",
         {k_min, false},
         "(9223372036854775807) x",
         {k_max, unread("18446744073709551615", "9223372036854775807"), "(9223372036854775807) x — Orva"}},
        // Calls: a new one is announced instead of new items.
        {"a new call with its caller",
         {0, false},
         k_phone + " Réunion budget" + k_dot + "(2) Salle",
         {2, call("Réunion budget"), k_phone + " Réunion budget" + k_dot + "(2) Salle — Orva"}},
        {"a new call without a caller",
         {3, false},
         k_phone + "(1) Réunion" + k_dot + "x",
         {1, call("Un appel ou une réunion Vimu vous attend."),
          k_phone + "(1) Réunion" + k_dot + "x — Orva"}},
        {"a call that goes on, with a rise",
         {2, true},
         k_phone + " Réunion budget" + k_dot + "(3) Salle",
         {3, unread("1", "3"), k_phone + " Réunion budget" + k_dot + "(3) Salle — Orva"}},
        {"a call that goes on, alone", {0, true}, k_phone, {{}, {}, k_phone + " — Orva"}},
        {"a long caller is cut",
         {0, false},
         " " + k_phone + repeat("é", 90) + k_dot,
         {{}, call(repeat("é", 80)), k_phone + repeat("é", 90) + " \xC2\xB7 — Orva"}},
        // The window title: trimmed at both ends, or the product's name.
        {"white space around the title", {3, false}, "  (3) Accueil \u00a0", {3, {}, "(3) Accueil — Orva"}},
        {"white space only", {0, false}, " \t\u2003", {{}, {}, "Orva Desktop"}},
        {"an empty title", {0, false}, "", {{}, {}, "Orva Desktop"}},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        // The raw title goes along with its parsed form because the window title is built from the
        // text itself. The long caller case keeps all 90 characters there while the announcement
        // is cut to 80.
        EXPECT_EQ(decide_title_change(c.previous, parse_title(c.title), c.title), c.expected);
    }
}

} // namespace
} // namespace orva::shell
