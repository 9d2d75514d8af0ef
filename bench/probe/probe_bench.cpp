// Latency of a positive probe on loopback, side by side with the curl tool
// against the same server, every request on a new connection.
//
//   probe_bench [rounds]
//
// Each round runs, in turn:
//   probe         run_probe (whole milliseconds, as the user sees them)
//   client        the probe's client and request, timed in microseconds from
//                 the hand-over to the arrival of the head (what run_probe
//                 measures, without the truncation)
//   client+file   the same request, but trusting the full bundle as a CA file
//                 that OpenSSL parses for every new handle (what the shared
//                 store avoids)
//   curl 1 CA     curl --http1.1 --cacert <the test authority alone>
//   curl bundle   curl --http1.1 --cacert <the public roots + the test authority>
// For curl the figure is its time_starttransfer (name resolution, connection,
// TLS handshake, request, first byte of the answer).
//
// Built against the test variant of the client, whose embedded roots are the
// public set plus the test authority.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/probe.h"
#include "http/http.h"
#include "identity.h"
#include "url/url.h"

namespace {

namespace http = orva::http;
using Clock = std::chrono::steady_clock;

std::string const k_pki = std::string(ORVA_BINARY_DIR) + "/test-pki";
std::string const k_positive = R"({"service":"orva-web","reachable":true,"backend_reachable":true})";

struct Server {
    pid_t pid = -1;
    int port = 0;
};

Server start_server(std::string const& stats) {
    int out[2];
    if (pipe(out) != 0) {
        std::exit(1);
    }
    std::string script = std::string(ORVA_SOURCE_DIR) + "/tests/integration/test_server.py";
    std::string config = nlohmann::json{{"body", k_positive}, {"record", false}}.dump();
    std::vector<std::string> args = {"python3", script, "origin", k_pki, stats, config};
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    Server server;
    server.pid = fork();
    if (server.pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    close(out[0]);
    std::istringstream words(line);
    std::string tag;
    words >> tag >> server.port;
    if (server.port == 0) {
        std::cerr << "the test server did not start\n";
        std::exit(1);
    }
    return server;
}

std::string run(std::string const& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[256];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out += buffer;
    }
    if (pipe != nullptr) {
        pclose(pipe);
    }
    return out;
}

double curl_us(std::string const& ca_file, std::string const& url) {
    auto const out = run("curl --http1.1 -sS -o /dev/null --cacert '" + ca_file +
                         "' -H 'Accept: application/json' -w '%{time_starttransfer}' '" + url + "'");
    return std::atof(out.c_str()) * 1e6;
}

double client_us(http::ClientSettings settings, std::string const& url) {
    settings.user_agent = orva::identity::k_user_agent;
    settings.total_limit = std::chrono::seconds(10);
    settings.body_cap = 1024 * 1024;
    auto const client = http::build_client(std::move(settings));
    if (!client) {
        return -1;
    }
    auto const start = Clock::now();
    auto const response =
        http::execute_http_request(*client, http::Request{url, {"Accept: application/json"}, {}});
    if (!response || response->body != k_positive) {
        std::cerr << "client request failed\n";
        return -1;
    }
    return std::chrono::duration<double, std::micro>(response->head_time - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    auto const n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    int const rounds = argc > 1 ? std::atoi(argv[1]) : 40;
    std::string const stats = "/tmp/orva-probe-bench-" + std::to_string(getpid()) + ".json";
    auto const server = start_server(stats);
    std::string const base = "https://127.0.0.1:" + std::to_string(server.port) + "/";
    std::string const url = base + "mobile/setup/";

    // The public roots and the test authority in one file: what the test
    // variant embeds, as a file for curl and for the per-handle comparison.
    std::string const bundle = "/tmp/orva-probe-bench-bundle-" + std::to_string(getpid()) + ".pem";
    {
        std::ofstream out(bundle);
        out << std::ifstream("/etc/ssl/certs/ca-certificates.crt").rdbuf();
        out << std::ifstream(k_pki + "/ca.pem").rdbuf();
    }
    std::string const one_ca = k_pki + "/ca.pem";

    auto const server_url = orva::url::parse(base);
    // The first probe of the process parses the embedded roots once.
    auto const first_start = Clock::now();
    auto const first = orva::core::run_probe(*server_url, 10);
    auto const first_ms = std::chrono::duration<double, std::milli>(Clock::now() - first_start).count();
    if (!first.backend_ok) {
        std::cerr << "the probe failed: " << first.message << "\n";
        return 1;
    }

    std::vector<double> probe_ms, client, client_file, curl_one, curl_bundle;
    for (int i = 0; i < rounds; ++i) {
        auto const result = orva::core::run_probe(*server_url, 10);
        probe_ms.push_back(static_cast<double>(result.latency_ms));
        client.push_back(client_us({}, url));
        http::ClientSettings file_settings;
        file_settings.trust = http::Trust::ca_file;
        file_settings.ca_file = bundle;
        client_file.push_back(client_us(file_settings, url));
        curl_one.push_back(curl_us(one_ca, url));
        curl_bundle.push_back(curl_us(bundle, url));
    }

    kill(server.pid, SIGTERM);
    waitpid(server.pid, nullptr, 0);
    std::remove(stats.c_str());
    std::remove(bundle.c_str());

    double const m_client = median(client);
    double const m_one = median(curl_one);
    double const m_bundle = median(curl_bundle);
    std::printf("rounds: %d (medians; every request on a new connection)\n", rounds);
    std::printf("first probe of the process (parses the embedded roots): %.1f ms in all\n", first_ms);
    std::printf("probe latency_ms                     : %.0f ms\n", median(probe_ms));
    std::printf("client, embedded roots (shared store): %8.0f us\n", m_client);
    std::printf("client, same roots as a CA file      : %8.0f us\n", median(client_file));
    std::printf("curl --cacert <test authority only>  : %8.0f us\n", m_one);
    std::printf("curl --cacert <public roots + test>  : %8.0f us\n", m_bundle);
    std::printf("ratio client / curl with one CA      : %.2f (goal: at most 1.20)\n", m_client / m_one);
    std::printf("ratio client / curl with the bundle  : %.2f\n", m_client / m_bundle);
    return 0;
}
