// The wall clock as the settings record it.

#include "core/clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orva::core {
namespace {

TEST(now_unix_secs, whole_seconds_of_the_system_clock) {
    // The same clock as the function reads: time() is a coarser clock that can
    // lag behind it by a tick across a second boundary.
    auto seconds = [] {
        auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
    };
    std::uint64_t before = seconds();
    std::uint64_t now = now_unix_secs();
    std::uint64_t after = seconds();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

} // namespace
} // namespace orva::core
