/*
 * Works out the user's configuration, cache, download and temporary folders from environment
 * variables read through an injected `Environment`, so any lookup can be replaced. `absolute_var`
 * decides which values count: a value that is unset, empty or relative is treated like a missing
 * one. `join` builds every returned path. `resolve_download_dir` is the only function that touches
 * the disk: it reads user-dirs.dirs line by line through `parse_download_line` and checks that the
 * Downloads fallback exists.
 */
#include "system/paths.h"

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace orva::system {

namespace {

// Returning none for empty or relative values lets every caller fall through to its next source,
// so a stray relative XDG variable never yields a path that depends on the current folder.
std::optional<std::string> absolute_var(Environment const& env, std::string_view name) {
    auto value = env(name);
    if (!value || value->empty() || value->front() != '/') {
        return std::nullopt;
    }
    return value;
}

// Callers pass a non-empty base (always from absolute_var), so back() has a character to read.
// Trailing slashes are cut down to one, e.g. "/home/a//" and "x" give "/home/a/x", while "/" stays
// "/" and gives "/x".
std::string join(std::string base, std::string_view name) {
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    if (base.back() != '/') {
        base += '/';
    }
    return base + std::string(name);
}

// A base directory as the XDG Base Directory rules define it: the variable
// when it holds an absolute path, else the folder of that name in the home.
std::optional<std::string> xdg_home(Environment const& env, std::string_view variable,
                                    std::string_view in_home) {
    if (auto dir = absolute_var(env, variable)) {
        return dir;
    }
    if (auto home = absolute_var(env, "HOME")) {
        return join(*home, in_home);
    }
    return std::nullopt;
}

std::optional<std::string> config_home(Environment const& env) {
    return xdg_home(env, "XDG_CONFIG_HOME", ".config");
}

std::optional<std::string> cache_home(Environment const& env) {
    return xdg_home(env, "XDG_CACHE_HOME", ".cache");
}

bool is_directory(std::string const& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// One line of user-dirs.dirs, read as xdg-user-dirs writes it:
//   XDG_DOWNLOAD_DIR="$HOME/Downloads"   or   XDG_DOWNLOAD_DIR="/abs/path"
// with backslash escapes inside the quotes. Anything else is not an entry.
std::optional<std::string> parse_download_line(std::string_view line,
                                               std::optional<std::string> const& home) {
    auto skip_blanks = [&line] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
    };
    skip_blanks();
    constexpr std::string_view k_key = "XDG_DOWNLOAD_DIR";
    if (!line.starts_with(k_key)) {
        return std::nullopt;
    }
    line.remove_prefix(k_key.size());
    skip_blanks();
    if (!line.starts_with('=')) {
        return std::nullopt;
    }
    line.remove_prefix(1);
    skip_blanks();
    if (!line.starts_with('"')) {
        return std::nullopt;
    }
    line.remove_prefix(1);

    std::string path;
    constexpr std::string_view k_home = "$HOME";
    // $HOME is expanded only as a whole word: "$HOME/Dl" and "$HOME" qualify, while "$HOMEX/Dl"
    // does not and then fails the absolute-path test below.
    if (line.starts_with(k_home) &&
        (line.size() == k_home.size() || line[k_home.size()] == '/' || line[k_home.size()] == '"')) {
        if (!home) {
            return std::nullopt;
        }
        // Trailing slashes of HOME are trimmed first, so a HOME of "/home/a/" and the rest
        // "/Downloads" make "/home/a/Downloads", not a double slash.
        path = *home;
        while (path.size() > 1 && path.back() == '/') {
            path.pop_back();
        }
        line.remove_prefix(k_home.size());
    } else if (!line.starts_with('/')) {
        return std::nullopt;
    }
    bool closed = false;
    while (!line.empty()) {
        char c = line.front();
        line.remove_prefix(1);
        if (c == '"') {
            closed = true;
            break;
        }
        // A backslash makes the next character literal, so \" keeps a quote in the path instead of
        // closing it; a trailing lone backslash is kept as itself.
        if (c == '\\' && !line.empty()) {
            c = line.front();
            line.remove_prefix(1);
        }
        path += c;
    }
    // A line whose quote never closes is rejected as a whole rather than taken up to the line's
    // end.
    if (!closed) {
        return std::nullopt;
    }
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    if (path.empty()) {
        // Not `path = "/"`: g++ 12 at -O2 warns about that assignment here
        // (a false -Wrestrict, GCC bug 105329).
        path.push_back('/');
    }
    return path;
}

} // namespace

std::optional<std::string> process_environment(std::string_view name) {
    // The view need not end in NUL, so it is copied into a string before getenv; the result is
    // copied too, so later changes to the environment cannot alter it.
    char const* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

Result<std::string> resolve_app_config_dir(std::string_view identifier, Environment const& env) {
    auto home = config_home(env);
    if (!home) {
        return fail(
            "cannot find the configuration folder: neither XDG_CONFIG_HOME nor HOME is an absolute path");
    }
    return join(*home, identifier);
}

Result<std::string> resolve_app_cache_dir(std::string_view identifier, Environment const& env) {
    auto home = cache_home(env);
    if (!home) {
        return fail("cannot find the cache folder: neither XDG_CACHE_HOME nor HOME is an absolute path");
    }
    return join(*home, identifier);
}

std::optional<std::string> resolve_download_dir(Environment const& env) {
    if (auto dir = absolute_var(env, "XDG_DOWNLOAD_DIR")) {
        return dir;
    }
    // HOME is looked up once here because it serves both the $HOME expansion in user-dirs.dirs and
    // the Downloads fallback, even when XDG_CONFIG_HOME sets the configuration folder.
    auto const home = absolute_var(env, "HOME");
    if (auto config = config_home(env)) {
        std::ifstream file(join(*config, "user-dirs.dirs"));
        std::optional<std::string> found;
        std::string line;
        // A missing or unreadable file fails the first getline, leaving `found` empty. Each
        // matching line overwrites `found`, which is how the last entry wins.
        while (std::getline(file, line)) {
            if (auto dir = parse_download_line(line, home)) {
                found = std::move(dir);
            }
        }
        if (found) {
            return found;
        }
    }
    if (home) {
        std::string fallback = join(*home, "Downloads");
        // Unlike the earlier sources, the fallback is returned only if it exists as a directory.
        if (is_directory(fallback)) {
            return fallback;
        }
    }
    return std::nullopt;
}

std::string get_temp_dir(Environment const& env) {
    // A relative TMPDIR is ignored like an unset one.
    if (auto dir = absolute_var(env, "TMPDIR")) {
        return *dir;
    }
    return "/tmp";
}

} // namespace orva::system
