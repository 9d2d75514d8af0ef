// The POSIX helpers: the descriptor owner, the complete write and the path of
// the running program.

#include "system/posix.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

namespace orva::system {
namespace {

bool is_open(int fd) {
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

TEST(UniqueFd, closes_what_it_owns_once) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    {
        UniqueFd read_end(fds[0]);
        UniqueFd write_end(fds[1]);
        UniqueFd moved(std::move(read_end));
        EXPECT_FALSE(read_end.valid());
        EXPECT_EQ(moved.get(), fds[0]);

        // Assigning over an owner closes what it held.
        moved = std::move(write_end);
        EXPECT_FALSE(is_open(fds[0]));
        EXPECT_EQ(moved.get(), fds[1]);
        EXPECT_TRUE(is_open(fds[1]));
    }
    EXPECT_FALSE(is_open(fds[1]));
}

TEST(UniqueFd, release_keeps_the_descriptor_and_close_reports) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    UniqueFd read_end(fds[0]);
    int kept = UniqueFd(fds[1]).release();
    EXPECT_TRUE(is_open(kept));
    ASSERT_EQ(::close(kept), 0);

    EXPECT_TRUE(read_end.close());
    EXPECT_FALSE(read_end.valid());
    EXPECT_FALSE(read_end.close()); // nothing left to close
    EXPECT_FALSE(UniqueFd().close());
}

TEST(write_all, writes_everything_through_short_writes) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    UniqueFd read_end(fds[0]);
    UniqueFd write_end(fds[1]);
    // Far more than a pipe holds, so the writer is cut short many times.
    std::string const bytes(1 << 20, 'x');
    std::string received;
    std::thread reader([&] {
        char buffer[4096];
        ssize_t count;
        while ((count = ::read(read_end.get(), buffer, sizeof buffer)) > 0) {
            received.append(buffer, static_cast<std::size_t>(count));
        }
    });
    EXPECT_TRUE(write_all(write_end.get(), bytes));
    EXPECT_TRUE(write_end.close());
    reader.join();
    EXPECT_EQ(received, bytes);
}

TEST(write_all, fails_with_the_systems_error) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    UniqueFd read_end(fds[0]);
    UniqueFd write_end(fds[1]);
    errno = 0;
    EXPECT_FALSE(write_all(read_end.get(), "x")); // the read end takes no writes
    EXPECT_EQ(errno, EBADF);
    EXPECT_TRUE(write_all(write_end.get(), "")); // nothing to write
}

TEST(running_executable, is_this_test_program) {
    auto path = running_executable();
    ASSERT_TRUE(path) << path.error();
    EXPECT_TRUE(std::filesystem::path(*path).is_absolute());
    EXPECT_TRUE(std::filesystem::equivalent(*path, "/proc/self/exe"));
}

} // namespace
} // namespace orva::system
