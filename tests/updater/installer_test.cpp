// The staging folder of packages: what earlier runs left there goes at
// start, what a running process holds stays.

#include "updater/installer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "updater/support.h"

namespace orva::updater {
namespace {

namespace fs = std::filesystem;

std::set<std::string> names_in(fs::path const& folder) {
    std::set<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(staging_folder, is_the_updates_folder_of_the_application_cache) {
    auto env = [](std::string_view name) -> std::optional<std::string> {
        if (name == "HOME")
            return "/home/u";
        return std::nullopt;
    };
    EXPECT_EQ(staging_folder("org.ilvo.desktop", env),
              Result<std::string>("/home/u/.cache/org.ilvo.desktop/updates"));
    auto none = staging_folder("org.ilvo.desktop", [](std::string_view) { return std::nullopt; });
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(),
              "cannot find the cache folder: neither XDG_CACHE_HOME nor HOME is an absolute path");
}

TEST(remove_stale_packages, removes_what_ended_processes_left_and_keeps_what_is_in_use) {
    testing::TempDir dir;
    auto const staging = dir / "updates";

    // A download cut short: its process ended in the middle, without
    // removing anything (as when it is killed).
    EXPECT_EXIT(
        {
            auto package = StagedPackage::create(staging.string());
            if (!package || !package->write(std::span<unsigned char const>(
                                reinterpret_cast<unsigned char const*>("half a package"), 14)))
                std::_Exit(2);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    ASSERT_EQ(names_in(staging).size(), 1u);
    auto const left = *names_in(staging).begin();

    // A download under way in a running process (this one), and what this
    // program did not make.
    auto live = StagedPackage::create(staging.string());
    ASSERT_TRUE(live) << live.error();
    ASSERT_TRUE(live->write(std::span<unsigned char const>(reinterpret_cast<unsigned char const*>("x"), 1)));
    fs::create_directory(staging / "notes");
    testing::write_file(staging / "package-list.txt", "not a folder");

    remove_stale_packages(staging.string());

    auto const live_name = fs::path(live->folder()).filename().string();
    EXPECT_EQ(names_in(staging), (std::set<std::string>{live_name, "notes", "package-list.txt"}));
    EXPECT_TRUE(fs::exists(live->path()));
    EXPECT_NE(left, live_name);
}

TEST(remove_stale_packages, a_missing_staging_folder_is_nothing_to_remove) {
    testing::TempDir dir;
    remove_stale_packages((dir / "updates").string());
    EXPECT_FALSE(fs::exists(dir / "updates"));
}

} // namespace
} // namespace orva::updater
