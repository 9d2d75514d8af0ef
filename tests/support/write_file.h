#pragma once
// Writes a test's file: the whole of `bytes`, its folder made first; a write
// that fails fails the test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace orva::testing {

inline void write_file(std::filesystem::path const& path, std::string_view bytes) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    if (!out) {
        ADD_FAILURE() << "cannot write " << path;
    }
}

} // namespace orva::testing
