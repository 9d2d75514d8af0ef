#pragma once
// Wall-clock time as the settings store it. Callable from any thread.

#include <cstdint>

namespace orva::core {

// Whole seconds since 1970-01-01 00:00:00 UTC, the fraction dropped; 0 when
// the system clock is set before 1970.
[[nodiscard]] std::uint64_t now_unix_secs();

} // namespace orva::core
