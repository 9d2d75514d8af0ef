#pragma once
// A French desktop for one test process, without root: the fr_FR.UTF-8
// locale compiled into a folder of the test's (`localedef`, from the
// `locales` package's sources, about 1.5 s) and chosen through LOCPATH and
// LANG, which the processes the test starts inherit. Without the compiled
// locale `setlocale` would fall back to "C" and every text would be English.

#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

namespace orva::testing {

// Compiles the locale into `folder` and selects it for this process and its
// children (LC_ALL and LANGUAGE are cleared, as they would override LANG).
// Answers false when the locale cannot be compiled.
inline bool use_french_locale(std::filesystem::path const& folder) {
    std::filesystem::create_directories(folder);
    std::string const command =
        "localedef -i fr_FR -f UTF-8 '" + (folder / "fr_FR.UTF-8").string() + "' >/dev/null 2>&1";
    int const status = std::system(command.c_str());
    // localedef answers 1 for warnings with a usable locale.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) > 1 ||
        !std::filesystem::exists(folder / "fr_FR.UTF-8" / "LC_MESSAGES")) {
        return false;
    }
    ::setenv("LOCPATH", folder.c_str(), 1);
    ::setenv("LANG", "fr_FR.UTF-8", 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LANGUAGE");
    return true;
}

} // namespace orva::testing
