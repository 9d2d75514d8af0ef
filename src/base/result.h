#pragma once
// The result type shared by every component: a value, or the message that
// explains the failure (for the system's own operations, the French text the
// user sees).

#include <expected>
#include <string>

namespace orva {

template <class T>
using Result = std::expected<T, std::string>;

// The error value of a Result, for `return fail("…");`.
inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

} // namespace orva
