// A second program that saves settings into the same folder, as a second
// launch of the program would.
//
//   settings_saver DIR loop WHO MILLISECONDS
//     saves the small and the large settings of WHO (settings_saver.h) in
//     turn until MILLISECONDS have passed, failed saves included; exits 0
//     when every save succeeded, 1 otherwise.
//   settings_saver DIR limited
//     saves once while the process may not write files larger than 64 bytes
//     (a full disk, as far as the save can tell); exits 0 when the save
//     failed with "Configuration non enregistrable.", 1 when it succeeded, 2
//     when it failed with another message.

#include "core/settings_saver.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include <sys/resource.h>

using namespace orva::core;

int main(int argc, char** argv) {
    if (argc < 3) {
        return 3;
    }
    std::string const dir = argv[1];
    std::string const mode = argv[2];
    if (mode == "loop" && argc == 5) {
        auto const deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoi(argv[4]));
        bool large = false;
        int failed = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            large = !large;
            if (!save_settings(dir, testing::saver_settings(argv[3], large))) {
                ++failed;
            }
        }
        if (failed > 0) {
            std::fprintf(stderr, "%d saves failed\n", failed);
        }
        return failed == 0 ? 0 : 1;
    }
    if (mode == "limited") {
        // Beyond the limit a write fails with EFBIG instead of raising SIGXFSZ.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit const limit{64, 64};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return 3;
        }
        auto saved = save_settings(dir, testing::saver_settings("limited", true));
        if (saved) {
            return 1;
        }
        std::fprintf(stderr, "%s\n", saved.error().c_str());
        return saved.error() == "Configuration non enregistrable." ? 0 : 2;
    }
    return 3;
}
