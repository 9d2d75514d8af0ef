#include "system/single_instance.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace orva::system {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t k_header_size = 8;
constexpr unsigned char k_answer = 1;
// Connections the kernel keeps for the instance until it takes them: far
// more than `max_readers`, so that a launch can still connect while the
// instance reads others and takes it as soon as a place is free.
constexpr int k_backlog = 128;
// How long a launch waits before it tries the lock and the socket again.
constexpr auto k_retry_pause = std::chrono::milliseconds(20);
// How long the instance leaves pending connections alone after the system
// refused to hand it one (out of descriptors), instead of being woken for
// them again at once.
constexpr auto k_accept_pause = std::chrono::milliseconds(100);
constexpr char k_extension_mark = '\0';
constexpr std::string_view k_startup_id_name = "DESKTOP_STARTUP_ID";
constexpr std::string_view k_activation_token_name = "XDG_ACTIVATION_TOKEN";

void put_u32(std::string& out, std::uint32_t value) {
    out += static_cast<char>((value >> 24) & 0xff);
    out += static_cast<char>((value >> 16) & 0xff);
    out += static_cast<char>((value >> 8) & 0xff);
    out += static_cast<char>(value & 0xff);
}

std::uint32_t get_u32(char const* bytes) {
    auto const byte = [&](int i) { return std::uint32_t{static_cast<unsigned char>(bytes[i])}; };
    return (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
}

std::string system_error(std::string const& what) {
    return what + ": " + std::strerror(errno);
}

int remaining_ms(Clock::time_point deadline) {
    auto const left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until `fd` is ready for `events` (or hung up) or the deadline passes.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    while (true) {
        pollfd p{fd, events, 0};
        int const n = ::poll(&p, 1, remaining_ms(deadline));
        if (n > 0) {
            return true;
        }
        if (n == 0 || errno != EINTR) {
            return false;
        }
    }
}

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
    int const rc = follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    return rc == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

std::optional<sockaddr_un> socket_address(std::string const& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

std::string current_dir() {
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

StartupIdentity startup_identity(Environment const& env) {
    return {env(k_startup_id_name).value_or(""), env(k_activation_token_name).value_or("")};
}

// How one attempt to hand over ended.
enum class Attempt {
    // The running instance took the launch.
    answered,
    // Nobody listens at the socket (the instance is starting, or has ended),
    // its backlog is full, or it closed the connection without an answer (it
    // is ending): worth trying the lock again.
    ended,
    // Connected, but no answer by the deadline (a hung instance), or the
    // attempt cannot work at all.
    unanswered,
};

Attempt hand_over(std::string const& path, std::string_view message, Clock::time_point deadline) {
    auto const address = socket_address(path);
    if (!address) {
        return Attempt::unanswered;
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) {
        return Attempt::unanswered;
    }
    // A Unix-domain connect never stays in progress: it connects, or fails
    // at once (no socket file, no listener, or a full backlog).
    if (::connect(fd.get(), reinterpret_cast<sockaddr const*>(&*address), sizeof *address) != 0) {
        return Attempt::ended;
    }
    if (!peer_is_us(fd.get())) {
        return Attempt::unanswered;
    }
    while (!message.empty()) {
        ssize_t const n = ::send(fd.get(), message.data(), message.size(), MSG_NOSIGNAL);
        if (n > 0) {
            message.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_for(fd.get(), POLLOUT, deadline)) {
                return Attempt::unanswered;
            }
        } else {
            return Attempt::ended; // EPIPE, ECONNRESET: the instance let go of the connection
        }
    }
    while (true) {
        unsigned char answer = 0;
        ssize_t const n = ::recv(fd.get(), &answer, 1, 0);
        if (n == 1) {
            return answer == k_answer ? Attempt::answered : Attempt::unanswered;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_for(fd.get(), POLLIN, deadline)) {
                return Attempt::unanswered;
            }
            continue;
        }
        return Attempt::ended; // end of stream or ECONNRESET, without an answer
    }
}

} // namespace

std::string encode_hand_over(SecondLaunch const& launch) {
    // The extension fields are the part the receiver uses: they are kept
    // first, then the folder, then as many arguments as still fit.
    std::string extensions;
    auto const add_extension = [&](std::string_view name, std::string const& value) {
        if (value.empty() || value.find('|') != std::string::npos) {
            return;
        }
        std::string field = "|";
        field += k_extension_mark;
        field += name;
        field += '=';
        field += value;
        if (extensions.size() + field.size() <= k_max_hand_over_size) {
            extensions += field;
        }
    };
    add_extension(k_startup_id_name, launch.identity.startup_id);
    add_extension(k_activation_token_name, launch.identity.activation_token);

    std::string text = launch.cwd.size() + extensions.size() <= k_max_hand_over_size ? launch.cwd : "";
    std::size_t room = k_max_hand_over_size - text.size() - extensions.size();
    for (auto const& arg : launch.args) {
        if (arg.size() + 1 > room) {
            break;
        }
        text += '|';
        text += arg;
        room -= arg.size() + 1;
    }
    text += extensions;

    std::string out;
    out.reserve(k_header_size + text.size());
    put_u32(out, k_hand_over_tag);
    put_u32(out, static_cast<std::uint32_t>(text.size()));
    return out + text;
}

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
        std::string_view field = text.substr(0, bar);
        if (!field.starts_with(k_extension_mark)) {
            launch.args.emplace_back(field);
        } else if (auto const equals = field.find('='); equals != std::string_view::npos) {
            // Names this build does not know come from a newer launch: ignored.
            std::string_view const name = field.substr(1, equals - 1);
            std::string_view const value = field.substr(equals + 1);
            if (name == k_startup_id_name) {
                launch.identity.startup_id = value;
            } else if (name == k_activation_token_name) {
                launch.identity.activation_token = value;
            }
        }
        if (bar == std::string_view::npos) {
            break;
        }
        text.remove_prefix(bar + 1);
    }
    return launch;
}

Result<std::string> prepare_runtime_dir(Environment const& env, std::string const& fallback_parent) {
    if (auto dir = env("XDG_RUNTIME_DIR"); dir && dir->starts_with('/') && is_private_dir(*dir, true)) {
        return *dir;
    }
    std::string const dir = fallback_parent + "/orva-" + std::to_string(::getuid());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail(system_error("cannot create the runtime folder " + dir));
    }
    if (!is_private_dir(dir, false)) {
        return fail("the runtime folder " + dir + " is not a private folder of this user");
    }
    return dir;
}

// The listening side: the socket, the connections being read, and one
// epoll set that holds them with a timer for their deadlines, so that the
// main loop watches a single descriptor and never waits on a connection.
struct PrimaryInstance::Receiver {
    struct Connection {
        int fd = -1;
        Clock::time_point deadline;
        std::string bytes; // header and text, as far as they arrived
    };
    // What one read did to a connection.
    enum class Progress { waiting, complete, dropped };

    int listen_fd = -1;
    int poll_fd = -1;  // epoll: the listener while taking, the connections, the timer
    int timer_fd = -1; // fires at the earliest deadline
    std::string socket_path;
    std::chrono::milliseconds read_timeout{0};
    std::size_t max_readers = 1;
    std::vector<Connection> connections; // in the order taken, so by deadline
    bool taking = false;                 // the listener is in the epoll set
    Clock::time_point accept_paused_until{};

    Receiver() = default;
    Receiver(Receiver const&) = delete;
    Receiver& operator=(Receiver const&) = delete;

    ~Receiver() {
        for (auto const& connection : connections) {
            ::close(connection.fd);
        }
        if (listen_fd >= 0) {
            ::close(listen_fd);
        }
        // Only while the lock is still ours (the receiver goes first): the
        // file may belong to a later instance as soon as it is released.
        if (!socket_path.empty()) {
            ::unlink(socket_path.c_str());
        }
        if (timer_fd >= 0) {
            ::close(timer_fd);
        }
        if (poll_fd >= 0) {
            ::close(poll_fd);
        }
    }

    bool watch(int fd) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        return ::epoll_ctl(poll_fd, EPOLL_CTL_ADD, fd, &event) == 0;
    }

    void close_connection(int fd) {
        auto const found =
            std::find_if(connections.begin(), connections.end(), [fd](auto const& c) { return c.fd == fd; });
        if (found != connections.end()) {
            ::epoll_ctl(poll_fd, EPOLL_CTL_DEL, fd, nullptr);
            ::close(fd);
            connections.erase(found);
        }
    }

    // Reads what has arrived, never more than the message announced.
    static Progress read_some(Connection& connection) {
        while (true) {
            std::size_t total = k_header_size;
            if (connection.bytes.size() >= k_header_size) {
                std::uint32_t const tag = get_u32(connection.bytes.data());
                std::uint32_t const length = get_u32(connection.bytes.data() + 4);
                if (tag != k_hand_over_tag || length > k_max_hand_over_size) {
                    return Progress::dropped;
                }
                total += length;
                if (connection.bytes.size() == total) {
                    return Progress::complete;
                }
            }
            std::array<char, 4096> buffer;
            std::size_t const want = std::min(buffer.size(), total - connection.bytes.size());
            ssize_t const n = ::recv(connection.fd, buffer.data(), want, 0);
            if (n > 0) {
                connection.bytes.append(buffer.data(), static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return Progress::waiting;
            }
            return Progress::dropped; // the launch went away before its message was complete
        }
    }

    // Reads the connection; a complete message is answered, added to
    // `received` and the connection closed, as is a dropped one.
    void serve(int fd, std::vector<SecondLaunch>& received) {
        auto const found =
            std::find_if(connections.begin(), connections.end(), [fd](auto const& c) { return c.fd == fd; });
        if (found == connections.end()) {
            return;
        }
        switch (read_some(*found)) {
        case Progress::waiting:
            return;
        case Progress::complete: {
            // A launch that gave up waiting runs as an instance of its own by
            // now; acting on its message as well would answer it twice.
            char const answer = static_cast<char>(k_answer);
            if (::send(fd, &answer, 1, MSG_NOSIGNAL) == 1) {
                received.push_back(
                    parse_hand_over_text(std::string_view(found->bytes).substr(k_header_size)));
            }
            break;
        }
        case Progress::dropped:
            break;
        }
        close_connection(fd);
    }

    void take_connections(Clock::time_point now, std::vector<SecondLaunch>& received) {
        if (now < accept_paused_until) {
            return;
        }
        while (connections.size() < max_readers) {
            UniqueFd connection(::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (connection.get() < 0) {
                if (errno == EINTR || errno == ECONNABORTED) {
                    continue;
                }
                if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    accept_paused_until = now + k_accept_pause;
                }
                return;
            }
            if (!peer_is_us(connection.get()) || !watch(connection.get())) {
                continue;
            }
            int const fd = connection.release();
            connections.push_back({fd, now + read_timeout, {}});
            // The launch sends its message right after connecting: most of
            // the time it is all there already.
            serve(fd, received);
        }
    }

    void expire(Clock::time_point now) {
        while (!connections.empty() && connections.front().deadline <= now) {
            close_connection(connections.front().fd);
        }
    }

    // Watches the listener only while there is room for another reader, and
    // sets the timer to the next moment something must be dropped or tried.
    void rearm(Clock::time_point now) {
        bool const take = connections.size() < max_readers && now >= accept_paused_until;
        if (take != taking) {
            if (take) {
                taking = watch(listen_fd);
            } else {
                ::epoll_ctl(poll_fd, EPOLL_CTL_DEL, listen_fd, nullptr);
                taking = false;
            }
        }
        std::optional<Clock::time_point> next;
        if (!connections.empty()) {
            next = connections.front().deadline;
        }
        if (accept_paused_until > now) {
            next = next ? std::min(*next, accept_paused_until) : accept_paused_until;
        }
        itimerspec spec{};
        if (next) {
            auto const left = std::max<Clock::duration>(*next - now, std::chrono::nanoseconds(1));
            auto const seconds = std::chrono::floor<std::chrono::seconds>(left);
            spec.it_value.tv_sec = static_cast<time_t>(seconds.count());
            spec.it_value.tv_nsec = static_cast<long>(std::chrono::nanoseconds(left - seconds).count());
        }
        ::timerfd_settime(timer_fd, 0, &spec, nullptr);
    }
};

class SingleInstanceAccess {
public:
    static void set_error(PrimaryInstance& instance, std::string error) {
        instance.m_error = std::move(error);
    }
    static void set_lock(PrimaryInstance& instance, UniqueFd fd) { instance.m_lock = std::move(fd); }
    static void set_receiver(PrimaryInstance& instance, std::unique_ptr<PrimaryInstance::Receiver> receiver) {
        instance.m_receiver = std::move(receiver);
    }
    static std::unique_ptr<PrimaryInstance::Receiver> make_receiver() {
        return std::make_unique<PrimaryInstance::Receiver>();
    }
    static PrimaryInstance make() { return PrimaryInstance(); }
};

PrimaryInstance::PrimaryInstance() = default;

PrimaryInstance::PrimaryInstance(PrimaryInstance&& other) noexcept
    : m_lock(std::move(other.m_lock))
    , m_receiver(std::move(other.m_receiver))
    , m_error(std::move(other.m_error)) {}

PrimaryInstance& PrimaryInstance::operator=(PrimaryInstance&& other) noexcept {
    // The other object's destructor releases what this one held.
    std::swap(m_lock, other.m_lock);
    std::swap(m_receiver, other.m_receiver);
    std::swap(m_error, other.m_error);
    return *this;
}

PrimaryInstance::~PrimaryInstance() {
    // The receiver goes first: it removes the socket file while the lock is
    // still ours.
    m_receiver.reset();
    (void)m_lock.close();
}

int PrimaryInstance::fd() const {
    return m_receiver ? m_receiver->poll_fd : -1;
}

std::vector<SecondLaunch> PrimaryInstance::receive() {
    std::vector<SecondLaunch> received;
    if (!m_receiver) {
        return received;
    }
    Receiver& receiver = *m_receiver;
    std::array<epoll_event, 64> events;
    int ready;
    while ((ready = ::epoll_wait(receiver.poll_fd, events.data(), static_cast<int>(events.size()), 0)) < 0 &&
           errno == EINTR) {
    }
    for (int i = 0; i < ready; ++i) {
        int const fd = events[static_cast<std::size_t>(i)].data.fd;
        if (fd == receiver.timer_fd) {
            std::uint64_t expirations = 0;
            (void)!::read(receiver.timer_fd, &expirations, sizeof expirations);
        } else if (fd != receiver.listen_fd) {
            receiver.serve(fd, received);
        }
    }
    auto const now = Clock::now();
    receiver.expire(now);
    receiver.take_connections(now, received);
    receiver.rearm(now);
    return received;
}

Launch acquire_single_instance(std::string_view identifier, std::vector<std::string> const& args,
                               Environment const& env, SingleInstanceOptions const& options) {
    assert(!identifier.empty() && identifier.find('/') == std::string_view::npos);
    assert(options.max_readers > 0);
    PrimaryInstance instance = SingleInstanceAccess::make();

    auto const dir = prepare_runtime_dir(env, options.fallback_parent);
    if (!dir) {
        SingleInstanceAccess::set_error(instance, dir.error());
        return instance;
    }
    std::string const lock_path = *dir + "/" + std::string(identifier) + "-sim";
    std::string const socket_path = *dir + "/" + std::string(identifier) + "-sic";

    UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0) {
        SingleInstanceAccess::set_error(instance, system_error("cannot open " + lock_path));
        return instance;
    }
    auto const deadline = Clock::now() + options.answer_timeout;
    std::string message; // only a second launch reads its folder and identity
    while (true) {
        int rc;
        while ((rc = ::flock(lock.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (rc == 0) {
            break;
        }
        if (errno != EWOULDBLOCK) {
            SingleInstanceAccess::set_error(instance, system_error("cannot lock " + lock_path));
            return instance;
        }
        if (message.empty()) {
            message = encode_hand_over(SecondLaunch{current_dir(), args, startup_identity(env)});
        }
        Attempt const attempt = hand_over(socket_path, message, deadline);
        if (attempt == Attempt::answered) {
            return HandedOver{};
        }
        auto const left = deadline - Clock::now();
        if (attempt == Attempt::unanswered || left <= Clock::duration::zero()) {
            SingleInstanceAccess::set_error(instance,
                                            "another instance holds " + lock_path + " but does not answer");
            return instance;
        }
        // The instance is starting or ending: once it has ended, the lock is
        // free for this launch.
        std::this_thread::sleep_for(std::min<Clock::duration>(k_retry_pause, left));
    }
    SingleInstanceAccess::set_lock(instance, std::move(lock));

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
    auto receiver = SingleInstanceAccess::make_receiver();
    receiver->read_timeout = options.read_timeout;
    receiver->max_readers = options.max_readers;
    receiver->listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (receiver->listen_fd < 0) {
        SingleInstanceAccess::set_error(instance, system_error("cannot create a socket"));
        return instance;
    }
    if (::bind(receiver->listen_fd, reinterpret_cast<sockaddr const*>(&*address), sizeof *address) != 0) {
        SingleInstanceAccess::set_error(instance, system_error("cannot bind " + socket_path));
        return instance;
    }
    receiver->socket_path = socket_path; // from here on, the receiver removes the file
    // The folder already keeps others out; the mode says the same on the file.
    ::chmod(socket_path.c_str(), 0600);
    if (::listen(receiver->listen_fd, k_backlog) != 0) {
        SingleInstanceAccess::set_error(instance, system_error("cannot listen on " + socket_path));
        return instance;
    }
    receiver->poll_fd = ::epoll_create1(EPOLL_CLOEXEC);
    receiver->timer_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (receiver->poll_fd < 0 || receiver->timer_fd < 0 || !receiver->watch(receiver->timer_fd) ||
        !(receiver->taking = receiver->watch(receiver->listen_fd))) {
        SingleInstanceAccess::set_error(instance, system_error("cannot watch " + socket_path));
        return instance;
    }
    SingleInstanceAccess::set_receiver(instance, std::move(receiver));
    return instance;
}

} // namespace orva::system
