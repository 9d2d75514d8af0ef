// A launch of the program reduced to its single-instance step.
//
//   single_instance_peer serve REPORT [TIMEOUT_MS]
//     becomes the first instance (exits 5 when it is not), creates
//     REPORT.ready, then waits for one hand-over and writes to REPORT its
//     folder, startup id, activation token and arguments, each followed by a
//     NUL byte; exits 0, or 4 when nothing came in time.
//   single_instance_peer hang REPORT
//     becomes the first instance, creates REPORT.ready and never answers.
//   single_instance_peer hold REPORT MS
//     becomes the first instance, creates REPORT.ready, answers nothing for
//     MS milliseconds (its hand-overs held, as before an installer starts)
//     and ends with exit code 0.
//   single_instance_peer launch [ANSWER_TIMEOUT_MS] [ARG…]
//     exits 0 after handing over, 3 when it runs as an instance of its own.
//
// The runtime folder is the environment's XDG_RUNTIME_DIR.

#include "system/single_instance.h"

#include <chrono>
#include <fstream>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace orva::system;

namespace {

constexpr std::string_view k_id = "org.ilvo.desktop";

void mark_ready(std::string const& report) {
    std::ofstream(report + ".ready") << getpid();
}

void write_report(std::string const& report, SecondLaunch const& message) {
    std::ofstream out(report + ".tmp", std::ios::binary);
    out << message.cwd << '\0' << message.identity.startup_id << '\0' << message.identity.activation_token
        << '\0';
    for (auto const& arg : message.args) {
        out << arg << '\0';
    }
    out.close();
    std::rename((report + ".tmp").c_str(), report.c_str());
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> const args(argv, argv + argc);
    if (args.size() < 2) {
        return 2;
    }
    std::string const& mode = args[1];
    if ((mode == "serve" || mode == "hang" || mode == "hold") && args.size() >= 3) {
        auto launch = acquire_single_instance(k_id, args);
        auto* primary = std::get_if<PrimaryInstance>(&launch);
        if (primary == nullptr || primary->fd() < 0) {
            return 5;
        }
        mark_ready(args[2]);
        if (mode == "hang") {
            while (true) {
                pause();
            }
        }
        if (mode == "hold") {
            std::this_thread::sleep_for(
                std::chrono::milliseconds(args.size() >= 4 ? std::stoi(args[3]) : 1000));
            return 0;
        }
        int const timeout_ms = args.size() >= 4 ? std::stoi(args[3]) : 10000;
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{primary->fd(), POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) {
                continue;
            }
            if (auto messages = primary->receive(); !messages.empty()) {
                write_report(args[2], messages.front());
                return 0;
            }
        }
        return 4;
    }
    if (mode == "launch") {
        SingleInstanceOptions options;
        if (args.size() >= 3) {
            options.answer_timeout = std::chrono::milliseconds(std::stoi(args[2]));
        }
        auto const launch = acquire_single_instance(k_id, args, process_environment, options);
        return std::holds_alternative<HandedOver>(launch) ? 0 : 3;
    }
    return 2;
}
