/*
 * Reads the system clock as whole Unix seconds, rounding down, so 1.9 s gives 1 and -0.5 s gives
 * 0.
 */
#include "core/clock.h"

#include <chrono>

namespace orva::core {

std::uint64_t now_unix_secs() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

} // namespace orva::core
