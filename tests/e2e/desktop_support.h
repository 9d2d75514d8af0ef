#pragma once
// Driving the whole program from outside, as a user and the desktop would:
// its processes, its X windows (through xprop, xdotool and wmctrl), the
// settings file it writes, and screenshots of the screen.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include <gtest/gtest.h>

#include "gui_support.h"
#include "support/loopback_listener.h"

namespace orva::test {

// A program started in a process group of its own, its output sent to a log
// file. Destroying it ends the whole group (WebKit's helpers included),
// whatever state the test left it in, and fails the running test when the
// log holds a sanitizer's report.
class Program {
public:
    Program(std::vector<std::string> argv, std::filesystem::path log);
    ~Program();
    Program(Program const&) = delete;
    Program& operator=(Program const&) = delete;

    [[nodiscard]] pid_t pid() const { return m_pid; }
    // The exit code once the program ended by itself within `timeout`;
    // -1 when it ended by a signal; none when it still runs.
    [[nodiscard]] std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    [[nodiscard]] std::string log() const;

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
    std::filesystem::path m_log;
};

// A plain TCP listener on 127.0.0.1 that records the first bytes of each
// connection; nothing answers them.
class Listener {
public:
    Listener() = default;
    ~Listener();
    Listener(Listener const&) = delete;
    Listener& operator=(Listener const&) = delete;

    [[nodiscard]] int port() const { return m_socket.port(); }
    // Waits for a connection and answers its first bytes (empty when none came).
    [[nodiscard]] std::string accept_first_bytes(std::chrono::milliseconds timeout);
    // Same, but the connection stays open, unanswered, until `drop_held`
    // or the listener's end: its client waits.
    [[nodiscard]] std::string accept_and_hold(std::chrono::milliseconds timeout);
    // Closes the held connections: their clients see the end at once.
    void drop_held();

private:
    int accept_one(std::chrono::milliseconds timeout, std::string& first_bytes);

    orva::testing::LoopbackListener m_socket;
    std::vector<int> m_held;
};

// The platform stand-in (platform_server.py) on 127.0.0.1 with the test
// authority's certificate.
class PlatformServer {
public:
    // With a `control` file, its pages go where `send_pages_to` says.
    PlatformServer(std::filesystem::path log, double discovery_delay_seconds = 0,
                   std::filesystem::path control = {});
    ~PlatformServer();
    PlatformServer(PlatformServer const&) = delete;
    PlatformServer& operator=(PlatformServer const&) = delete;

    [[nodiscard]] std::string origin() const { return "https://127.0.0.1:" + std::to_string(m_port); }
    // The request lines seen so far, in order.
    [[nodiscard]] std::vector<std::string> requests() const;
    [[nodiscard]] std::size_t count(std::string const& request_line_prefix) const;
    // What the platform's pages reported (see platform_server.py), as queries
    // of "GET /report" or bodies of "POST /report", decoded, in order.
    [[nodiscard]] std::vector<std::string> reports() const;
    // The title that every platform page takes within a moment (UTF-8).
    void set_title(std::string const& title) const;
    // The next page of this server that asks (they ask every 150 ms) goes to
    // `url`. Only with a control file.
    void send_pages_to(std::string const& url) const;
    // From now on the update endpoint offers version 9.9.9, whose package is
    // `k_update_package` on this server, signed with the test build's update
    // key; its installer records each start and exits 0.
    static constexpr char k_update_package[] = "/updates/orva-desktop-9.9.9-installer";
    void offer_update() const;
    // One line per start of that installer, "argc=N [arg1] [arg2]…", in order.
    [[nodiscard]] std::vector<std::string> installer_starts() const;

private:
    pid_t m_pid = -1;
    int m_port = 0;
    std::filesystem::path m_log;
    std::filesystem::path m_control;
};

// A private D-Bus session bus (without service files: nothing starts on
// demand) and dunst on it, drawing on this test's display with the
// configuration of tests/e2e/dunstrc (notifications stay until closed; bodies
// are read as markup). Programs started afterwards find the bus through
// DBUS_SESSION_BUS_ADDRESS, which this sets.
class NotificationDaemon {
public:
    explicit NotificationDaemon(std::filesystem::path const& folder);
    ~NotificationDaemon();
    NotificationDaemon(NotificationDaemon const&) = delete;
    NotificationDaemon& operator=(NotificationDaemon const&) = delete;

    struct Shown {
        std::string app;
        std::string summary;
        std::string body;
        friend bool operator==(Shown const&, Shown const&) = default;
    };
    // How many notifications are on the screen now.
    [[nodiscard]] int displayed() const;
    // Closes the notifications on the screen (dunst lists a notification only
    // once it has left the screen) and answers every one it has shown so
    // far, oldest first.
    [[nodiscard]] std::vector<Shown> close_all_and_list() const;

private:
    pid_t m_bus = -1;
    pid_t m_dunst = -1;
};

// Polls `done` every 50 ms until it holds or `timeout` passes; answers done().
bool wait_until(std::function<bool()> const& done, std::chrono::milliseconds timeout);

// Top-level windows that the window manager manages (mapped or minimised;
// hidden windows are not listed), and their UTF-8 titles.
std::vector<unsigned long> client_windows();
std::string window_title(unsigned long window);
// The managed windows whose title is exactly `title`.
std::vector<unsigned long> windows_titled(std::string const& title);
// ICCCM state: "Normal", "Iconic" (minimised) or "" when the window has none
// (withdrawn, gone).
std::string window_state(unsigned long window);
unsigned long active_window();
// One line per managed window (id, state, title), for failure messages.
std::string describe_windows();

// Types `text` into the focused window after selecting what the focused
// field holds, then presses Enter.
void type_and_submit(std::string const& text);

// Saves the whole screen as a PNG under build/…/e2e-screenshots/ and prints
// where; answers the path.
std::filesystem::path screenshot(std::string const& name);

// The program's settings file in the test's configuration folder.
std::filesystem::path settings_file();

// Puts a stand-in for the desktop's URL opener first on this process's PATH
// (in `folder`/bin): each start appends one line "argc=N [arg1] [arg2]…" to
// the file it answers, which nothing else writes.
std::filesystem::path install_url_opener_stub(std::filesystem::path const& folder);

// Writes the settings file as an earlier launch would have left it: the one
// server `server_url`, active and opened automatically, and the remembered
// size of the platform window when one is given.
struct WindowSize {
    int width;
    int height;
};
void write_settings_with_active_server(std::string const& server_url,
                                       std::optional<WindowSize> window = std::nullopt);

// The settings window and the one platform window of a program that opens its
// server at start, once the window manager manages both (the settings window
// comes first); 0 for each window that did not come within `timeout`.
struct ProgramWindows {
    unsigned long settings = 0;
    unsigned long platform = 0;
};
ProgramWindows wait_for_settings_and_platform_windows(std::chrono::milliseconds timeout);

// `text` percent-encoded as a value of a URL's query (as encodeURIComponent
// does it).
std::string encoded(std::string const& text);

// The executables under test: as shipped, and the test build whose probe
// also trusts the test authority.
std::string shipped_program();
std::string test_program();

// From here on, this process and all it starts trust the test authority as a
// system root (the web view trusts the system bundle): the process moves to a
// mount namespace of its own whose bundle, written under `scratch`, also
// holds the authority, so only this test's processes see it. False, with a
// line saying why, where that needs rights the test does not have.
bool trust_test_authority(std::filesystem::path const& scratch);

// The test build of the program on the platform stand-in under Xvfb and
// openbox, as the platform windows' end-to-end tests need it: `m_server`
// (active and opened at start, its pages sent where the test says, its
// discovery answer late enough for the settings window to be told apart from
// the platform window, which opens after it), `m_other` as another site, and
// the URL opener stand-in writing to `m_opened_log`. SetUp ends once both
// windows are managed and the platform page has loaded, and skips the test
// where the test authority cannot be trusted. On a failure TearDown prints
// the program's output, the windows, what both servers saw and what the
// opener was given, and takes a screenshot.
class PlatformSessionTest : public ::testing::Test {
protected:
    // The platform window's remembered inner size.
    static constexpr int k_width = 1000;
    static constexpr int k_height = 700;

    void SetUp() override;
    void TearDown() override;
    // Runs once both servers are up, before the program starts: for what the
    // servers must answer from the program's first requests on.
    virtual void before_start() {}

    // Whether the platform's pages report `report` within `timeout`.
    [[nodiscard]] bool reported(std::string const& report, std::chrono::milliseconds timeout) const;

    std::unique_ptr<GuiEnvironment> m_environment;
    std::unique_ptr<PlatformServer> m_server;
    std::unique_ptr<PlatformServer> m_other;
    std::filesystem::path m_opened_log;
    std::unique_ptr<Program> m_program;
    unsigned long m_settings = 0;
    unsigned long m_platform = 0;
};

} // namespace orva::test
