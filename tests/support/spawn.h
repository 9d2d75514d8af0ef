#pragma once
// Starting a helper program beside a test (a server, Xvfb, a window manager,
// the whole program), the one way every test support does it.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace orva::testing {

// The descriptors that become the child's standard input, output and error;
// -1 leaves it the test's own. Open them close-on-exec: dup2 clears that
// flag on the child's 0, 1 and 2 only, so that a helper started from one
// test thread does not inherit another thread's pipe, whose reader would
// then never see its end.
struct ChildStdio {
    int in = -1;
    int out = -1;
    int err = -1;
};

// Starts `argv` (argv[0] looked up in PATH, no shell) with the test's
// environment as it is at the call, in a process group of its own whose id
// is its pid (so that one kill of the group reaches whatever it starts in
// turn), and with SIGKILL as its parent-death signal (so that it ends with
// the test, however the test ends; the kernel sends it when the thread that
// called this ends). Answers its pid, or -1 when no process could be made.
// Stopping and reaping it are the caller's.
inline pid_t spawn(std::vector<std::string> const& argv, ChildStdio stdio = {}) {
    // Built before fork: the child of a threaded process does only what is
    // safe between fork and exec.
    std::vector<char*> args;
    for (auto const& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t const parent = ::getpid();
    pid_t const pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The test may have ended before the signal was asked for.
        if (::getppid() != parent) {
            ::_exit(127);
        }
        int const targets[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
        int const sources[] = {stdio.in, stdio.out, stdio.err};
        for (int i = 0; i < 3; ++i) {
            if (sources[i] >= 0) {
                ::dup2(sources[i], targets[i]);
            }
        }
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    if (pid > 0) {
        // Also here, so that the group exists once this returns, whichever
        // of the two runs first.
        ::setpgid(pid, pid);
    }
    return pid;
}

} // namespace orva::testing
