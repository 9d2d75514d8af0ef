#pragma once
// The local page's nine commands: the dispatcher that the window shell calls
// with every application command, the guard that confines them to the local
// settings page, and the server commands.
//
// Threads: `dispatch_command` runs on the main thread. "save_server",
// "probe_server" and "check_active" run as tasks on the runtime's workers
// (they wait on the network); the other six run inside the dispatcher. The
// settings lock of `AppState` is held only around a change and its save, never
// across a probe or a window operation.
//
// Every reply is a JSON value with its members in a fixed order, written once
// as compact JSON by the shell (`window::encode_reply`); every failure one
// sentence: the French texts
// below and those of the settings store, the address rule and the platform
// windows, or the shell's own English text for a missing or mistyped
// argument and for state not yet registered.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/app.h"
#include "core/app_state.h"
#include "core/settings.h"
#include "url/url.h"
#include "window/ipc.h"

namespace orva::core {

inline constexpr std::string_view k_local_window_unavailable = "Fenêtre locale indisponible.";
inline constexpr std::string_view k_local_settings_only = "Commande réservée aux réglages locaux.";
inline constexpr std::string_view k_unknown_destination = "Destination inconnue.";
inline constexpr std::string_view k_unknown_server = "Serveur inconnu sur ce poste.";

// The saved list keeps the most recent saves only.
inline constexpr std::size_t k_max_saved_servers = 12;
// Label length in Unicode scalar values, after trimming.
inline constexpr std::size_t k_max_label_length = 60;
// Probe time limits, in seconds.
inline constexpr std::uint64_t k_check_active_limit_secs = 5;
inline constexpr std::uint64_t k_probe_limit_secs = 10;

// Takes a call of one of the nine commands and answers through `responder`
// (now, or later from a task); answers false for any other name, which the
// shell then rejects as not found.
bool dispatch_command(App& app, window::CommandCall const& call, window::Responder const& responder);

// Runs one of the nine commands on the calling thread, from taking its
// arguments to its reply's JSON value. The dispatcher's body; a command it
// does not know is a programmer error.
[[nodiscard]] Result<nlohmann::ordered_json> run_command(App& app, window::CommandCall const& call);

// The guard: passes only a call from the window labelled exactly "settings"
// whose committed document is local content.
[[nodiscard]] Result<void> require_local_settings(window::CommandCall const& call);

// Makes a saved server active and saves; answers a copy of the settings.
[[nodiscard]] Result<Settings> select_saved_server(AppState& state, std::string_view url);

// The label saved for a server: the typed label trimmed of white space and
// cut to its first 60 characters, or the server's default label when nothing
// is left.
[[nodiscard]] std::string saved_server_label(std::string_view label, url::Url const& url);

} // namespace orva::core
