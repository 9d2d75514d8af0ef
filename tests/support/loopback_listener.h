#pragma once
// A TCP socket listening on 127.0.0.1 at a port the system chose, for tests
// that play a server by hand: one that never answers, one that answers in
// steps, one that only reads what comes. Closed with the object.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace orva::testing {

class LoopbackListener {
public:
    // Throws std::runtime_error when no such socket can be had.
    LoopbackListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_fd, 8) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (m_fd >= 0) {
                ::close(m_fd);
            }
            throw std::runtime_error("loopback listener failed");
        }
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackListener() { ::close(m_fd); }
    LoopbackListener(LoopbackListener const&) = delete;
    LoopbackListener& operator=(LoopbackListener const&) = delete;

    [[nodiscard]] int fd() const { return m_fd; }
    [[nodiscard]] int port() const { return m_port; }
    // "scheme://127.0.0.1:port".
    [[nodiscard]] std::string origin(std::string const& scheme) const {
        return scheme + "://127.0.0.1:" + std::to_string(m_port);
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace orva::testing
