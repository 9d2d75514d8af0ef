// Notifications reach a real notification daemon (dunst) over a private
// D-Bus session bus; dunst needs an X display, so it gets a private Xvfb.
// Each test runs in a process of its own (ctest), so each makes its own bus.

#include "support/private_session_bus.h"
#include "support/spawn.h"
#include "support/temp_dir.h"
#include "system/notifications.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orva::window::gtk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts `args` and returns its pid; `out_fd`, when given, stays open in the
// child under the same number (for -displayfd / --print-address).
pid_t start(std::vector<std::string> const& args, int out_fd = -1) {
    int const null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_t const pid = orva::testing::spawn(args, {.out = out_fd < 0 ? null : -1, .err = null});
    ::close(null);
    return pid;
}

std::string read_line(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    return line;
}

// Runs a command to its end and returns its standard output, or none when it
// fails.
std::optional<std::string> capture(std::string const& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    return ::pclose(pipe) == 0 ? std::optional(out) : std::nullopt;
}

class NotificationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GLib's shared session-bus connection raises SIGTERM in this process
        // when the bus goes away, which the tear-down makes happen.
        ::signal(SIGTERM, SIG_IGN);
        ::setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1); // no user dunstrc
        ::setenv("HOME", m_dir.c_str(), 1);

        int display_pipe[2];
        ASSERT_EQ(::pipe(display_pipe), 0);
        m_children.push_back(start({"Xvfb", "-displayfd", std::to_string(display_pipe[1]), "-nolisten", "tcp",
                                    "-screen", "0", "800x600x24"},
                                   display_pipe[1]));
        ::close(display_pipe[1]);
        std::string const display = read_line(display_pipe[0]);
        ::close(display_pipe[0]);
        ASSERT_FALSE(display.empty());
        ::setenv("DISPLAY", (":" + display).c_str(), 1);

        int bus_pipe[2];
        ASSERT_EQ(::pipe(bus_pipe), 0);
        // A bus without service files: nothing is started on demand.
        std::ofstream(m_dir + "/bus.conf") << orva::testing::k_private_session_bus_config;
        m_children.push_back(start({"dbus-daemon", "--config-file=" + m_dir + "/bus.conf", "--nofork",
                                    "--nopidfile", "--print-address=" + std::to_string(bus_pipe[1])},
                                   bus_pipe[1]));
        ::close(bus_pipe[1]);
        std::string const address = read_line(bus_pipe[0]);
        ::close(bus_pipe[0]);
        ASSERT_FALSE(address.empty());
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }

    // Starts dunst with the system's configuration (bodies read as markup),
    // or with `config` as the user's.
    void start_daemon(std::string const& config = {}) {
        if (!config.empty()) {
            fs::create_directories(m_dir + "/dunst");
            std::ofstream(m_dir + "/dunst/dunstrc") << config;
        }
        m_children.push_back(start({"dunst"}));
        for (int i = 0; i < 500; ++i) {
            if (capture("dunstctl count displayed 2>/dev/null")) {
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
        FAIL() << "dunst did not start";
    }

    void TearDown() override {
        for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
            ::kill(*it, SIGTERM);
            ::waitpid(*it, nullptr, 0);
        }
    }

    struct Shown {
        std::string app;
        std::string summary;
        std::string body;
        std::string message; // what dunst drew: summary and body, markup applied
        friend bool operator==(Shown const&, Shown const&) = default;
    };

    // Waits until the daemon shows `count` notifications, then moves them
    // into its history and returns what it holds, oldest first.
    static std::vector<Shown> shown(int count) {
        for (int i = 0; i < 500; ++i) {
            auto const displayed = capture("dunstctl count displayed");
            auto const waiting = capture("dunstctl count waiting");
            if (displayed && waiting && std::stoi(*displayed) + std::stoi(*waiting) >= count) {
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        capture("dunstctl close-all");
        std::vector<Shown> result;
        auto const history =
            nlohmann::json::parse(capture("dunstctl history").value_or("{}"), nullptr, false);
        if (history.is_discarded() || !history.contains("data")) {
            return result;
        }
        for (auto const& entry : history["data"][0]) {
            result.push_back({entry["appname"]["data"], entry["summary"]["data"], entry["body"]["data"],
                              entry["message"]["data"]});
        }
        std::ranges::reverse(result); // dunst lists the newest first
        return result;
    }

    orva::testing::TempDir m_temp{"orva-notify"};
    std::string m_dir = m_temp.path().string();
    std::vector<pid_t> m_children;
};

TEST_F(NotificationTest, shows_title_and_body_under_the_application_name) {
    start_daemon();
    std::thread worker([] {
        system::notify("Orva — Appel entrant", "Réunion budget\nOuvrez Orva pour rejoindre ou refuser.");
    });
    worker.join();

    auto notifications = shown(1);
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0].app, "Orva Desktop");
    EXPECT_EQ(notifications[0].summary, "Orva — Appel entrant");
    EXPECT_EQ(notifications[0].body, "Réunion budget\nOuvrez Orva pour rejoindre ou refuser.");
}

TEST_F(NotificationTest, calls_from_several_threads_are_all_shown) {
    start_daemon();
    std::vector<std::thread> workers;
    for (int i = 1; i <= 3; ++i) {
        workers.emplace_back([i] { system::notify("Orva", "message " + std::to_string(i)); });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    std::vector<std::string> bodies;
    for (auto const& notification : shown(3)) {
        bodies.push_back(notification.body);
    }
    std::ranges::sort(bodies);
    EXPECT_EQ(bodies, (std::vector<std::string>{"message 1", "message 2", "message 3"}));
}

TEST_F(NotificationTest, a_failure_is_dropped_and_later_calls_still_work) {
    // No daemon on the bus yet, and none to start on demand.
    system::notify("Orva", "personne n’écoute");
    std::this_thread::sleep_for(500ms);
    start_daemon();
    system::notify("Orva", "message après le démarrage");
    auto notifications = shown(1);
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0].body, "message après le démarrage");
}

TEST_F(NotificationTest, notifications_are_shown_in_the_order_asked) {
    start_daemon();
    std::vector<std::string> asked;
    for (int i = 1; i <= 12; ++i) {
        asked.push_back("message " + std::to_string(i));
        system::notify("Orva", asked.back());
    }
    std::vector<std::string> bodies;
    for (auto const& notification : shown(12)) {
        bodies.push_back(notification.body);
    }
    EXPECT_EQ(bodies, asked);
}

// A page's title may hold what a markup reader takes for tags. The server's
// capabilities are asked once per process, so each server is a test. What
// dunst draws is its `message` as Pango markup: there the body must stand
// escaped, to be drawn as written.
constexpr char k_tagged_body[] =
    "<b>Bob</b> & Alice <x> \xF0\x9F\x93\x9E\nOuvrez Orva pour rejoindre ou refuser.";
constexpr char k_drawn_as_written[] =
    "\n&lt;b&gt;Bob&lt;/b&gt; &amp; Alice &lt;x&gt; \xF0\x9F\x93\x9E\nOuvrez Orva";

// dunst's default reads bodies as markup: it gets the body escaped.
TEST_F(NotificationTest, a_server_that_reads_markup_shows_the_body_as_written) {
    start_daemon();
    system::notify("Orva — Appel entrant", k_tagged_body);
    auto notifications = shown(1);
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0].body, "&lt;b&gt;Bob&lt;/b&gt; &amp; Alice &lt;x&gt; \xF0\x9F\x93\x9E\nOuvrez "
                                     "Orva pour rejoindre ou refuser.");
    EXPECT_NE(notifications[0].message.find(k_drawn_as_written), std::string::npos)
        << notifications[0].message;
}

// Without markup dunst escapes the body itself.
TEST_F(NotificationTest, a_server_without_markup_gets_the_body_as_it_is) {
    start_daemon("[global]\nmarkup = no\n");
    system::notify("Orva — Appel entrant", k_tagged_body);
    auto notifications = shown(1);
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0].body, k_tagged_body);
    EXPECT_NE(notifications[0].message.find(k_drawn_as_written), std::string::npos)
        << notifications[0].message;
}

} // namespace
} // namespace orva::window::gtk
