#pragma once
// Starting other programs. Never through a shell: the program and each
// argument are separate strings, so nothing in them is interpreted.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "system/paths.h"

namespace orva::system {

// Starts `argv[0]` (looked up in PATH when it has no "/") with the given
// arguments, detached: the child is not waited for and does not outlive-bind
// to this process (it survives this process's exit). Fails with an English
// description when the program cannot be started. Callable from any thread.
[[nodiscard]] Result<void> spawn_detached(std::vector<std::string> const& argv);

// Whether `program` (a name without "/") is an executable file in a folder of
// PATH, the way `spawn_detached` would find it (PATH unset: the system's
// default search path; an empty entry: the current folder). Reads the file
// system; callable from any thread.
[[nodiscard]] bool is_program_on_path(std::string_view program, Environment const& env = process_environment);

} // namespace orva::system
