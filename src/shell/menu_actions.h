#pragma once
// What the application menu's items do: navigation on the active server,
// scripts run in platform pages, printing, the settings window, the update
// check, new platform windows and the page zoom.
//
// Threads: main thread only, where the window shell delivers menu events.
// `adjust_zoom` holds the settings lock from reading the zoom until the file
// is written, and releases it before it touches any window. `next_zoom` is
// pure.

#include <optional>
#include <string>
#include <string_view>

#include "core/app.h"
#include "shell/page_alert.h"

namespace orva::shell {

// The scripts that menu items run in a platform page, exactly as the system
// defines them. Several call objects that the platform's pages define
// (`OrvaDesktopCenter`, `OrvaChat`, `OrvaAlerts`) and do nothing without them.
inline constexpr std::string_view k_back_script = "history.back()";
inline constexpr std::string_view k_forward_script = "history.forward()";
inline constexpr std::string_view k_reload_script = "location.reload()";
inline constexpr std::string_view k_search_script =
    "(function(){var i=document.querySelector('[data-orva-global-search] "
    "input');if(i){i.focus();i.select();}})()";
inline constexpr std::string_view k_assistant_script =
    "window.OrvaChat&&typeof OrvaChat.toggleChat==='function'&&OrvaChat.toggleChat()";
inline constexpr std::string_view k_center_script = "window.OrvaDesktopCenter&&OrvaDesktopCenter.open()";
inline constexpr std::string_view k_sync_script =
    "window.OrvaDesktopCenter&&OrvaDesktopCenter.sync({download:true,upload:true})";
inline constexpr std::string_view k_prepare_script =
    "window.OrvaDesktopCenter&&(OrvaDesktopCenter.prepareProfile?OrvaDesktopCenter.prepareProfile():"
    "OrvaDesktopCenter.open())";

// Copies the page's address without the three desktop query keys (every
// occurrence; other parameters and the fragment stay) to the clipboard,
// through the clipboard interface or, failing that, a selected off-screen
// text area; then says "Adresse de la page copiée." through
// `OrvaAlerts.success`, or shows the address through `OrvaAlerts.info` when
// both ways failed.
//
// Run in the page's own script world, the page's scripts could replace `URL`
// or `navigator.clipboard` and so change what is copied, with the menu's user
// gesture. So `copy_link` runs it in the shell's isolated world, where it
// copies the true address but sees no `OrvaAlerts` of the page's (each world
// has its own globals): the shell shows the announcement in the page itself.
inline constexpr std::string_view k_copy_link_script =
    "(function(){"
    "var u=new URL(location.href);"
    "['orva_desktop','orva_client','orva_desktop_version'].forEach(function(k){u.searchParams.delete(k);});"
    "var done=function(){if(window.OrvaAlerts&&OrvaAlerts.success){OrvaAlerts.success('Adresse de la page "
    "copiée.');}};"
    "var old=function(){"
    "var t=document.createElement('textarea');"
    "t.value=u.href;"
    "t.setAttribute('readonly','');"
    "t.style.cssText='position:fixed;left:-9999px;top:0';"
    "document.body.appendChild(t);"
    "t.select();"
    "var ok;try{ok=document.execCommand('copy');}catch(e){ok=false;}"
    "document.body.removeChild(t);"
    "if(ok){done();}else if(window.OrvaAlerts&&OrvaAlerts.info){OrvaAlerts.info(u.href);}"
    "};"
    "if(navigator.clipboard&&navigator.clipboard.writeText){navigator.clipboard.writeText(u.href).then(done,"
    "old);}"
    "else{old();}"
    "})()";

// The script world of the shell's own scripts in platform pages.
inline constexpr std::string_view k_shell_world = "orva-shell";

// What `copy-link` runs in the shell's world: the copy-link script unchanged,
// after an `OrvaAlerts` of that world's own that hands back what the script
// announces, as {kind: "success" or "info", message}.
[[nodiscard]] std::string copy_link_body();

// An announcement for the page's alert component.
struct CopyLinkAnnouncement {
    AlertKind kind = AlertKind::info;
    std::string message;
};

// The announcement in the JSON answer of `copy_link_body`, or none for
// anything else.
[[nodiscard]] std::optional<CopyLinkAnnouncement> read_copy_link_answer(std::string_view json);

// Runs `copy_link_body` in the current platform window (`find_platform_window`),
// when there is one, and shows its announcement there through the page's own
// `OrvaAlerts`. Nothing is shown when the script fails.
void copy_link(core::App& app);

// The page zoom's limits and step (1.0 = 100 %).
inline constexpr double k_zoom_step = 0.1;
inline constexpr double k_zoom_min = 0.5;
inline constexpr double k_zoom_max = 2.0;

// Carries out the menu item `id` (matched exactly). Ids of the pages table
// are "go-" followed by the page's id; an unknown id, and the ids of the
// shell's predefined items, do nothing.
void handle_menu_event(core::App& app, std::string_view id);

// Opens or navigates "main" at `path` on the active server; on failure, the
// settings window comes forward with a refreshed state, which shows why.
void navigate_platform(core::App& app, std::string const& path);

// Shows and focuses "main" and runs `script` there. Answers false when there
// is no "main" or the script could not be handed to the page.
[[nodiscard]] bool eval_in_main_window(core::App& app, std::string_view script);

// Runs `script` in the current platform window (`find_platform_window`),
// when there is one; nothing is shown or focused, a failure is dropped.
void eval_in_platform_window(core::App& app, std::string_view script);

// The zoom after `step` from `current`, on the one-decimal grid (rounded
// half away from zero) and within 0.5–2.0; 1.0 without a step.
[[nodiscard]] double next_zoom(double current, std::optional<double> step);

// Changes the stored zoom by `step` (none: back to 1.0) and saves it; once
// saved, applies it to every platform window and announces "Zoom : {} %" in
// the current one. A failed save stops there, silently: the new value stays
// in memory for the next save.
void adjust_zoom(core::App& app, std::optional<double> step);

} // namespace orva::shell
