// The program's core saving its settings over and over, driven through its
// commands, for bench/crash/run to kill with SIGKILL at random moments. What
// runs is the real start-up (`core::setup`: the start-up load, the shared
// state, the settings window), the real command dispatcher, platform windows
// and menu actions on the in-memory window shell, and the real settings store
// writing into HOME/org.ilvo.desktop. Only the probe is replaced: it answers
// at once that every server is fully reachable.
//
//   settings_crash_driver drive HOME LAST
//     Checks the settings file that the previous run left (as `check`) and
//     prints "state N"; then starts the core with XDG_CONFIG_HOME=HOME and
//     takes the steps N+1, N+2, … of the sequence below, one command and one
//     save each, until it is killed. Exits 2 when a command fails or the
//     settings in memory differ from the sequence's.
//   settings_crash_driver check HOME LAST
//     Only the check: prints "state N", or "corrupt: REASON" and exits 1.
//
// LAST is the step that the file held at the previous check (0 before any
// file). The file must hold a state that a save of the sequence writes,
// complete and byte for byte in the writer's layout, at step LAST or later;
// no file is the state of step 0, before the first save.
//
// The sequence is a cycle of nine steps; cycle C saves its server "cC.example":
//   1 "save_server" cC.example with the label "Réglage n° C": first in the
//     list, active
//   2 "set_auto_open" false
//   3 "select_server" the server of the cycle before (of this cycle in cycle 0)
//   4 the menu's "zoom-in" in even cycles, "zoom-out" in odd ones
//   5 "open_platform": the platform window "main" opens and stamps the active
//     server's `last_opened`
//   6 "main" closes, maximised in odd cycles, else at a size of its own, and
//     its geometry is saved
//   7 "set_auto_open" true
//   8 "remove_server" the server of two cycles before (an absent one in
//     cycles 0 and 1)
//   9 "check_active": stamps the active server's `last_ok`
// so step N's settings are a function of N (`expected_settings`), except the
// times that the commands stamp, which are only known to be a second of the
// run.

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "core/app.h"
#include "core/app_state.h"
#include "core/clock.h"
#include "core/commands.h"
#include "core/probe.h"
#include "core/settings.h"
#include "core/startup.h"
#include "identity.h"
#include "shell/menu_actions.h"
#include "shell/platform_window.h"
#include "window/fake/fake_window_shell.h"

namespace {

using namespace orva;
using core::ServerProfile;
using core::Settings;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The sequence

constexpr std::uint64_t k_steps_per_cycle = 9;
// In an expected settings value: a time that a command stamped, any second of
// the run.
constexpr std::uint64_t k_stamped = std::numeric_limits<std::uint64_t>::max();
// The scale of the closing "main": sizes that are not whole logical pixels.
constexpr double k_scale = 1.25;
constexpr char k_absent_server[] = "https://absent.example/";

std::string server_address(std::uint64_t cycle) {
    // Appended, not `"c" + std::to_string(cycle)`: g++ 12 at -O2 warns about
    // that (a false -Wrestrict, GCC bug 105329).
    std::string address = "c";
    address += std::to_string(cycle);
    address += ".example";
    return address;
}

std::string server_url(std::uint64_t cycle) {
    return "https://" + server_address(cycle) + "/";
}

std::string server_label(std::uint64_t cycle) {
    return "Réglage n° " + std::to_string(cycle);
}

// The probe's latency for the server of `cycle`.
std::uint64_t latency_ms(std::uint64_t cycle) {
    return 1 + cycle % 997;
}

// The physical inner size of "main" when it closes in `cycle` (even cycles).
window::PhysicalSize closing_size(std::uint64_t cycle) {
    return {static_cast<std::uint32_t>(1100 + cycle * 37 % 2000),
            static_cast<std::uint32_t>(810 + cycle * 53 % 1000)};
}

// The server whose host is "cC.example": C, or nothing.
std::optional<std::uint64_t> cycle_of(std::string_view url) {
    constexpr std::string_view k_prefix = "https://c";
    constexpr std::string_view k_suffix = ".example/";
    if (!url.starts_with(k_prefix) || !url.ends_with(k_suffix)) {
        return std::nullopt;
    }
    std::string_view digits = url.substr(k_prefix.size(), url.size() - k_prefix.size() - k_suffix.size());
    std::uint64_t cycle = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), cycle);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        (digits.size() > 1 && digits.front() == '0')) {
        return std::nullopt;
    }
    return cycle;
}

ServerProfile* find_server(Settings& settings, std::string const& url) {
    for (auto& server : settings.servers) {
        if (server.url == url) {
            return &server;
        }
    }
    return nullptr;
}

void set_closing_size(Settings& settings, std::uint64_t cycle) {
    auto size = closing_size(cycle);
    settings.window.width = static_cast<double>(size.width) / k_scale;
    settings.window.height = static_cast<double>(size.height) / k_scale;
}

// The settings when cycle `cycle` begins: after the nine steps of the cycle
// before (fresh defaults before cycle 0).
Settings cycle_start(std::uint64_t cycle) {
    Settings settings;
    if (cycle == 0) {
        return settings;
    }
    std::uint64_t const last = cycle - 1;
    // The last cycle's server was stamped opened only in cycle 0, where it
    // was itself active; the one before it was active in the last cycle.
    settings.servers.push_back({.url = server_url(last),
                                .label = server_label(last),
                                .last_ok = k_stamped,
                                .last_latency_ms = latency_ms(last),
                                .last_opened = last == 0 ? k_stamped : 0});
    if (last >= 1) {
        settings.servers.push_back({.url = server_url(last - 1),
                                    .label = server_label(last - 1),
                                    .last_ok = k_stamped,
                                    .last_latency_ms = latency_ms(last - 1),
                                    .last_opened = k_stamped});
    }
    settings.active = server_url(last == 0 ? 0 : last - 1);
    settings.window.zoom = last % 2 == 0 ? 1.1 : 1.0;
    settings.window.maximized = last % 2 == 1;
    set_closing_size(settings, last - last % 2);
    return settings;
}

// What step `step` (1 to 9) of `cycle` does to the settings.
void apply_step(Settings& settings, std::uint64_t cycle, std::uint64_t step) {
    switch (step) {
    case 1:
        settings.servers.insert(settings.servers.begin(),
                                ServerProfile{.url = server_url(cycle),
                                              .label = server_label(cycle),
                                              .last_ok = k_stamped,
                                              .last_latency_ms = latency_ms(cycle)});
        settings.active = server_url(cycle);
        break;
    case 2:
        settings.auto_open = false;
        break;
    case 3:
        settings.active = server_url(cycle == 0 ? 0 : cycle - 1);
        break;
    case 4:
        settings.window.zoom = cycle % 2 == 0 ? 1.1 : 1.0;
        break;
    case 5:
        find_server(settings, settings.active)->last_opened = k_stamped;
        break;
    case 6:
        settings.window.maximized = cycle % 2 == 1;
        if (!settings.window.maximized) {
            set_closing_size(settings, cycle);
        }
        break;
    case 7:
        settings.auto_open = true;
        break;
    case 8:
        if (cycle >= 2) {
            std::erase_if(settings.servers,
                          [&](ServerProfile const& server) { return server.url == server_url(cycle - 2); });
        }
        break;
    case 9:
        find_server(settings, settings.active)->last_ok = k_stamped;
        break;
    }
}

// The settings after step `n` (the fresh defaults for step 0).
Settings expected_settings(std::uint64_t n) {
    if (n == 0) {
        return Settings{};
    }
    std::uint64_t const cycle = (n - 1) / k_steps_per_cycle;
    std::uint64_t const last_step = (n - 1) % k_steps_per_cycle + 1;
    Settings settings = cycle_start(cycle);
    for (std::uint64_t step = 1; step <= last_step; ++step) {
        apply_step(settings, cycle, step);
    }
    return settings;
}

bool same_stamp(std::uint64_t expected, std::uint64_t actual, std::uint64_t now) {
    return expected == k_stamped ? actual != 0 && actual <= now : actual == expected;
}

// `actual` equals `expected`, a stamped time being any second up to now.
bool matches(Settings const& expected, Settings const& actual) {
    std::uint64_t const now = core::now_unix_secs();
    if (expected.version != actual.version || expected.active != actual.active ||
        expected.auto_open != actual.auto_open || expected.window != actual.window ||
        expected.servers.size() != actual.servers.size()) {
        return false;
    }
    for (std::size_t i = 0; i < expected.servers.size(); ++i) {
        ServerProfile const& e = expected.servers[i];
        ServerProfile const& a = actual.servers[i];
        if (e.url != a.url || e.label != a.label || e.last_latency_ms != a.last_latency_ms ||
            !same_stamp(e.last_ok, a.last_ok, now) || !same_stamp(e.last_opened, a.last_opened, now)) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// The check

fs::path config_dir(fs::path const& home) {
    return home / identity::k_identifier;
}

// The first bytes of `text` for a message, as a JSON string (a byte that is
// not UTF-8 shown as U+FFFD).
std::string excerpt(std::string_view text) {
    constexpr std::size_t k_shown = 120;
    std::string shown = nlohmann::json(std::string(text.substr(0, k_shown)))
                            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return text.size() > k_shown ? shown + "…" : shown;
}

// The step whose state the settings file holds, the latest when two steps
// write the same settings; the English reason when the file is none of them.
Result<std::uint64_t> check_settings_file(fs::path const& home, std::uint64_t last) {
    fs::path const path = config_dir(home) / core::k_settings_file_name;
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            return fail(std::string("the settings file cannot be looked at: ") + std::strerror(errno));
        }
        if (last != 0) {
            return fail("the settings file is gone after step " + std::to_string(last) + " was seen");
        }
        return 0;
    }
    std::ifstream in(path, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    if (!in.good() && !in.eof()) {
        return fail("the settings file cannot be read");
    }
    auto settings = core::parse_settings(text);
    if (!settings) {
        return fail("the settings file does not read (" + std::to_string(text.size()) +
                    " bytes): " + excerpt(text));
    }
    auto written = core::serialize_settings(*settings);
    if (!written || *written != text) {
        return fail("the settings file reads but is not what a save writes: " + excerpt(text));
    }
    std::optional<std::uint64_t> cycle;
    if (!settings->servers.empty()) {
        cycle = cycle_of(settings->servers.front().url);
    }
    if (!cycle) {
        return fail("the settings file holds no server of the sequence first: " + excerpt(text));
    }
    for (std::uint64_t step = k_steps_per_cycle; step >= 1; --step) {
        std::uint64_t const n = *cycle * k_steps_per_cycle + step;
        if (matches(expected_settings(n), *settings)) {
            if (n < last) {
                return fail("the settings file went back to step " + std::to_string(n) + " after step " +
                            std::to_string(last));
            }
            return n;
        }
    }
    return fail("the settings file holds no state of cycle " + std::to_string(*cycle) + ": " + excerpt(text));
}

// ---------------------------------------------------------------------------
// Driving

[[noreturn]] void stop(std::string const& why) {
    std::fprintf(stderr, "settings_crash_driver: %s\n", why.c_str());
    std::fflush(stderr);
    std::_Exit(2);
}

void require_answer(window::fake::FakeWindowShell& shell, std::string const& command, nlohmann::json args) {
    auto answer = shell.call_command_and_wait("settings", command, std::move(args));
    if (!answer) {
        stop("no answer to \"" + command + "\"");
    }
    if (!answer->ok) {
        stop("\"" + command + "\" failed: " + answer->value.dump());
    }
}

void take_step(window::fake::FakeWindowShell& shell, std::uint64_t n) {
    std::uint64_t const cycle = (n - 1) / k_steps_per_cycle;
    switch ((n - 1) % k_steps_per_cycle + 1) {
    case 1:
        require_answer(shell, "save_server",
                       {{"address", server_address(cycle)}, {"label", server_label(cycle)}});
        break;
    case 2:
        require_answer(shell, "set_auto_open", {{"enabled", false}});
        break;
    case 3:
        require_answer(shell, "select_server", {{"url", server_url(cycle == 0 ? 0 : cycle - 1)}});
        break;
    case 4:
        shell.choose_menu_item(cycle % 2 == 0 ? "zoom-in" : "zoom-out");
        break;
    case 5:
        require_answer(shell, "open_platform", nlohmann::json::object());
        break;
    case 6:
        // A run killed after step 5 took "main" with it: the next run opens
        // it again first, which saves step 5's settings once more.
        if (!shell.window("main")) {
            require_answer(shell, "open_platform", nlohmann::json::object());
        }
        shell.set_window_state("main", [&](window::fake::FakeWindow& main) {
            main.inner_size = closing_size(cycle);
            main.scale_factor = k_scale;
            main.maximized = cycle % 2 == 1;
        });
        if (!shell.request_close("main")) {
            stop("\"main\" did not close");
        }
        break;
    case 7:
        require_answer(shell, "set_auto_open", {{"enabled", true}});
        break;
    case 8:
        require_answer(shell, "remove_server",
                       {{"url", cycle >= 2 ? server_url(cycle - 2) : k_absent_server}});
        break;
    case 9:
        require_answer(shell, "check_active", nlohmann::json::object());
        break;
    }
}

[[noreturn]] void drive(fs::path const& home, std::uint64_t n) {
    // The configuration folder is found the program's way, from the environment.
    if (::setenv("XDG_CONFIG_HOME", home.c_str(), 1) != 0 || ::unsetenv("ORVA_APP_URL") != 0) {
        stop("cannot set the environment");
    }
    window::fake::FakeWindowShell shell;
    auto app = core::App::create(shell);
    shell::install_platform_window_hooks(*app, std::make_shared<shell::Attention>());
    app->hooks.probe = [](url::Url const& url, std::uint64_t) {
        std::string text = url.serialize();
        return core::ProbeResult{.url = text,
                                 .address_ok = true,
                                 .web_ok = true,
                                 .backend_ok = true,
                                 .latency_ms = latency_ms(cycle_of(text).value_or(0)),
                                 .message = "Serveur joignable."};
    };
    app->hooks.spawn_update_check = [](core::App&, core::CheckMode) {};
    shell.set_command_handler([app](window::CommandCall const& call, window::Responder responder) {
        return core::dispatch_command(*app, call, responder);
    });
    // The menu's items reach the menu actions as window_shell.h wires them.
    shell.set_menu_event_handler([app](std::string const& id) { shell::handle_menu_event(*app, id); });
    shell.set_setup_hook([app](window::WindowShell&) { return core::setup(*app, [] {}); });
    if (shell.run() != 0) {
        stop("the start-up failed");
    }
    auto state = app->state();
    if (!matches(expected_settings(n), core::current_settings(*state))) {
        stop("the start-up did not load the settings of step " + std::to_string(n));
    }
    for (;;) {
        ++n;
        take_step(shell, n);
        if (!matches(expected_settings(n), core::current_settings(*state))) {
            stop("the settings in memory after step " + std::to_string(n) + " are not the sequence's");
        }
    }
}

int usage() {
    std::fprintf(stderr, "usage: settings_crash_driver drive|check HOME LAST\n");
    return 3;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        return usage();
    }
    std::string_view const mode = argv[1];
    fs::path const home = argv[2];
    std::string_view const last_text = argv[3];
    std::uint64_t last = 0;
    auto [end, error] = std::from_chars(last_text.data(), last_text.data() + last_text.size(), last);
    if ((mode != "drive" && mode != "check") || error != std::errc() ||
        end != last_text.data() + last_text.size()) {
        return usage();
    }
    auto checked = check_settings_file(home, last);
    if (!checked) {
        std::printf("corrupt: %s\n", checked.error().c_str());
        std::fflush(stdout);
        return 1;
    }
    std::printf("state %llu\n", static_cast<unsigned long long>(*checked));
    std::fflush(stdout);
    if (mode == "drive") {
        drive(home, *checked);
    }
    return 0;
}
