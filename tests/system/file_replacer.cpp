// A second program that replaces the same file, as a second process of the
// program would.
//
//   file_replacer FILE loop WHO MILLISECONDS
//     replaces FILE with the small and the large contents of WHO
//     (file_replacer.h) in turn until MILLISECONDS have passed, failed
//     replacements included; exits 0 when every replacement succeeded, 1
//     otherwise.
//   file_replacer FILE limited
//     replaces FILE once while the process may not write files larger than 64
//     bytes (a full disk, as far as the replacement can tell); exits 0 when it
//     failed writing its temporary file, 1 when it succeeded, 2 when it failed
//     otherwise.

#include "system/file_replacer.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include <sys/resource.h>

#include "system/files.h"

using namespace orva::system;

int main(int argc, char** argv) {
    if (argc < 3) {
        return 3;
    }
    std::string const file = argv[1];
    std::string const mode = argv[2];
    if (mode == "loop" && argc == 5) {
        auto const deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoi(argv[4]));
        bool large = false;
        int failed = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            large = !large;
            if (!replace_file(file, testing::replacer_bytes(argv[3], large))) {
                ++failed;
            }
        }
        if (failed > 0) {
            std::fprintf(stderr, "%d replacements failed\n", failed);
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
        auto replaced = replace_file(file, testing::replacer_bytes("limited", true));
        if (replaced) {
            return 1;
        }
        std::fprintf(stderr, "%s\n", replaced.error().c_str());
        return replaced.error().starts_with("cannot write " + file + ".tmp.") ? 0 : 2;
    }
    return 3;
}
