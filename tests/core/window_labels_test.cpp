// The labels of the application's windows.

#include "core/window_labels.h"

#include <gtest/gtest.h>

namespace orva::core {
namespace {

// Each case pairs a label with whether is_platform_window_label accepts it.
TEST(is_platform_window_label, labels) {
    struct Case {
        char const* label;
        bool platform;
    };
    // The "window-" and "popup-" prefixes count even with nothing after them, while "Main",
    // "main-2", "windows-1" and empty text do not.
    Case const cases[] = {
        {"main", true},      {"window-1", true}, {"popup-12", true}, {"window-", true},    {"popup-", true},
        {"settings", false}, {"Main", false},    {"main-2", false},  {"windows-1", false}, {"", false},
    };
    for (auto const& c : cases) {
        // Tags any failure with its label.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(is_platform_window_label(c.label), c.platform);
    }
}

} // namespace
} // namespace orva::core
