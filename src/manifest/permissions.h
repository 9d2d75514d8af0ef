#pragma once
// Who may call the window shell's built-in commands from a page: the
// catalogue of those commands and the permission table resolved from it.
// Fixed when the program is built; read-only afterwards, so any thread may
// read both and call the decision.
//
// The application's own commands are not in this table: the shell passes them
// to the application's dispatcher from any window, and each checks its caller.

#include <compare>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orva::manifest {

// A built-in command: its group ("app", "window", …) and its name.
struct CommandKey {
    std::string group;
    std::string name;

    friend auto operator<=>(CommandKey const&, CommandKey const&) = default;
};

// Where the calling page comes from.
enum class OriginKind { local, remote };

// One grant of a built-in command.
struct CommandGrant {
    OriginKind origin = OriginKind::local;
    // For a remote grant: the glob pattern the page's URL must match.
    std::string remote_url_pattern;
    // Glob patterns (fnmatch, no flags) for the calling window's label and
    // web view's label; either kind matching is enough.
    std::vector<std::string> window_labels;
    std::vector<std::string> webview_labels;
    std::optional<std::string> scope;
};

using CommandGrants = std::map<CommandKey, std::vector<CommandGrant>>;

struct PermissionTable {
    CommandGrants allowed;
    CommandGrants denied;
    std::map<CommandKey, std::string> command_scopes;
    std::vector<std::string> global_scopes;
    // Whether the application's own commands are under the table too.
    bool has_app_manifest = false;
};

// The catalogue: every built-in command the shell offers to pages, by group.
struct CatalogueCommand {
    std::string_view name;
    bool in_default_set; // part of its group's default set of allow permissions
};

struct CatalogueGroup {
    std::string_view name;
    // A core group's default set belongs to the default core permission set;
    // the notification and update services' groups are not core groups.
    bool core;
    std::span<CatalogueCommand const> commands;
};

[[nodiscard]] std::span<CatalogueGroup const> command_catalogue();

// Whether the shell offers this command at all (else "not found" rather than
// "refused").
[[nodiscard]] bool is_catalogued(std::string_view group, std::string_view name);

// The program's table: the default core permission set (every command in the
// default set of a core group), each key with one grant to the window
// "settings" showing local content. Built on first use.
[[nodiscard]] PermissionTable const& permission_table();

// The table as built from the catalogue; `permission_table()` keeps one.
[[nodiscard]] PermissionTable build_permission_table();

// The calling page. `url` is the remote page's URL; unused for local content.
struct Caller {
    std::string_view window_label;
    std::string_view webview_label;
    OriginKind origin = OriginKind::remote;
    std::string_view url;
};

enum class Access { allowed, refused };

// Allowed when no denied grant for the key matches and at least one allowed
// grant does. A grant matches when its origin kind is the page's (a remote
// grant also needs the URL to match its pattern) and one of its web view or
// window label patterns matches.
[[nodiscard]] Access decide_command(PermissionTable const& table, CommandKey const& key,
                                    Caller const& caller);

// Reads the shell's "group:name" form of a key; none when there is no ":"
// or either side is empty.
[[nodiscard]] std::optional<CommandKey> parse_command_key(std::string_view text);

} // namespace orva::manifest
