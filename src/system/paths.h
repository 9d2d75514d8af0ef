#pragma once
// The user's folders, found the freedesktop way. Each function reads the
// environment through `Environment` so tests can give their own; they read
// the file system only where noted and create nothing. Callable from any
// thread (the default environment only reads, and nothing here calls setenv).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orva::system {

// Looks up an environment variable; none when it is not set.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// The process's own environment.
[[nodiscard]] std::optional<std::string> process_environment(std::string_view name);

// The application's configuration folder: $XDG_CONFIG_HOME/<identifier>, or
// $HOME/.config/<identifier> when XDG_CONFIG_HOME is unset or not absolute.
// Fails (English text) when neither gives an absolute path. Only computes the
// path; the folder may not exist.
[[nodiscard]] Result<std::string> resolve_app_config_dir(std::string_view identifier,
                                                         Environment const& env = process_environment);

// The application's cache folder: $XDG_CACHE_HOME/<identifier>, or
// $HOME/.cache/<identifier> when XDG_CACHE_HOME is unset or not absolute.
// Fails (English text) when neither gives an absolute path. Only computes the
// path; the folder may not exist.
[[nodiscard]] Result<std::string> resolve_app_cache_dir(std::string_view identifier,
                                                        Environment const& env = process_environment);

// The user's Downloads folder: $XDG_DOWNLOAD_DIR when set and absolute; else
// the XDG_DOWNLOAD_DIR entry of user-dirs.dirs in the configuration home
// ("$HOME/…" expanded, absolute paths as they are; the last entry wins);
// else $HOME/Downloads when that folder exists. None otherwise. Reads
// user-dirs.dirs and checks the fallback's existence.
[[nodiscard]] std::optional<std::string> resolve_download_dir(Environment const& env = process_environment);

// The temporary folder: $TMPDIR when set and absolute, else "/tmp".
[[nodiscard]] std::string get_temp_dir(Environment const& env = process_environment);

} // namespace orva::system
