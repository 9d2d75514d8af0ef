#pragma once
// What every GUI test of the shell needs: its own X server (and, where
// focus or closing matters, a window manager), its own XDG folders, a
// loopback HTTP server over a folder of pages, an in-memory asset provider,
// and a way to wait on the main loop with a time limit.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/types.h>

#include "support/read_file.h"
#include "support/temp_dir.h"
#include "support/write_file.h"
#include "window/asset_provider.h"
#include "window/gtk/gtk_window_shell.h"

namespace orva::test {

enum class WindowManager { none, openbox };

// Starts Xvfb on a free display (and openbox if asked), sets DISPLAY and the
// XDG folders to fresh ones under a temporary folder; stops all at the end.
class GuiEnvironment {
public:
    explicit GuiEnvironment(WindowManager wm = WindowManager::none);
    ~GuiEnvironment();
    GuiEnvironment(GuiEnvironment const&) = delete;
    GuiEnvironment& operator=(GuiEnvironment const&) = delete;

    [[nodiscard]] std::filesystem::path const& root() const { return m_root.path(); }
    [[nodiscard]] std::filesystem::path downloads() const { return root() / "downloads"; }
    [[nodiscard]] std::filesystem::path pages() const { return root() / "pages"; }

private:
    orva::testing::TempDir m_root{"orva-gui"};
    pid_t m_xvfb = -1;
    pid_t m_wm = -1;
};

// A loopback HTTP server (python3 http.server) over a folder.
class PageServer {
public:
    explicit PageServer(std::filesystem::path folder);
    ~PageServer();
    [[nodiscard]] int port() const { return m_port; }
    // "http://127.0.0.1:<port>" + path; `host` may be "localhost" for a second origin.
    [[nodiscard]] std::string url(std::string const& path, std::string const& host = "127.0.0.1") const;
    // The request lines served so far ("GET /page.html HTTP/1.1"), in order.
    [[nodiscard]] std::vector<std::string> requests() const;

private:
    pid_t m_pid = -1;
    int m_port = 0;
    std::filesystem::path m_log;
};

using orva::testing::read_file;
using orva::testing::write_file;

// Assets in memory; records every key asked for.
class MemoryAssets final : public window::AssetProvider {
public:
    explicit MemoryAssets(std::map<std::string, std::string> assets,
                          std::map<std::string, std::vector<std::string>> hashes = {});
    [[nodiscard]] std::optional<std::string> get_asset(std::string_view key) const override;
    [[nodiscard]] std::vector<std::string> asset_csp_hashes(std::string_view key) const override;
    [[nodiscard]] std::vector<std::string> requested() const;

private:
    std::map<std::string, std::string> m_assets;
    std::map<std::string, std::vector<std::string>> m_hashes;
    mutable std::mutex m_mutex;
    mutable std::vector<std::string> m_requested;
};

// Iterates the main loop until `done` answers true or `timeout` passes;
// answers `done()`.
bool pump_until(std::function<bool()> const& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(15));
// Iterates the main loop for `duration`.
void pump_for(std::chrono::milliseconds duration);

// Runs a program (no shell) and answers its standard output; the exit status
// goes to `status` when given.
std::string run_program(std::vector<std::string> const& argv, int* status = nullptr);

// The X window id of the top-level window with this exact title, or 0 when
// none has it within a few seconds.
unsigned long find_x_window(std::string const& title);

// The SHA-256 of `text` as a policy hash source ("sha256-…").
std::string sha256_source(std::string const& text);

} // namespace orva::test
