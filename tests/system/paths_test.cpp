/*
 * Tests how the configuration, cache, download and temporary folders are chosen from environment
 * variables and, for downloads, from a user-dirs.dirs file or an existing Downloads folder.
 * Environment is a callable from a variable name to an optional value. env_of builds one over a
 * fixed map, so no test reads the real environment. TempHome gives a fresh folder for cases that
 * need files on disk, and each case makes its own so files do not carry over between cases.
 */
#include "system/paths.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <map>

namespace orva::system {
namespace {

namespace fs = std::filesystem;

Environment env_of(std::map<std::string, std::string> vars) {
    // The map is moved into the lambda so the Environment owns it. A name not in the map gives
    // nullopt, which differs from a name mapped to an empty string; the cases use both.
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        auto const found = vars.find(std::string(name));
        if (found == vars.end()) {
            return std::nullopt;
        }
        return found->second;
    };
}

// A fresh folder standing in for the user's home.
class TempHome {
public:
    std::string const& path() const { return m_path; }
    // Parent folders are created first so paths such as .config/user-dirs.dirs can be written. The
    // temporary ofstream is flushed and closed at the end of the statement, before any lookup
    // reads it.
    void write(std::string const& relative, std::string const& content) const {
        fs::create_directories(fs::path(m_path + "/" + relative).parent_path());
        std::ofstream(m_path + "/" + relative) << content;
    }

private:
    // m_dir is declared before m_path, so it is built first and m_path can copy its path. Swapping
    // the two members would read an unbuilt folder.
    orva::testing::TempDir m_dir{"orva-paths"};
    std::string m_path = m_dir.path().string();
};

TEST(resolve_app_config_dir, uses_xdg_config_home_then_home) {
    struct Case {
        std::string_view name;
        std::map<std::string, std::string> vars;
        std::string expected;
    };
    // XDG_CONFIG_HOME counts only when it is absolute and non-empty, and a trailing slash is
    // dropped. Otherwise HOME gets /.config appended. A home of "/" gives "/.config/…" rather than
    // a doubled slash.
    Case const k_cases[] = {
        {"xdg", {{"XDG_CONFIG_HOME", "/x/conf"}, {"HOME", "/home/u"}}, "/x/conf/org.ilvo.desktop"},
        {"xdg with slash", {{"XDG_CONFIG_HOME", "/x/conf/"}}, "/x/conf/org.ilvo.desktop"},
        {"home", {{"HOME", "/home/u"}}, "/home/u/.config/org.ilvo.desktop"},
        {"relative xdg ignored",
         {{"XDG_CONFIG_HOME", "conf"}, {"HOME", "/home/u"}},
         "/home/u/.config/org.ilvo.desktop"},
        {"empty xdg ignored",
         {{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u/"}},
         "/home/u/.config/org.ilvo.desktop"},
        {"root home", {{"HOME", "/"}}, "/.config/org.ilvo.desktop"},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        auto const dir = resolve_app_config_dir("org.ilvo.desktop", env_of(c.vars));
        ASSERT_TRUE(dir.has_value()) << dir.error();
        EXPECT_EQ(*dir, c.expected);
    }
}

TEST(resolve_app_config_dir, fails_without_an_absolute_folder) {
    // None of these holds an absolute folder: nothing set, both relative, or HOME empty.
    for (auto const& vars : {std::map<std::string, std::string>{},
                             std::map<std::string, std::string>{{"XDG_CONFIG_HOME", "rel"}, {"HOME", "rel"}},
                             std::map<std::string, std::string>{{"HOME", ""}}}) {
        auto const dir = resolve_app_config_dir("org.ilvo.desktop", env_of(vars));
        ASSERT_FALSE(dir.has_value());
        EXPECT_EQ(
            dir.error(),
            "cannot find the configuration folder: neither XDG_CONFIG_HOME nor HOME is an absolute path");
    }
}

TEST(resolve_app_cache_dir, uses_xdg_cache_home_then_home) {
    struct Case {
        std::string_view name;
        std::map<std::string, std::string> vars;
        std::optional<std::string> expected; // none: no folder
    };
    // Only XDG_CACHE_HOME and HOME are consulted, so an absolute XDG_CONFIG_HOME alone still gives
    // the error.
    Case const k_cases[] = {
        {"xdg", {{"XDG_CACHE_HOME", "/x/cache/"}, {"HOME", "/home/u"}}, "/x/cache/org.ilvo.desktop"},
        {"home", {{"HOME", "/home/u"}}, "/home/u/.cache/org.ilvo.desktop"},
        {"relative xdg ignored",
         {{"XDG_CACHE_HOME", "cache"}, {"HOME", "/home/u"}},
         "/home/u/.cache/org.ilvo.desktop"},
        {"the configuration home plays no part", {{"XDG_CONFIG_HOME", "/x/conf"}}, std::nullopt},
        {"nothing absolute", {{"XDG_CACHE_HOME", "rel"}, {"HOME", ""}}, std::nullopt},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        auto const dir = resolve_app_cache_dir("org.ilvo.desktop", env_of(c.vars));
        if (c.expected) {
            ASSERT_TRUE(dir.has_value()) << dir.error();
            EXPECT_EQ(*dir, *c.expected);
        } else {
            ASSERT_FALSE(dir.has_value());
            EXPECT_EQ(dir.error(),
                      "cannot find the cache folder: neither XDG_CACHE_HOME nor HOME is an absolute path");
        }
    }
}

TEST(resolve_download_dir, prefers_the_environment_variable) {
    TempHome home;
    // The file names Téléchargements. An absolute XDG_DOWNLOAD_DIR overrides it, and a relative
    // one falls back to it.
    home.write(".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n");
    EXPECT_EQ(resolve_download_dir(env_of({{"XDG_DOWNLOAD_DIR", "/data/dl"}, {"HOME", home.path()}})),
              "/data/dl");
    // A relative value is not a folder; the file decides.
    EXPECT_EQ(resolve_download_dir(env_of({{"XDG_DOWNLOAD_DIR", "dl"}, {"HOME", home.path()}})),
              home.path() + "/Téléchargements");
}

TEST(resolve_download_dir, reads_user_dirs_lines) {
    struct Case {
        std::string_view name;
        std::string content;
        std::optional<std::string> expected; // "~" stands for the home folder
    };
    // "$HOME/" at the start is replaced by the home folder and a trailing slash is dropped. Spaces
    // around the line and the "=" are allowed, and backslash-escaped quotes are unescaped. A later
    // line replaces an earlier one. Comments, relative or unquoted values, a missing closing
    // quote, and a variable that merely starts with HOME all give nothing.
    Case const k_cases[] = {
        {"home relative", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n",
         "~/Téléchargements"},
        {"absolute", "XDG_DOWNLOAD_DIR=\"/srv/dl/\"\n", "/srv/dl"},
        {"spaces and escapes", "  XDG_DOWNLOAD_DIR = \"$HOME/My \\\"Files\\\"\"\n", "~/My \"Files\""},
        {"home itself", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "~"},
        {"last entry wins", "XDG_DOWNLOAD_DIR=\"/first\"\nXDG_DOWNLOAD_DIR=\"/second\"\n", "/second"},
        {"comment", "# XDG_DOWNLOAD_DIR=\"/commented\"\n", std::nullopt},
        {"relative path", "XDG_DOWNLOAD_DIR=\"Downloads\"\n", std::nullopt},
        {"other variable", "XDG_DOWNLOAD_DIRS=\"/x\"\n", std::nullopt},
        {"unquoted", "XDG_DOWNLOAD_DIR=/x\n", std::nullopt},
        {"unterminated", "XDG_DOWNLOAD_DIR=\"/x\n", std::nullopt},
        {"other home variable", "XDG_DOWNLOAD_DIR=\"$HOMEDIR/x\"\n", std::nullopt},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        home.write(".config/user-dirs.dirs", c.content);
        std::optional<std::string> expected = c.expected;
        // Each case has its own home folder, so "~" is expanded here; "~" alone becomes the home
        // path itself.
        if (expected && expected->starts_with('~')) {
            expected = home.path() + expected->substr(1);
        }
        EXPECT_EQ(resolve_download_dir(env_of({{"HOME", home.path()}})), expected);
    }
}

TEST(resolve_download_dir, finds_user_dirs_in_xdg_config_home) {
    TempHome home;
    TempHome config;
    // The file under XDG_CONFIG_HOME wins over the one under HOME/.config, yet its $HOME still
    // means HOME, not the configuration folder.
    config.write("user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Telechargements\"\n");
    home.write(".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/wrong\"\n");
    EXPECT_EQ(resolve_download_dir(env_of({{"HOME", home.path()}, {"XDG_CONFIG_HOME", config.path()}})),
              home.path() + "/Telechargements");
}

TEST(resolve_download_dir, falls_back_to_an_existing_downloads_folder) {
    TempHome home;
    // With no file and no Downloads folder there is no answer. Creating Downloads makes it the
    // answer. Without HOME there is nothing to look in.
    EXPECT_EQ(resolve_download_dir(env_of({{"HOME", home.path()}})), std::nullopt);
    fs::create_directory(home.path() + "/Downloads");
    EXPECT_EQ(resolve_download_dir(env_of({{"HOME", home.path()}})), home.path() + "/Downloads");
    EXPECT_EQ(resolve_download_dir(env_of({})), std::nullopt);
}

TEST(get_temp_dir, uses_an_absolute_tmpdir_else_tmp) {
    // TMPDIR is used only when absolute; relative, empty or unset all give /tmp.
    EXPECT_EQ(get_temp_dir(env_of({{"TMPDIR", "/var/tmp"}})), "/var/tmp");
    EXPECT_EQ(get_temp_dir(env_of({{"TMPDIR", "tmp"}})), "/tmp");
    EXPECT_EQ(get_temp_dir(env_of({{"TMPDIR", ""}})), "/tmp");
    EXPECT_EQ(get_temp_dir(env_of({})), "/tmp");
}

} // namespace
} // namespace orva::system
