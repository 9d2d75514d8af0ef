#pragma once
// A GTK shell on its own X server, with a page server and a dispatcher that
// collects what pages report through `invoke('report', …)`.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "gui_support.h"

namespace orva::test {

class ShellTest : public ::testing::Test {
protected:
    // One X server and window manager per test process; ctest runs every
    // test case in a process of its own.
    static GuiEnvironment& environment();

    void SetUp() override;
    void TearDown() override;

    // Makes the shell (once per test) with `config`; assets default to `m_assets`.
    window::gtk::GtkWindowShell& make_shell(window::ApplicationConfig config = {});
    window::gtk::GtkWindowShell& shell() { return *m_shell; }

    // Waits for the next report whose JSON has `key`; answers it or null.
    nlohmann::json wait_report(std::string const& key,
                               std::chrono::milliseconds timeout = std::chrono::seconds(15));

    std::filesystem::path m_dir; // this test's own folder
    std::unique_ptr<PageServer> m_server;
    std::shared_ptr<MemoryAssets> m_assets;
    std::vector<nlohmann::json> m_reports;
    // Commands besides "report"; answers whether it took the call.
    std::function<bool(window::CommandCall const&, window::Responder)> m_commands;

private:
    std::unique_ptr<window::gtk::GtkWindowShell> m_shell;
    std::size_t m_next_report = 0;
};

// `<script>` text that reports `expression` (a JS object expression) once the page has loaded.
std::string report_on_load(std::string const& expression);

} // namespace orva::test
