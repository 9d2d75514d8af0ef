/*
 * Carries out, for one platform window, what the pure navigation and new-window policies and the
 * download handler decide. Each handler gets the window's `PlatformWindowPolicy`: its captured
 * origin feeds the policies, and its `ActionBudget` gates every pop-up and every hand-over to the
 * system. User actions recorded by `on_platform_user_action` feed that budget. A download's start
 * reserves a file and stores it in the event, and its end takes the file back out to settle it.
 */
#include "shell/platform_handlers.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "core/settings_window.h"
#include "identity.h"
#include "shell/download_handler.h"
#include "shell/navigation_policy.h"
#include "shell/page_alert.h"
#include "shell/platform_window.h"
#include "system/runtime.h"

namespace orva::shell {

namespace {

// The hook may be unset; the URL is then dropped without any message.
void hand_to_system(core::App& app, std::string_view url) {
    if (app.hooks.open_external) {
        app.hooks.open_external(url);
    }
}

void tell_page(core::App& app, std::string const& label, bool window_open, PageAlert const& alert) {
    // A window that has gone may have left its label to a new one.
    if (window_open) {
        show_page_alert(window::Window(app.shell(), label), alert.kind, alert.message);
    }
}

// One line per burst of drops, so that a page that asks a thousand times
// neither opens a thousand windows nor writes a thousand lines.
bool granted(PlatformWindowPolicy const& window, ActionBudget::Answer answer, char const* what) {
    // Only the first drop of a burst sets `log_drop`, so the drops after it in that burst stay
    // silent.
    if (answer.log_drop) {
        std::fprintf(stderr,
                     "%s: window \"%s\": dropped %s that no action of the user's there asked for "
                     "(and any more in this burst)\n",
                     identity::k_program_name, window.label.c_str(), what);
        std::fflush(stderr);
    }
    return answer.granted;
}

} // namespace

bool on_platform_navigation(core::App& app, PlatformWindowPolicy& window,
                            window::NavigationRequest const& request) {
    NavigationDecision const decision = decide_platform_navigation(request, window.origin);
    // Only `allow` lets the engine load. Every other action answers false, so the current page
    // stays after its shell action runs.
    switch (decision.action) {
    case NavigationAction::allow:
        return true;
    case NavigationAction::refuse:
        return false;
    case NavigationAction::focus_settings:
        core::focus_settings_window(app, core::SettingsFocus::show_server_settings);
        return false;
    case NavigationAction::start_update_install:
        core::call_start_update_install(app);
        return false;
    case NavigationAction::open_external:
        // Spends one hand-over from the window's budget. When the budget refuses, the URL is not
        // handed over and the refusal is logged at most once per burst.
        if (granted(window, window.budget.take_hand_over(ActionBudget::Clock::now()),
                    "a hand-over to the system")) {
            hand_to_system(app, decision.url);
        }
        return false;
    }
    return false;
}

void on_platform_new_window(core::App& app, PlatformWindowPolicy& window,
                            window::NewWindowRequest const& request) {
    NewWindowDecision decision = decide_platform_new_window(request, window.origin);
    // Called only in the branches that open something, so focus_settings, start_update_install and
    // drop never spend the new-window budget.
    auto new_window_granted = [&] {
        return granted(window, window.budget.take_new_window(ActionBudget::Clock::now()), "a new window");
    };
    switch (decision.action) {
    case NewWindowAction::open_popup:
        if (!new_window_granted()) {
            return;
        }
        // Nobody waits for the pop-up: its build runs on a worker.
        system::spawn([app = app.shared_from_this(), url = std::move(decision.url),
                       origin = std::move(decision.origin)]() mutable {
            // The captured shared pointer keeps the App alive until the worker has built the
            // pop-up, after this handler has returned.
            open_popup_window(*app, std::move(url), std::move(origin));
        });
        return;
    case NewWindowAction::open_external:
        if (new_window_granted()) {
            hand_to_system(app, decision.url);
        }
        return;
    case NewWindowAction::focus_settings:
        core::focus_settings_window(app, core::SettingsFocus::show_server_settings);
        return;
    case NewWindowAction::start_update_install:
        core::call_start_update_install(app);
        return;
    case NewWindowAction::drop:
        return;
    }
}

void on_platform_user_action(PlatformWindowPolicy& window) {
    window.budget.user_action(ActionBudget::Clock::now());
}

bool on_platform_download(core::App& app, std::string const& label, window::DownloadEvent& event) {
    auto state = app.state();
    if (!state) {
        return false; // before start-up: nowhere to record it
    }
    if (event.kind == window::DownloadEvent::Kind::started) {
        // The page gets its message even when no file could be reserved; the download is then
        // cancelled by answering false.
        DownloadStartPlan plan = start_platform_download(
            state->downloads, DownloadStart{event.url, event.suggested_name}, download_folders());
        tell_page(app, label, event.window_open, plan.alert);
        if (!plan.destination) {
            return false;
        }
        event.destination = plan.destination->path();
        // The reservation moves into the event, so it outlives this call and comes back with the
        // finish event.
        event.kept = std::make_shared<ReservedFile>(std::move(*plan.destination));
        return true;
    }
    // What the start kept is the reserved file: nothing else sets it.
    std::optional<ReservedFile> reserved;
    // The cast assumes `kept` holds the ReservedFile set at the start. A finish whose start set
    // nothing passes no reserved file.
    if (auto kept = std::static_pointer_cast<ReservedFile>(event.kept)) {
        reserved.emplace(std::move(*kept));
    }
    PageAlert const alert = finish_platform_download(
        state->downloads, DownloadFinish{event.url, event.success, std::move(reserved)});
    tell_page(app, label, event.window_open, alert);
    return true;
}

} // namespace orva::shell
