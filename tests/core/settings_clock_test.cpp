// The wall clock as the settings record it.

#include "core/clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace orva::core {
namespace {

TEST(now_unix_secs, whole_seconds_of_the_system_clock) {
    std::time_t before = std::time(nullptr);
    std::uint64_t now = now_unix_secs();
    std::time_t after = std::time(nullptr);
    EXPECT_GE(now, static_cast<std::uint64_t>(before));
    EXPECT_LE(now, static_cast<std::uint64_t>(after));
}

} // namespace
} // namespace orva::core
