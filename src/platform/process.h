#pragma once
// Starting other programs. Never through a shell: the program and each
// argument are separate strings, so nothing in them is interpreted.

#include <string>
#include <vector>

#include "platform/result.h"

namespace orva::platform {

// Starts `argv[0]` (looked up in PATH when it has no "/") with the given
// arguments, detached: the child is not waited for and does not outlive-bind
// to this process (it survives this process's exit). Fails with an English
// description when the program cannot be started. Callable from any thread.
[[nodiscard]] Result<void> spawn_detached(std::vector<std::string> const& argv);

// Opens `url` with the desktop's URL opener ("xdg-open", the URL as its one
// argument). Fails only when the opener cannot be started; what the opener
// then does is its own affair. Callable from any thread.
[[nodiscard]] Result<void> open_external(std::string const& url);

} // namespace orva::platform
