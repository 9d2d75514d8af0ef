/*
 * Checks guard_callback, which runs a body and hands back its answer. When the body throws, it
 * writes one line to standard error naming the callback and the failure, then answers the fallback
 * it was given. A body with no answer is simply stopped at the throw.
 */
#include "base/callback_guard.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace orva {
namespace {

TEST(guard_callback, answers_the_body_or_the_safe_value_with_one_line) {
    struct Case {
        char const* name;
        std::function<int()> body;
        int expected;
        std::string line;
    };
    // The third case throws an int, which has no what() to quote, so the guard prints its own
    // fixed wording for it.
    Case const k_cases[] = {
        {"the body answers", [] { return 7; }, 7, ""},
        {"a standard exception", []() -> int { throw std::runtime_error("the page went away"); }, -1,
         "orva-desktop: the callback \"decide-policy\" failed: the page went away\n"},
        {"anything else thrown", []() -> int { throw 42; }, -1,
         "orva-desktop: the callback \"decide-policy\" failed: an exception that is not a std::exception\n"},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        // Capture starts just before the call and is read just after, so each case sees only its
        // own output. An empty string means nothing was written.
        testing::internal::CaptureStderr();
        int answer = guard_callback("decide-policy", -1, c.body);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(answer, c.expected);
    }
}

TEST(guard_callback, a_body_without_an_answer_stops_where_it_throws) {
    std::string done;
    testing::internal::CaptureStderr();
    guard_callback("runtime task", [&] {
        done += "first";
        // Always true after the first append, so the throw always runs and the second append must
        // never be reached.
        if (!done.empty()) {
            throw std::logic_error("no");
        }
        done += "second";
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "orva-desktop: the callback \"runtime task\" failed: no\n");
    // Only "first" is present, so the body was stopped at the throw rather than finished.
    EXPECT_EQ(done, "first");
}

} // namespace
} // namespace orva
