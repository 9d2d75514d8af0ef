/*
 * Tests the command permission table and decide_command, which answers allowed or refused for a
 * command key and a caller. A Caller carries the window label, the web-view label, whether its
 * content is local or remote, and the page URL; the two helpers give both labels the same value.
 * The program's table is first checked as data, then against many callers; a hand-made table then
 * covers denials and remote URL patterns, which the program's table does not use. The last tests
 * cover the catalogue, which tells unknown commands from refused ones, and reading the group:name
 * form.
 */
#include "manifest/permissions.h"

#include <gtest/gtest.h>

#include <set>

namespace orva::manifest {
namespace {

// Local content carries an empty URL.
Caller local_window(std::string_view label) {
    return Caller{label, label, OriginKind::local, ""};
}

Caller remote_window(std::string_view label, std::string_view url) {
    return Caller{label, label, OriginKind::remote, url};
}

TEST(permission_table, grants_the_core_queries_to_settings_with_local_content_only) {
    auto const& table = permission_table();
    std::set<CommandKey> keys;
    for (auto const& [key, grants] : table.allowed) {
        keys.insert(key);
        // Each key has exactly one grant: local content in the window labelled settings, with no
        // URL pattern, no web-view labels and no scope.
        ASSERT_EQ(grants.size(), 1u);
        auto const& grant = grants.front();
        EXPECT_EQ(grant.origin, OriginKind::local);
        EXPECT_EQ(grant.remote_url_pattern, "");
        EXPECT_EQ(grant.window_labels, std::vector<std::string>{"settings"});
        EXPECT_TRUE(grant.webview_labels.empty());
        EXPECT_EQ(grant.scope, std::nullopt);
    }
    std::set<CommandKey> const expected = {
        {"app", "identifier"},      {"app", "name"},
        {"app", "shell_version"},   {"app", "version"},
        {"window", "inner_size"},   {"window", "is_focused"},
        {"window", "is_maximized"}, {"window", "is_minimized"},
        {"window", "is_visible"},   {"window", "scale_factor"},
        {"window", "title"},
    };
    // Comparing sets checks both that these eleven keys are granted and that no other key is.
    EXPECT_EQ(keys, expected);
    EXPECT_TRUE(table.denied.empty());
    EXPECT_TRUE(table.command_scopes.empty());
    EXPECT_TRUE(table.global_scopes.empty());
    EXPECT_FALSE(table.has_app_manifest);
}

TEST(decide_command, only_settings_showing_local_content_may_query) {
    struct Case {
        std::string_view name;
        CommandKey key;
        Caller caller;
        Access expected;
    };
    // Labels match settings exactly and case-sensitively, only the window label counts, the
    // content must be local, and a command missing from the table is refused whether the catalogue
    // knows it, like set_title, or not, like set_size.
    Case const k_cases[] = {
        {"settings asks its title", {"window", "title"}, local_window("settings"), Access::allowed},
        {"settings asks the version", {"app", "version"}, local_window("settings"), Access::allowed},
        {"main asks its title",
         {"window", "title"},
         remote_window("main", "https://orva.example/"),
         Access::refused},
        {"main with local content", {"window", "title"}, local_window("main"), Access::refused},
        {"settings showing a remote page",
         {"window", "title"},
         remote_window("settings", "https://orva.example/"),
         Access::refused},
        {"settings sets its title", {"window", "set_title"}, local_window("settings"), Access::refused},
        {"settings closes itself", {"window", "close"}, local_window("settings"), Access::refused},
        {"settings prints", {"window", "print"}, local_window("settings"), Access::refused},
        {"settings zooms", {"window", "set_zoom"}, local_window("settings"), Access::refused},
        {"label in another case", {"window", "title"}, local_window("Settings"), Access::refused},
        {"label with a suffix", {"window", "title"}, local_window("settings-2"), Access::refused},
        {"label with a prefix", {"window", "title"}, local_window("xsettings"), Access::refused},
        {"extra window", {"window", "title"}, local_window("window-1"), Access::refused},
        {"pop-up", {"app", "name"}, remote_window("popup-3", "https://orva.example/x"), Access::refused},
        {"web view labelled settings in another window",
         {"window", "title"},
         Caller{"main", "settings", OriginKind::local, ""},
         Access::refused},
        {"unknown command", {"window", "set_size"}, local_window("settings"), Access::refused},
        {"command in another group", {"app", "title"}, local_window("settings"), Access::refused},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decide_command(permission_table(), c.key, c.caller), c.expected);
    }
}

TEST(decide_command, refuses_the_notification_and_update_services_everywhere) {
    // The loop walks the whole catalogue and keeps only the notification and updater groups, so a
    // command added to either group is checked here without editing the test.
    for (auto const& group : command_catalogue()) {
        if (group.name != "notification" && group.name != "updater") {
            continue;
        }
        for (auto const& command : group.commands) {
            CommandKey const key{std::string(group.name), std::string(command.name)};
            // The callers include local settings, the one caller the program's table ever allows,
            // so these refusals come from the table having no key in these groups.
            for (auto const& caller :
                 {local_window("settings"), remote_window("settings", "https://a.example/"),
                  remote_window("main", "https://a.example/"), local_window("window-1")}) {
                SCOPED_TRACE(key.group + "." + key.name + " from " + std::string(caller.window_label));
                EXPECT_EQ(decide_command(permission_table(), key, caller), Access::refused);
            }
        }
    }
}

TEST(decide_command, a_matching_denial_wins_and_remote_grants_match_their_pattern) {
    // Not the program's table: the decision's other branches, on a table
    // made for the purpose.
    PermissionTable table;
    CommandKey const key{"window", "title"};
    // The first grant needs remote content whose URL matches the pattern in a window matching
    // window-*; the second needs local content in a web view labelled panel, whatever the window.
    table.allowed[key].push_back(
        CommandGrant{OriginKind::remote, "https://*.example/*", {"window-*"}, {}, {}});
    table.allowed[key].push_back(CommandGrant{OriginKind::local, "", {}, {"panel"}, {}});
    EXPECT_EQ(decide_command(table, key, remote_window("window-7", "https://a.example/x")), Access::allowed);
    // a.other fails the .example part, and the second grant needs local content, so no grant
    // allows it.
    EXPECT_EQ(decide_command(table, key, remote_window("window-7", "https://a.other/x")), Access::refused);
    EXPECT_EQ(decide_command(table, key, Caller{"any", "panel", OriginKind::local, ""}), Access::allowed);
    // The web view is still panel, but remote content rules out the local grant, and the window
    // label any does not match window-*.
    EXPECT_EQ(decide_command(table, key, Caller{"any", "panel", OriginKind::remote, "https://a.example/"}),
              Access::refused);

    // The denial covers any remote URL, but only in the window labelled window-7.
    table.denied[key].push_back(CommandGrant{OriginKind::remote, "*", {"window-7"}, {}, {}});
    // The denial wins although the first grant still matches this caller.
    EXPECT_EQ(decide_command(table, key, remote_window("window-7", "https://a.example/x")), Access::refused);
    // window-8 misses the denial's label but still matches the remote grant.
    EXPECT_EQ(decide_command(table, key, remote_window("window-8", "https://a.example/x")), Access::allowed);
}

TEST(command_catalogue, tells_unknown_commands_from_refused_ones) {
    // The catalogue lists commands that exist even when no grant allows them, such as set_title
    // and the notification and updater commands; group and name match case-sensitively, so Window
    // is not window.
    EXPECT_TRUE(is_catalogued("window", "set_title"));
    EXPECT_TRUE(is_catalogued("notification", "notify"));
    EXPECT_TRUE(is_catalogued("updater", "download_and_install"));
    EXPECT_TRUE(is_catalogued("app", "shell_version"));
    EXPECT_FALSE(is_catalogued("window", "set_size"));
    EXPECT_FALSE(is_catalogued("app", "title"));
    EXPECT_FALSE(is_catalogued("shell", "execute"));
    EXPECT_FALSE(is_catalogued("Window", "title"));
}

TEST(parse_command_key, splits_the_shell_form_at_the_colon) {
    // The split is at the first colon, so all the rest, further colons included, becomes the name.
    EXPECT_EQ(parse_command_key("window:title"), (CommandKey{"window", "title"}));
    EXPECT_EQ(parse_command_key("window:a:b"), (CommandKey{"window", "a:b"}));
    // Text with no colon, an empty group, an empty name, or a dot in place of the colon gives no
    // key.
    for (std::string_view bad : {"", "window", ":title", "window:", "window.title"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(parse_command_key(bad), std::nullopt);
    }
}

} // namespace
} // namespace orva::manifest
