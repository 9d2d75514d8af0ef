/*
 * Runs update checks and installs. A check reads the active server from the settings, builds an
 * updater aimed at that server's endpoint, and either reports the outcome in a French banner or
 * stores the found update in the shared Pending before offering it. An install takes that update
 * back out of Pending, shows progress and hands it to the install function, with steps that hold,
 * release or clean up the shell's hand-overs. The spawn functions only move a handle into a
 * runtime task; the check and install bodies block, so they run on those tasks.
 */
#include "update/update.h"

#include <cstdint>
#include <thread>
#include <utility>

#include "core/settings.h"
#include "core/text.h"
#include "identity.h"
#include "system/runtime.h"
#include "update/banner.h"

namespace orva::update {
namespace {

using updater::AvailableUpdate;

using identity::k_product_name;

constexpr std::string_view k_no_server_text =
    "Aucun serveur de mises à jour n'est connu de cette application. Connectez-vous à un serveur Orva en "
    "https (menu de l'application), puis recommencez.";
constexpr std::string_view k_cannot_start_prefix = "La recherche de mise à jour n'a pas pu démarrer : ";
constexpr std::string_view k_check_error_prefix = "Le serveur des mises à jour ne répond pas : ";
constexpr std::string_view k_kept_sentence =
    "Vos espaces hors connexion, vos envois en attente et vos réglages sont conservés.";
constexpr std::string_view k_accept_label = "Mettre à jour";
constexpr std::string_view k_progress_text =
    "Téléchargement et vérification en cours… L'application redémarrera toute seule.";

std::string update_title() {
    return std::string("Mise à jour de ") + k_product_name;
}

std::string offer_text(AvailableUpdate const& update) {
    // Absent notes become an empty view, so no blank line is added; present notes lose surrounding
    // white space, e.g. "  Fixes\n" becomes "Fixes".
    auto const notes = update.notes ? core::trim_white_space(*update.notes) : std::string_view{};
    std::string text =
        "Version " + update.version + " disponible (vous utilisez la " + update.current_version + ").\n";
    text.append(notes);
    if (!notes.empty()) {
        text.append("\n");
    }
    text.append(k_kept_sentence);
    return text;
}

// The outcomes that are shown only when someone asked.
void report(UpdateContext const& app, CheckMode mode, std::string const& text) {
    // A silent check drops every outcome here; only the offer of a found update, shown directly by
    // check_for_update, appears in both modes.
    if (mode == CheckMode::interactive) {
        show_update_banner(*app.shell, k_product_name, text);
    }
}

// The endpoint of the active server, or none when there is no https server
// to ask (the reason is not shown: the no-server banner says it all).
std::optional<std::string> active_endpoint(UpdateContext const& app) {
    // A null state means start-up has not registered it yet, and counts as no server.
    if (!app.state) {
        return std::nullopt;
    }
    auto const settings = core::current_settings(*app.state);
    auto const server = core::active_server_url(settings.active);
    // No active server and a plain-http server both end here, and the caller reports both with the
    // no-server text.
    if (!server || server->scheme() != "https") {
        return std::nullopt;
    }
    return update_endpoint(*server);
}

} // namespace

std::optional<std::string> update_endpoint(url::Url const& server) {
    auto const text = server.origin().serialize() + "/api/v1/apps/updates/" + "desktop" +
                      "/{{target}}/{{arch}}/{{current_version}}/";
    auto const parsed = url::parse(text);
    if (!parsed) {
        return std::nullopt;
    }
    return parsed->href();
}

void start_delayed_update_check(UpdateHandle app, std::chrono::milliseconds delay) {
    // The sleep blocks the calling thread; the check itself then runs on the runtime, not on this
    // thread.
    std::this_thread::sleep_for(delay);
    spawn_update_check(std::move(app), CheckMode::silent);
}

void spawn_update_check(UpdateHandle app, CheckMode mode) {
    system::spawn([app = std::move(app), mode] { check_for_update(app, mode); });
}

void check_for_update(UpdateHandle const& app, CheckMode mode) {
    auto const endpoint = active_endpoint(*app);
    if (!endpoint) {
        report(*app, mode, std::string(k_no_server_text));
        return;
    }

    // A copy, because the shared context is const and each check sets its own endpoints.
    auto config = app->service;
    config.endpoints = {*endpoint};
    auto const updater = updater::Updater::build(std::move(config), k_check_timeout);
    if (!updater) {
        report(*app, mode, std::string(k_cannot_start_prefix) + updater.error());
        return;
    }

    auto found = updater->check();
    if (!found) {
        report(*app, mode, std::string(k_check_error_prefix) + found.error());
        return;
    }
    // The request succeeded but the optional is empty: the server offers nothing newer.
    if (!*found) {
        report(*app, mode, std::string(k_product_name) + " est à jour.");
        return;
    }

    // Pending holds the update before anyone can accept it, and keeps it even
    // when no window can show the banner.
    auto const text = offer_text(**found);
    // The text is built before the move, since replace consumes the update that offer_text reads.
    app->pending->replace(std::move(**found));
    show_update_banner(*app->shell, update_title(), text, k_accept_label);
}

void start_update_install(UpdateHandle app) {
    system::spawn([app = std::move(app)] { install_update(app); });
}

void install_update(UpdateHandle const& app) {
    // take empties Pending, so a second acceptance returns here, and after a failed install there
    // is nothing left to retry with.
    auto update = app->pending->take();
    if (!update) {
        return;
    }
    show_update_banner(*app->shell, update_title(), k_progress_text);

    // The steps capture the shell pointer rather than the handle.
    auto* shell = app->shell;
    updater::HandOverSteps const steps{
        .before_start = [shell] { shell->hold_hand_overs(true); },
        .not_started = [shell] { shell->hold_hand_overs(false); },
        .before_exit = [shell] { shell->cleanup(); },
    };
    auto const installed = app->install(*update, steps);
    if (!installed) {
        show_update_banner(*shell, k_product_name,
                           "La mise à jour n'a pas pu être installée : " + installed.error() +
                               "\nL'application actuelle reste en place.");
        return;
    }
    // The service is meant to end the process once the installer runs; if it
    // came back instead, the new version is started the other way.
    (void)shell->restart_app();
}

} // namespace orva::update
