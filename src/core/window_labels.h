#pragma once
// The labels of the application's windows: the settings window, the
// platform window "main", and the numbered extra windows ("window-n") and
// pop-ups ("popup-n") that share one counter. The shell finds every window
// by its label. Pure; any thread.

#include <string>
#include <string_view>

namespace orva::core {

inline constexpr std::string_view k_settings_label = "settings";
inline constexpr std::string_view k_main_label = "main";
inline constexpr std::string_view k_extra_window_prefix = "window-";
inline constexpr std::string_view k_popup_prefix = "popup-";

// The same two labels as the strings the shell's look-ups take.
[[nodiscard]] std::string const& settings_label();
[[nodiscard]] std::string const& main_label();

// "main", or a label that begins with "window-" or "popup-".
[[nodiscard]] bool is_platform_window_label(std::string_view label);

} // namespace orva::core
