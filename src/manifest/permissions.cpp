/*
 * Holds the built-in command catalogue as constant arrays and decides page access from it.
 * `build_permission_table` walks only the core groups and gives each default-set command one local
 * grant to the window "settings". `decide_command` checks the denied grants before the allowed
 * ones and matches labels and URLs with fnmatch globs. `parse_command_key` turns the shell's
 * "group:name" text into the key the tables are sorted by.
 */
#include "manifest/permissions.h"

#include <array>
#include <fnmatch.h>

namespace orva::manifest {

namespace {

// All four app queries are in the default set.
constexpr std::array k_app_commands{
    CatalogueCommand{"name", true},
    CatalogueCommand{"version", true},
    CatalogueCommand{"identifier", true},
    CatalogueCommand{"shell_version", true},
};

// The queries are the default set; everything that changes a window is
// offered but never granted.
constexpr std::array k_window_commands{
    CatalogueCommand{"title", true},        CatalogueCommand{"is_focused", true},
    CatalogueCommand{"is_maximized", true}, CatalogueCommand{"is_minimized", true},
    CatalogueCommand{"is_visible", true},   CatalogueCommand{"inner_size", true},
    CatalogueCommand{"scale_factor", true}, CatalogueCommand{"set_title", false},
    CatalogueCommand{"close", false},       CatalogueCommand{"show", false},
    CatalogueCommand{"hide", false},        CatalogueCommand{"set_zoom", false},
    CatalogueCommand{"print", false},
};

// Marked as default set, yet this group is not core, so these commands get no grant and are always
// refused.
constexpr std::array k_notification_commands{
    CatalogueCommand{"notify", true},
    CatalogueCommand{"is_permission_granted", true},
    CatalogueCommand{"request_permission", true},
};

constexpr std::array k_updater_commands{
    CatalogueCommand{"check", true},
    CatalogueCommand{"download_and_install", true},
};

// Only the core groups "app" and "window" yield grants: 4 + 7 = 11 keys, all of them queries.
constexpr std::array k_catalogue{
    CatalogueGroup{"app", true, k_app_commands},
    CatalogueGroup{"window", true, k_window_commands},
    CatalogueGroup{"notification", false, k_notification_commands},
    CatalogueGroup{"updater", false, k_updater_commands},
};

// The one capability: the window "settings" (an exact, case-sensitive
// pattern), no web views, local content only.
constexpr std::string_view k_granted_window = "settings";

// fnmatch needs NUL-terminated text, hence the copy. With no flags, '*' also matches '/', and a
// zero return means a match.
bool glob_matches(std::string const& pattern, std::string_view text) {
    return ::fnmatch(pattern.c_str(), std::string(text).c_str(), 0) == 0;
}

bool any_matches(std::vector<std::string> const& patterns, std::string_view text) {
    for (auto const& pattern : patterns) {
        if (glob_matches(pattern, text)) {
            return true;
        }
    }
    return false;
}

// Local grants ignore the URL. The program's grants list no web view labels, so the window label
// alone decides.
bool grant_matches(CommandGrant const& grant, Caller const& caller) {
    if (grant.origin != caller.origin) {
        return false;
    }
    if (grant.origin == OriginKind::remote && !glob_matches(grant.remote_url_pattern, caller.url)) {
        return false;
    }
    return any_matches(grant.webview_labels, caller.webview_label) ||
           any_matches(grant.window_labels, caller.window_label);
}

// A key with no entry in the map matches nothing.
bool has_matching_grant(CommandGrants const& grants, CommandKey const& key, Caller const& caller) {
    auto const found = grants.find(key);
    if (found == grants.end()) {
        return false;
    }
    for (auto const& grant : found->second) {
        if (grant_matches(grant, caller)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::span<CatalogueGroup const> command_catalogue() {
    return k_catalogue;
}

// True when any group of that name holds the command; names are compared exactly.
bool is_catalogued(std::string_view group, std::string_view name) {
    for (auto const& g : k_catalogue) {
        if (g.name != group) {
            continue;
        }
        for (auto const& command : g.commands) {
            if (command.name == name) {
                return true;
            }
        }
    }
    return false;
}

// The denied map, the scopes and `has_app_manifest` keep their defaults, so only `allowed` is
// filled.
PermissionTable build_permission_table() {
    PermissionTable table;
    for (auto const& group : k_catalogue) {
        if (!group.core) {
            continue;
        }
        for (auto const& command : group.commands) {
            if (!command.in_default_set) {
                continue;
            }
            CommandGrant grant;
            grant.origin = OriginKind::local;
            grant.window_labels.emplace_back(k_granted_window);
            table.allowed[CommandKey{std::string(group.name), std::string(command.name)}].push_back(
                std::move(grant));
        }
    }
    return table;
}

// A function-local static is built once, on first call, and C++ makes that first build
// thread-safe.
PermissionTable const& permission_table() {
    static PermissionTable const table = build_permission_table();
    return table;
}

// A matching denial wins over any allowance, and a key in neither map is refused. For example,
// "window:set_title" from "settings" has no allowed grant, so it is refused.
Access decide_command(PermissionTable const& table, CommandKey const& key, Caller const& caller) {
    if (has_matching_grant(table.denied, key, caller)) {
        return Access::refused;
    }
    return has_matching_grant(table.allowed, key, caller) ? Access::allowed : Access::refused;
}

// Splits at the first colon, so "a:b:c" gives group "a" and name "b:c"; ":x" and "x:" give none.
std::optional<CommandKey> parse_command_key(std::string_view text) {
    auto const colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) {
        return std::nullopt;
    }
    return CommandKey{std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
}

} // namespace orva::manifest
