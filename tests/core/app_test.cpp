// The application handle's registry of other subsystems' shared states.

#include "core/app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "window/fake/fake_window_shell.h"

namespace orva::core {
namespace {

// Two unrelated types, so the test can show that the registry keys on the type: registering one
// leaves the other's lookup empty.
struct Counter {
    std::atomic<int> value{0};
};
struct Flag {
    bool on = false;
};

TEST(app, shared_states_are_found_by_type_and_the_first_registration_wins) {
    window::fake::FakeWindowShell shell;
    auto app = App::create(shell);
    EXPECT_EQ(app->managed<Counter>(), nullptr);

    auto counter = std::make_shared<Counter>();
    EXPECT_TRUE(app->manage(counter));
    // A second Counter is refused, and the lookup still returns the first pointer rather than the
    // newer one.
    EXPECT_FALSE(app->manage(std::make_shared<Counter>()));
    EXPECT_EQ(app->managed<Counter>(), counter);

    EXPECT_EQ(app->managed<Flag>(), nullptr);
    auto flag = std::make_shared<Flag>(Flag{true});
    EXPECT_TRUE(app->manage(flag));
    EXPECT_EQ(app->managed<Flag>(), flag);
    EXPECT_EQ(app->managed<Counter>(), counter);
}

} // namespace
} // namespace orva::core
