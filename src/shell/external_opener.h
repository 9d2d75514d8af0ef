#pragma once
// `open_external`: addresses that platform pages hand to the system (another
// site, a mail or telephone link, a relay login, the microphone settings).
// The decision is pure (`external_command`); `open_external` only starts
// what it decides, without a shell.
//
// Threads: any; the window shell's policies call it on the main thread, and
// it returns as soon as the program has started (or failed to).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orva::shell {

// The other system's microphone settings: ignored here.
inline constexpr std::string_view k_macos_microphone_settings =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";
// The Windows microphone settings, which platform pages ask for by this name.
inline constexpr std::string_view k_windows_microphone_settings = "ms-settings:privacy-microphone";

// The desktop's microphone privacy settings, where the desktop has a known
// way: GNOME's control centre opened at its microphone panel.
inline constexpr std::string_view k_microphone_settings_program = "gnome-control-center";
inline constexpr std::string_view k_microphone_settings_panel = "microphone";

// The desktop's URL opener, which hands an address to the user's handler for
// its scheme.
inline constexpr std::string_view k_url_opener = "xdg-open";

// Whether a program (a name without "/") can be started from the search path.
using ProgramLookup = std::function<bool(std::string_view program)>;

// The program and arguments that open `url`, or none when nothing is to be
// started. In this order:
// 1. the macOS microphone settings address: none;
// 2. the Windows microphone settings address: the microphone panel of
//    "gnome-control-center" when `on_path` finds it, else none;
// 3. a URL that does not parse, or whose scheme is not exactly "tel", "http",
//    "https" or "mailto": none;
// 4. text that is not valid UTF-8, or holds a character below U+0020 or in
//    U+007F..U+009F: none;
// 5. {"xdg-open", url}: the text unchanged, as the one argument. It cannot
//    be read as an option: a URL that parses with one of those schemes
//    starts with its scheme, or with the spaces that the parser skips.
[[nodiscard]] std::optional<std::vector<std::string>> external_command(std::string_view url,
                                                                       ProgramLookup const& on_path);

// Starts what `external_command` decides, the search path looked up for real.
// A program that cannot be started is ignored, as is everything it does then.
void open_external(std::string_view url);

} // namespace orva::shell
