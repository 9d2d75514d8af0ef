/*
 * Wraps small POSIX chores. `UniqueFd` gives a descriptor a single owner: moves hand it over and
 * leave -1 behind, so only one destructor closes it. `write_all` repeats write until every byte is
 * out. `running_executable` reads the /proc/self/exe link.
 */
#include "system/posix.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <unistd.h>

namespace orva::system {

UniqueFd::UniqueFd(UniqueFd&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)) {}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // The self-check matters: without it, self-move would close the descriptor and then take back
    // the -1 that close left.
    if (this != &other) {
        (void)close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    (void)close();
}

// After release the destructor closes nothing; the caller now owns the returned descriptor.
int UniqueFd::release() {
    return std::exchange(m_fd, -1);
}

bool UniqueFd::close() {
    int fd = std::exchange(m_fd, -1);
    // Linux releases the descriptor even when close fails (EINTR included),
    // so it is never closed twice.
    return fd >= 0 && ::close(fd) == 0;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return false;
        }
        if (count == 0) {
            // Retrying would never end.
            errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

Result<std::string> running_executable() {
    std::vector<char> buffer(4096);
    auto length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink neither adds a NUL nor reports truncation, so a result that fills the whole
    // 4096-byte buffer may be cut short and is refused.
    if (length < 0 || static_cast<std::size_t>(length) >= buffer.size()) {
        return fail(std::string("cannot find the running program: ") + std::strerror(errno));
    }
    std::string path(buffer.data(), static_cast<std::size_t>(length));
    constexpr std::string_view k_deleted = " (deleted)";
    if (path.ends_with(k_deleted)) {
        path.resize(path.size() - k_deleted.size());
    }
    return path;
}

} // namespace orva::system
