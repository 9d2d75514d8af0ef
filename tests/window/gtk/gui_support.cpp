#include "gui_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/spawn.h"

namespace orva::test {

namespace {

// The descriptors handed to a child are close-on-exec here: a helper started
// from a test thread must not inherit the pipe of another thread's
// run_program, nor must the web processes that WebKit starts meanwhile, or
// that read never ends.
using orva::testing::spawn;

void stop(pid_t pid) {
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::string read_line(int fd, std::chrono::milliseconds timeout) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    while (std::chrono::steady_clock::now() < deadline) {
        char c;
        ssize_t n = read(fd, &c, 1);
        if (n == 1) {
            if (c == '\n') {
                return line;
            }
            line += c;
        } else if (n == 0) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return line;
}

} // namespace

GuiEnvironment::GuiEnvironment(WindowManager wm) {
    for (char const* dir : {"config", "runtime", "downloads", "data", "cache", "pages", "home"}) {
        std::filesystem::create_directories(root() / dir);
    }
    chmod((root() / "runtime").c_str(), 0700);
    setenv("XDG_CONFIG_HOME", (root() / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root() / "runtime").c_str(), 1);
    setenv("XDG_DOWNLOAD_DIR", (root() / "downloads").c_str(), 1);
    setenv("XDG_DATA_HOME", (root() / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root() / "cache").c_str(), 1);
    setenv("HOME", (root() / "home").c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("GTK_A11Y", "none", 1);
    setenv("NO_AT_BRIDGE", "1", 1);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    m_xvfb = spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                   {.out = fds[1]});
    close(fds[1]);
    std::string display = read_line(fds[0], std::chrono::seconds(10));
    close(fds[0]);
    if (m_xvfb < 0 || display.empty()) {
        stop(m_xvfb);
        throw std::runtime_error("Xvfb did not start");
    }
    setenv("DISPLAY", (":" + display).c_str(), 1);
    if (wm == WindowManager::openbox) {
        int log = open((root() / "openbox.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        // Openbox names itself on the screen (what `wmctrl -m` reads) as soon
        // as it takes it, before it loads its theme and starts managing
        // windows. A window mapped in between is taken as one that was there
        // before it: it is not focused, and the first clicks on it can be
        // lost. Loading the theme can take seconds where fontconfig must
        // first scan font folders that its caches do not cover (as on a
        // fresh install), so the tests wait for the command that openbox
        // runs once it has started.
        std::filesystem::path const started = root() / "openbox-started";
        bool ready = false;
        // Started again should it end before it is ready (it gives up when
        // it cannot take the screen at once).
        for (int i = 0; i < 1200 && !ready; ++i) {
            if (m_wm < 0 || waitpid(m_wm, nullptr, WNOHANG) == m_wm) {
                m_wm = spawn({"openbox", "--sm-disable", "--startup", "touch " + started.string()},
                             {.out = log, .err = log});
            }
            ready = std::filesystem::exists(started);
            if (!ready) {
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
        }
        close(log);
        if (!ready) {
            stop(m_wm);
            stop(m_xvfb);
            throw std::runtime_error("openbox did not start");
        }
    }
}

GuiEnvironment::~GuiEnvironment() {
    stop(m_wm);
    stop(m_xvfb);
}

PageServer::PageServer(std::filesystem::path folder) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    m_log = folder.parent_path() / "server.log";
    int log = open(m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // "::" serves 127.0.0.1 and ::1 alike, so "localhost" reaches it too.
    m_pid = spawn({"python3", "-u", "-m", "http.server", "0", "--bind", "::", "--directory", folder.string()},
                  {.out = fds[1], .err = log});
    close(fds[1]);
    close(log);
    std::string line = read_line(fds[0], std::chrono::seconds(10));
    close(fds[0]);
    auto at = line.find(" port ");
    if (m_pid < 0 || at == std::string::npos) {
        stop(m_pid);
        throw std::runtime_error("page server did not start: " + line);
    }
    m_port = std::atoi(line.c_str() + at + 6);
}

PageServer::~PageServer() {
    stop(m_pid);
}

std::string PageServer::url(std::string const& path, std::string const& host) const {
    return "http://" + host + ":" + std::to_string(m_port) + path;
}

std::vector<std::string> PageServer::requests() const {
    // http.server logs each request as `… "GET /path HTTP/1.1" 200 -`.
    std::vector<std::string> lines;
    std::istringstream log(read_file(m_log));
    for (std::string line; std::getline(log, line);) {
        auto open = line.find('"');
        auto close = line.rfind('"');
        if (open != std::string::npos && close > open) {
            lines.push_back(line.substr(open + 1, close - open - 1));
        }
    }
    return lines;
}

MemoryAssets::MemoryAssets(std::map<std::string, std::string> assets,
                           std::map<std::string, std::vector<std::string>> hashes)
    : m_assets(std::move(assets))
    , m_hashes(std::move(hashes)) {}

std::optional<std::string> MemoryAssets::get_asset(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    m_requested.emplace_back(key);
    auto found = m_assets.find(std::string(key));
    if (found == m_assets.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::vector<std::string> MemoryAssets::asset_csp_hashes(std::string_view key) const {
    auto found = m_hashes.find(std::string(key));
    return found == m_hashes.end() ? std::vector<std::string>{} : found->second;
}

std::vector<std::string> MemoryAssets::requested() const {
    std::lock_guard lock(m_mutex);
    return m_requested;
}

bool pump_until(std::function<bool()> const& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        if (!g_main_context_iteration(nullptr, FALSE)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return true;
}

void pump_for(std::chrono::milliseconds duration) {
    auto deadline = std::chrono::steady_clock::now() + duration;
    pump_until([&] { return std::chrono::steady_clock::now() >= deadline; },
               duration + std::chrono::seconds(1));
}

std::string run_program(std::vector<std::string> const& argv, int* status) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return {};
    }
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_t pid = spawn(argv, {.out = fds[1], .err = null});
    close(fds[1]);
    close(null);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int code = -1;
    if (pid > 0) {
        waitpid(pid, &code, 0);
    }
    if (status) {
        *status = (pid > 0 && WIFEXITED(code)) ? WEXITSTATUS(code) : -1;
    }
    return out;
}

unsigned long find_x_window(std::string const& title) {
    // Asked again for a while, the main loop running meanwhile: a search
    // made while the server is busy with other windows may miss one that is
    // mapped (seen once in forty runs with eight GUI tests at a time).
    unsigned long id = 0;
    pump_until(
        [&] {
            std::istringstream lines(run_program({"xdotool", "search", "--name", "^" + title + "$"}));
            lines >> id;
            return id != 0;
        },
        std::chrono::seconds(5));
    return id;
}

std::string sha256_source(std::string const& text) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<guchar const*>(text.data()),
                      static_cast<gssize>(text.size()));
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    gchar* encoded = g_base64_encode(digest, length);
    std::string result = std::string("sha256-") + encoded;
    g_free(encoded);
    return result;
}

} // namespace orva::test
