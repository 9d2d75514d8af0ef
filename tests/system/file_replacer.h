#pragma once
// The contents that the helper program file_replacer writes, so that a test
// can tell every complete file it may find from a partial one.

#include <string>
#include <string_view>

namespace orva::system::testing {

// Small (one line) or large (a few hundred lines, tens of KiB, more than one
// write), told apart by `who`.
inline std::string replacer_bytes(std::string_view who, bool large) {
    std::string bytes = "written by " + std::string(who) + "\n";
    for (int i = 0; large && i < 300; ++i) {
        bytes +=
            "line " + std::to_string(i) + " of " + std::string(who) + ": " + std::string(100, '.') + "\n";
    }
    return bytes;
}

} // namespace orva::system::testing
