// The local page's commands: the guard, the argument order, the replies and
// their exact JSON, the settings they change and save, and their failures.

#include "core/commands.h"

#include <gtest/gtest.h>

#include "support/read_file.h"
#include "support/reply_text.h"
#include "support/temp_dir.h"
#include "support/version.h"

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/app.h"
#include "core/app_state.h"
#include "core/clock.h"
#include "core/desktop_state.h"
#include "core/settings.h"
#include "window/fake/fake_window_shell.h"

namespace orva::core {
namespace {

namespace fs = std::filesystem;
using testing::reply_text;
using window::Responder;
using window::fake::FakeWindowShell;

// The local page that the settings window shows. Each guard case that changes the window's URL
// puts this one back afterwards.
constexpr char k_settings_url[] = "orva://localhost/index.html";
// The answer every saving command gives when the settings folder cannot be written, which is what
// break_saves arranges.
constexpr char k_no_config_dir[] = "Répertoire de configuration indisponible.";
// Answered by check_active when the settings hold no server to probe.
constexpr char k_no_server[] = "Aucun serveur n’est encore configuré.";
// Answered for an empty or whitespace-only address, by probe_server and select_server alike.
constexpr char k_empty_address[] = "Indiquez l’adresse Web de votre institution.";
constexpr char k_not_https[] = "Utilisez une adresse HTTPS sans identifiant, paramètre ni fragment.";

// Gives every test folder the same prefix, so a case can build its own with no arguments.
struct TempDir : orva::testing::TempDir {
    TempDir()
        : orva::testing::TempDir("orva-commands") {}
};

using orva::testing::read_file;

// last_opened defaults to 0, so tests can tell whether a command kept an earlier nonzero value or
// reset it.
ServerProfile profile(std::string url, std::string label, std::uint64_t last_opened = 0) {
    return ServerProfile{.url = std::move(url), .label = std::move(label), .last_opened = last_opened};
}

// All three checks pass, so commands treat this as fully good. The latency default of 42 is what
// save_server is expected to record in last_latency_ms.
ProbeResult good_probe(url::Url const& url, std::uint64_t latency = 42) {
    return ProbeResult{.url = url.serialize(),
                       .address_ok = true,
                       .web_ok = true,
                       .backend_ok = true,
                       .latency_ms = latency,
                       .message = "Serveur joignable."};
}

// A shell with the settings window on the local page, the state registered
// with its settings folder reached through a link (so that a test can make
// the folder unusable and see the old file stay as it was), and a probe
// that succeeds unless a test replaces it.
class Commands : public ::testing::Test {
protected:
    // Order matters here: the folder and its link must exist before start() builds the state on
    // config_link(), and the hooks are set before any command can reach them.
    Commands() {
        fs::create_directories(m_dir.path() / "config");
        // The state is given the link rather than the folder, so break_saves can repoint the link
        // at a regular file while the real folder keeps the last good file.
        fs::create_directory_symlink(m_dir.path() / "config", config_link());
        // Every test starts with this one window on the local page, the only label and page the
        // guard lets through.
        EXPECT_TRUE(m_shell.build_window(window::new_webview_attributes("settings", k_settings_url)));
        // Each probe records its time limit under a mutex, because network commands call it from
        // another thread. Tests compare these limits: 10 for an address probe, 5 for check_active.
        m_app->hooks.probe = [this](url::Url const& url, std::uint64_t limit) {
            std::lock_guard lock(m_probe_mutex);
            m_probe_limits.push_back(limit);
            return good_probe(url);
        };
        // Three pages, two marked quick: desktop_state lists only dashboards and team, while
        // open_platform still accepts analysis by its id.
        m_app->hooks.pages = {{"dashboards", "Tableaux de bord", "/dashboard/", true},
                              {"analysis", "Analyse", "/analyse/", false},
                              {"team", "Vimu", "/vimu/", true}};
        // Records each requested path, with nullopt meaning the home page. It answers
        // m_open_result, which the tests expect to succeed until one of them assigns a failure.
        m_app->hooks.open_platform_window = [this](App&,
                                                   std::optional<std::string> const& path) -> Result<void> {
            m_opened.push_back(path);
            return m_open_result;
        };
        // Records only the mode, so check_update can be checked without running a real update
        // check.
        m_app->hooks.spawn_update_check = [this](App&, CheckMode mode) { m_update_checks.push_back(mode); };
        // The handler captures its own shared_ptr to the app, keeping the app alive for as long as
        // the shell holds the handler.
        m_shell.set_command_handler([app = m_app](window::CommandCall const& call, Responder responder) {
            return dispatch_command(*app, call, responder);
        });
    }

    fs::path config_link() const { return m_dir.path() / "config-link"; }
    // The file inside the real folder, read directly so that a broken link does not change which
    // file the tests inspect.
    fs::path settings_file() const { return m_dir.path() / "config" / k_settings_file_name; }

    // Until this runs no AppState is registered, which is the situation
    // state_not_registered_is_the_shells_error relies on. The ASSERT ends the test if registration
    // is refused.
    void start(Settings settings) {
        m_state = std::make_shared<AppState>(config_link(), std::move(settings));
        ASSERT_TRUE(m_app->manage_state(m_state));
    }

    // Saves the current settings for real, then points the settings folder
    // at a regular file: every later save fails and the file stays. Writes
    // through the folder itself, so that it may be called again.
    void break_saves() {
        // Puts the current in-memory settings into the file, so that a later failed command can be
        // compared against them.
        ASSERT_TRUE(save_settings(m_dir.path() / "config", current_settings(*m_state)));
        // The content does not matter; the link's target being a regular file is what makes
        // writing a settings file under it fail.
        std::ofstream(m_dir.path() / "blocker") << "x";
        // The old link is removed first, since creating a link over an existing path fails.
        fs::remove(config_link());
        fs::create_symlink(m_dir.path() / "blocker", config_link());
    }

    // Builds the call the settings window would make from the local page. It is given to
    // run_command, which returns the reply directly, probe result included.
    window::CommandCall local_call(std::string command, nlohmann::json args = nlohmann::json::object()) {
        return window::CommandCall{std::move(command), std::move(args), "settings", "settings",
                                   k_settings_url};
    }

    // Through the shell, as the page calls it: waits for tasks to answer.
    Responder::Answer call(std::string const& command, nlohmann::json args = nlohmann::json::object(),
                           std::string const& label = "settings") {
        // An answer that never arrives fails the test here and becomes a failed answer, so the
        // caller's checks still run against something.
        auto answer = m_shell.call_command_and_wait(label, command, std::move(args));
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(Responder::Answer{false, "no answer"});
    }

    // A copy taken from the state, so it does not change under the test after it is read.
    Settings settings() const { return current_settings(*m_state); }

    // Declared first so that it is destroyed last, after the shell and the app have let go of the
    // folder.
    TempDir m_dir;
    FakeWindowShell m_shell;
    // Built from m_shell, which is declared above and so is already constructed.
    std::shared_ptr<App> m_app = App::create(m_shell);
    std::shared_ptr<AppState> m_state;
    std::mutex m_probe_mutex;
    // Filled from probe threads, so writes go through m_probe_mutex.
    std::vector<std::uint64_t> m_probe_limits;
    std::vector<std::optional<std::string>> m_opened;
    // Left at its default, the success open_platform_targets expects; open_platform_refusals
    // assigns a failure.
    Result<void> m_open_result;
    std::vector<CheckMode> m_update_checks;
};

// --- The guard and the calling convention

TEST_F(Commands, guard_lets_only_the_settings_window_on_local_content_through) {
    start({});
    // A remote main window plus four windows on the local page whose labels only resemble
    // "settings". The guard goes by the exact label, not by the page shown.
    ASSERT_TRUE(m_shell.build_window(window::new_webview_attributes("main", "https://orva.example/")));
    for (auto const* label : {"window-1", "popup-2", "Settings", "settings-2"}) {
        ASSERT_TRUE(m_shell.build_window(window::new_webview_attributes(label, k_settings_url)));
    }
    struct Case {
        char const* name;
        char const* label;
        char const* url; // the committed document; nullptr keeps the window's
        bool ok;
        char const* error;
    };
    Case const cases[] = {
        {"settings on local content", "settings", nullptr, true, ""},
        {"settings on another local page", "settings", "orva://localhost/?x=1#y", true, ""},
        {"settings showing a remote page", "settings", "https://orva.example/", false,
         "Commande réservée aux réglages locaux."},
        {"settings on https://localhost/", "settings", "https://localhost/index.html", false,
         "Commande réservée aux réglages locaux."},
        {"settings on the local scheme, another host", "settings", "orva://evil.example/", false,
         "Commande réservée aux réglages locaux."},
        {"settings on the local host, another port", "settings", "orva://localhost:8080/", false,
         "Commande réservée aux réglages locaux."},
        {"settings without a committed document", "settings", "", false, "Fenêtre locale indisponible."},
        {"main", "main", nullptr, false, "Commande réservée aux réglages locaux."},
        {"window-1 on local content", "window-1", nullptr, false, "Commande réservée aux réglages locaux."},
        {"popup-2 on local content", "popup-2", nullptr, false, "Commande réservée aux réglages locaux."},
        {"letter case of the label", "Settings", nullptr, false, "Commande réservée aux réglages locaux."},
        {"label with something added", "settings-2", nullptr, false,
         "Commande réservée aux réglages locaux."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A null url keeps the window's own local page. The empty string is the case with no
        // committed document, which gets its own message.
        if (c.url) {
            std::string url = c.url;
            m_shell.set_window_state(c.label, [&](window::fake::FakeWindow& w) { w.url = url; });
        }
        // desktop_state needs no arguments and changes nothing, so only the guard can refuse it.
        auto answer = call("desktop_state", nlohmann::json::object(), c.label);
        EXPECT_EQ(answer.ok, c.ok);
        if (!c.ok) {
            EXPECT_EQ(answer.value, c.error);
        }
        // Puts the local page back, so the next case that reuses this label starts from it.
        m_shell.set_window_state(c.label, [](window::fake::FakeWindow& w) { w.url = k_settings_url; });
    }
}

TEST_F(Commands, every_command_applies_the_guard) {
    start({.active = "https://a.example/", .servers = {profile("https://a.example/", "A")}});
    ASSERT_TRUE(m_shell.build_window(window::new_webview_attributes("main", "https://a.example/")));
    // Every argument any of these commands needs, so argument checks pass and only the guard is
    // left to refuse.
    nlohmann::json const full_args = {
        {"address", "a.example"}, {"url", "https://a.example/"}, {"enabled", false}};
    for (auto const* command :
         {"desktop_state", "check_active", "probe_server", "save_server", "select_server", "remove_server",
          "set_auto_open", "open_platform", "check_update"}) {
        SCOPED_TRACE(command);
        auto answer = call(command, full_args, "main");
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, "Commande réservée aux réglages locaux.");
    }
    // Nothing ran behind the refusals: no probe, no open, no update check, no settings change and
    // no file written.
    EXPECT_TRUE(m_probe_limits.empty());
    EXPECT_TRUE(m_opened.empty());
    EXPECT_TRUE(m_update_checks.empty());
    EXPECT_EQ(settings().servers.size(), 1u);
    EXPECT_FALSE(fs::exists(settings_file()));
}

TEST_F(Commands, argument_errors_come_before_the_guard) {
    start({});
    ASSERT_TRUE(m_shell.build_window(window::new_webview_attributes("main", "https://orva.example/")));
    struct Case {
        char const* command;
        nlohmann::json args;
        char const* error;
    };
    // A null value is reported as missing rather than as the wrong type, as the probe_server case
    // shows.
    Case const cases[] = {
        {"set_auto_open", nlohmann::json::object(),
         "command \"set_auto_open\": missing required argument \"enabled\""},
        {"set_auto_open",
         {{"enabled", "yes"}},
         "command \"set_auto_open\": argument \"enabled\" must be a boolean"},
        {"probe_server",
         {{"address", nullptr}},
         "command \"probe_server\": missing required argument \"address\""},
        {"save_server",
         {{"address", "a.example"}, {"label", 3}},
         "command \"save_server\": argument \"label\" must be a string"},
        {"select_server", nlohmann::json::object(),
         "command \"select_server\": missing required argument \"url\""},
        {"remove_server", {{"url", 1}}, "command \"remove_server\": argument \"url\" must be a string"},
        {"open_platform",
         {{"offline", "true"}},
         "command \"open_platform\": argument \"offline\" must be a boolean"},
    };
    for (auto const& c : cases) {
        // Each bad call gets the same argument error from main as from settings, so arguments are
        // checked before the window.
        for (auto const* label : {"main", "settings"}) {
            SCOPED_TRACE(std::string(c.command) + " from " + label);
            auto answer = call(c.command, c.args, label);
            EXPECT_FALSE(answer.ok);
            EXPECT_EQ(answer.value, c.error);
        }
    }
}

TEST_F(Commands, unknown_names_are_left_to_the_shell) {
    start({});
    // Names that differ only by letter case, a trailing space or a dash do not match, so the
    // shell's own not-found message comes back.
    for (auto const* name : {"Desktop_state", "desktop_state ", "open-platform", "go-team"}) {
        SCOPED_TRACE(name);
        auto answer = call(name);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, window::command_not_found_message(name));
    }
}

TEST_F(Commands, state_not_registered_is_the_shells_error) {
    // start() was not called, so no state is registered, and the error names the command that
    // needed it.
    auto answer = call("desktop_state");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "command \"desktop_state\": the application state is not registered");
    // Commands that do not take the state still run.
    EXPECT_TRUE(call("check_update").ok);
}

TEST_F(Commands, window_thread_commands_answer_before_the_handler_returns) {
    start({.active = "https://a.example/", .servers = {profile("https://a.example/", "A")}});
    // One argument set serves all six commands; only whether an answer arrives is checked here,
    // not whether it succeeds.
    nlohmann::json const args = {{"url", "https://a.example/"}, {"enabled", true}};
    for (auto const* command : {"desktop_state", "select_server", "remove_server", "set_auto_open",
                                "open_platform", "check_update"}) {
        SCOPED_TRACE(command);
        bool answered = false;
        // call_command does not wait. answered being true right after it means the responder ran
        // inside the handler, on this thread.
        m_shell.call_command("settings", command, args, [&](Responder::Answer) { answered = true; });
        EXPECT_TRUE(answered);
    }
}

TEST_F(Commands, network_commands_run_off_the_main_thread) {
    start({.active = "https://a.example/", .servers = {profile("https://a.example/", "A")}});
    std::thread::id probe_thread;
    // Replaces the fixture's hook to record which thread runs the probe, so m_probe_limits stays
    // empty in this test.
    m_app->hooks.probe = [&](url::Url const& url, std::uint64_t) {
        probe_thread = std::this_thread::get_id();
        return good_probe(url);
    };
    for (auto const* command : {"check_active", "probe_server", "save_server"}) {
        SCOPED_TRACE(command);
        // Reset before each command, so an id left by the previous one cannot satisfy the checks.
        probe_thread = {};
        // The same address argument suits all three; check_active probes the active server, which
        // is a.example here.
        EXPECT_TRUE(call(command, {{"address", "a.example"}}).ok);
        EXPECT_NE(probe_thread, std::thread::id{});
        EXPECT_NE(probe_thread, std::this_thread::get_id());
    }
}

// --- Replies and their JSON

TEST(desktop_state_json, is_compact_and_in_field_order) {
    // The largest uint64, 18446744073709551615, must appear digit for digit, and the quotes in the
    // label must come out escaped.
    DesktopState state{
        .active = "https://a.example:8443/",
        .auto_open = false,
        .servers = {{.url = "https://a.example:8443/",
                     .label = "École \"A\"",
                     .last_ok = 1700000000,
                     .last_latency_ms = 42,
                     .last_opened = 18446744073709551615u},
                    {.url = "https://b.example/", .label = "b.example"}},
        .version = ORVA_TEST_VERSION,
        .os = "Linux",
        .platform_open = true,
        .quick = {{"dashboards", "Tableaux de bord"}, {"tasks", "Mes tâches et attributions"}}};
    EXPECT_EQ(reply_text(desktop_state_json(state)),
              "{\"active\":\"https://a.example:8443/\",\"auto_open\":false,\"servers\":["
              "{\"url\":\"https://a.example:8443/\",\"label\":\"École \\\"A\\\"\",\"last_ok\":1700000000,"
              "\"last_latency_ms\":42,\"last_opened\":18446744073709551615},"
              "{\"url\":\"https://b.example/\",\"label\":\"b.example\",\"last_ok\":0,\"last_latency_ms\":0,"
              "\"last_opened\":0}],\"version\":\"" ORVA_TEST_VERSION
              "\",\"os\":\"Linux\",\"platform_open\":true,\"quick\":["
              "{\"id\":\"dashboards\",\"label\":\"Tableaux de bord\"},"
              "{\"id\":\"tasks\",\"label\":\"Mes tâches et attributions\"}]}");

    // With defaults, every field is still written: empty active, auto_open true, empty lists and
    // platform_open false.
    EXPECT_EQ(reply_text(desktop_state_json(DesktopState{.version = ORVA_TEST_VERSION, .os = "Linux"})),
              "{\"active\":\"\",\"auto_open\":true,\"servers\":[],\"version\":\"" ORVA_TEST_VERSION
              "\",\"os\":\"Linux\","
              "\"platform_open\":false,\"quick\":[]}");
}

TEST(save_server_reply_json, is_the_diagnostic_then_the_state) {
    // The diagnostic comes first and the state second, each with the same fields and order as its
    // standalone reply.
    SaveServerReply reply{
        .diagnostic = {.url = "https://a.example/",
                       .address_ok = true,
                       .web_ok = true,
                       .backend_ok = false,
                       .latency_ms = 7,
                       .message = "Le serveur répond, mais ses données sont indisponibles."},
        .state = {.version = ORVA_TEST_VERSION, .os = "Linux"}};
    EXPECT_EQ(reply_text(save_server_reply_json(reply)),
              "{\"diagnostic\":{\"url\":\"https://a.example/\",\"address_ok\":true,\"web_ok\":true,"
              "\"backend_ok\":false,\"latency_ms\":7,"
              "\"message\":\"Le serveur répond, mais ses données sont indisponibles.\"},"
              "\"state\":{\"active\":\"\",\"auto_open\":true,\"servers\":[],\"version\":\"" ORVA_TEST_VERSION
              "\",\"os\":\"Linux\","
              "\"platform_open\":false,\"quick\":[]}}");
}

TEST_F(Commands, desktop_state_reports_settings_quick_pages_and_main) {
    start({});
    // No main window exists yet, so platform_open is false in this first reply.
    auto reply = run_command(*m_app, local_call("desktop_state"));
    ASSERT_TRUE(reply);
    // quick holds only the pages marked quick, in hook order, with just id and label; analysis is
    // absent.
    EXPECT_EQ(reply_text(*reply),
              "{\"active\":\"\",\"auto_open\":true,\"servers\":[],\"version\":\"" ORVA_TEST_VERSION
              "\",\"os\":\"Linux\","
              "\"platform_open\":false,\"quick\":[{\"id\":\"dashboards\",\"label\":\"Tableaux de bord\"},"
              "{\"id\":\"team\",\"label\":\"Vimu\"}]}");

    // "main" counts while it exists, hidden or minimised.
    ASSERT_TRUE(m_shell.build_window(window::new_webview_attributes("main", "https://orva.example/")));
    ASSERT_TRUE(m_shell.hide_window("main"));
    m_shell.set_window_state("main", [](window::fake::FakeWindow& w) { w.minimized = true; });
    auto answer = call("desktop_state");
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.value["platform_open"], true);
    EXPECT_EQ(answer.value["os"], "Linux");
}

// --- set_auto_open

TEST_F(Commands, set_auto_open_saves_and_answers_the_state) {
    start({});
    // The answer is the whole desktop state, checked here through its auto_open field.
    auto answer = call("set_auto_open", {{"enabled", false}});
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.value["auto_open"], false);
    EXPECT_FALSE(settings().auto_open);
    // Read back from the file, to show the change was saved and not only kept in memory.
    auto saved = parse_settings(read_file(settings_file()));
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->auto_open);
}

// --- save_server

TEST_F(Commands, save_server_saves_a_fully_good_server_first_and_active) {
    start({.active = "https://b.example/", .servers = {profile("https://b.example/", "B")}});
    std::uint64_t before = now_unix_secs();
    auto reply = run_command(*m_app, local_call("save_server", {{"address", " A.Example:8443/path "}}));
    ASSERT_TRUE(reply);
    Settings now = settings();
    ASSERT_EQ(now.servers.size(), 2u);
    EXPECT_EQ(now.active, "https://a.example:8443/");
    EXPECT_EQ(now.servers[0].url, "https://a.example:8443/");
    // With no label given, the label is host and port, with no scheme or slash.
    EXPECT_EQ(now.servers[0].label, "a.example:8443");
    // last_ok is a Unix time in seconds taken during the save, so it is at least the time read
    // before the call.
    EXPECT_GE(now.servers[0].last_ok, before);
    EXPECT_EQ(now.servers[0].last_latency_ms, 42u);
    // A newly added server has never been opened.
    EXPECT_EQ(now.servers[0].last_opened, 0u);
    // The new server goes in front of the one already saved.
    EXPECT_EQ(now.servers[1].url, "https://b.example/");
    EXPECT_EQ(parse_settings(read_file(settings_file())), now);
    // Exactly one probe, with a limit of 10.
    EXPECT_EQ(m_probe_limits, std::vector<std::uint64_t>{10});

    // The expected reply is built from the settings after the save, so it matches only if the
    // reply reports the new state.
    DesktopState state = desktop_state_view(*m_app, now);
    EXPECT_EQ(reply_text(*reply), reply_text(save_server_reply_json(
                                      {good_probe(*url::parse("https://a.example:8443/")), state})));
}

TEST_F(Commands, save_server_labels) {
    std::string const fifty_nine(59, 'e');
    std::string phones; // 61 characters of four bytes each
    for (int i = 0; i < 61; ++i) {
        phones += "\U0001F4DE";
    }
    struct Case {
        char const* name;
        nlohmann::json label;
        std::string expected;
    };
    // Labels count Unicode characters, not bytes: 59 e plus one é is 60 characters in 61 bytes and
    // is kept whole, while a second é is cut. The white-space case includes a no-break space and
    // an ideographic space; inner spaces stay.
    Case const cases[] = {
        {"none", nullptr, "a.example"},
        {"white space only", " \t\u00a0\u3000 ", "a.example"},
        {"trimmed", "  Lycée  Nord \n", "Lycée  Nord"},
        {"70 letters keep 60", std::string(70, 'x'), std::string(60, 'x')},
        {"59 letters and an accented one keep all 60", fifty_nine + "é", fifty_nine + "é"},
        {"cut after 60 characters, not bytes", fifty_nine + "éé", fifty_nine + "é"},
        {"four-byte characters count once", phones, phones.substr(0, 60 * 4)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, shell and app, so an earlier case's server cannot be the
        // one at index 0.
        TempDir dir;
        FakeWindowShell shell;
        auto app = App::create(shell);
        app->hooks.probe = [](url::Url const& url, std::uint64_t) { return good_probe(url); };
        // The state points straight at the folder, not through the fixture's link.
        auto state = std::make_shared<AppState>(dir.path(), Settings{});
        ASSERT_TRUE(app->manage_state(state));
        nlohmann::json args = {{"address", "a.example"}, {"label", c.label}};
        ASSERT_TRUE(run_command(*app, local_call("save_server", args)));
        EXPECT_EQ(current_settings(*state).servers.at(0).label, c.expected);
    }
}

TEST_F(Commands, save_server_of_a_saved_address_moves_it_first_and_keeps_last_opened) {
    // a.example is saved twice. The save keeps one entry, carrying the first entry's last_opened
    // of 1234, not the duplicate's 99.
    start({.active = "https://b.example/",
           .servers = {profile("https://b.example/", "B", 5), profile("https://a.example/", "Old", 1234),
                       profile("https://a.example/", "Duplicate", 99)}});
    m_app->hooks.probe = [](url::Url const& url, std::uint64_t) { return good_probe(url, 7); };
    ASSERT_TRUE(run_command(
        *m_app, local_call("save_server", {{"address", "HTTPS://A.EXAMPLE:443"}, {"label", "New"}})));
    Settings now = settings();
    ASSERT_EQ(now.servers.size(), 2u);
    EXPECT_EQ(now.servers[0].url, "https://a.example/");
    EXPECT_EQ(now.servers[0].label, "New");
    EXPECT_EQ(now.servers[0].last_latency_ms, 7u);
    EXPECT_EQ(now.servers[0].last_opened, 1234u);
    // B is unchanged and now sits behind the re-saved server.
    EXPECT_EQ(now.servers[1], profile("https://b.example/", "B", 5));
    EXPECT_EQ(now.active, "https://a.example/");
}

TEST_F(Commands, save_server_keeps_the_twelve_most_recent) {
    Settings initial;
    for (int i = 1; i <= 12; ++i) {
        initial.servers.push_back(profile("https://s" + std::to_string(i) + ".example/", "S"));
    }
    initial.active = initial.servers[0].url;
    start(initial);
    // A thirteenth server. The list keeps 12: the new one first, s1 to s11 after it, and s12, the
    // last, dropped.
    ASSERT_TRUE(run_command(*m_app, local_call("save_server", {{"address", "new.example"}})));
    Settings now = settings();
    ASSERT_EQ(now.servers.size(), 12u);
    EXPECT_EQ(now.servers.front().url, "https://new.example/");
    EXPECT_EQ(now.servers[1].url, "https://s1.example/");
    EXPECT_EQ(now.servers.back().url, "https://s11.example/");
}

TEST_F(Commands, save_server_with_a_probe_not_fully_good_saves_nothing) {
    Settings initial{.active = "https://b.example/", .servers = {profile("https://b.example/", "B")}};
    start(initial);
    ProbeResult down{.url = "https://a.example/",
                     .address_ok = true,
                     .web_ok = true,
                     .backend_ok = false,
                     .latency_ms = 12,
                     .message = "Le serveur répond, mais ses données sont indisponibles."};
    m_app->hooks.probe = [&](url::Url const&, std::uint64_t) { return down; };
    auto reply = run_command(*m_app, local_call("save_server", {{"address", "a.example"}}));
    ASSERT_TRUE(reply);
    // The reply carries the failing probe and the state from before, since nothing changed.
    EXPECT_EQ(reply_text(*reply),
              reply_text(save_server_reply_json({down, desktop_state_view(*m_app, initial)})));
    EXPECT_EQ(settings(), initial);
    // The settings file was never written.
    EXPECT_FALSE(fs::exists(settings_file()));
}

TEST_F(Commands, save_server_with_a_bad_address_is_refused_without_a_probe) {
    start({});
    auto answer = call("save_server", {{"address", "http://a.example/"}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, k_not_https);
    // The address is refused before any probe runs.
    EXPECT_TRUE(m_probe_limits.empty());
}

// Two saves whose probes overlap apply in the order their probes finish.
TEST_F(Commands, overlapping_saves_apply_in_the_order_their_probes_finish) {
    start({});
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, bool> released;
    int waiting = 0;
    // Each probe counts itself and then blocks until its URL is released, so the test decides
    // which probe finishes first.
    m_app->hooks.probe = [&](url::Url const& url, std::uint64_t) {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [&] { return released[url.serialize()]; });
        return good_probe(url);
    };
    auto release = [&](std::string const& url) {
        std::lock_guard lock(mutex);
        released[url] = true;
        changed.notify_all();
    };

    // Answers arrive on the probes' threads, so they are stored under their own mutex.
    std::optional<Responder::Answer> first;
    std::optional<Responder::Answer> second;
    std::mutex answers;
    m_shell.call_command("settings", "save_server", {{"address", "first.example"}}, [&](Responder::Answer a) {
        std::lock_guard lock(answers);
        first = std::move(a);
    });
    m_shell.call_command("settings", "save_server", {{"address", "second.example"}},
                         [&](Responder::Answer a) {
                             std::lock_guard lock(answers);
                             second = std::move(a);
                         });
    {
        // Both probes are running before either ends: the page was not blocked.
        std::unique_lock lock(mutex);
        // Five seconds bounds the wait, so a blocked command fails the test instead of hanging it.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return waiting == 2; }));
    }
    // Meanwhile other commands are served.
    EXPECT_TRUE(call("desktop_state").ok);

    // Polls up to 500 times at 10 ms intervals, about five seconds, for a responder that runs on
    // another thread.
    auto wait_for = [&](std::optional<Responder::Answer>& answer) {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lock(answers);
                if (answer) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    // The second probe is released first, so its save applies first. The first save then lands at
    // the front and becomes active.
    release("https://second.example/");
    ASSERT_TRUE(wait_for(second));
    release("https://first.example/");
    ASSERT_TRUE(wait_for(first));
    EXPECT_TRUE(first->ok);
    EXPECT_TRUE(second->ok);

    Settings now = settings();
    ASSERT_EQ(now.servers.size(), 2u);
    // first.example is at the front because its save applied last, and each save puts its server
    // first.
    EXPECT_EQ(now.servers[0].url, "https://first.example/");
    EXPECT_EQ(now.servers[1].url, "https://second.example/");
    EXPECT_EQ(now.active, "https://first.example/");
    // The file matches memory, so the later save was also the last one written.
    EXPECT_EQ(parse_settings(read_file(settings_file())), now);
}

// --- probe_server and check_active

TEST_F(Commands, probe_server_answers_a_failed_result_for_a_bad_address) {
    start({});
    struct Case {
        char const* address;
        char const* message;
    };
    // Each answer is a failed probe result, not a command error, and it carries the address
    // exactly as given, spaces included.
    Case const cases[] = {
        {"", k_empty_address},
        {"  ", k_empty_address},
        {" http://a.example/ ", k_not_https},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.address);
        auto reply = run_command(*m_app, local_call("probe_server", {{"address", c.address}}));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply_text(*reply), reply_text(probe_result_json(probe_failure(c.address, c.message))));
    }
    // A bad address never reaches the probe.
    EXPECT_TRUE(m_probe_limits.empty());
}

TEST_F(Commands, probe_server_probes_the_normalised_address_and_saves_nothing) {
    start({});
    auto reply = run_command(*m_app, local_call("probe_server", {{"address", "A.example/x"}}));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply_text(*reply),
              reply_text(probe_result_json(good_probe(*url::parse("https://a.example/")))));
    // A probe of an address uses a limit of 10.
    EXPECT_EQ(m_probe_limits, std::vector<std::uint64_t>{10});
    EXPECT_TRUE(settings().servers.empty());
    EXPECT_FALSE(fs::exists(settings_file()));
}

TEST_F(Commands, check_active_without_a_server_is_refused) {
    start({});
    // No server is saved, so there is nothing to probe: the command fails with a message instead
    // of a probe result.
    auto answer = call("check_active");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, k_no_server);
    EXPECT_TRUE(m_probe_limits.empty());
}

TEST_F(Commands, check_active_records_only_a_fully_good_probe) {
    // The active server is the second entry, so the test can see the record go to it and not to
    // the first.
    start({.active = "https://a.example/",
           .servers = {profile("https://b.example/", "B"), profile("https://a.example/", "A", 3)}});
    // A latency of 31 tells this record apart from the fixture's default of 42.
    m_app->hooks.probe = [&](url::Url const& url, std::uint64_t limit) {
        m_probe_limits.push_back(limit);
        return good_probe(url, 31);
    };
    std::uint64_t before = now_unix_secs();
    auto reply = run_command(*m_app, local_call("check_active"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply_text(*reply),
              reply_text(probe_result_json(good_probe(*url::parse("https://a.example/"), 31))));
    // check_active uses a limit of 5, half that of a probe of an address.
    EXPECT_EQ(m_probe_limits, std::vector<std::uint64_t>{5});
    Settings now = settings();
    EXPECT_GE(now.servers[1].last_ok, before);
    EXPECT_EQ(now.servers[1].last_latency_ms, 31u);
    EXPECT_EQ(now.servers[1].last_opened, 3u);
    EXPECT_EQ(now.servers[0].last_ok, 0u);
    EXPECT_EQ(parse_settings(read_file(settings_file())), now);

    // Only address_ok is true, so this is not fully good: the reply is this result, and the
    // settings stay exactly as they were after the good probe.
    ProbeResult slow{.url = "https://a.example/", .address_ok = true, .message = "Délai dépassé."};
    m_app->hooks.probe = [&](url::Url const&, std::uint64_t) { return slow; };
    auto failed = run_command(*m_app, local_call("check_active"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(reply_text(*failed), reply_text(probe_result_json(slow)));
    EXPECT_EQ(settings(), now);
}

// --- select_server and remove_server

TEST_F(Commands, select_server_makes_a_saved_server_active) {
    start({.active = "https://b.example/",
           .servers = {profile("https://b.example/", "B"), profile("https://a.example/", "A")}});
    auto answer = call("select_server", {{"url", "A.EXAMPLE"}});
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.value["active"], "https://a.example/");
    EXPECT_EQ(settings().active, "https://a.example/");
    EXPECT_EQ(parse_settings(read_file(settings_file()))->active, "https://a.example/");

    struct Case {
        char const* url;
        char const* error;
    };
    // An unsaved but valid address, an http address and an empty one each get their own message
    // and leave the active server alone.
    Case const cases[] = {
        {"c.example", "Serveur inconnu sur ce poste."},
        {"http://b.example/", k_not_https},
        {"", k_empty_address},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        auto refused = call("select_server", {{"url", c.url}});
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.value, c.error);
        EXPECT_EQ(settings().active, "https://a.example/");
    }
}

TEST_F(Commands, remove_server_forgets_and_repairs_the_active_server) {
    struct Case {
        char const* name;
        Settings initial;
        char const* url;
        std::vector<std::string> servers;
        char const* active;
    };
    // Removing the active server makes the next remaining one active, and removing the last leaves
    // active empty. A URL written differently still removes every matching duplicate. An unsaved
    // or non-normalising address changes nothing and is not an error.
    Case const cases[] = {
        {"the active one of two",
         {.active = "https://a.example/",
          .servers = {profile("https://a.example/", "A"), profile("https://b.example/", "B")}},
         "a.example",
         {"https://b.example/"},
         "https://b.example/"},
        {"the only one",
         {.active = "https://a.example/", .servers = {profile("https://a.example/", "A")}},
         "https://a.example/",
         {},
         ""},
        {"another than the active one",
         {.active = "https://a.example/",
          .servers = {profile("https://a.example/", "A"), profile("https://b.example/", "B"),
                      profile("https://b.example/", "B2")}},
         "https://B.example",
         {"https://a.example/"},
         "https://a.example/"},
        {"one not saved",
         {.active = "https://a.example/", .servers = {profile("https://a.example/", "A")}},
         "c.example",
         {"https://a.example/"},
         "https://a.example/"},
        {"an address that does not normalise",
         {.active = "https://a.example/", .servers = {profile("https://a.example/", "A")}},
         "http://a.example/",
         {"https://a.example/"},
         "https://a.example/"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        FakeWindowShell shell;
        auto app = App::create(shell);
        // The state is built straight on the case's folder, so the file is at dir /
        // k_settings_file_name.
        auto state = std::make_shared<AppState>(dir.path(), c.initial);
        ASSERT_TRUE(app->manage_state(state));
        auto reply = run_command(*app, local_call("remove_server", {{"url", c.url}}));
        ASSERT_TRUE(reply);
        Settings now = current_settings(*state);
        std::vector<std::string> urls;
        for (auto const& server : now.servers) {
            urls.push_back(server.url);
        }
        EXPECT_EQ(urls, c.servers);
        EXPECT_EQ(now.active, c.active);
        // The file is written even when nothing was removed.
        EXPECT_EQ(parse_settings(read_file(dir.path() / k_settings_file_name)), now);
        // The reply is the whole desktop state after the removal.
        EXPECT_EQ(reply_text(*reply), reply_text(desktop_state_json(desktop_state_view(*app, now))));
    }
}

// --- A failed save

// Every command that saves answers the save's message and keeps its change
// in memory, while the file keeps what it held before.
TEST_F(Commands, a_failed_save_keeps_the_change_in_memory) {
    start({});
    struct Case {
        char const* command;
        nlohmann::json args;
        Settings initial;
        // In memory after the failed save.
        char const* active;
        std::size_t servers;
        bool auto_open;
    };
    Case const cases[] = {
        {"set_auto_open", {{"enabled", false}}, {}, "", 0, false},
        {"save_server",
         {{"address", "a.example"}},
         {.active = "https://b.example/", .servers = {profile("https://b.example/", "B")}},
         "https://a.example/",
         2,
         true},
        {"select_server",
         {{"url", "https://a.example/"}},
         {.active = "https://b.example/",
          .servers = {profile("https://b.example/", "B"), profile("https://a.example/", "A")}},
         "https://a.example/",
         2,
         true},
        {"remove_server",
         {{"url", "https://a.example/"}},
         {.active = "https://a.example/",
          .servers = {profile("https://a.example/", "A"), profile("https://b.example/", "B")}},
         "https://b.example/",
         1,
         true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.command);
        *m_state->settings.lock() = c.initial;
        // Called once per case: each call first saves that case's initial settings through the
        // real folder, so the file holds them before the command runs.
        break_saves();
        std::string before = read_file(settings_file());
        auto answer = call(c.command, c.args);
        EXPECT_FALSE(answer.ok);
        // Every saving command answers the same message from k_no_config_dir.
        EXPECT_EQ(answer.value, k_no_config_dir);
        EXPECT_EQ(settings().active, c.active);
        EXPECT_EQ(settings().servers.size(), c.servers);
        EXPECT_EQ(settings().auto_open, c.auto_open);
        // The file still holds the case's initial settings, byte for byte.
        EXPECT_EQ(read_file(settings_file()), before);
    }
}

// --- open_platform and check_update

TEST_F(Commands, open_platform_targets) {
    start({});
    struct Case {
        char const* name;
        nlohmann::json args;
        std::optional<std::string> path;
    };
    // A target beats offline: outbox and home both override it. offline false is the same as
    // giving nothing, and a page id opens its path whether or not that page is quick.
    Case const cases[] = {
        {"no arguments: home", nlohmann::json::object(), std::nullopt},
        {"nulls mean not given", {{"offline", nullptr}, {"target", nullptr}}, std::nullopt},
        {"offline", {{"offline", true}}, "/mobile/offline/"},
        {"offline false", {{"offline", false}}, std::nullopt},
        {"outbox wins over offline", {{"target", "outbox"}, {"offline", true}}, "/mobile/outbox/"},
        {"home wins over offline", {{"target", "home"}, {"offline", true}}, std::nullopt},
        {"a page id", {{"target", "team"}}, "/vimu/"},
        {"a page that is not quick", {{"target", "analysis"}}, "/analyse/"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        m_opened.clear();
        auto answer = call("open_platform", c.args);
        ASSERT_TRUE(answer.ok);
        // A successful open answers null.
        EXPECT_TRUE(answer.value.is_null());
        // Exactly one open per call; the list is cleared before each case.
        ASSERT_EQ(m_opened.size(), 1u);
        EXPECT_EQ(m_opened[0], c.path);
    }
}

TEST_F(Commands, open_platform_refusals) {
    start({});
    // Targets match exactly: a different case, extra space, a dash, empty text or an upper-case
    // keyword is unknown, and nothing is opened.
    for (auto const* target : {"Home", "go-team", "team ", "", "OFFLINE"}) {
        SCOPED_TRACE(target);
        auto answer = call("open_platform", {{"target", target}});
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, "Destination inconnue.");
    }
    EXPECT_TRUE(m_opened.empty());

    // The hook's failure message becomes the command's answer unchanged.
    m_open_result = fail("Page invalide.");
    auto answer = call("open_platform", {{"target", "team"}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "Page invalide.");
}

TEST_F(Commands, check_update_asks_for_an_interactive_check_and_answers_null) {
    start({});
    auto answer = call("check_update");
    ASSERT_TRUE(answer.ok);
    EXPECT_TRUE(answer.value.is_null());
    // Exactly one check was requested, and in interactive mode.
    EXPECT_EQ(m_update_checks, std::vector<CheckMode>{CheckMode::interactive});
}

} // namespace
} // namespace orva::core
