#pragma once
// Reading the source tree's files from the manifest tests.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace orva::manifest::test {

inline std::filesystem::path source_path(std::string const& relative) {
    return std::filesystem::path(ORVA_SOURCE_DIR) / relative;
}

inline std::string read_bytes(std::filesystem::path const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

} // namespace orva::manifest::test
