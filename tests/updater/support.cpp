/*
 * Helpers that run external programs for the update tests. run executes a command with its streams
 * sent to /dev/null and returns its exit code. ServerProcess starts a long-running program and
 * reads its first line of output. The key-pair and signing helpers call minisign through run and
 * read the files it writes.
 */
#include "updater/support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sodium.h>

#include "support/spawn.h"

namespace orva::updater::testing {

int run(std::vector<std::string> const& argv) {
    // One descriptor opened for reading and writing serves as the child's input, output and error.
    int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t pid = orva::testing::spawn(argv, {.in = null_fd, .out = null_fd, .err = null_fd});
    if (null_fd >= 0)
        ::close(null_fd);
    if (pid < 0)
        return -1;
    int status = 0;
    // Retries until waitpid reports the child, so an interrupted wait does not lose the exit
    // status.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    // A child ended by a signal gives -1, like a failed spawn.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ServerProcess::ServerProcess(std::vector<std::string> const& argv) {
    int pipe_fds[2];
    int input_fds[2];
    // O_CLOEXEC keeps these pipe ends out of any other program started later. spawn places the
    // child's ends on its standard streams.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0 || ::pipe2(input_fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    m_pid = orva::testing::spawn(argv, {.in = input_fds[0], .out = pipe_fds[1]});
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    ::close(pipe_fds[1]);
    ::close(input_fds[0]);
    // Held open for the server's whole life: the server ends when it reads
    // the end of its input, also when this process dies without cleaning up.
    m_input = input_fds[1];
    char c;
    // Reads one byte at a time up to the first newline, which is not kept. End of file or an error
    // stops the loop early.
    while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n')
        m_first_line += c;
    ::close(pipe_fds[0]);
    // An empty line means the server ended or closed its output before printing anything.
    if (m_first_line.empty())
        throw std::runtime_error("the server " + argv[0] + " did not start");
}

ServerProcess::~ServerProcess() {
    // Closes the server's input first, then sends SIGTERM and reaps the child so it does not
    // linger as a zombie.
    if (m_pid > 0) {
        ::close(m_input);
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

std::string KeyPair::public_key_base64() const {
    auto file = read_file(public_file);
    // The encoded length includes room for a terminating NUL, which the resize then cuts off.
    std::string out(sodium_base64_ENCODED_LEN(file.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<unsigned char const*>(file.data()),
                      file.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.find('\0'));
    return out;
}

HandOverSteps must_not_hand_over() {
    auto abort = [] {
        std::fputs("FAILED: an installation that must fail reached the installer hand-over\n", stderr);
        std::abort();
    };
    // All three steps share one lambda, so reaching any of them fails the test loudly.
    return {.before_start = abort, .not_started = abort, .before_exit = abort};
}

KeyPair make_key_pair(std::filesystem::path const& folder, std::string const& name) {
    // The public key goes to <name>.pub and the secret key to <name>.key in folder. -W makes the
    // secret key without a password, so signing needs no input.
    KeyPair keys{folder / (name + ".pub"), folder / (name + ".key")};
    if (run({"minisign", "-G", "-W", "-p", keys.public_file.string(), "-s", keys.secret_file.string()}) != 0)
        throw std::runtime_error("minisign -G failed");
    return keys;
}

std::string sign(KeyPair const& keys, std::filesystem::path const& file, SignFormat format,
                 std::string const& trusted_comment) {
    // The signature goes beside the file with a .minisig suffix and is read back at once, so a
    // later signing of the same file overwrites it.
    auto signature_file = file.string() + ".minisig";
    std::vector<std::string> argv{"minisign", "-S",           "-s", keys.secret_file.string(),
                                  "-m",       file.string(),  "-x", signature_file,
                                  "-t",       trusted_comment};
    // -l asks minisign for the legacy format. Without it the default prehashed format is written.
    if (format == SignFormat::legacy)
        argv.emplace_back("-l");
    if (run(argv) != 0)
        throw std::runtime_error("minisign -S failed");
    return read_file(signature_file);
}

} // namespace orva::updater::testing
