/*
 * Exercises the single-instance handshake. A first launch takes a lock file (suffix "-sim") and
 * listens on a Unix socket (suffix "-sic") in a private runtime folder. A second launch connects,
 * sends an encoded hand-over of its working folder and arguments, and returns HandedOver once the
 * first instance has read the message through accept_message and answered with one byte. When the
 * lock holder does not answer in time, or no private folder can be had, the launch runs alone as a
 * PrimaryInstance with fd -1 and an error text. The fixture points XDG_RUNTIME_DIR at a fresh
 * temporary folder and shortens the timeouts.
 */
#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orva::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Prefix of the socket and lock file names that path() builds inside the runtime folder.
constexpr std::string_view k_id = "org.ilvo.desktop";

TEST(encode_hand_over, frames_tag_length_and_text) {
    // The text joins the working folder and each argument with a bar, and an eight-byte header
    // goes in front of it.
    std::string const bytes = encode_hand_over("/home/u", {"/usr/bin/orva", "--x"});
    std::string const text = "/home/u|/usr/bin/orva|--x";
    // The header's last four bytes carry the text's length high byte first:
    // "/home/u|/usr/bin/orva|--x" is 7 + 1 + 13 + 1 + 3 = 25 bytes.
    ASSERT_EQ(bytes.size(), 8 + text.size());
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x00\x00\x06\x06\x00\x00\x00\x19", 8)); // 1542, 25
    EXPECT_EQ(bytes.substr(8), text);
}

// Every bar separates, with no escaping. A trailing bar adds an empty argument, text with no bar
// is only the folder with no arguments, and a lone bar gives an empty folder and one empty
// argument. Bytes outside ASCII pass through unchanged.
TEST(parse_hand_over_text, splits_folder_and_arguments_at_every_bar) {
    struct Case {
        std::string_view text;
        SecondLaunch expected;
    };
    Case const k_cases[] = {
        {"/home/u|/usr/bin/orva|a b|", {"/home/u", {"/usr/bin/orva", "a b", ""}}},
        {"/home/u", {"/home/u", {}}},
        {"", {"", {}}},
        {"|", {"", {""}}},
        {"/dossier/été|/opt/orva", {"/dossier/été", {"/opt/orva"}}},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_hand_over_text(c.text), c.expected);
    }
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "orva-si-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in the string's own buffer, which is why the pattern is a
        // mutable local, and it creates the folder readable only by this user.
        m_path = ::mkdtemp(pattern.data()); // 0700
    }
    ~TempDir() { fs::remove_all(m_path); }
    std::string const& path() const { return m_path; }

private:
    std::string m_path;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    // The Environment answers only XDG_RUNTIME_DIR, with this test's folder; every other variable
    // reads as unset, so nothing from the real environment leaks in.
    Environment env() const {
        return [dir = m_runtime.path()](std::string_view name) -> std::optional<std::string> {
            if (name == "XDG_RUNTIME_DIR") {
                return dir;
            }
            return std::nullopt;
        };
    }
    // answer_timeout bounds how long a second launch waits for the first one's answer.
    // read_timeout (300 ms) bounds how long accept_message waits on a connection that sends too
    // little, which the bad-message test relies on. Fallback folders go under m_fallback.
    SingleInstanceOptions options(std::chrono::milliseconds answer = 3000ms) const {
        SingleInstanceOptions o;
        o.answer_timeout = answer;
        o.read_timeout = 300ms;
        o.fallback_parent = m_fallback.path();
        return o;
    }
    Launch acquire(std::vector<std::string> const& args = {"/usr/bin/orva-desktop"},
                   std::chrono::milliseconds answer = 3000ms) const {
        return acquire_single_instance(k_id, args, env(), options(answer));
    }
    // For example path("-sic") is "<runtime>/org.ilvo.desktop-sic", the socket, and path("-sim")
    // is the lock file.
    std::string path(std::string_view suffix) const {
        return m_runtime.path() + "/" + std::string(k_id) + std::string(suffix);
    }

    // Serves `primary` on this thread while `launch` runs on another, as the
    // main loop would: wait for readability, then accept.
    static std::pair<Launch, std::optional<SecondLaunch>> serve_while(PrimaryInstance& primary,
                                                                      std::function<Launch()> launch) {
        // The second launch blocks until it is answered or times out, so it has to run on another
        // thread while this one serves.
        auto second = std::async(std::launch::async, std::move(launch));
        std::optional<SecondLaunch> received;
        // The loop polls 20 ms at a time until the launch finishes. Only a poll that reports
        // readability leads to accept_message, and the last message received is kept.
        while (second.wait_for(0s) != std::future_status::ready) {
            pollfd p{primary.fd(), POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                if (auto message = primary.accept_message()) {
                    received = std::move(message);
                }
            }
        }
        return {second.get(), std::move(received)};
    }

    TempDir m_runtime;
    TempDir m_fallback;
};

// A raw client of the socket. The path is copied with its terminating NUL, and the connect is
// expected to succeed.
int connect_to(std::string const& path) {
    int const fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

TEST_F(SingleInstanceTest, second_launch_hands_over_folder_and_arguments) {
    auto first = acquire();
    ASSERT_TRUE(std::holds_alternative<PrimaryInstance>(first));
    auto& primary = std::get<PrimaryInstance>(first);
    ASSERT_GE(primary.fd(), 0) << primary.error();
    EXPECT_EQ(primary.error(), "");

    struct stat info {};
    // The socket file must exist as a socket with mode exactly 0600 once the first instance holds
    // the lock.
    ASSERT_EQ(::stat(path("-sic").c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    std::vector<std::string> const args = {"/usr/bin/orva-desktop", "--flag", "deux mots", "é"};
    auto [second, received] = serve_while(primary, [&] { return acquire(args); });
    EXPECT_TRUE(std::holds_alternative<HandedOver>(second));
    ASSERT_TRUE(received.has_value());
    // The second launch runs in this same process, so the folder it hands over is the test's own
    // current folder.
    EXPECT_EQ(received->cwd, fs::current_path().string());
    EXPECT_EQ(received->args, args);
}

// accept_message on a listening socket with no pending connection has to return nothing at once.
TEST_F(SingleInstanceTest, nothing_pending_returns_none_without_blocking) {
    auto first = acquire();
    auto& primary = std::get<PrimaryInstance>(first);
    // A blocking accept would hang here (and fail by the test's time limit).
    EXPECT_EQ(primary.accept_message(), std::nullopt);
}

// This lock is held by the test, not by an instance, so no socket ever answers: the launch still
// becomes primary, without a socket (fd -1) and with an error naming the lock file.
TEST_F(SingleInstanceTest, lock_held_without_a_socket_starts_a_complete_instance) {
    int const lock = ::open(path("-sim").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    auto launch = acquire();
    ASSERT_TRUE(std::holds_alternative<PrimaryInstance>(launch));
    auto const& instance = std::get<PrimaryInstance>(launch);
    EXPECT_EQ(instance.fd(), -1);
    EXPECT_EQ(instance.error(), "another instance holds " + path("-sim") + " but does not answer");
    ::close(lock);
}

// The first instance never calls accept_message during the 200 ms answer timeout, so the second
// launch gives up and runs alone.
TEST_F(SingleInstanceTest, unanswered_launch_runs_alone_and_its_late_message_is_dropped) {
    auto first = acquire();
    auto& primary = std::get<PrimaryInstance>(first);
    // The first instance is hung: it listens but never accepts in time.
    auto second = acquire({"/usr/bin/orva-desktop"}, 200ms);
    ASSERT_TRUE(std::holds_alternative<PrimaryInstance>(second));
    EXPECT_EQ(std::get<PrimaryInstance>(second).fd(), -1);
    // When it wakes up, the launch has gone its own way: no hand-over.
    EXPECT_EQ(primary.accept_message(), std::nullopt);
}

// Each malformed message must give nothing and no answer byte, and must not stop the listener from
// taking a good message afterwards.
TEST_F(SingleInstanceTest, bad_messages_are_dropped) {
    auto first = acquire();
    auto& primary = std::get<PrimaryInstance>(first);
    std::string const good = encode_hand_over("/x", {"/bin/orva"});
    std::string wrong_tag = good;
    // Only the header's fourth byte changes, so the tag differs and everything else stays valid.
    wrong_tag[3] = 0x07;
    // The header announces a 65537-byte text, one more than 64 KiB.
    std::string too_long = std::string("\x00\x00\x06\x06\x00\x01\x00\x01", 8) + std::string(65537, 'a');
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
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        int const fd = connect_to(path("-sic"));
        // Sending at most 4096 bytes keeps send from blocking on a full socket buffer, since
        // nothing reads until accept_message runs later on this same thread.
        ASSERT_EQ(::send(fd, c.bytes.data(), std::min<std::size_t>(c.bytes.size(), 4096), MSG_NOSIGNAL),
                  static_cast<ssize_t>(std::min<std::size_t>(c.bytes.size(), 4096)));
        // The connection stays open: only the read time limit ends the wait.
        EXPECT_EQ(primary.accept_message(), std::nullopt);
        char answer = 0;
        // With MSG_DONTWAIT both -1 (nothing to read) and 0 (closed) pass; only a received byte
        // fails the check.
        EXPECT_LE(::recv(fd, &answer, 1, MSG_DONTWAIT), 0); // no answer
        ::close(fd);
    }
    // The instance still takes a good message afterwards.
    int const fd = connect_to(path("-sic"));
    ASSERT_EQ(::send(fd, good.data(), good.size(), MSG_NOSIGNAL), static_cast<ssize_t>(good.size()));
    auto const received = primary.accept_message();
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(*received, (SecondLaunch{"/x", {"/bin/orva"}}));
    char answer = 0;
    // A good message is acknowledged with the single byte 1.
    EXPECT_EQ(::recv(fd, &answer, 1, 0), 1);
    EXPECT_EQ(answer, 1);
    ::close(fd);
}

// Root is needed so the child can drop to uid and gid 65534. The child exits 0 only when connect
// fails with EACCES, 1 on any other outcome, and 2 when dropping the ids fails.
TEST_F(SingleInstanceTest, another_user_cannot_reach_the_socket) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    auto first = acquire();
    ASSERT_GE(std::get<PrimaryInstance>(first).fd(), 0);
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

// The socket file left behind has nothing listening on it, so the next first launch has to replace
// it and still serve. Leaving its scope must remove the file and free the lock.
TEST_F(SingleInstanceTest, stale_socket_file_is_replaced_and_removed_at_the_end) {
    {
        // A socket file left by a crashed instance: bound, never removed.
        int const fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string const p = path("-sic");
        std::memcpy(address.sun_path, p.c_str(), p.size() + 1);
        // bind creates the socket file, and close does not remove it, which leaves the file
        // exactly as a crash would.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    {
        auto first = acquire();
        auto& primary = std::get<PrimaryInstance>(first);
        ASSERT_GE(primary.fd(), 0) << primary.error();
        auto [second, received] = serve_while(primary, [&] { return acquire(); });
        EXPECT_TRUE(std::holds_alternative<HandedOver>(second));
        EXPECT_TRUE(received.has_value());
    }
    // Ended cleanly: socket gone, lock free for the next first launch.
    EXPECT_FALSE(fs::exists(path("-sic")));
    auto next = acquire();
    ASSERT_TRUE(std::holds_alternative<PrimaryInstance>(next));
    EXPECT_GE(std::get<PrimaryInstance>(next).fd(), 0);
}

// After the move, destroying the moved-from object must neither unlink the socket nor release the
// lock that the moved-to object now owns.
TEST_F(SingleInstanceTest, moved_instance_keeps_the_lock) {
    auto first = acquire();
    PrimaryInstance moved = std::move(std::get<PrimaryInstance>(first));
    // Assigning HandedOver destroys the PrimaryInstance held in the variant, which is what the
    // test needs to trigger.
    first = HandedOver{}; // destroys the moved-from object
    ASSERT_GE(moved.fd(), 0);
    EXPECT_TRUE(fs::exists(path("-sic")));
    auto [second, received] = serve_while(moved, [&] { return acquire(); });
    EXPECT_TRUE(std::holds_alternative<HandedOver>(second));
}

// A set, absolute, existing folder open only to this user is taken as is; the mkdtemp folder has
// mode 0700.
TEST(prepare_runtime_dir, uses_a_private_xdg_runtime_dir) {
    TempDir runtime;
    TempDir fallback;
    auto const env = [&](std::string_view name) -> std::optional<std::string> {
        return name == "XDG_RUNTIME_DIR" ? std::optional(runtime.path()) : std::nullopt;
    };
    EXPECT_EQ(prepare_runtime_dir(env, fallback.path()), runtime.path());
}

// Every refused XDG_RUNTIME_DIR leads to "<fallback>/orva-<uid>", created without group or other
// bits. The same folder is reused for every case after the first.
TEST(prepare_runtime_dir, falls_back_to_a_private_folder_of_ours) {
    TempDir shared;
    ::chmod(shared.path().c_str(), 0755);
    TempDir fallback;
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
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        auto const env = [&](std::string_view name) -> std::optional<std::string> {
            return name == "XDG_RUNTIME_DIR" ? c.runtime : std::nullopt;
        };
        EXPECT_EQ(prepare_runtime_dir(env, fallback.path()), own);
        struct stat info {};
        ASSERT_EQ(::lstat(own.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 077, 0u);
    }
}

// An existing fallback path is refused unless it is a real folder private to this user: a 0755
// folder, a symlink (even one to a private folder) and a plain file all fail.
TEST(prepare_runtime_dir, refuses_a_fallback_that_is_not_private) {
    auto const unset = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    std::string const name = "/orva-" + std::to_string(::getuid());
    {
        TempDir parent;
        // chmod after mkdir sets the mode to exactly 0755 whatever the umask removed when the
        // folder was made.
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
        fs::create_directory_symlink(target.path(), parent.path() + name);
        auto const dir = prepare_runtime_dir(unset, parent.path());
        ASSERT_FALSE(dir.has_value());
        EXPECT_EQ(dir.error(),
                  "the runtime folder " + parent.path() + name + " is not a private folder of this user");
    }
    {
        TempDir parent;
        std::ofstream(parent.path() + name) << "file";
        EXPECT_FALSE(prepare_runtime_dir(unset, parent.path()).has_value());
    }
}

// With no usable folder there is neither lock nor socket, so acquire_single_instance runs alone
// with fd -1 and passes on prepare_runtime_dir's error text.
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
} // namespace orva::platform
