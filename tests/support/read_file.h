#pragma once
// The bytes of a file, as they are; empty when it cannot be read. Inserting
// the file's buffer into a string stream, rather than iterating over it,
// keeps a read error (a folder opened as a file, as under /proc) from
// throwing: it only ends the text.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace orva::testing {

inline std::string read_file(std::filesystem::path const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

} // namespace orva::testing
