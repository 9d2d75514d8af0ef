#pragma once
// Text from outside (a page's message, a command name it chose) as it may go
// into the program's log: one line, valid UTF-8, of bounded size, so that a
// page can neither forge log lines nor fill the log with its own bytes.
// Pure; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace orva {

// What a log line quotes of outside text at most, in bytes (before escapes).
inline constexpr std::size_t k_max_logged_text = 200;

// `text` with every control character (C0, DEL, C1) and the backslash
// written as an escape ("\n", "\\", "\x1b", "\u0085"), every invalid UTF-8
// sequence as U+FFFD, and, beyond its first `max_bytes` bytes, cut at a
// character with "… (N bytes)" naming the whole text's size.
[[nodiscard]] std::string log_text(std::string_view text, std::size_t max_bytes = k_max_logged_text);

} // namespace orva
