/*
 * Makes a uniquely named folder under the system's temporary directory with mkdtemp and deletes it
 * recursively on destruction, ignoring errors. Copying is forbidden, so only one object ever
 * removes the folder.
 */
#pragma once
// A private folder for one test, removed with everything in it at the end.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace orva::testing {

class TempDir {
public:
    explicit TempDir(std::string_view prefix = "orva-test") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        // mkdtemp replaces the six X of `pattern` in place, so the folder's actual name is read
        // back from it.
        char* made = ::mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        m_path = pattern;
    }
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace orva::testing
