// Run by http_resolver_tests inside a private mount and network namespace
// whose resolv.conf names 127.0.0.1: listens there for DNS queries that it
// never answers, sends one request to a name that must be resolved, and
// prints {"kind":…,"elapsed_ms":…,"detail":…}.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "http/http.h"

namespace http = orva::http;

int main() {
    int const dns = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (dns < 0 || bind(dns, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("bind 127.0.0.1:53");
        return 2;
    }

    http::ClientSettings settings;
    settings.total_limit = std::chrono::seconds(1);
    auto const client = http::build_client(settings);
    if (!client) {
        return 2;
    }
    auto const started = std::chrono::steady_clock::now();
    auto const response =
        http::execute_http_request(*client, http::Request{"https://orva-hang.test/", {}, {}});
    auto const elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);

    char const* kind = "answer";
    std::string detail;
    if (!response) {
        detail = response.error().detail;
        switch (response.error().kind) {
        case http::ErrorKind::timeout:
            kind = "timeout";
            break;
        case http::ErrorKind::connect:
            kind = "connect";
            break;
        case http::ErrorKind::other:
            kind = "other";
            break;
        }
    }
    for (auto& c : detail) {
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) {
            c = ' ';
        }
    }
    std::printf("{\"kind\":\"%s\",\"elapsed_ms\":%lld,\"detail\":\"%s\"}\n", kind,
                static_cast<long long>(elapsed.count()), detail.c_str());
    std::fflush(stdout);
    // Leave without waiting for the resolver thread, which is still blocked.
    _exit(0);
}
