// Real launches handing over to each other through the single-instance
// service (the peer program in this folder), each with its own runtime folder.

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test gets its own temporary folder holding a runtime folder and a working folder. Every
// peer started is tracked so that the destructor can kill and reap any still running.
class HandOverTest : public ::testing::Test {
protected:
    HandOverTest() {
        m_runtime = m_dir + "/run";
        fs::create_directory(m_runtime);
        // Replacing the permissions sets exactly owner read, write and execute (0700) on the
        // runtime folder, whatever the umask gave.
        fs::permissions(m_runtime, fs::perms::owner_all, fs::perm_options::replace);
        // The space in this folder's name checks that the working folder reaches the report
        // intact.
        m_work = m_dir + "/dossier de travail";
        fs::create_directory(m_work);
    }
    ~HandOverTest() override {
        // wait_exit removes reaped processes from m_started, so only peers still running are
        // killed and reaped here.
        for (pid_t pid : m_started) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // Starts the peer in the working folder with the test's runtime folder
    // and, when given, a startup identity in its environment.
    pid_t start(std::vector<std::string> args, std::map<std::string, std::string> const& identity = {}) {
        args.insert(args.begin(), ORVA_SINGLE_INSTANCE_PEER);
        pid_t const pid = ::fork();
        // In the child, identity variables inherited from the test's own environment are cleared
        // first, so each case sets only the ones it names.
        if (pid == 0) {
            std::vector<char*> argv;
            for (auto& arg : args) {
                // std::string::data returns a writable pointer since C++17, which execv's char*
                // array needs. The strings live in the child's copy of this frame until exec.
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            ::unsetenv("DESKTOP_STARTUP_ID");
            ::unsetenv("XDG_ACTIVATION_TOKEN");
            for (auto const& [name, value] : identity) {
                ::setenv(name.c_str(), value.c_str(), 1);
            }
            // Exit codes 126 and 127 separate a failed setup from a failed exec in the code that
            // wait_exit returns.
            if (::chdir(m_work.c_str()) != 0 || ::setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1) != 0) {
                ::_exit(126);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        m_started.push_back(pid);
        return pid;
    }

    // The exit code, or -1 when the process did not end in time.
    int wait_exit(pid_t pid, std::chrono::milliseconds limit = 10s) {
        auto const deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // Polling with WNOHANG every 5 ms lets a deadline apply. A process killed by a signal
            // gives 128 plus the signal number, as shells report it: for example, 137 for SIGKILL.
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                std::erase(m_started, pid);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }

    int run(std::vector<std::string> args, std::map<std::string, std::string> const& identity = {}) {
        return wait_exit(start(std::move(args), identity));
    }

    bool wait_file(std::string const& path) const {
        // 1000 checks 10 ms apart, so about 10 s in all.
        for (int i = 0; i < 1000; ++i) {
            if (fs::exists(path)) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Starts a first instance and waits until it listens.
    pid_t start_first(std::string const& mode, std::string const& report) {
        // The third argument is 1000 for "hold", which the hold test describes as holding for 1 s,
        // and 10000 for other modes. The .ready file next to the report marks that the instance is
        // listening.
        pid_t const pid = start({mode, report, mode == "hold" ? "1000" : "10000"});
        EXPECT_TRUE(wait_file(report + ".ready"));
        return pid;
    }

    static std::vector<std::string> read_report(std::string const& path) {
        std::ifstream file(path, std::ios::binary);
        std::vector<std::string> fields;
        std::string field;
        // Fields are separated by NUL bytes, so arguments containing spaces or newlines keep their
        // boundaries.
        while (std::getline(file, field, '\0')) {
            fields.push_back(field);
        }
        return fields;
    }

    // The last argument a report holds; empty when nothing was reported.
    static std::string last_argument(std::string const& path) {
        auto const fields = read_report(path);
        // The first three fields are the working folder and the two identity values. Only the
        // fields after them come from the command line.
        return fields.size() > 3 ? fields.back() : "";
    }

    orva::testing::TempDir m_temp{"orva-si"};
    std::string m_dir = m_temp.path().string();
    std::string m_runtime;
    std::string m_work;
    std::vector<pid_t> m_started;
};

TEST_F(HandOverTest, second_launch_hands_over_and_exits_zero) {
    std::string const report = m_dir + "/report";
    pid_t const first = start_first("serve", report);

    // The arguments include a space, non-ASCII text and "$(id)". No shell is involved, so they
    // must arrive unchanged, after the folder, both identity values and the program path.
    EXPECT_EQ(run({"launch", "3000", "--ouvrir", "deux mots", "l’été", "$(id)"},
                  {{"DESKTOP_STARTUP_ID", "launcher-3_TIME77"}, {"XDG_ACTIVATION_TOKEN", "wl-3"}}),
              0);
    EXPECT_EQ(wait_exit(first), 0);
    std::vector<std::string> const expected = {
        m_work,     "launcher-3_TIME77",
        "wl-3",     ORVA_SINGLE_INSTANCE_PEER,
        "launch",   "3000",
        "--ouvrir", "deux mots",
        "l’été",    "$(id)",
    };
    EXPECT_EQ(read_report(report), expected);
}

TEST_F(HandOverTest, seventy_thousand_characters_of_arguments_still_hand_over) {
    std::string const report = m_dir + "/report";
    pid_t const first = start_first("serve", report);

    std::vector<std::string> args = {"launch", "3000"};
    // 70 arguments of 1000 letters each, 70 000 characters in all, on top of "launch" and "3000".
    for (int i = 0; i < 70; ++i) {
        args.push_back(std::string(1000, static_cast<char>('a' + i % 26)));
    }
    EXPECT_EQ(run(args, {{"DESKTOP_STARTUP_ID", "launcher-4_TIME78"}}), 0);
    EXPECT_EQ(wait_exit(first), 0);
    // The identity arrives whole; the arguments are cut after the last one
    // that fits.
    auto const received = read_report(report);
    ASSERT_GE(received.size(), 6u);
    EXPECT_EQ(received[0], m_work);
    EXPECT_EQ(received[1], "launcher-4_TIME78");
    EXPECT_EQ(received[3], ORVA_SINGLE_INSTANCE_PEER);
    std::vector<std::string> const arrived(received.begin() + 4, received.end());
    // Fewer than the 72 arguments sent arrive, and those that do form an unbroken prefix of what
    // was sent.
    ASSERT_LT(arrived.size(), args.size());
    EXPECT_EQ(arrived, std::vector<std::string>(args.begin(), args.begin() + arrived.size()));
}

// Idle connections from any process of the user are read alongside the
// launch's, each until its own deadline: they neither fill the backlog nor
// hold up the running instance.
TEST_F(HandOverTest, second_launch_hands_over_while_idle_connections_are_held_open) {
    std::string const report = m_dir + "/report";
    pid_t const first = start_first("serve", report);
    std::vector<int> idle;
    // Sixteen connections on the instance's socket. The odd-numbered ones send three bytes and
    // then nothing more.
    for (int i = 0; i < 16; ++i) {
        int const fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string const path = m_runtime + "/org.ilvo.desktop-sic";
        // The copy includes the terminating NUL.
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << i;
        if (i % 2 == 1) {
            ASSERT_EQ(::send(fd, "\0\0\x06", 3, MSG_NOSIGNAL), 3); // half a header, then silence
        }
        idle.push_back(fd);
    }

    EXPECT_EQ(run({"launch", "3000", "x"}), 0);
    EXPECT_EQ(wait_exit(first), 0);
    EXPECT_EQ(last_argument(report), "x");
    for (int fd : idle) {
        ::close(fd);
    }
}

TEST_F(HandOverTest, lock_held_without_an_answer_starts_a_complete_instance) {
    // The test takes this lock itself, standing in for an instance that holds it but never
    // answers. The launch then ends with 3, the exit code these tests expect when a launch carries
    // on as its own instance.
    int const lock =
        ::open((m_runtime + "/org.ilvo.desktop-sim").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(run({"launch", "300"}), 3);
    ::close(lock);
}

// An instance that holds its hand-overs and then ends (an update's
// installer started): the launch that waited on it takes the lock and is
// the first instance from then on.
TEST_F(HandOverTest, launch_waiting_on_a_held_instance_that_ends_becomes_the_first) {
    pid_t const held = start_first("hold", m_dir + "/held"); // holds for 1 s
    std::string const report = m_dir + "/report";
    pid_t const late = start({"serve", report});
    // At 300 ms the held instance is still within its 1 s, so the late launch must not be ready
    // yet.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(fs::exists(report + ".ready")) << "the late launch did not wait for the held instance";
    ASSERT_TRUE(wait_file(report + ".ready")) << "the late launch never became the first instance";
    EXPECT_EQ(wait_exit(held, 1s), 0);

    EXPECT_EQ(run({"launch", "3000", "suivant"}), 0);
    EXPECT_EQ(wait_exit(late), 0);
    EXPECT_EQ(last_argument(report), "suivant");
}

TEST_F(HandOverTest, hung_first_instance_lets_the_launch_run_after_the_time_limit) {
    std::string const report = m_dir + "/report";
    start_first("hang", report);
    // The elapsed time shows that the launch waited at least 300 ms on the hung instance before
    // exiting with 3.
    auto const start = std::chrono::steady_clock::now();
    EXPECT_EQ(run({"launch", "300"}), 3);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

TEST_F(HandOverTest, crashed_first_instance_is_replaced_by_the_next_launch) {
    std::string const crashed = m_dir + "/crashed";
    pid_t const first = start_first("serve", crashed);
    ::kill(first, SIGKILL);
    EXPECT_EQ(wait_exit(first), 128 + SIGKILL);
    // The killed instance leaves its socket file behind, and the next instance must still become
    // the first.
    ASSERT_TRUE(fs::exists(m_runtime + "/org.ilvo.desktop-sic")); // left behind

    std::string const report = m_dir + "/report";
    pid_t const next = start_first("serve", report);
    EXPECT_EQ(run({"launch", "3000", "x"}), 0);
    EXPECT_EQ(wait_exit(next), 0);
    EXPECT_EQ(last_argument(report), "x");
}

} // namespace
