#pragma once
// Small POSIX helpers shared by the units that speak to the system directly:
// one owner of a file descriptor, a write that finishes, and the path of the
// running program. Any thread; a UniqueFd belongs to one thread at a time.

#include <string>
#include <string_view>

#include "base/result.h"

namespace orva::system {

// Owns one file descriptor (or none, -1) and closes it when destroyed.
// Move-only.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept
        : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept;
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(UniqueFd const&) = delete;
    UniqueFd& operator=(UniqueFd const&) = delete;
    ~UniqueFd();

    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool valid() const { return m_fd >= 0; }
    // Gives the descriptor up without closing it.
    [[nodiscard]] int release();
    // Closes now and says whether that succeeded: the error of the last
    // write-back of a file shows here. False when there was nothing to close.
    [[nodiscard]] bool close();

private:
    int m_fd = -1;
};

// Writes every byte, going on after short writes and interruptions. False
// with errno set when the system refuses (a write that takes nothing counts
// as EIO).
[[nodiscard]] bool write_all(int fd, std::string_view bytes);

// The path of the running program's executable (/proc/self/exe). A program
// replaced on disk while it runs is reported by the system with the suffix
// " (deleted)", which is dropped: the path names the program now there.
// Fails (English text) when the link cannot be read.
[[nodiscard]] Result<std::string> running_executable();

} // namespace orva::system
