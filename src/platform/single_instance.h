#pragma once
// One running instance per user: the first launch holds an advisory lock on
// "<identifier>-sim" and listens on the Unix-domain socket "<identifier>-sic",
// both in the user's runtime folder. A later launch finds the lock taken,
// sends its current folder and arguments over the socket, waits for the
// running instance's one-byte answer and then ends (exit code 0, before any
// setup). A lock held while nobody answers (a hung or half-started first
// instance) lets the launch run as a second, complete instance.
//
// Wire format, both directions on one connection:
//   launch → instance: tag (uint32, big-endian, always 1542), length (uint32,
//     big-endian, at most 64 KiB), then that many bytes of UTF-8 text
//     "cwd|arg0|arg1|…" (arg0 is the program path);
//   instance → launch: one byte, 1, once the message is taken.
// The instance accepts only peers of its own user and drops a message with
// another tag, a larger length, or one that does not arrive in time.
//
// Threads: `acquire_single_instance` runs first thing in `main`, before any
// other thread exists. A `PrimaryInstance` belongs to the main thread: the
// GTK side watches `fd()` (g_unix_fd_add, G_IO_IN) and calls
// `accept_message()` on each readiness.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/paths.h"
#include "platform/result.h"

namespace orva::platform {

inline constexpr std::uint32_t k_hand_over_tag = 1542;
inline constexpr std::size_t k_max_hand_over_size = 64 * 1024;

// What a second launch handed over.
struct SecondLaunch {
    std::string cwd;
    std::vector<std::string> args;

    friend bool operator==(SecondLaunch const&, SecondLaunch const&) = default;
};

// The bytes a second launch sends: header and text.
[[nodiscard]] std::string encode_hand_over(std::string_view cwd, std::vector<std::string> const& args);

// Splits the text at every "|": the folder, then the arguments. (A "|" inside
// the folder or an argument cannot be told apart; the receiver uses neither.)
[[nodiscard]] SecondLaunch parse_hand_over_text(std::string_view text);

// The folder for the lock and the socket: $XDG_RUNTIME_DIR when it is an
// absolute path to a folder of ours that no one else may enter; otherwise
// "<fallback_parent>/orva-<uid>", created 0700 if missing and accepted only
// when it is a real folder (not a link) of ours with no access for others.
// Fails (English text) when neither is usable.
[[nodiscard]] Result<std::string> prepare_runtime_dir(Environment const& env = process_environment,
                                                      std::string const& fallback_parent = "/tmp");

// The first (or a complete second) instance. Move-only; the destructor
// closes the socket, removes its file when this instance made it, and
// releases the lock.
class PrimaryInstance {
public:
    PrimaryInstance(PrimaryInstance&& other) noexcept;
    PrimaryInstance& operator=(PrimaryInstance&& other) noexcept;
    PrimaryInstance(PrimaryInstance const&) = delete;
    PrimaryInstance& operator=(PrimaryInstance const&) = delete;
    ~PrimaryInstance();

    // The listening socket to watch for readability; -1 when this instance
    // cannot receive hand-overs (see `error()`). Owned by this object.
    [[nodiscard]] int fd() const { return m_listen_fd; }

    // Why hand-overs cannot be received (English); empty when listening.
    [[nodiscard]] std::string const& error() const { return m_error; }

    // Takes at most one pending connection without blocking on accept, reads
    // its message within a short time limit, answers it, and returns what it
    // carried. None when nothing was pending or the message was dropped. The
    // watch is level-triggered, so further connections fire it again.
    [[nodiscard]] std::optional<SecondLaunch> accept_message();

private:
    friend class SingleInstanceAccess;
    PrimaryInstance() = default;

    int m_lock_fd = -1;
    int m_listen_fd = -1;
    std::string m_socket_path; // set while this instance owns the socket file
    std::string m_error;
    std::chrono::milliseconds m_read_timeout{0};
};

// The second launch has handed over; the caller ends with exit code 0.
struct HandedOver {};

using Launch = std::variant<PrimaryInstance, HandedOver>;

struct SingleInstanceOptions {
    // How long a second launch waits for the running instance's answer
    // before it carries on as a complete instance.
    std::chrono::milliseconds answer_timeout{3000};
    // How long the running instance waits for a connected peer's message.
    std::chrono::milliseconds read_timeout{250};
    // Parent of the private fallback folder (see prepare_runtime_dir).
    std::string fallback_parent = "/tmp";
};

// Decides whether this launch is the first. `args` are the process's
// arguments, program path first; the current folder is read here. Never
// fails: when the runtime folder, the lock or the socket cannot be set up,
// the launch runs as a complete instance that cannot receive hand-overs.
[[nodiscard]] Launch acquire_single_instance(std::string_view identifier,
                                             std::vector<std::string> const& args,
                                             Environment const& env = process_environment,
                                             SingleInstanceOptions const& options = {});

} // namespace orva::platform
