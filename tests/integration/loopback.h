#pragma once
// Loopback test servers (test_server.py) started and stopped by a test, and
// the test certificate authority made at build time.

#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace orva::testing {

// The folder with ca.pem, server.pem, wronghost.pem, expired.pem, rogue.pem.
std::string pki_dir();

// A child process running test_server.py; stopped when destroyed.
class TestServer {
public:
    TestServer(TestServer const&) = delete;
    TestServer& operator=(TestServer const&) = delete;
    ~TestServer();

    // Everything the server has seen so far.
    nlohmann::json stats() const;

protected:
    // test_server.py <mode> <arguments…> <stats file> <config>
    TestServer(std::string mode, std::vector<std::string> arguments, nlohmann::json const& config);
    std::vector<int> m_ports;

private:
    pid_t m_pid = -1;
    std::string m_stats_file;
};

// An HTTPS origin and a plain HTTP origin on 127.0.0.1 (see test_server.py
// for the configuration keys).
class OriginServer : public TestServer {
public:
    explicit OriginServer(nlohmann::json const& config = nlohmann::json::object());
    int https_port() const { return m_ports.at(0); }
    int http_port() const { return m_ports.at(1); }
    // "https://127.0.0.1:<port>/"
    std::string base_url() const;
};

// An HTTP proxy on 127.0.0.1 that tunnels CONNECT and forwards absolute-form
// requests, recording each under "proxy".
class ProxyServer : public TestServer {
public:
    explicit ProxyServer(nlohmann::json const& config = nlohmann::json::object());
    int port() const { return m_ports.at(0); }
};

// Sets or unsets environment variables for one scope and restores them.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(ScopedEnv const&) = delete;
    ScopedEnv& operator=(ScopedEnv const&) = delete;
    ~ScopedEnv();
    void set(std::string const& name, std::string const& value);
    void unset(std::string const& name);

private:
    void remember(std::string const& name);
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

} // namespace orva::testing
