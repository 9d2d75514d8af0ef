#include "system/process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace orva::system {

namespace {

// What the child reports through the pipe when it cannot get as far as
// exec: the step that failed and its errno.
enum class Step : int { detach = 1, standard_input = 2, exec = 3 };

struct Report {
    Step step;
    int error;
};

// Only async-signal-safe calls from here on: the parent may have other
// threads, whose locks a forked child must never wait for.
[[noreturn]] void report_and_exit(int fd, Step step) {
    Report const report{step, errno};
    ssize_t written;
    do {
        written = ::write(fd, &report, sizeof report);
    } while (written < 0 && errno == EINTR);
    ::_exit(127);
}

void mark_inherited_fds_cloexec() {
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) {
        return;
    }
    // Kernels before 5.11 lack the flag; fall back to every possible fd.
    rlimit limit{};
    rlim_t max = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        max = limit.rlim_cur;
    }
    for (rlim_t fd = 3; fd < max; ++fd) {
        int const flags = ::fcntl(static_cast<int>(fd), F_GETFD);
        if (flags >= 0) {
            ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
        }
    }
}

[[noreturn]] void run_child(char* const* argv, int report_fd) {
    // A session of its own, and a second fork so that the program is
    // nobody's child here: it never becomes our zombie and outlives us.
    if (::setsid() < 0) {
        report_and_exit(report_fd, Step::detach);
    }
    pid_t const grandchild = ::fork();
    if (grandchild < 0) {
        report_and_exit(report_fd, Step::detach);
    }
    if (grandchild > 0) {
        ::_exit(0);
    }

    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);

    int const null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd < 0 || ::dup2(null_fd, STDIN_FILENO) < 0) {
        report_and_exit(report_fd, Step::standard_input);
    }
    mark_inherited_fds_cloexec();
    // execvp runs a file of no known executable format through /bin/sh
    // (ENOEXEC): a program named by its path must start as itself or fail.
    if (std::strchr(argv[0], '/') != nullptr) {
        ::execv(argv[0], argv);
    } else {
        ::execvp(argv[0], argv);
    }
    report_and_exit(report_fd, Step::exec);
}

std::string describe(std::string const& program, Report const& report) {
    std::string const reason = std::strerror(report.error);
    switch (report.step) {
    case Step::detach:
        return "cannot detach \"" + program + "\": " + reason;
    case Step::standard_input:
        return "cannot give \"" + program + "\" its standard input: " + reason;
    case Step::exec:
        break;
    }
    return "cannot start \"" + program + "\": " + reason;
}

} // namespace

Result<void> spawn_detached(std::vector<std::string> const& argv) {
    if (argv.empty() || argv.front().empty()) {
        return fail("no program to start");
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (auto const& arg : argv) {
        // exec would silently cut the argument at the NUL.
        if (arg.find('\0') != std::string::npos) {
            return fail("an argument of \"" + argv.front() + "\" contains a NUL byte");
        }
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    int report_pipe[2];
    if (::pipe2(report_pipe, O_CLOEXEC) != 0) {
        return fail("cannot start \"" + argv.front() + "\": " + std::strerror(errno));
    }
    pid_t const child = ::fork();
    if (child < 0) {
        int const error = errno;
        ::close(report_pipe[0]);
        ::close(report_pipe[1]);
        return fail("cannot start \"" + argv.front() + "\": " + std::strerror(error));
    }
    if (child == 0) {
        ::close(report_pipe[0]);
        run_child(args.data(), report_pipe[1]);
    }
    ::close(report_pipe[1]);

    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    // The write end closes at the exec (close-on-exec) or when the child
    // exits; a full report means it never got to run the program.
    Report report{};
    std::size_t got = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&report);
    while (got < sizeof report) {
        ssize_t const n = ::read(report_pipe[0], bytes + got, sizeof report - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(report_pipe[0]);
    if (got == sizeof report) {
        return fail(describe(argv.front(), report));
    }
    return {};
}

bool is_program_on_path(std::string_view program, Environment const& env) {
    if (program.empty() || program.find('/') != std::string_view::npos) {
        return false;
    }
    std::string search;
    if (auto path = env("PATH")) {
        search = std::move(*path);
    } else {
        // What execvp searches when PATH is unset.
        std::size_t const size = ::confstr(_CS_PATH, nullptr, 0);
        search.resize(size);
        if (size > 0) {
            ::confstr(_CS_PATH, search.data(), size);
            search.resize(size - 1);
        }
    }
    std::string_view rest = search;
    while (true) {
        std::size_t const colon = rest.find(':');
        std::string_view const folder = rest.substr(0, colon);
        std::string candidate = folder.empty() ? std::string(".") : std::string(folder);
        candidate += '/';
        candidate += program;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        if (colon == std::string_view::npos) {
            return false;
        }
        rest.remove_prefix(colon + 1);
    }
}

} // namespace orva::system
