/*
 * Starts the Python test server as a child process, learns its listening ports from the first line
 * the child prints, and on destruction stops it and deletes its stats file. The server writes what
 * it has seen into a JSON file of its own, and stats() rereads that file on every call. ScopedEnv
 * saves each variable's prior value before changing it and restores them all, in reverse order,
 * when it goes out of scope. A gtest environment, registered during static initialization, clears
 * the proxy-related variables and REQUEST_METHOD before any test runs.
 */
#include "integration/loopback.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/spawn.h"

namespace orva::testing {
namespace {

std::string server_script() {
    return std::string(ORVA_SOURCE_DIR) + "/tests/integration/test_server.py";
}

// The process id keeps names apart between test binaries, and the counter keeps them apart between
// servers within one process. TMPDIR is used only when it is set and non-empty; otherwise the file
// goes in /tmp.
std::string new_stats_file() {
    static std::atomic<int> counter = 0;
    char const* tmp = std::getenv("TMPDIR");
    std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    return dir + "/orva-test-server-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".json";
}

// Reads one line from `fd`, waiting at most `timeout_ms` in all.
std::string read_line(int fd, int timeout_ms) {
    std::string line;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // A return of 0 (timeout) or a negative return (error) ends the wait with an exception
        // that carries whatever part of the line had arrived.
        if (poll(&p, 1, timeout_ms) <= 0) {
            throw std::runtime_error("test server did not start: " + line);
        }
        char c = 0;
        // Reading one byte at a time means nothing after the newline is taken from the pipe.
        ssize_t const n = read(fd, &c, 1);
        // read returns 0 once no write end is left open: the child exited or closed its output
        // before announcing its ports.
        if (n <= 0) {
            throw std::runtime_error("test server ended before listening: " + line);
        }
        if (c == '\n') {
            return line;
        }
        line += c;
    }
}

// The servers are on 127.0.0.1 and reached directly: a proxy configured on
// the machine that runs the tests must not come between. Tests of the proxy
// rules set what they need with ScopedEnv.
class NoProxyEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        for (char const* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY",
                                 "all_proxy", "NO_PROXY", "no_proxy", "REQUEST_METHOD"}) {
            unsetenv(name);
        }
    }
};

// gtest takes ownership of the environment. Registering it at namespace scope makes it run before
// the first test of any binary that links this file.
[[maybe_unused]] ::testing::Environment* const k_no_proxy_environment =
    ::testing::AddGlobalTestEnvironment(new NoProxyEnvironment);

} // namespace

std::string pki_dir() {
    return std::string(ORVA_BINARY_DIR) + "/test-pki";
}

TestServer::TestServer(std::string mode, std::vector<std::string> arguments, nlohmann::json const& config)
    : m_stats_file(new_stats_file()) {
    // The interpreter, script and mode go in front and the stats file and serialized config go
    // behind, so subclasses pass only their mode-specific arguments.
    arguments.insert(arguments.begin(), {"python3", server_script(), std::move(mode)});
    arguments.push_back(m_stats_file);
    arguments.push_back(config.dump());
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    m_pid = spawn(arguments, {.out = out[1]});
    // Once the parent's write end is closed, a child that exits early shows up as end of file in
    // read_line instead of a 10 s wait.
    close(out[1]);
    std::string line;
    try {
        line = read_line(out[0], 10000);
    } catch (...) {
        close(out[0]);
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        throw;
    }
    close(out[0]);
    // The first word is a tag and is dropped. Each number after it is a port: for example,
    // "listening 40001 40002" gives an origin https_port 40001 and http_port 40002.
    std::istringstream words(line);
    std::string tag;
    words >> tag;
    int port = 0;
    while (words >> port) {
        m_ports.push_back(port);
    }
}

TestServer::~TestServer() {
    if (m_pid > 0) {
        // waitpid reaps the child after SIGTERM, so no zombie is left and the server's ports are
        // released before the next test.
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    std::remove(m_stats_file.c_str());
}

nlohmann::json TestServer::stats() const {
    // Read fresh on each call, so the result covers everything up to this moment. parse throws if
    // the file is missing or not JSON.
    std::ifstream in(m_stats_file);
    return nlohmann::json::parse(in);
}

OriginServer::OriginServer(nlohmann::json const& config)
    : TestServer("origin", {pki_dir()}, config) {}

std::string OriginServer::base_url() const {
    return "https://127.0.0.1:" + std::to_string(https_port()) + "/";
}

ProxyServer::ProxyServer(nlohmann::json const& config)
    : TestServer("proxy", {}, config) {}

ScopedEnv::~ScopedEnv() {
    // Reverse order matters when one name is changed twice. With A unset, set("A","1") then
    // set("A","2") saves (A, none) and then (A, "1"), so restoring ends with A unset again.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        if (it->second) {
            setenv(it->first.c_str(), it->second->c_str(), 1);
        } else {
            unsetenv(it->first.c_str());
        }
    }
}

void ScopedEnv::remember(std::string const& name) {
    char const* old = std::getenv(name.c_str());
    // An absent variable is saved as nullopt, which the destructor turns into unsetenv rather than
    // an empty value.
    m_saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
}

void ScopedEnv::set(std::string const& name, std::string const& value) {
    remember(name);
    setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(std::string const& name) {
    remember(name);
    unsetenv(name.c_str());
}

} // namespace orva::testing
