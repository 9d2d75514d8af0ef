#pragma once
// The windows that show the institution's platform: "main" on the active
// server, extra windows ("window-n") from the menu and pop-ups ("popup-n")
// that platform pages ask for; which of them is the current one; and the
// hooks through which the desktop core reaches them.
//
// Threads: `open_platform_window`, `open_new_platform_window`,
// `on_platform_window_event`, `find_platform_window` and
// `install_platform_window_hooks` run on the main thread; `open_popup_window`
// is the body of a runtime task. The settings lock is held only around the
// opening stamp of "main" and its geometry, each with its save.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/app.h"
#include "shell/attention.h"
#include "url/url.h"
#include "window/window_shell.h"

namespace orva::shell {

inline constexpr std::string_view k_platform_other_server_open =
    "La plateforme d’un autre serveur est ouverte. Fermez-la après avoir enregistré votre travail, puis "
    "réessayez.";
inline constexpr std::string_view k_invalid_page = "Page invalide.";

// The title of pop-up windows.
inline constexpr std::string_view k_popup_title = "Orva";

// Opens "main" on the active server at `path` (the server root when none),
// or brings an existing "main" on that server forward (navigated to `path`
// when one is given). Answers the French text of a failure, or the shell's.
[[nodiscard]] Result<void> open_platform_window(core::App& app, std::optional<std::string> const& path);

// Opens "window-n" on the page that the current platform window shows; without
// one, opens the platform as `open_platform_window` does without a path.
[[nodiscard]] Result<void> open_new_platform_window(core::App& app);

// Opens "popup-n" at `url`, its handlers comparing against `origin` (the
// opener's). A failure is dropped: nobody waits for the task.
void open_popup_window(core::App& app, std::string url, url::Origin origin);

// The event handler of "main": its close stores the window's geometry and
// brings the settings window forward.
void on_platform_window_event(core::App& app, window::Window const& main, window::WindowEvent& event);

// The focused platform window, else "main", else none.
[[nodiscard]] std::optional<window::Window> find_platform_window(core::App& app);

// Gives the core its access to the platform windows, the pages table and the
// system's opener of addresses (`open_external`), and the platform windows
// their title handling (`platform_title_changed`), which updates `attention`
// and notifies through `AppHooks::show_notification`.
// Start-up calls it once, before the event loop runs.
void install_platform_window_hooks(core::App& app, std::shared_ptr<Attention> attention);

} // namespace orva::shell
