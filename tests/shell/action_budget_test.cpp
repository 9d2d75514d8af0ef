// How many new windows and hand-overs to the system a platform window's
// pages get, on the clock the test moves.

#include "shell/action_budget.h"

#include <gtest/gtest.h>

#include <vector>

namespace orva::shell {
namespace {

using namespace std::chrono_literals;
using Clock = ActionBudget::Clock;

// press records a user action, and the other two steps take from the budget and are checked
// against the expected answer.
enum class Step { press, new_window, hand_over };

struct Event {
    Step step;
    // Times are offsets from a fixed time point, so the real clock never enters the test.
    Clock::duration at; // since the window opened
    // Presses ignore this, so they leave it at its default.
    ActionBudget::Answer expected = {};
};

// Answer holds whether the action is granted and whether its refusal should be logged; within a
// burst only the first refusal is logged.
constexpr ActionBudget::Answer k_granted{true, false};
constexpr ActionBudget::Answer k_dropped_logged{false, true};
constexpr ActionBudget::Answer k_dropped{false, false};

TEST(ActionBudget, grants_one_new_window_or_hand_over_per_action_of_the_user) {
    struct Case {
        char const* name;
        std::vector<Event> events;
    };
    // From the cases: a press grants one new window or hand-over for five seconds (press at 10s,
    // window at 15s + 1ms refused), and presses do not add up. Apart from presses there is one
    // hand-over, never a window, which a press restores: after the press at 60s, both 61s and 62s
    // are granted. A burst of refusals logs once; refusals 800 ms and 900 ms after the previous
    // one stay silent, while one 1001 ms after the previous one is logged again.
    Case const k_cases[] = {
        {"no new window without a press",
         {{Step::new_window, 1s, k_dropped_logged}, {Step::new_window, 1100ms, k_dropped}}},
        {"one hand-over without a press, until the next press",
         {{Step::hand_over, 0s, k_granted},
          {Step::hand_over, 15ms, k_dropped_logged},
          {Step::hand_over, 30ms, k_dropped},
          {Step::press, 60s},
          {Step::hand_over, 61s, k_granted},
          {Step::hand_over, 62s, k_granted},
          {Step::hand_over, 63s, k_dropped_logged}}},
        {"a thousand windows from one click: one",
         {{Step::press, 1s},
          {Step::new_window, 1s + 5ms, k_granted},
          {Step::new_window, 1s + 6ms, k_dropped_logged},
          {Step::new_window, 1s + 7ms, k_dropped}}},
        {"a click's window, then the hand-over without an action",
         {{Step::press, 1s},
          {Step::new_window, 2s, k_granted},
          {Step::hand_over, 3s, k_granted},
          {Step::hand_over, 3100ms, k_dropped_logged}}},
        {"a click's hand-over, then no window",
         {{Step::press, 1s}, {Step::hand_over, 2s, k_granted}, {Step::new_window, 3s, k_dropped_logged}}},
        {"the hand-over without an action does not open a window",
         {{Step::hand_over, 0s, k_granted}, {Step::new_window, 1s, k_dropped_logged}}},
        {"each press allows one more",
         {{Step::press, 1s},
          {Step::new_window, 1100ms, k_granted},
          {Step::press, 2s},
          {Step::new_window, 2100ms, k_granted},
          {Step::press, 3s},
          {Step::new_window, 3100ms, k_granted}}},
        {"presses do not add up",
         {{Step::press, 1s},
          {Step::press, 1100ms},
          {Step::new_window, 1200ms, k_granted},
          {Step::new_window, 1300ms, k_dropped_logged}}},
        {"a press allows a new window for five seconds",
         {{Step::press, 1s},
          {Step::new_window, 6s, k_granted},
          {Step::press, 10s},
          {Step::new_window, 15s + 1ms, k_dropped_logged}}},
        {"an old press leaves the hand-over without an action",
         {{Step::press, 1s},
          {Step::hand_over, 10min, k_granted},
          {Step::hand_over, 11min, k_dropped_logged}}},
        {"a burst is logged once, a later one again",
         {{Step::hand_over, 0s, k_granted},
          {Step::hand_over, 100ms, k_dropped_logged},
          {Step::hand_over, 900ms, k_dropped},
          {Step::hand_over, 1800ms, k_dropped},
          {Step::hand_over, 2801ms, k_dropped_logged}}},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh budget, so no grant or logging state carries over between
        // cases.
        ActionBudget budget;
        // A default time point serves as the moment the window opened, and every event is placed
        // relative to it.
        Clock::time_point const opened{};
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            SCOPED_TRACE(i);
            Event const& event = c.events[i];
            Clock::time_point const now = opened + event.at;
            switch (event.step) {
            case Step::press:
                budget.user_action(now);
                break;
            case Step::new_window:
                EXPECT_EQ(budget.take_new_window(now), event.expected);
                break;
            case Step::hand_over:
                EXPECT_EQ(budget.take_hand_over(now), event.expected);
                break;
            }
        }
    }
}

} // namespace
} // namespace orva::shell
