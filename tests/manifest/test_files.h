#pragma once
// Reading the source tree's files from the manifest tests.

#include <filesystem>
#include <string>

#include "support/read_file.h"

namespace orva::manifest::test {

inline std::filesystem::path source_path(std::string const& relative) {
    return std::filesystem::path(ORVA_SOURCE_DIR) / relative;
}

using orva::testing::read_file;

} // namespace orva::manifest::test
