// The shared application state: its initial values, its settings lock and
// the one way to change and save the settings.

#include "core/app_state.h"

#include <gtest/gtest.h>

#include "support/read_file.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace orva::core {
namespace {

namespace fs = std::filesystem;
using orva::testing::TempDir;

using orva::testing::read_file;

TEST(app_state, starts_from_the_loaded_settings) {
    Settings loaded;
    loaded.servers = {{.url = "https://a.example/", .label = "A"}};
    loaded.active = "https://a.example/";
    AppState state("/config/org.ilvo.desktop", loaded);

    EXPECT_EQ(state.config_dir, fs::path("/config/org.ilvo.desktop"));
    EXPECT_EQ(current_settings(state), loaded);
    EXPECT_EQ(state.window_counter.load(), 0u);
    EXPECT_EQ(state.window_counter.fetch_add(1) + 1, 1u);
    EXPECT_TRUE(state.downloads.lock()->empty());
}

TEST(app_state, current_settings_is_a_copy) {
    AppState state("/unused", Settings{});
    Settings copy = current_settings(state);
    state.settings.lock()->servers.push_back({.url = "https://a.example/"});
    copy.auto_open = false;

    EXPECT_TRUE(copy.servers.empty());
    EXPECT_TRUE(current_settings(state).auto_open);
    EXPECT_EQ(current_settings(state).servers.size(), 1u);
}

// Writers that go through `change_settings` hold the lock for the whole
// change-and-save: they never lose a change, and the file ends with the last
// state in memory, while readers copy the settings concurrently.
TEST(app_state, writers_holding_the_lock_serialise_change_and_save) {
    orva::testing::TempDir const temp("orva-app-state");
    fs::path dir = temp.path();

    Settings initial;
    initial.servers = {{.url = "https://a.example/"}};
    initial.active = "https://a.example/";
    AppState state(dir / "config", initial);

    constexpr int k_writers = 4;
    constexpr int k_changes = 25;
    std::vector<std::thread> threads;
    for (int w = 0; w < k_writers; ++w) {
        threads.emplace_back([&] {
            for (int i = 0; i < k_changes; ++i) {
                auto changed =
                    change_settings(state, [](Settings& settings) { settings.servers[0].last_ok += 1; });
                EXPECT_TRUE(changed.has_value());
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 200; ++i) {
            Settings copy = current_settings(state);
            EXPECT_LE(copy.servers.at(0).last_ok, std::uint64_t{k_writers * k_changes});
        }
    });
    for (auto& thread : threads) {
        thread.join();
    }

    EXPECT_EQ(current_settings(state).servers[0].last_ok, std::uint64_t{k_writers * k_changes});
    auto from_file = parse_settings(read_file(dir / "config" / "desktop-settings.json"));
    EXPECT_EQ(from_file, current_settings(state));
}

TEST(app_state, change_settings_saves_and_answers_a_copy_of_what_it_saved) {
    TempDir dir("orva-app-state");
    AppState state(dir.path() / "config", Settings{});

    auto changed = change_settings(state, [](Settings& settings) { settings.auto_open = false; });

    ASSERT_TRUE(changed.has_value());
    EXPECT_FALSE(changed->auto_open);
    EXPECT_EQ(*changed, current_settings(state));
    EXPECT_EQ(parse_settings(read_file(dir.path() / "config" / k_settings_file_name)),
              current_settings(state));
}

// A change that refuses has changed nothing: nothing is saved, and its
// message is the answer.
TEST(app_state, a_refused_change_answers_its_message_and_saves_nothing) {
    TempDir dir("orva-app-state");
    AppState state(dir.path() / "config", Settings{});

    auto changed = change_settings(state, [](Settings&) -> Result<void> { return fail("Refusé."); });

    ASSERT_FALSE(changed.has_value());
    EXPECT_EQ(changed.error(), "Refusé.");
    EXPECT_EQ(current_settings(state), Settings{});
    EXPECT_FALSE(fs::exists(dir.path() / "config"));
}

} // namespace
} // namespace orva::core
