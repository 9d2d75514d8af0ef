/*
 * Tests the single-instance hand-over. The first launch of an id takes a lock file and listens on
 * a Unix socket in a private runtime folder. A later launch sends its folder, arguments and
 * startup identity there as one framed message, then ends once it gets an answer byte. The fixture
 * gives each test its own runtime and fallback folders and a fake environment. Its serve helpers
 * play the first instance's main loop: wait until PrimaryInstance::fd() is readable, then call
 * receive(). Tests with two launches must serve the first one at the same time, since the second
 * blocks until it is answered or its answer timeout passes.
 */
#include "system/single_instance.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orva::system {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_view_literals;

constexpr std::string_view k_id = "org.ilvo.desktop";

// Bytes 0 to 3 carry the tag and bytes 4 to 7 the text length, big-endian. The text here is 25
// bytes, so the last header byte is 0x19.
TEST(encode_hand_over, frames_tag_length_and_text) {
    std::string const bytes = encode_hand_over({"/home/u", {"/usr/bin/orva", "--x"}, {}});
    std::string const text = "/home/u|/usr/bin/orva|--x";
    ASSERT_EQ(bytes.size(), 8 + text.size());
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x00\x00\x06\x06\x00\x00\x00\x19", 8)); // 1542, 25
    EXPECT_EQ(bytes.substr(8), text);
}

// Each identity part comes after the arguments as its own bar-separated field, opened by a NUL and
// NAME=. Parsing can therefore tell it from an argument, and the round trip gives back the same
// SecondLaunch.
TEST(encode_hand_over, startup_identity_follows_the_arguments_as_fields_marked_by_a_nul) {
    SecondLaunch const launch{"/home/u", {"/usr/bin/orva"}, {"launcher-1_TIME42", "wl-token"}};
    std::string const text = encode_hand_over(launch).substr(8);
    EXPECT_EQ(text, "/home/u|/usr/bin/orva|\0DESKTOP_STARTUP_ID=launcher-1_TIME42"
                    "|\0XDG_ACTIVATION_TOKEN=wl-token"sv);
    EXPECT_EQ(parse_hand_over_text(text), launch);
}

// Trimming keeps whole fields. Arguments are kept in order until the next one would break the cap,
// a folder that cannot fit becomes empty, and an identity value holding a bar is emptied rather
// than split.
TEST(encode_hand_over, shortens_the_text_to_the_size_cap) {
    std::string const program = "/usr/bin/orva";
    std::vector<std::string> many{program}; // 70,000 characters of arguments after the program path
    for (int i = 0; i < 70; ++i) {
        many.push_back(std::string(1000, static_cast<char>('a' + i % 26)));
    }
    StartupIdentity const identity{"launcher-1_TIME42", "wl-token"};
    // With its slash this folder is one byte longer than the whole cap, so it can never fit.
    std::string const long_folder = "/" + std::string(k_max_hand_over_size, 'd');
    struct Case {
        std::string_view name;
        SecondLaunch launch;
        SecondLaunch expected;
    };
    // The program path followed by count - 1 arguments of 1,000 bytes.
    auto const first = [&](std::size_t count) {
        return std::vector<std::string>(many.begin(), many.begin() + count);
    };
    // In the second case cutting stops at the first argument that does not fit, so "--after" is
    // lost too, short as it is.
    Case const k_cases[] = {
        // The program path and 65 arguments of 1,000 bytes fit with the
        // folder and the identity; the 66th would not.
        {"many arguments", {"/home/u", many, identity}, {"/home/u", first(66), identity}},
        {"one argument over the cap",
         {"/home/u", {program, std::string(70'000, 'x'), "--after"}, identity},
         {"/home/u", {program}, identity}},
        {"folder over the cap", {long_folder, {program}, identity}, {"", {program}, identity}},
        {"identity with a bar",
         {"/home/u", {program}, {"a|b", "wl-token"}},
         {"/home/u", {program}, {"", "wl-token"}}},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        std::string const bytes = encode_hand_over(c.launch);
        ASSERT_GE(bytes.size(), 8u);
        std::size_t length = 0;
        // Bytes 4 to 7 are read as a big-endian count, which must match the text that follows and
        // stay within the cap.
        for (int i = 4; i < 8; ++i) {
            length = length << 8 | static_cast<unsigned char>(bytes[i]);
        }
        EXPECT_EQ(length, bytes.size() - 8);
        EXPECT_LE(length, k_max_hand_over_size);
        EXPECT_EQ(parse_hand_over_text(std::string_view(bytes).substr(8)), c.expected);
    }
}

// A bar always starts a new field, so empty fields survive: a trailing bar gives a trailing empty
// argument, and "|" alone gives an empty folder plus one empty argument. A field opened by a NUL
// is taken out of the arguments wherever it sits, and its value is everything after the first '='.
TEST(parse_hand_over_text, splits_folder_and_arguments_at_every_bar) {
    struct Case {
        std::string_view text;
        SecondLaunch expected;
    };
    Case const k_cases[] = {
        {"/home/u|/usr/bin/orva|a b|", {"/home/u", {"/usr/bin/orva", "a b", ""}, {}}},
        {"/home/u", {"/home/u", {}, {}}},
        {"", {"", {}, {}}},
        {"|", {"", {""}, {}}},
        {"/dossier/été|/opt/orva", {"/dossier/été", {"/opt/orva"}, {}}},
        // What a launch of an earlier build sends looks the same.
        {"/home/u|/opt/orva|DESKTOP_STARTUP_ID=x", {"/home/u", {"/opt/orva", "DESKTOP_STARTUP_ID=x"}, {}}},
        {"/home/u|\0DESKTOP_STARTUP_ID=id|/opt/orva"sv, {"/home/u", {"/opt/orva"}, {"id", ""}}},
        {"/home/u|/opt/orva|\0XDG_ACTIVATION_TOKEN=t=u"sv, {"/home/u", {"/opt/orva"}, {"", "t=u"}}},
        // Fields of a later build, and a mark without a name, are left out.
        {"/home/u|/opt/orva|\0LATER=1|\0"sv, {"/home/u", {"/opt/orva"}, {}}},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_hand_over_text(c.text), c.expected);
    }
}

// A private folder (0700, as mkdtemp makes it), named by a string.
class TempDir {
public:
    std::string const& path() const { return m_path; }

private:
    orva::testing::TempDir m_dir{"orva-si"};
    // m_path is built from m_dir, so m_dir must stay declared first, since members are constructed
    // in declaration order.
    std::string m_path = m_dir.path().string();
};

class SingleInstanceTest : public ::testing::Test {
protected:
    // Copies the runtime path and m_vars at the time of the call. acquire() calls this anew each
    // time, so changing m_vars between launches affects only the later ones, as the hand-over test
    // does.
    Environment env() const {
        return [dir = m_runtime.path(), vars = m_vars](std::string_view name) -> std::optional<std::string> {
            // XDG_RUNTIME_DIR always points at the test's private folder, whatever m_vars holds.
            if (name == "XDG_RUNTIME_DIR") {
                return dir;
            }
            if (auto found = vars.find(std::string(name)); found != vars.end()) {
                return found->second;
            }
            return std::nullopt;
        };
    }
    // Read at each acquire(), so a test must set m_read_timeout or m_max_readers before its first
    // acquire().
    SingleInstanceOptions options(std::chrono::milliseconds answer = 3000ms) const {
        SingleInstanceOptions o;
        o.answer_timeout = answer;
        o.read_timeout = m_read_timeout;
        o.max_readers = m_max_readers;
        o.fallback_parent = m_fallback.path();
        return o;
    }
    Launch acquire(std::vector<std::string> const& args = {"/usr/bin/orva-desktop"},
                   std::chrono::milliseconds answer = 3000ms) const {
        return acquire_single_instance(k_id, args, env(), options(answer));
    }
    // The tests use "-sic" for the socket and "-sim" for the lock file, both in the runtime folder
    // after the id.
    std::string path(std::string_view suffix) const {
        return m_runtime.path() + "/" + std::string(k_id) + std::string(suffix);
    }

    // Serves `primary` as the main loop would (wait for readability, then
    // receive) until `count` messages came or `limit` passed.
    static std::vector<SecondLaunch> serve_for(PrimaryInstance& primary, std::chrono::milliseconds limit,
                                               std::size_t count = SIZE_MAX) {
        std::vector<SecondLaunch> received;
        auto const deadline = std::chrono::steady_clock::now() + limit;
        while (received.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd p{primary.fd(), POLLIN, 0};
            // The 10 ms poll keeps the deadline checked often. One wake-up may yield several
            // messages, and count is checked only between wake-ups, so more than count can come
            // back.
            if (::poll(&p, 1, 10) > 0) {
                for (auto& message : primary.receive()) {
                    received.push_back(std::move(message));
                }
            }
        }
        return received;
    }

    // Serves `primary` on this thread while `launch` runs on another.
    static std::pair<Launch, std::vector<SecondLaunch>> serve_while(PrimaryInstance& primary,
                                                                    std::function<Launch()> launch) {
        // The launch runs on its own thread because it blocks until this thread, acting as the
        // first instance, accepts and answers it. Serving in 20 ms slices lets the loop notice
        // when it has returned.
        auto second = std::async(std::launch::async, std::move(launch));
        std::vector<SecondLaunch> received;
        while (second.wait_for(0s) != std::future_status::ready) {
            for (auto& message : serve_for(primary, 20ms)) {
                received.push_back(std::move(message));
            }
        }
        return {second.get(), std::move(received)};
    }

    TempDir m_runtime;
    TempDir m_fallback;
    std::map<std::string, std::string> m_vars;
    std::chrono::milliseconds m_read_timeout = 300ms;
    std::size_t m_max_readers = 32;
};

int connect_to(std::string const& path) {
    // The path and its terminating NUL must fit in sun_path. A failed connect is recorded as a
    // test failure, but the descriptor is still returned.
    int const fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

void send_all(int fd, std::string_view bytes) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the test process. The ASSERT only leaves this helper, not the calling test.
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// The answer byte the instance sent, or -1 when the connection ended
// without one, or -2 when it is still open without one.
int answer_on(int fd) {
    unsigned char answer = 0;
    // MSG_DONTWAIT keeps the check from blocking. A return of 0 means the peer closed (-1); EAGAIN
    // means the connection is open with nothing yet (-2).
    ssize_t const n = ::recv(fd, &answer, 1, MSG_DONTWAIT);
    if (n == 1) {
        return answer;
    }
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? -2 : -1;
}

TEST_F(SingleInstanceTest, second_launch_hands_over_folder_arguments_and_identity) {
    auto first = acquire();
    ASSERT_TRUE(std::holds_alternative<PrimaryInstance>(first));
    auto& primary = std::get<PrimaryInstance>(first);
    ASSERT_GE(primary.fd(), 0) << primary.error();
    EXPECT_EQ(primary.error(), "");

    struct stat info {};
    // Only the owner may reach the socket: mode 0600.
    ASSERT_EQ(::stat(path("-sic").c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    m_vars = {{"DESKTOP_STARTUP_ID", "launcher-7_TIME1234"}, {"XDG_ACTIVATION_TOKEN", "wl-7"}};
    std::vector<std::string> const args = {"/usr/bin/orva-desktop", "--flag", "deux mots", "é"};
    // The second launch reports its current folder, its arguments and the two startup variables as
    // they stood when it ran.
    auto [second, received] = serve_while(primary, [&] { return acquire(args); });
    EXPECT_TRUE(std::holds_alternative<HandedOver>(second));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0],
              (SecondLaunch{fs::current_path().string(), args, {"launcher-7_TIME1234", "wl-7"}}));
}

TEST_F(SingleInstanceTest, nothing_pending_returns_none_without_blocking) {
    auto first = acquire();
    auto& primary = std::get<PrimaryInstance>(first);
    // A blocking accept would hang here (and fail by the test's time limit).
    EXPECT_EQ(primary.receive(), std::vector<SecondLaunch>{});
}

TEST_F(SingleInstanceTest, lock_held_without_a_socket_until_the_deadline_starts_a_complete_instance) {
    // Holding the lock from the test plays an instance that has not yet made its socket.
    int const lock = ::open(path("-sim").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    // With a 200 ms answer timeout the launch gives up waiting and runs as a first instance with
    // no socket (fd -1), saying why in error().
    auto launch = acquire({"/usr/bin/orva-desktop"}, 200ms);
    ASSERT_TRUE(std::holds_alternative<PrimaryInstance>(launch));
    auto const& instance = std::get<PrimaryInstance>(launch);
    EXPECT_EQ(instance.fd(), -1);
    EXPECT_EQ(instance.error(), "another instance holds " + path("-sim") + " but does not answer");
    ::close(lock);
}

TEST_F(SingleInstanceTest, lock_released_while_a_launch_waits_makes_it_the_first_instance) {
    // An instance on its way out: it still holds the lock, its socket is gone.
    int const lock = ::open(path("-sim").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    // The launch must still be blocked after 200 ms. Closing the descriptor then releases the
    // flock, letting the launch take the lock and make its own socket.
    auto launch = std::async(std::launch::async, [&] { return acquire(); });
    EXPECT_EQ(launch.wait_for(200ms), std::future_status::timeout) << "the launch did not wait";
    ::close(lock);

    auto result = launch.get();
    ASSERT_TRUE(std::holds_alternative<PrimaryInstance>(result));
    auto& primary = std::get<PrimaryInstance>(result);
    EXPECT_EQ(primary.error(), "");
    ASSERT_GE(primary.fd(), 0);
    // The new first instance must also serve a later launch.
    auto [next, received] = serve_while(primary, [&] { return acquire(); });
    EXPECT_TRUE(std::holds_alternative<HandedOver>(next));
}

TEST_F(SingleInstanceTest, unanswered_launch_runs_alone_and_its_late_message_is_dropped) {
    auto first = acquire();
    auto& primary = std::get<PrimaryInstance>(first);
    // The first instance is hung: it listens but never accepts in time.
    auto second = acquire({"/usr/bin/orva-desktop"}, 200ms);
    // Nothing served the first instance during the 200 ms, so the second launch runs alone.
    ASSERT_TRUE(std::holds_alternative<PrimaryInstance>(second));
    EXPECT_EQ(std::get<PrimaryInstance>(second).fd(), -1);
    // When it wakes up, the launch has gone its own way: no hand-over.
    EXPECT_EQ(serve_for(primary, 100ms), std::vector<SecondLaunch>{});
}

// Each malformed connection must be closed without an answer byte once the read timeout passes.
// None of them may stop the instance from serving a good message afterwards.
TEST_F(SingleInstanceTest, bad_and_unfinished_messages_end_without_an_answer) {
    auto first = acquire();
    auto& primary = std::get<PrimaryInstance>(first);
    std::string const good = encode_hand_over({"/x", {"/bin/orva"}, {}});
    std::string wrong_tag = good;
    // Changes the last byte of the tag, leaving the length and text intact.
    wrong_tag[3] = 0x07;
    // The header announces 65,537 bytes, one past 64 KiB, so it is refused on its length even
    // though only 4,088 bytes follow.
    std::string const too_long = std::string("\x00\x00\x06\x06\x00\x01\x00\x01", 8) + std::string(4088, 'a');
    std::string const truncated = good.substr(0, good.size() - 2);
    struct Case {
        std::string_view name;
        std::string bytes;
    };
    Case const k_cases[] = {
        {"wrong tag", wrong_tag},
        {"over 64 KiB", too_long},
        {"shorter than announced", truncated},
        {"half a header", good.substr(0, 5)},
        {"nothing", ""},
    };
    // All five connect before any serving, five being well under the 32 readers allowed.
    std::vector<int> fds;
    for (auto const& c : k_cases) {
        fds.push_back(connect_to(path("-sic")));
        send_all(fds.back(), c.bytes);
    }
    // Past the read deadline, every one of them has been let go unanswered.
    EXPECT_EQ(serve_for(primary, m_read_timeout + 300ms), std::vector<SecondLaunch>{});
    for (std::size_t i = 0; i < fds.size(); ++i) {
        SCOPED_TRACE(k_cases[i].name);
        EXPECT_EQ(answer_on(fds[i]), -1);
        ::close(fds[i]);
    }
    // The instance still takes a good message afterwards.
    int const fd = connect_to(path("-sic"));
    send_all(fd, good);
    // An answer byte of 1 acknowledges a message that was taken.
    EXPECT_EQ(serve_for(primary, 2s, 1), (std::vector<SecondLaunch>{{"/x", {"/bin/orva"}, {}}}));
    EXPECT_EQ(answer_on(fd), 1);
    ::close(fd);
}

TEST_F(SingleInstanceTest, a_slow_connection_does_not_hold_up_the_others) {
    // A long read timeout keeps the slow connection from being dropped during the test, so only
    // reading connections side by side can let the quick one through.
    m_read_timeout = 5s;
    auto first = acquire();
    auto& primary = std::get<PrimaryInstance>(first);
    SecondLaunch const slow{"/slow", {"/bin/orva"}, {}};
    SecondLaunch const quick{"/quick", {"/bin/orva"}, {}};
    std::string const slow_bytes = encode_hand_over(slow);

    int const slow_fd = connect_to(path("-sic"));
    // Half a header: the slow connection stays incomplete while the quick one is read in full.
    send_all(slow_fd, std::string_view(slow_bytes).substr(0, 5));
    int const quick_fd = connect_to(path("-sic"));
    send_all(quick_fd, encode_hand_over(quick));
    EXPECT_EQ(serve_for(primary, 2s, 1), std::vector<SecondLaunch>{quick});
    EXPECT_EQ(answer_on(quick_fd), 1);
    // -2 means the slow connection is still open and waiting, neither answered nor dropped.
    EXPECT_EQ(answer_on(slow_fd), -2);

    send_all(slow_fd, std::string_view(slow_bytes).substr(5));
    EXPECT_EQ(serve_for(primary, 2s, 1), std::vector<SecondLaunch>{slow});
    EXPECT_EQ(answer_on(slow_fd), 1);
    ::close(slow_fd);
    ::close(quick_fd);
}

TEST_F(SingleInstanceTest, connections_beyond_the_cap_wait_until_a_place_is_free) {
    m_read_timeout = 5s;
    // Two reader places, both taken by the idle connections accepted during the first serve_for.
    m_max_readers = 2;
    auto first = acquire();
    auto& primary = std::get<PrimaryInstance>(first);
    int const idle = connect_to(path("-sic"));
    int const other_idle = connect_to(path("-sic"));
    EXPECT_EQ(serve_for(primary, 100ms), std::vector<SecondLaunch>{});

    int const waiting = connect_to(path("-sic"));
    send_all(waiting, encode_hand_over({"/x", {"/bin/orva"}, {}}));
    // Two connections are being read: nothing wakes the instance for a third.
    pollfd p{primary.fd(), POLLIN, 0};
    // With both places taken, fd() does not become readable for the third connection, which stays
    // open and unanswered.
    EXPECT_EQ(::poll(&p, 1, 100), 0);
    EXPECT_EQ(answer_on(waiting), -2);

    ::close(idle);
    // Closing one idle connection frees a place, so the waiting message is read and answered.
    EXPECT_EQ(serve_for(primary, 2s, 1).size(), 1u);
    EXPECT_EQ(answer_on(waiting), 1);
    ::close(other_idle);
    ::close(waiting);
}

TEST_F(SingleInstanceTest, another_user_cannot_reach_the_socket) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    auto first = acquire();
    ASSERT_GE(std::get<PrimaryInstance>(first).fd(), 0);
    // The child drops to another user and group and tries to connect. It exits 0 only when connect
    // fails with EACCES, and 2 when it could not change identity; _exit keeps the forked copy from
    // running the test framework's exit handlers.
    pid_t const child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(2);
        }
        int const fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string const p = path("-sic");
        std::memcpy(address.sun_path, p.c_str(), p.size() + 1);
        bool const refused =
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == EACCES;
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(SingleInstanceTest, stale_socket_file_is_replaced_and_removed_at_the_end) {
    {
        // A socket file left by a crashed instance: bound, never removed.
        int const fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string const p = path("-sic");
        std::memcpy(address.sun_path, p.c_str(), p.size() + 1);
        // Binding creates the socket file, and closing without unlink leaves it behind with nobody
        // listening.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    {
        // The first launch must replace the stale file and serve a second launch.
        auto first = acquire();
        auto& primary = std::get<PrimaryInstance>(first);
        ASSERT_GE(primary.fd(), 0) << primary.error();
        auto [second, received] = serve_while(primary, [&] { return acquire(); });
        EXPECT_TRUE(std::holds_alternative<HandedOver>(second));
        EXPECT_EQ(received.size(), 1u);
    }
    // Ended cleanly: socket gone, lock free for the next first launch.
    EXPECT_FALSE(fs::exists(path("-sic")));
    // Leaving the scope destroyed the instance, which removed the socket and released the lock, so
    // a new launch becomes the first instance with a socket.
    auto next = acquire();
    ASSERT_TRUE(std::holds_alternative<PrimaryInstance>(next));
    EXPECT_GE(std::get<PrimaryInstance>(next).fd(), 0);
}

TEST_F(SingleInstanceTest, moved_instance_keeps_the_lock) {
    auto first = acquire();
    // Destroying the moved-from object must neither remove the socket nor release the lock that
    // moved now owns.
    PrimaryInstance moved = std::move(std::get<PrimaryInstance>(first));
    first = HandedOver{}; // destroys the moved-from object
    ASSERT_GE(moved.fd(), 0);
    EXPECT_TRUE(fs::exists(path("-sic")));
    auto [second, received] = serve_while(moved, [&] { return acquire(); });
    EXPECT_TRUE(std::holds_alternative<HandedOver>(second));
}

TEST(prepare_runtime_dir, uses_a_private_xdg_runtime_dir) {
    // A TempDir is private, so the XDG folder is taken as it is.
    TempDir runtime;
    TempDir fallback;
    auto const env = [&](std::string_view name) -> std::optional<std::string> {
        return name == "XDG_RUNTIME_DIR" ? std::optional(runtime.path()) : std::nullopt;
    };
    EXPECT_EQ(prepare_runtime_dir(env, fallback.path()), runtime.path());
}

TEST(prepare_runtime_dir, falls_back_to_a_private_folder_of_ours) {
    // shared is made 0755 to play a runtime folder open to others.
    TempDir shared;
    ::chmod(shared.path().c_str(), 0755);
    TempDir fallback;
    // The fallback is a folder named after the user id inside the given parent.
    std::string const own = fallback.path() + "/orva-" + std::to_string(::getuid());
    struct Case {
        std::string_view name;
        std::optional<std::string> runtime;
    };
    Case const k_cases[] = {
        {"unset", std::nullopt},
        {"relative", "run/user"},
        {"missing", "/nonexistent/run"},
        {"open to others", shared.path()},
    };
    // The same fallback parent serves every case, so from the second case on the folder already
    // exists and must be accepted as it stands.
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        auto const env = [&](std::string_view name) -> std::optional<std::string> {
            return name == "XDG_RUNTIME_DIR" ? c.runtime : std::nullopt;
        };
        EXPECT_EQ(prepare_runtime_dir(env, fallback.path()), own);
        struct stat info {};
        ASSERT_EQ(::lstat(own.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // No permission bits may be set for group or others.
        EXPECT_EQ(info.st_mode & 077, 0u);
    }
}

TEST(prepare_runtime_dir, refuses_a_fallback_that_is_not_private) {
    auto const unset = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    std::string const name = "/orva-" + std::to_string(::getuid());
    {
        TempDir parent;
        // chmod after mkdir sets the mode exactly, since the umask may have cleared bits that
        // mkdir asked for.
        ASSERT_EQ(::mkdir((parent.path() + name).c_str(), 0755), 0);
        ::chmod((parent.path() + name).c_str(), 0755);
        auto const dir = prepare_runtime_dir(unset, parent.path());
        ASSERT_FALSE(dir.has_value());
        EXPECT_EQ(dir.error(),
                  "the runtime folder " + parent.path() + name + " is not a private folder of this user");
    }
    {
        TempDir parent;
        TempDir target; // private, but reached through a link someone planted
        // A symlink is refused even though its target is private.
        fs::create_directory_symlink(target.path(), parent.path() + name);
        auto const dir = prepare_runtime_dir(unset, parent.path());
        ASSERT_FALSE(dir.has_value());
        EXPECT_EQ(dir.error(),
                  "the runtime folder " + parent.path() + name + " is not a private folder of this user");
    }
    {
        TempDir parent;
        // A regular file in place of the folder is refused too.
        std::ofstream(parent.path() + name) << "file";
        EXPECT_FALSE(prepare_runtime_dir(unset, parent.path()).has_value());
    }
}

// When no runtime folder can be used, the launch runs as a first instance without a socket and
// passes on the error from prepare_runtime_dir.
TEST(acquire_single_instance, without_a_usable_folder_runs_alone) {
    TempDir parent;
    std::string const name = "/orva-" + std::to_string(::getuid());
    std::ofstream(parent.path() + name) << "file";
    SingleInstanceOptions options;
    options.fallback_parent = parent.path();
    auto const unset = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    auto launch = acquire_single_instance(k_id, {"/usr/bin/orva-desktop"}, unset, options);
    ASSERT_TRUE(std::holds_alternative<PrimaryInstance>(launch));
    EXPECT_EQ(std::get<PrimaryInstance>(launch).fd(), -1);
    EXPECT_EQ(std::get<PrimaryInstance>(launch).error(),
              "the runtime folder " + parent.path() + name + " is not a private folder of this user");
}

} // namespace
} // namespace orva::system
