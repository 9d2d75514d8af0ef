/*
 * Runs the pieces that the end-to-end tests drive and reads their state back. Program starts a
 * process group whose output goes to a log, and on destruction it ends the group and fails the
 * test if sanitizer markers appear in that log. PlatformServer starts the python3 platform script
 * with the test PKI folder, learns its port from the script's first output line, and parses its
 * request log into request lines and percent-decoded page reports. Title, update and control files
 * are written beside that log for the script to pick up. NotificationDaemon points
 * DBUS_SESSION_BUS_ADDRESS at a private bus with dunst while it lives. The X helpers parse xprop
 * and xdotool output, and PlatformSessionTest::SetUp chains all of these into a running session.
 */
#include "desktop_support.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "gui_support.h"
#include "support/private_session_bus.h"
#include "support/spawn.h"
#include "support/version.h"
#include "url/percent_encoding.h"

namespace orva::test {
namespace {

// Each child leads a group of its own (orva::testing::spawn), so that
// cleaning up reaches every helper process the program starts.
void end_group(pid_t pid) {
    // A negative pid signals the whole group, then the leader gets up to 100 polls 20 ms apart,
    // about 2 s, to exit.
    kill(-pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The leader may be gone while helpers of its group linger.
    kill(-pid, SIGKILL);
    // Reaps a leader that is already gone, without blocking on one that is not.
    waitpid(pid, nullptr, WNOHANG);
}

// Reads one byte at a time so that nothing past the newline is taken from the pipe, and polls in
// 50 ms slices until the deadline. On a newline, end of file or read error it returns what it has
// without the newline, so "PORT 43210\n" gives "PORT 43210".
std::string read_line(int fd, std::chrono::milliseconds timeout) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) {
            continue;
        }
        char c = 0;
        if (read(fd, &c, 1) != 1 || c == '\n') {
            break;
        }
        line += c;
    }
    return line;
}

// Strips only trailing newlines and spaces; leading ones stay.
std::string trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// xprop writes UTF8_STRING values as text only under a UTF-8 locale.
std::string xprop(std::vector<std::string> arguments) {
    // The locale goes through env, so it applies to xprop alone and not to this process.
    arguments.insert(arguments.begin(), {"env", "LC_ALL=C.UTF-8", "xprop"});
    return run_program(arguments);
}

} // namespace

// The log is opened for appending, and stdout and stderr share its one descriptor. The parent
// closes its own descriptor once spawn has returned.
Program::Program(std::vector<std::string> argv, std::filesystem::path log)
    : m_log(std::move(log)) {
    int fd = open(m_log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    m_pid = orva::testing::spawn(argv, {.out = fd, .err = fd});
    close(fd);
    if (m_pid < 0) {
        throw std::runtime_error("fork failed");
    }
}

// A child already reaped by wait_exit still gets SIGKILL sent to its group, because helpers may
// have outlived the leader.
Program::~Program() {
    if (!m_reaped) {
        end_group(m_pid);
    } else {
        kill(-m_pid, SIGKILL);
    }
    // In the sanitizer build the program writes its findings to this log
    // (and UBSan's end it at once): any of them fails the test that ran it.
    std::string const output = log();
    for (char const* marker : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
        if (auto at = output.find(marker); at != std::string::npos) {
            // Shows up to 200 characters before the first marker found and 6000 from there, so a
            // marker at offset 50 shows the log from its start.
            ADD_FAILURE() << "the program reported:\n" << output.substr(at > 200 ? at - 200 : 0, 6000);
            break;
        }
    }
}

// Polls every 10 ms. It returns the exit code, or -1 when the child ended by a signal, and nullopt
// at the deadline. With a zero timeout it checks once, which tells whether the program still runs.
std::optional<int> Program::wait_exit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_reaped = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Rereads the whole file on each call, so it includes output written since the last call.
std::string Program::log() const {
    return read_file(m_log);
}

Listener::~Listener() {
    drop_held();
}

// Returns the accepted descriptor, which the caller must close, or -1 when no connection came
// within the timeout or accept failed. It then waits up to 5 s for the first data and keeps at
// most the 16 bytes of a single recv. first_bytes stays empty when the client sent nothing.
int Listener::accept_one(std::chrono::milliseconds timeout, std::string& first_bytes) {
    first_bytes.clear();
    pollfd p{m_socket.fd(), POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) {
        return -1;
    }
    int client = accept4(m_socket.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
        return -1;
    }
    pollfd c{client, POLLIN, 0};
    if (poll(&c, 1, 5000) > 0) {
        char buffer[16];
        ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n > 0) {
            first_bytes.assign(buffer, static_cast<std::size_t>(n));
        }
    }
    return client;
}

// Closes the connection at once, so the peer sees it drop right after its first bytes.
std::string Listener::accept_first_bytes(std::chrono::milliseconds timeout) {
    std::string bytes;
    if (int client = accept_one(timeout, bytes); client >= 0) {
        close(client);
    }
    return bytes;
}

// Keeps the connection open in m_held so the peer stays waiting until drop_held or the destructor
// closes it.
std::string Listener::accept_and_hold(std::chrono::milliseconds timeout) {
    std::string bytes;
    if (int client = accept_one(timeout, bytes); client >= 0) {
        m_held.push_back(client);
    }
    return bytes;
}

void Listener::drop_held() {
    for (int client : m_held) {
        close(client);
    }
    // Emptied after closing so that a later call or the destructor does not close the same
    // descriptors again.
    m_held.clear();
}

// The control path is passed to the script only when it is not empty. A first output line such as
// "PORT 8443" sets m_port to 8443. Any other line, or none within 10 s, ends the group if it
// started and throws with that line.
PlatformServer::PlatformServer(std::filesystem::path log, double discovery_delay_seconds,
                               std::filesystem::path control)
    : m_log(std::move(log))
    , m_control(std::move(control)) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::vector<std::string> argv{"python3", std::string(ORVA_SOURCE_DIR) + "/tests/e2e/platform_server.py",
                                  std::string(ORVA_BINARY_DIR) + "/test-pki", m_log.string(),
                                  std::to_string(discovery_delay_seconds)};
    if (!m_control.empty()) {
        argv.push_back(m_control.string());
    }
    m_pid = orva::testing::spawn(argv, {.out = fds[1], .err = null});
    // Closing the parent's write end lets read_line see end of file if the script exits without
    // writing.
    close(fds[1]);
    close(null);
    std::string line = read_line(fds[0], std::chrono::seconds(10));
    close(fds[0]);
    if (m_pid < 0 || line.rfind("PORT ", 0) != 0) {
        if (m_pid > 0) {
            end_group(m_pid);
        }
        throw std::runtime_error("platform server did not start: " + line);
    }
    m_port = std::atoi(line.c_str() + 5);
}

PlatformServer::~PlatformServer() {
    end_group(m_pid);
}

// Rereads the log on each call, one entry per line.
std::vector<std::string> PlatformServer::requests() const {
    std::vector<std::string> lines;
    std::istringstream text(read_file(m_log));
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Counts lines that start with the prefix. "GET / " matches "GET / HTTP/1.1" but not "GET
// /?orva_desktop=1…", because of its trailing space.
std::size_t PlatformServer::count(std::string const& request_line_prefix) const {
    std::size_t n = 0;
    for (auto const& line : requests()) {
        n += line.rfind(request_line_prefix, 0) == 0 ? 1 : 0;
    }
    return n;
}

// Takes the text between the prefix and the last " HTTP/" and percent-decodes it. "GET
// /report?zoom%3A1.1%20p2 HTTP/1.1" gives "zoom:1.1 p2".
std::vector<std::string> PlatformServer::reports() const {
    std::vector<std::string> found;
    for (auto const& line : requests()) {
        for (std::string const prefix : {"GET /report?", "POST /report?"}) {
            if (line.rfind(prefix, 0) == 0) {
                auto end = line.rfind(" HTTP/");
                found.push_back(url::percent_decode(line.substr(prefix.size(), end - prefix.size())));
            }
        }
    }
    return found;
}

// Writes a temporary file and then renames it over title.txt beside the log, so a reader sees
// either the old title or the whole new one.
void PlatformServer::set_title(std::string const& title) const {
    auto const file = m_log.parent_path() / "title.txt";
    write_file(m_log.parent_path() / "title.txt.tmp", title);
    std::filesystem::rename(m_log.parent_path() / "title.txt.tmp", file);
}

void PlatformServer::offer_update() const {
    // platform_server.py looks for this file beside its log.
    write_file(std::filesystem::path(m_log).replace_extension(".update"), "");
}

std::vector<std::string> PlatformServer::installer_starts() const {
    // The record sits beside the log with the .installed extension and gives one entry per line.
    auto const record = std::filesystem::path(m_log).replace_extension(".installed");
    std::vector<std::string> lines;
    std::istringstream text(read_file(record)); // none yet: empty
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    return lines;
}

// --print-address=1 makes dbus-daemon write its address as its first stdout line. dunst counts as
// started only once dunstctl exits with 0, which shows that it answers on that bus.
NotificationDaemon::NotificationDaemon(std::filesystem::path const& folder) {
    std::filesystem::create_directories(folder);
    write_file(folder / "bus.conf", orva::testing::k_private_session_bus_config);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    int log = open((folder / "daemons.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    m_bus = orva::testing::spawn({"dbus-daemon", "--config-file=" + (folder / "bus.conf").string(),
                                  "--nofork", "--nopidfile", "--print-address=1"},
                                 {.out = fds[1], .err = log});
    close(fds[1]);
    std::string address = read_line(fds[0], std::chrono::seconds(10));
    close(fds[0]);
    if (m_bus < 0 || address.empty()) {
        close(log);
        throw std::runtime_error("no session bus");
    }
    // Process-wide: every program started afterwards reaches this bus until the destructor unsets
    // it.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    m_dunst = orva::testing::spawn({"dunst", "-config", std::string(ORVA_SOURCE_DIR) + "/tests/e2e/dunstrc"},
                                   {.out = log, .err = log});
    close(log);
    if (!wait_until(
            [] {
                int status = 1;
                run_program({"dunstctl", "count", "displayed"}, &status);
                return status == 0;
            },
            std::chrono::seconds(10))) {
        throw std::runtime_error("dunst did not start");
    }
}

NotificationDaemon::~NotificationDaemon() {
    // dunst is ended before the bus it is connected to.
    end_group(m_dunst);
    end_group(m_bus);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

int NotificationDaemon::displayed() const {
    // Output that is not a number counts as 0.
    return std::atoi(run_program({"dunstctl", "count", "displayed"}).c_str());
}

// Returns nothing when the history cannot be parsed or is empty. Only the first array under "data"
// is read.
std::vector<NotificationDaemon::Shown> NotificationDaemon::close_all_and_list() const {
    run_program({"dunstctl", "close-all"});
    // The closed ones reach the history once dunst has handled the request.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<Shown> shown;
    auto history = nlohmann::json::parse(run_program({"dunstctl", "history"}), nullptr, false);
    if (history.is_discarded() || !history.contains("data") || history["data"].empty()) {
        return shown;
    }
    for (auto const& entry : history["data"][0]) {
        shown.push_back({entry["appname"]["data"], entry["summary"]["data"], entry["body"]["data"]});
    }
    std::reverse(shown.begin(), shown.end()); // dunst lists the newest first
    return shown;
}

void PlatformServer::send_pages_to(std::string const& url) const {
    // Written whole, then renamed: the server never reads half a URL.
    auto const partial = m_control.string() + ".new";
    write_file(partial, url);
    std::filesystem::rename(partial, m_control);
}

// done is checked before any sleep, so a condition that already holds returns true at once. A zero
// timeout checks it once, and otherwise it polls every 50 ms.
bool wait_until(std::function<bool()> const& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::vector<unsigned long> client_windows() {
    // "_NET_CLIENT_LIST(WINDOW): window id # 0x400007, 0x600003"
    std::string out = xprop({"-root", "_NET_CLIENT_LIST"});
    std::vector<unsigned long> windows;
    auto at = out.find('#');
    if (at == std::string::npos) {
        return windows;
    }
    std::istringstream ids(out.substr(at + 1));
    for (std::string id; std::getline(ids, id, ',');) {
        // strtoul in base 16 skips leading spaces and accepts the 0x prefix, so " 0x400007"
        // becomes 4194311. Zero or unparsable parts are dropped.
        if (auto window = std::strtoul(id.c_str(), nullptr, 16); window != 0) {
            windows.push_back(window);
        }
    }
    return windows;
}

// Keeps what lies between the first quote and the closing one and drops each escaping backslash,
// so `= "a \"b\""` gives a "b". Without quotes, as when the property is missing, the result is
// empty.
std::string window_title(unsigned long window) {
    // "_NET_WM_NAME = "text"" with -notype; quotes and backslashes escaped.
    std::string out = trim(xprop({"-notype", "-id", std::to_string(window), "_NET_WM_NAME"}));
    auto first = out.find('"');
    if (first == std::string::npos || out.back() != '"') {
        return {};
    }
    std::string title;
    for (std::size_t i = first + 1; i + 1 < out.size(); ++i) {
        // The i + 2 bound keeps an escape from taking the closing quote.
        if (out[i] == '\\' && i + 2 < out.size()) {
            ++i;
        }
        title += out[i];
    }
    return title;
}

// The titles must match exactly, so an empty title matches windows that have no name.
std::vector<unsigned long> windows_titled(std::string const& title) {
    std::vector<unsigned long> found;
    for (auto window : client_windows()) {
        if (window_title(window) == title) {
            found.push_back(window);
        }
    }
    return found;
}

std::string window_state(unsigned long window) {
    std::string out = xprop({"-id", std::to_string(window), "WM_STATE"});
    auto at = out.find("window state: ");
    if (at == std::string::npos) {
        return {};
    }
    // Skips the 14 characters of "window state: ", so "window state: Iconic" gives "Iconic". It is
    // empty when the window has no WM_STATE.
    std::istringstream rest(out.substr(at + 14));
    std::string state;
    rest >> state;
    return state;
}

unsigned long active_window() {
    std::string out = run_program({"xdotool", "getactivewindow"});
    // Decimal output; it gives 0 when xdotool prints no number.
    return std::strtoul(out.c_str(), nullptr, 10);
}

std::string describe_windows() {
    std::string text;
    for (auto window : client_windows()) {
        text += std::to_string(window) + " " + window_state(window) + " \"" + window_title(window) + "\"\n";
    }
    return text.empty() ? "no managed window\n" : text;
}

void type_and_submit(std::string const& text) {
    // ctrl+a selects whatever the focused field holds, so the typed text replaces it, and Return
    // submits.
    run_program({"xdotool", "key", "--clearmodifiers", "ctrl+a"});
    run_program({"xdotool", "type", "--delay", "5", text});
    run_program({"xdotool", "key", "Return"});
}

std::filesystem::path screenshot(std::string const& name) {
    auto dir = std::filesystem::path(ORVA_BINARY_DIR) / "e2e-screenshots";
    std::filesystem::create_directories(dir);
    auto path = dir / (name + ".png");
    // Captures the whole root window into e2e-screenshots under the build folder; the flush keeps
    // the printed path in order with later output.
    run_program({"import", "-window", "root", path.string()});
    std::printf("screenshot: %s\n", path.c_str());
    std::fflush(stdout);
    return path;
}

std::filesystem::path settings_file() {
    return std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "org.ilvo.desktop" /
           "desktop-settings.json";
}

std::filesystem::path install_url_opener_stub(std::filesystem::path const& folder) {
    std::filesystem::path const bin = folder / "bin";
    std::filesystem::path const log = folder / "opened.log";
    std::filesystem::create_directories(bin);
    write_file(bin / "xdg-open",
               "#!/bin/sh\n{ printf 'argc=%s' \"$#\"; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; "
               "printf '\\n'; } >> '" +
                   log.string() + "'\n");
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    ::setenv("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str(), 1);
    return log;
}

void write_settings_with_active_server(std::string const& server_url, std::optional<WindowSize> window) {
    // ordered_json keeps the keys in this order in the file. The single server is both active and
    // opened automatically.
    nlohmann::ordered_json settings = {
        {"active", server_url},
        {"auto_open", true},
        {"servers",
         {{{"url", server_url},
           {"label", "Plateforme de test"},
           {"last_ok", 0},
           {"last_latency_ms", 0},
           {"last_opened", 0}}}},
    };
    // Without a size, no window entry is written. With one, the window is not maximised and the
    // zoom is 1.0.
    if (window) {
        settings["window"] = {
            {"width", window->width}, {"height", window->height}, {"maximized", false}, {"zoom", 1.0}};
    }
    write_file(settings_file(), settings.dump(2));
}

ProgramWindows wait_for_settings_and_platform_windows(std::chrono::milliseconds timeout) {
    ProgramWindows found;
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    // Both waits share one deadline, so the whole search is bounded by the timeout. Once the
    // deadline has passed, the second wait checks only once.
    auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                     std::chrono::steady_clock::now());
    };
    (void)wait_until(
        [&] {
            auto titled = windows_titled("Orva Desktop");
            found.settings = titled.size() == 1 ? titled.front() : 0;
            return found.settings != 0;
        },
        left());
    // Without a settings window, both ids stay 0.
    if (found.settings == 0) {
        return found;
    }
    (void)wait_until(
        [&] {
            auto all = client_windows();
            std::erase(all, found.settings);
            found.platform = all.size() == 1 ? all.front() : 0;
            return found.platform != 0;
        },
        left());
    return found;
}

std::string shipped_program() {
    return std::string(ORVA_BINARY_DIR) + "/orva-desktop";
}

std::string test_program() {
    return std::string(ORVA_BINARY_DIR) + "/orva-desktop-testca";
}

// Writes the system bundle with the test authority appended into scratch. It then moves this
// process into a new mount namespace, makes / private recursively and bind-mounts the combined
// file over the system bundle. Processes started afterwards inherit that namespace. It returns
// false after printing the failed step and errno.
bool trust_test_authority(std::filesystem::path const& scratch) {
    constexpr char k_system_bundle[] = "/etc/ssl/certs/ca-certificates.crt";
    auto const bundle = scratch / "ca-certificates.crt";
    write_file(bundle, read_file(k_system_bundle) + "\n" +
                           read_file(std::string(ORVA_BINARY_DIR) + "/test-pki/ca.pem"));
    char const* step = nullptr;
    if (unshare(CLONE_NEWNS) != 0) {
        step = "unshare(CLONE_NEWNS)";
    } else if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        // Nothing mounted here may reach the machine's own namespace.
        step = "making / private";
    } else if (mount(bundle.c_str(), k_system_bundle, nullptr, MS_BIND, nullptr) != 0) {
        step = "bind mount of the bundle";
    }
    if (step != nullptr) {
        std::printf("needs a private mount namespace (root): %s: %s\n", step, std::strerror(errno));
        return false;
    }
    return true;
}

std::string encoded(std::string const& text) {
    return url::utf8_percent_encode(text, url::EncodeSet::component);
}

// The order matters: trust comes first and skips the test when it fails. Next come the platform
// server, with a 2 s discovery delay and a control file, a second server, the opener stub and the
// before_start hook. Only then are the settings written and the program started, which gets 40 s
// for both windows and 20 s for the page's load report.
void PlatformSessionTest::SetUp() {
    using namespace std::chrono_literals;
    m_environment = std::make_unique<GuiEnvironment>(WindowManager::openbox);
    if (!trust_test_authority(m_environment->root())) {
        GTEST_SKIP();
    }
    std::filesystem::path const root = m_environment->root();
    m_server = std::make_unique<PlatformServer>(root / "platform.log", 2, root / "control");
    m_other = std::make_unique<PlatformServer>(root / "other.log");
    m_opened_log = install_url_opener_stub(root);
    before_start();

    write_settings_with_active_server(m_server->origin() + "/", WindowSize{k_width, k_height});
    m_program = std::make_unique<Program>(std::vector<std::string>{test_program()}, root / "program.log");

    ProgramWindows const windows = wait_for_settings_and_platform_windows(40s);
    m_settings = windows.settings;
    m_platform = windows.platform;
    ASSERT_NE(m_settings, 0UL) << "no settings window";
    ASSERT_NE(m_platform, 0UL) << "no platform window";
    ASSERT_TRUE(
        reported("loaded /?orva_desktop=1&orva_client=desktop&orva_desktop_version=" ORVA_TEST_VERSION, 20s))
        << "the platform page did not load";
}

void PlatformSessionTest::TearDown() {
    if (HasFailure()) {
        if (m_program) {
            std::printf("program output:\n%s\n", m_program->log().c_str());
        }
        std::printf("windows:\n%s", describe_windows().c_str());
        screenshot(std::string("failed-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        for (auto const* server : {m_server.get(), m_other.get()}) {
            // Prints every request both servers logged, tagged by server, except those to
            // /control.
            for (auto const& line : server ? server->requests() : std::vector<std::string>{}) {
                if (line.starts_with("GET /control ")) {
                    continue;
                }
                std::printf("%s saw: %s\n", server == m_server.get() ? "platform" : "other site",
                            line.c_str());
            }
        }
        if (!m_opened_log.empty()) {
            std::printf("opened:\n%s\n", read_file(m_opened_log).c_str());
        }
    }
    // The program stops first, before the servers and the display it uses.
    m_program.reset();
    m_other.reset();
    m_server.reset();
    m_environment.reset();
}

// Looks for an exact, decoded report on the platform server only, never on the second one.
bool PlatformSessionTest::reported(std::string const& report, std::chrono::milliseconds timeout) const {
    return wait_until(
        [&] {
            auto reports = m_server->reports();
            return std::find(reports.begin(), reports.end(), report) != reports.end();
        },
        timeout);
}

} // namespace orva::test
