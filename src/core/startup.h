#pragma once
// The window shell's setup hook: loads and repairs the settings, registers
// the shared state, opens the settings window and starts the delayed update
// check. Main thread, once, when the event loop is ready.

#include <functional>

#include "base/result.h"
#include "core/app.h"

namespace orva::core {

// The settings window's attributes.
inline constexpr double k_settings_width = 980;
inline constexpr double k_settings_height = 680;
inline constexpr double k_settings_min_width = 420;
inline constexpr double k_settings_min_height = 560;

// `delayed_update_check` is the body of the detached thread started last: it
// sleeps eight seconds and asks for a silent update check. Fails when the
// configuration folder cannot be resolved or the settings window cannot be
// built; the shell then ends the process with its setup-failure message.
[[nodiscard]] Result<void> setup(App& app, std::function<void()> delayed_update_check);

} // namespace orva::core
