/*
 * Gives each test case its own folder under one GUI environment, builds the GTK shell with a
 * command handler that collects the pages' "report" calls, and tears both down afterwards.
 * make_shell sends "report" into m_reports, tagged with the calling window's label and URL, and
 * hands every other command to m_commands. wait_report reads m_reports from a cursor, so each
 * report is consumed once. TearDown cleans the shell up and pumps the loop before it drops the
 * page server.
 */
#include "shell_fixture.h"

#include <atomic>

namespace orva::test {

GuiEnvironment& ShellTest::environment() {
    // A function-local static: built on the first call, with openbox as the window manager, and
    // shared by every case that runs in this process.
    static GuiEnvironment environment(WindowManager::openbox);
    return environment;
}

void ShellTest::SetUp() {
    // Atomic and static, so each case in the process gets a fresh "case-N" folder (case-0, case-1,
    // …) and no two cases share pages or downloads.
    static std::atomic<int> counter{0};
    m_dir = environment().root() / ("case-" + std::to_string(counter++));
    std::filesystem::create_directories(m_dir / "pages");
    std::filesystem::create_directories(m_dir / "downloads");
}

void ShellTest::TearDown() {
    if (m_shell) {
        m_shell->cleanup();
        // Lets the main loop run the events that cleanup leaves queued before the page server goes
        // away.
        pump_for(std::chrono::milliseconds(50));
    }
    m_server.reset();
}

window::gtk::GtkWindowShell& ShellTest::make_shell(window::ApplicationConfig config) {
    // Only a config without assets takes the fixture's m_assets; a test that passes its own keeps
    // them.
    if (!config.assets) {
        config.assets = m_assets;
    }
    auto made = window::gtk::GtkWindowShell::create(std::move(config));
    // A failed create throws the shell's error text, so the test stops with that message and
    // m_shell stays unset.
    if (!made) {
        throw std::runtime_error(made.error());
    }
    m_shell = std::move(*made);
    m_shell->set_command_handler([this](window::CommandCall const& call, window::Responder responder) {
        if (call.command == "report") {
            // The page's arguments, plus the caller's window label under "_window" and its
            // committed URL under "_url"; tests read both back, for example report["_url"].
            nlohmann::json entry = call.args;
            entry["_window"] = call.window_label;
            entry["_url"] = call.url;
            m_reports.push_back(std::move(entry));
            // Resolving with null settles the page's promise, so scripts that await the report go
            // on.
            responder.resolve(nullptr);
            return true;
        }
        // With no m_commands, or when it declines, the answer is false; the page then gets the
        // shell's "command … not found" rejection, as the commands test checks.
        return m_commands && m_commands(call, std::move(responder));
    });
    return *m_shell;
}

nlohmann::json ShellTest::wait_report(std::string const& key, std::chrono::milliseconds timeout) {
    nlohmann::json found;
    pump_until(
        [&] {
            // The cursor moves past every report it looks at, with or without the key. With
            // [{loaded}, {page}] queued, wait_report("page") consumes both, and a later
            // wait_report("loaded") no longer sees the first.
            while (m_next_report < m_reports.size()) {
                auto const& report = m_reports[m_next_report++];
                if (report.contains(key)) {
                    found = report;
                    return true;
                }
            }
            return false;
        },
        timeout);
    // Stays a null JSON value when no matching report arrives before the timeout; callers test
    // is_null().
    return found;
}

std::string report_on_load(std::string const& expression) {
    // The expression goes into the script unchanged, so it must be valid JavaScript; the report is
    // sent on the window's load event.
    return "<script>addEventListener('load', function () { window.__ORVA__.core.invoke('report', " +
           expression + "); });</script>";
}

} // namespace orva::test
