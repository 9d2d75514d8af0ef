#include "shell/download_handler.h"

#include <filesystem>
#include <utility>

#include "shell/download_naming.h"
#include "unicode/utf8.h"

namespace orva::shell {

namespace {

std::string quoted(std::string_view name) {
    return "« " + std::string(name) + " »";
}

// The shown name: the last component of the path actually used.
std::string shown_name(std::string const& path) {
    return unicode::scrub_utf8(std::filesystem::path(path).filename().string());
}

} // namespace

std::string download_started_message(std::string_view name) {
    return "Téléchargement de " + quoted(name) + " dans votre dossier Téléchargements…";
}

std::string download_succeeded_message(std::string_view name) {
    return quoted(name) + " est enregistré dans Téléchargements.";
}

std::string download_failed_message(std::string_view name) {
    return "Le téléchargement de " + quoted(name) + " a échoué.";
}

std::vector<std::string> download_folders(system::Environment const& env) {
    std::vector<std::string> folders;
    if (auto downloads = system::resolve_download_dir(env)) {
        folders.push_back(std::move(*downloads));
    }
    folders.push_back(system::get_temp_dir(env));
    return folders;
}

DownloadStartPlan start_platform_download(DownloadNames& names, DownloadStart const& event,
                                          std::vector<std::string> const& folders) {
    std::string const name = download_file_name(event.suggested_name, event.url);
    auto reserved = reserve_download_file(folders, name);
    if (!reserved) {
        // Without a file of its own the engine would fail on a taken name
        // and then delete it: the download does not start.
        return DownloadStartPlan{std::nullopt, PageAlert{AlertKind::error, download_failed_message(name)}};
    }
    std::string shown = shown_name(reserved->path());
    PageAlert alert{AlertKind::info, download_started_message(shown)};
    {
        auto map = names.lock();
        (*map)[event.url] = std::move(shown);
    }
    return DownloadStartPlan{std::move(*reserved), std::move(alert)};
}

PageAlert finish_platform_download(DownloadNames& names, DownloadFinish event) {
    std::string name(k_unknown_download_name);
    {
        auto map = names.lock();
        if (auto entry = map->find(event.url); entry != map->end()) {
            name = std::move(entry->second);
            map->erase(entry);
        }
    }
    // Two downloads of one URL share an entry but not a file: the file this
    // download was given names it, whichever of them started last.
    if (event.destination) {
        name = shown_name(event.destination->path());
    }
    if (event.success) {
        return PageAlert{AlertKind::success, download_succeeded_message(name)};
    }
    if (event.destination) {
        (void)release_reserved_file(std::move(*event.destination));
    }
    return PageAlert{AlertKind::error, download_failed_message(name)};
}

} // namespace orva::shell
