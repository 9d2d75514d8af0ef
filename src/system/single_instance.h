#pragma once
// One running instance per user: the first launch holds an advisory lock on
// "<identifier>-sim" and listens on the Unix-domain socket "<identifier>-sic",
// both in the user's runtime folder. A later launch finds the lock taken,
// sends its current folder, arguments and startup identity over the socket,
// waits for the running instance's one-byte answer and then ends (exit code
// 0, before any setup).
//
// While the lock is taken but the launch cannot connect, or its connection
// ends without an answer (the running instance is exiting, or is not
// listening yet), the launch tries the lock again until its answer deadline:
// a launch that arrives while the old instance ends becomes the new first
// instance. Only a lock still taken at the deadline, or an instance that
// keeps the connection open without answering (hung), lets the launch run as
// a second, complete instance without the lock.
//
// Wire format, both directions on one connection:
//   launch → instance: tag (uint32, big-endian, always 1542), length (uint32,
//     big-endian, at most 64 KiB), then that many bytes of UTF-8 text: fields
//     joined by "|", the folder first, then the arguments (arg0 is the
//     program path), then the extension fields;
//   instance → launch: one byte, 1, once the message is taken.
// An extension field is a NUL byte, a name, "=" and a value. No folder or
// argument can hold a NUL byte, so no argument is ever taken for one, and a
// receiver that does not know them sees extra arguments, which it does not
// use. The names are the environment variables whose values they carry:
// "DESKTOP_STARTUP_ID" (X11 startup notification) and "XDG_ACTIVATION_TOKEN"
// (Wayland activation); the running instance presents its window with them so
// that the desktop lets it come to the front. A value holding "|" is not sent.
// A text that would pass 64 KiB loses its last arguments until it fits (then
// the folder, then the extension fields): the hand-over itself never fails
// for its size.
//
// The instance accepts only peers of its own user and reads every connection
// without waiting: at most `max_readers` connections at once, each dropped
// without an answer when its message is not complete by its deadline, or
// carries another tag or a larger length.
//
// Threads: `acquire_single_instance` runs first thing in `main`, before any
// other thread exists. A `PrimaryInstance` belongs to the main thread: the
// GTK side watches `fd()` (g_unix_fd_add, G_IO_IN) and calls `receive()` on
// each readiness.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "system/paths.h"
#include "system/posix.h"

namespace orva::system {

inline constexpr std::uint32_t k_hand_over_tag = 1542;
inline constexpr std::size_t k_max_hand_over_size = 64 * 1024;

// The launch's startup identity, as the desktop gave it in its environment;
// empty when not given.
struct StartupIdentity {
    std::string startup_id;       // DESKTOP_STARTUP_ID (X11)
    std::string activation_token; // XDG_ACTIVATION_TOKEN (Wayland)

    friend bool operator==(StartupIdentity const&, StartupIdentity const&) = default;
};

// What a second launch handed over.
struct SecondLaunch {
    std::string cwd;
    std::vector<std::string> args;
    StartupIdentity identity;

    friend bool operator==(SecondLaunch const&, SecondLaunch const&) = default;
};

// The bytes a second launch sends: header and text, shortened to the size
// cap as the header comment says.
[[nodiscard]] std::string encode_hand_over(SecondLaunch const& launch);

// Splits the text at every "|": the folder, then the arguments and the
// extension fields. (A "|" inside the folder or an argument cannot be told
// apart; the receiver uses neither.)
[[nodiscard]] SecondLaunch parse_hand_over_text(std::string_view text);

// The folder for the lock and the socket: $XDG_RUNTIME_DIR when it is an
// absolute path to a folder of ours that no one else may enter; otherwise
// "<fallback_parent>/orva-<uid>", created 0700 if missing and accepted only
// when it is a real folder (not a link) of ours with no access for others.
// Fails (English text) when neither is usable.
[[nodiscard]] Result<std::string> prepare_runtime_dir(Environment const& env = process_environment,
                                                      std::string const& fallback_parent = "/tmp");

// The first (or a complete second) instance. Move-only; the destructor
// closes the socket and every connection (unanswered), removes the socket
// file when this instance made it, and releases the lock.
class PrimaryInstance {
public:
    PrimaryInstance(PrimaryInstance&& other) noexcept;
    PrimaryInstance& operator=(PrimaryInstance&& other) noexcept;
    PrimaryInstance(PrimaryInstance const&) = delete;
    PrimaryInstance& operator=(PrimaryInstance const&) = delete;
    ~PrimaryInstance();

    // The descriptor to watch for readability: it is readable whenever
    // `receive()` has work (a connection to take, bytes that arrived, a
    // deadline that passed). -1 when this instance cannot receive hand-overs
    // (see `error()`). Owned by this object.
    [[nodiscard]] int fd() const;

    // Why hand-overs cannot be received (English); empty when listening.
    [[nodiscard]] std::string const& error() const { return m_error; }

    // Does the work that is ready and returns without waiting: takes pending
    // connections (while fewer than `max_readers` are being read), reads what
    // has arrived, drops the connections past their deadline, answers each
    // complete message and returns what they carried, in order. A message
    // whose answer cannot be delivered (the launch gave up) is not returned.
    [[nodiscard]] std::vector<SecondLaunch> receive();

private:
    friend class SingleInstanceAccess;
    struct Receiver;
    PrimaryInstance();

    UniqueFd m_lock;
    std::unique_ptr<Receiver> m_receiver; // null when not listening
    std::string m_error;
};

// The second launch has handed over; the caller ends with exit code 0.
struct HandedOver {};

using Launch = std::variant<PrimaryInstance, HandedOver>;

struct SingleInstanceOptions {
    // How long a second launch tries to hand over (or to take the lock of an
    // instance that ends) before it carries on as a complete instance.
    std::chrono::milliseconds answer_timeout{3000};
    // How long the running instance gives a connection to deliver its whole
    // message, from the moment it takes it.
    std::chrono::milliseconds read_timeout{1000};
    // How many connections the running instance reads at once; more wait in
    // the socket's backlog.
    std::size_t max_readers = 32;
    // Parent of the private fallback folder (see prepare_runtime_dir).
    std::string fallback_parent = "/tmp";
};

// Decides whether this launch is the first. `args` are the process's
// arguments, program path first; the current folder and the startup identity
// (through `env`) are read here. Never fails: when the runtime folder, the
// lock or the socket cannot be set up, the launch runs as a complete instance
// that cannot receive hand-overs.
[[nodiscard]] Launch acquire_single_instance(std::string_view identifier,
                                             std::vector<std::string> const& args,
                                             Environment const& env = process_environment,
                                             SingleInstanceOptions const& options = {});

} // namespace orva::system
