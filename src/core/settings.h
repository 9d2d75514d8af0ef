#pragma once
// What the shell remembers between runs, and the file "desktop-settings.json"
// that keeps it. The three records are plain values, copied freely.
//
// Threads: every function here is callable from any thread and locks nothing.
// The live copy of the settings is `AppState::settings` (core/app_state.h);
// its writers go through `change_settings` there, which calls `save_settings`
// with that lock held, so saves never interleave.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "url/url.h"

namespace orva::core {

// Every field has an initialiser, `{}` included, so that designated
// initialisers may leave any of them out (g++ 12 warns otherwise).

// One saved server. `url` is its server URL text (core/server_address.h) and
// the key of the record.
struct ServerProfile {
    std::string url{};
    std::string label{};
    std::uint64_t last_ok = 0;         // Unix seconds of the last fully good probe; 0 = never
    std::uint64_t last_latency_ms = 0; // latency measured by that probe
    std::uint64_t last_opened = 0;     // Unix seconds when "main" was last opened on it; 0 = never

    bool operator==(ServerProfile const&) const = default;
};

// Geometry and zoom of the platform window "main", in logical pixels.
struct WindowState {
    double width = 1440.0;
    double height = 920.0;
    bool maximized = false;
    double zoom = 1.0; // 1.0 = 100 %

    bool operator==(WindowState const&) const = default;
};

// A default-constructed value holds the fresh defaults, the settings of a
// first start. Fields are in file order.
struct Settings {
    std::uint32_t version = 1;
    std::string active{}; // server URL text of the active server; empty when none
    bool auto_open = true;
    std::vector<ServerProfile> servers{}; // most recently saved first
    WindowState window{};

    bool operator==(Settings const&) const = default;
};

// The file name inside the configuration folder.
inline constexpr char k_settings_file_name[] = "desktop-settings.json";

// A larger settings file counts as faulty. Far above any real settings file
// (a dozen servers take a few KiB), low enough that a file that never ends
// cannot fill the memory.
inline constexpr std::size_t k_max_settings_file_size = 4 * 1024 * 1024;

// A larger legacy address file ("server-url.txt") is read as far as this
// bound and refused: no address comes from it, and the environment variable
// is not consulted either, as for any file that was read. Far above any
// address, white space around it included.
inline constexpr std::size_t k_max_legacy_address_file_size = 64 * 1024 * 1024;

// Reads a settings file's text by the reading rules: any fault (invalid
// UTF-8, stray characters, duplicate keys, wrong types, missing required
// fields, …) gives nothing, never part of the settings.
[[nodiscard]] std::optional<Settings> parse_settings(std::string_view text);

// The file's text in its fixed layout, or "Réglages non sérialisables." when a
// string is not valid UTF-8.
[[nodiscard]] Result<std::string> serialize_settings(Settings const& settings);

// Reads an environment variable: nothing when it is absent.
using EnvReader = std::function<std::optional<std::string>(std::string const& name)>;

// The process environment.
std::optional<std::string> read_env_var(std::string const& name);

// The start-up load: reads the settings file of `config_dir` (fresh defaults
// when it is missing or faulty), drops servers whose URL is not a server URL
// text, clamps the window state, imports the legacy address when no server
// is left, repairs `active` and sets `version` to 1. Never fails and never
// writes the settings; it only removes temporary files: the one that older
// versions left under the fixed name "desktop-settings.json.tmp", and those of
// saves cut short long ago (`system::remove_stale_temporary_files`). A
// settings file that is not a regular file or is larger than a few MiB counts
// as faulty; a legacy address file that is not a regular file counts as
// unreadable.
// `read_env` is injectable so that tests need not touch the real environment.
[[nodiscard]] Settings load_settings(std::filesystem::path const& config_dir,
                                     EnvReader const& read_env = read_env_var);

// Writes the settings atomically (`system::replace_file`): a reader of the
// folder sees the old or the new complete file, never a partial one, even
// while another process saves into the same folder. Each save goes through a
// temporary file of its own, which a failed save removes. Creates the folder
// when missing.
// Blocking file I/O on the caller's thread; the caller holds the settings
// lock of `AppState` for the whole change-and-save (`change_settings`).
[[nodiscard]] Result<void> save_settings(std::filesystem::path const& config_dir, Settings const& settings);

// The server URL of `Settings.active`, or the French message that says why
// there is none.
[[nodiscard]] Result<url::Url> active_server_url(std::string_view active);

} // namespace orva::core
