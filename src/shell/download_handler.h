#pragma once
// The download handler of platform windows: where a download goes, the
// names of the downloads in flight (`AppState.downloads`, URL text to the
// name shown) and the message the page shows when one starts and ends.
// The window shell's adapter turns the engine's events into these calls and
// carries out their answers (the destination, the alert through
// `show_page_alert`).
//
// What the adapter must do, on this engine:
// - at decide-destination, call `start_platform_download` with the name the
//   engine suggests; with a destination, give the engine that path and allow
//   it to overwrite (the reserved file, and only it); without one, cancel
//   the download. Keep the plan's `destination` with the download;
// - when the download ends, call `finish_platform_download` with that
//   destination and whether it succeeded — except for a download that it
//   cancelled at its start, whose failure the start already announced;
// - show each answer's alert in the download's web view while it exists.
//   The finish must run even when the window is gone (a download goes on
//   after its window is destroyed), so that a failed download's reserved
//   file is released.
//
// Threads: the main thread (any thread would do: the map has its own lock,
// held for one insertion or one removal, and nothing else is locked then).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.h"
#include "shell/download_file.h"
#include "shell/page_alert.h"
#include "system/paths.h"

namespace orva::shell {

// The name when a finished download has no entry in the map.
inline constexpr std::string_view k_unknown_download_name = "le fichier";

// The three messages, the name between « and » with one space on each side.
[[nodiscard]] std::string download_started_message(std::string_view name);
[[nodiscard]] std::string download_succeeded_message(std::string_view name);
[[nodiscard]] std::string download_failed_message(std::string_view name);

// An alert for the page: the "OrvaAlerts" method and its message.
struct PageAlert {
    AlertKind kind = AlertKind::info;
    std::string message;

    bool operator==(PageAlert const&) const = default;
};

// URL text to the name shown, for downloads in flight (`AppState.downloads`).
using DownloadNames = core::Guarded<std::map<std::string, std::string>>;

// Where downloads may go, in order: the user's Downloads folder when it can
// be found, then the temporary folder.
[[nodiscard]] std::vector<std::string>
download_folders(system::Environment const& env = system::process_environment);

struct DownloadStart {
    std::string url;
    std::string suggested_name; // the engine's ("" for none)
};

struct DownloadStartPlan {
    // The reserved file to give the engine; none: cancel the download.
    std::optional<ReservedFile> destination;
    PageAlert alert;
};

// A download begins: reserves its file in the first folder that can hold it
// (name: download_naming.h `download_file_name`, numbered when taken), records
// URL -> the reserved file's name (replacing an entry of the same URL) and
// answers the "info" start message. When no file can be reserved, records
// nothing and answers the "error" message for the name it meant to use.
[[nodiscard]] DownloadStartPlan start_platform_download(DownloadNames& names, DownloadStart const& event,
                                                        std::vector<std::string> const& folders);

struct DownloadFinish {
    std::string url;
    bool success = false;
    // The plan's destination, when the start made one (closed here).
    std::optional<ReservedFile> destination;
};

// A download ended: removes the URL's entry; names the file of
// `destination` when there is one (two downloads of one URL share an entry
// but not a name), else the entry's name, else "le fichier"; releases the reserved file of a failed download
// (`release_reserved_file`: only if it is still the file reserved), and answers the "success" or "error"
// message.
[[nodiscard]] PageAlert finish_platform_download(DownloadNames& names, DownloadFinish event);

} // namespace orva::shell
