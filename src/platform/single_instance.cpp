/*
 * Implements the one-instance-per-user handshake described in the header.
 * `acquire_single_instance` picks a private folder with `prepare_runtime_dir` and tries a
 * non-blocking `flock` on the lock file there. The winner removes any stale socket file, binds and
 * listens, and its descriptors move into a `PrimaryInstance` through `SingleInstanceAccess`. A
 * loser encodes its folder and arguments, and `hand_over` connects, checks the peer's user, writes
 * the message and waits for the one-byte answer. `PrimaryInstance::accept_message` runs the other
 * side: it reads the header, checks the tag and length, reads the text, answers, then parses.
 */
#include "platform/single_instance.h"

#include <cassert>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace orva::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Two big-endian uint32 fields, the tag then the text length, four bytes each.
constexpr std::size_t k_header_size = 8;
// The byte the listener sends once it has the whole message, and the only answer the launch
// accepts.
constexpr unsigned char k_answer = 1;

// Most significant byte first, e.g. 1542 = 0x00000606 gives the bytes 0x00 0x00 0x06 0x06.
void put_u32(std::string& out, std::uint32_t value) {
    out += static_cast<char>((value >> 24) & 0xff);
    out += static_cast<char>((value >> 16) & 0xff);
    out += static_cast<char>((value >> 8) & 0xff);
    out += static_cast<char>(value & 0xff);
}

// Inverse of put_u32; the unsigned bytes keep values above 0x7f from sign-extending.
std::uint32_t get_u32(unsigned char const* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

// Reads errno when called, so it must run right after the failing call.
std::string system_error(std::string const& what) {
    return what + ": " + std::strerror(errno);
}

// Owns one descriptor, -1 for none, and closes it on destruction unless it was released; copying
// is deleted so it is closed once.
class Fd {
public:
    explicit Fd(int fd = -1)
        : m_fd(fd) {}
    Fd(Fd const&) = delete;
    Fd& operator=(Fd const&) = delete;
    ~Fd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int get() const { return m_fd; }
    // Hands ownership to the caller (the PrimaryInstance) and leaves -1, so the destructor no
    // longer closes it.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Clamped at 0 because a negative poll timeout would wait forever; a deadline already passed makes
// poll return at once.
int remaining_ms(Clock::time_point deadline) {
    auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    // On EINTR the loop polls again with the time left recomputed, so interruptions never extend
    // the deadline.
    while (true) {
        pollfd p{fd, events, 0};
        int const n = ::poll(&p, 1, remaining_ms(deadline));
        if (n > 0) {
            return true;
        }
        // n == 0 is the deadline passing; any error other than EINTR also fails.
        if (n == 0 || errno != EINTR) {
            return false;
        }
    }
}

// Reads exactly `size` bytes from a non-blocking socket before the deadline.
bool read_exactly(int fd, unsigned char* out, std::size_t size, Clock::time_point deadline) {
    std::size_t got = 0;
    while (got < size) {
        ssize_t const n = ::recv(fd, out + got, size - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        // The peer closed before `size` bytes arrived: a short message is a failure.
        if (n == 0) {
            return false;
        }
        if (errno == EINTR) {
            continue;
        }
        // Only "would block" leads to waiting for readability; the loop then retries recv.
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait_for(fd, POLLIN, deadline)) {
            return false;
        }
    }
    return true;
}

bool write_all(int fd, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end
        // the process.
        ssize_t const n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A zero-byte send with bytes left counts as failure, so the loop cannot spin.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || !wait_for(fd, POLLOUT, deadline)) {
            return false;
        }
    }
    return true;
}

// SO_PEERCRED gives the user of the process on the other end; the length check rejects a short
// answer.
bool peer_is_us(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred &&
           cred.uid == ::getuid();
}

// A folder that only we can enter: ours, and no permission bits for the
// group or others. `follow` says whether a symbolic link may lead to it.
bool is_private_dir(std::string const& path, bool follow) {
    struct stat info {};
    // With lstat a symbolic link is not S_ISDIR, so `follow == false` refuses links.
    int const rc = follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    // 077 masks the group and other bits: 0700 passes, 0750 fails.
    return rc == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

std::optional<sockaddr_un> socket_address(std::string const& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its terminating NUL must fit in sun_path; the memcpy below copies that NUL too.
    if (path.size() >= sizeof address.sun_path) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

std::string current_dir() {
    // Doubles the buffer on ERANGE (4096, 8192, …) and gives up with an empty string once it
    // passes 1 MiB, so the message then carries an empty folder.
    std::vector<char> buffer(4096);
    while (true) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            return std::string(buffer.data());
        }
        if (errno != ERANGE || buffer.size() > (1u << 20)) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Hands the launch over to the instance listening at `path`. False when
// nobody takes it in time, so that the launch carries on by itself.
bool hand_over(std::string const& path, std::string const& message, std::chrono::milliseconds timeout) {
    auto const address = socket_address(path);
    if (!address) {
        return false;
    }
    // Non-blocking so the write and the read below are bounded by the deadline.
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) {
        return false;
    }
    // A Unix-domain connect never stays in progress: it connects, or fails
    // at once (no socket file, no listener, or a full backlog of a hung one).
    if (::connect(fd.get(), reinterpret_cast<sockaddr const*>(&*address), sizeof *address) != 0) {
        return false;
    }
    // Only a listener of this same user gets the folder and arguments.
    if (!peer_is_us(fd.get())) {
        return false;
    }
    // One deadline covers both sending and waiting for the answer.
    auto const deadline = Clock::now() + timeout;
    if (!write_all(fd.get(), message, deadline)) {
        return false;
    }
    unsigned char answer = 0;
    // A closed connection, a timeout or any other byte means nobody took the launch.
    return read_exactly(fd.get(), &answer, 1, deadline) && answer == k_answer;
}

} // namespace

// For cwd "/home" and args {"app", "x"} the text is "/home|app|x" (11 bytes), and the message is 8
// + 11 = 19 bytes.
std::string encode_hand_over(std::string_view cwd, std::vector<std::string> const& args) {
    std::string text(cwd);
    for (auto const& arg : args) {
        text += '|';
        text += arg;
    }
    std::string out;
    out.reserve(k_header_size + text.size());
    put_u32(out, k_hand_over_tag);
    put_u32(out, static_cast<std::uint32_t>(text.size()));
    return out + text;
}

// "/home|app|x" gives cwd "/home" and args {"app", "x"}; text without "|" gives the folder alone
// and no arguments; a trailing "|" adds an empty last argument.
SecondLaunch parse_hand_over_text(std::string_view text) {
    SecondLaunch launch;
    auto const first = text.find('|');
    launch.cwd = std::string(text.substr(0, first));
    if (first == std::string_view::npos) {
        return launch;
    }
    text.remove_prefix(first + 1);
    while (true) {
        auto const bar = text.find('|');
        launch.args.emplace_back(text.substr(0, bar));
        if (bar == std::string_view::npos) {
            break;
        }
        text.remove_prefix(bar + 1);
    }
    return launch;
}

Result<std::string> prepare_runtime_dir(Environment const& env, std::string const& fallback_parent) {
    // Here stat follows links, so a linked XDG_RUNTIME_DIR is accepted when its target is private.
    if (auto dir = env("XDG_RUNTIME_DIR"); dir && dir->starts_with('/') && is_private_dir(*dir, true)) {
        return *dir;
    }
    std::string const dir = fallback_parent + "/orva-" + std::to_string(::getuid());
    // EEXIST is accepted, and the lstat check below then refuses an existing link or a folder of
    // another user.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail(system_error("cannot create the runtime folder " + dir));
    }
    if (!is_private_dir(dir, false)) {
        return fail("the runtime folder " + dir + " is not a private folder of this user");
    }
    return dir;
}

// PrimaryInstance's default constructor is private; this friend is the only code that builds one
// and fills its fields.
class SingleInstanceAccess {
public:
    static PrimaryInstance make(std::chrono::milliseconds read_timeout) {
        PrimaryInstance instance;
        instance.m_read_timeout = read_timeout;
        return instance;
    }
    static void set_error(PrimaryInstance& instance, std::string error) {
        instance.m_error = std::move(error);
    }
    static void set_lock(PrimaryInstance& instance, int fd) { instance.m_lock_fd = fd; }
    static void set_listener(PrimaryInstance& instance, int fd, std::string path) {
        instance.m_listen_fd = fd;
        instance.m_socket_path = std::move(path);
    }
};

// The source is left with -1 descriptors and an empty path, so its destructor releases nothing.
PrimaryInstance::PrimaryInstance(PrimaryInstance&& other) noexcept
    : m_lock_fd(std::exchange(other.m_lock_fd, -1))
    , m_listen_fd(std::exchange(other.m_listen_fd, -1))
    , m_socket_path(std::exchange(other.m_socket_path, {}))
    , m_error(std::move(other.m_error))
    , m_read_timeout(other.m_read_timeout) {}

PrimaryInstance& PrimaryInstance::operator=(PrimaryInstance&& other) noexcept {
    // The other object's destructor releases what this one held.
    std::swap(m_lock_fd, other.m_lock_fd);
    std::swap(m_listen_fd, other.m_listen_fd);
    std::swap(m_socket_path, other.m_socket_path);
    std::swap(m_error, other.m_error);
    std::swap(m_read_timeout, other.m_read_timeout);
    return *this;
}

PrimaryInstance::~PrimaryInstance() {
    if (m_listen_fd >= 0) {
        ::close(m_listen_fd);
        m_listen_fd = -1;
    }
    // Only while the lock is still ours: the file may belong to a later
    // instance as soon as it is released.
    if (!m_socket_path.empty()) {
        ::unlink(m_socket_path.c_str());
        m_socket_path.clear();
    }
    if (m_lock_fd >= 0) {
        ::close(m_lock_fd);
        m_lock_fd = -1;
    }
}

// Reads a message from one connection; the connection is closed by `Fd` on every return path.
std::optional<SecondLaunch> PrimaryInstance::accept_message() {
    if (m_listen_fd < 0) {
        return std::nullopt;
    }
    // With a non-blocking listener, an empty backlog makes accept4 fail at once, giving none.
    Fd connection(::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (connection.get() < 0 || !peer_is_us(connection.get())) {
        return std::nullopt;
    }
    // One deadline bounds both the header and the text, so a slow peer cannot hold the main thread
    // longer than m_read_timeout.
    auto const deadline = Clock::now() + m_read_timeout;
    unsigned char header[k_header_size];
    if (!read_exactly(connection.get(), header, sizeof header, deadline)) {
        return std::nullopt;
    }
    std::uint32_t const tag = get_u32(header);
    std::uint32_t const length = get_u32(header + 4);
    // The length is checked before the buffer is allocated, so at most 64 KiB is reserved per
    // connection.
    if (tag != k_hand_over_tag || length > k_max_hand_over_size) {
        return std::nullopt;
    }
    std::string text(length, '\0');
    if (!read_exactly(connection.get(), reinterpret_cast<unsigned char*>(text.data()), length, deadline)) {
        return std::nullopt;
    }
    // A launch that gave up waiting runs as an instance of its own by now;
    // acting on its message as well would answer it twice.
    char const answer = static_cast<char>(k_answer);
    if (::send(connection.get(), &answer, 1, MSG_NOSIGNAL) != 1) {
        return std::nullopt;
    }
    return parse_hand_over_text(text);
}

Launch acquire_single_instance(std::string_view identifier, std::vector<std::string> const& args,
                               Environment const& env, SingleInstanceOptions const& options) {
    // The identifier becomes a file name in the runtime folder, hence no "/"; the assert only
    // checks this in debug builds.
    assert(!identifier.empty() && identifier.find('/') == std::string_view::npos);
    PrimaryInstance instance = SingleInstanceAccess::make(options.read_timeout);

    // Each early return hands back an instance with -1 descriptors and an error text, which runs
    // without hand-overs.
    auto const dir = prepare_runtime_dir(env, options.fallback_parent);
    if (!dir) {
        SingleInstanceAccess::set_error(instance, dir.error());
        return instance;
    }
    // With dir "/run/user/1000" and identifier "app" the files are "/run/user/1000/app-sim" and
    // "/run/user/1000/app-sic".
    std::string const lock_path = *dir + "/" + std::string(identifier) + "-sim";
    std::string const socket_path = *dir + "/" + std::string(identifier) + "-sic";

    // O_NOFOLLOW makes the open fail when a symbolic link sits at the lock's name.
    Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0) {
        SingleInstanceAccess::set_error(instance, system_error("cannot open " + lock_path));
        return instance;
    }
    int rc;
    // LOCK_NB makes a held lock fail with EWOULDBLOCK instead of waiting; only EINTR is retried.
    while ((rc = ::flock(lock.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        // EWOULDBLOCK means another process holds the lock; any other error is a setup failure.
        if (errno != EWOULDBLOCK) {
            SingleInstanceAccess::set_error(instance, system_error("cannot lock " + lock_path));
            return instance;
        }
        std::string const message = encode_hand_over(current_dir(), args);
        // The text length is the message size minus the header; text over 64 KiB is never sent and
        // the launch runs as its own instance.
        if (message.size() - k_header_size <= k_max_hand_over_size &&
            hand_over(socket_path, message, options.answer_timeout)) {
            return HandedOver{};
        }
        SingleInstanceAccess::set_error(instance,
                                        "another instance holds " + lock_path + " but does not answer");
        return instance;
    }
    // From here the instance owns the lock, so later failures still release it through its
    // destructor.
    SingleInstanceAccess::set_lock(instance, lock.release());

    // Whatever is at the socket's name was left by an instance that no
    // longer holds the lock.
    if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT) {
        SingleInstanceAccess::set_error(instance, system_error("cannot remove the stale " + socket_path));
        return instance;
    }
    auto const address = socket_address(socket_path);
    if (!address) {
        SingleInstanceAccess::set_error(instance, "the socket path " + socket_path + " is too long");
        return instance;
    }
    Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (listener.get() < 0) {
        SingleInstanceAccess::set_error(instance, system_error("cannot create a socket"));
        return instance;
    }
    // bind creates the socket file at socket_path.
    if (::bind(listener.get(), reinterpret_cast<sockaddr const*>(&*address), sizeof *address) != 0) {
        SingleInstanceAccess::set_error(instance, system_error("cannot bind " + socket_path));
        return instance;
    }
    // The folder already keeps others out; the mode says the same on the file.
    ::chmod(socket_path.c_str(), 0600);
    // Up to 16 connections may wait to be accepted.
    if (::listen(listener.get(), 16) != 0) {
        SingleInstanceAccess::set_error(instance, system_error("cannot listen on " + socket_path));
        ::unlink(socket_path.c_str());
        return instance;
    }
    // The path is recorded only now, so the destructor unlinks only a file this instance bound and
    // listens on.
    SingleInstanceAccess::set_listener(instance, listener.release(), socket_path);
    return instance;
}

} // namespace orva::platform
