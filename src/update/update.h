#pragma once
// Updates come from the institution's own server: a check asks the active
// server's update endpoint whether a newer build is offered, keeps a found
// update in `Pending` until the user accepts it, and reports in a banner;
// an accepted update is handed to the update service, which downloads,
// verifies and installs it and ends the process.
//
// Ownership: start-up makes one `UpdateContext` and hands copies of its
// `UpdateHandle` to the delayed-check thread, the "check_update" command, the
// menu item "update" and the windows' navigation policies; every task keeps
// its own copy. The shell outlives every handle.
//
// Threads: `spawn_update_check` and `start_update_install` return at once
// from any thread (the main thread included). `check_for_update` and
// `install_update` block on the network: only on a worker of the runtime
// (or a test's own thread), never on the main thread.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/app.h"
#include "core/app_state.h"
#include "update/pending.h"
#include "updater/updater.h"
#include "url/url.h"
#include "window/window_shell.h"

namespace orva::update {

// Downloads, verifies and installs an update, running `steps` around the
// installer's start; returns only with the service's error, or when the
// service did not end the process.
using InstallFunction =
    std::function<Result<void>(updater::AvailableUpdate const& update, updater::HandOverSteps const& steps)>;

struct UpdateContext {
    window::WindowShell* shell = nullptr;
    // Null until start-up registered it; a check then knows no server.
    std::shared_ptr<core::AppState> state;
    std::shared_ptr<Pending> pending = std::make_shared<Pending>();
    // The update service's configuration as the application manifest gives
    // it (no endpoint, the signing public key, the running version). Each
    // check replaces the endpoints by its own; tests add a CA file or a fake
    // transport here.
    updater::UpdateServiceConfig service;
    InstallFunction install = updater::download_and_install;
};

using UpdateHandle = std::shared_ptr<UpdateContext const>;

// A check that nobody asked for speaks only when it finds an update.
using core::CheckMode;

// The start-up check waits this long after the setup hook.
inline constexpr std::chrono::seconds k_startup_check_delay{8};
// The limit of the check's one request; the download has none.
inline constexpr std::chrono::seconds k_check_timeout{25};

// The update endpoint of a server: its origin, "/api/v1/apps/updates/desktop"
// and "/{{target}}/{{arch}}/{{current_version}}/" left for the update service,
// as a parsed URL's text (braces percent-encoded). None when it does not parse.
[[nodiscard]] std::optional<std::string> update_endpoint(url::Url const& server);

// Body of the thread that start-up starts once per launch: sleeps `delay`,
// starts a silent check and ends.
void start_delayed_update_check(UpdateHandle app, std::chrono::milliseconds delay = k_startup_check_delay);

// Starts `check_for_update` on the runtime and returns at once; the task is
// never awaited.
void spawn_update_check(UpdateHandle app, CheckMode mode);

// The whole check, from reading the active server to its banner.
void check_for_update(UpdateHandle const& app, CheckMode mode);

// Called by the navigation policies when a page goes to the install route:
// starts `install_update` on the runtime and returns at once.
void start_update_install(UpdateHandle app);

// Takes the pending update (nothing pending: nothing happens), shows the
// progress banner and hands the update to the service. Hand-overs from new
// launches are held back from just before the installer starts; only once
// it runs does the shell clean up (every window closed) before the process
// ends. A failure, the installer's start included, leaves every window open,
// serves hand-overs again and shows the failure banner; the update is gone.
void install_update(UpdateHandle const& app);

} // namespace orva::update
