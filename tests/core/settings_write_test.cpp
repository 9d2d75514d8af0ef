// Writing the settings file: its exact bytes, and the save with its messages
// (the atomic replacement itself is tested in tests/system/files_test.cpp).

#include "core/settings.h"

#include <gtest/gtest.h>

#include "support/read_file.h"
#include "support/temp_dir.h"
#include "support/write_file.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace orva::core {
namespace {

namespace fs = std::filesystem;

// Checks serialize_settings against golden files under tests/data/settings and save_settings
// inside fresh temporary folders. The three strings are the exact error messages the save returns:
// no usable configuration folder, a record whose strings cannot become JSON, and a file that could
// not be put in place. After a save, temporary_files lists desktop-settings.json.tmp* so the tests
// can require that no save, failed or not, leaves one behind. two_servers fills almost every field
// and must also round-trip through parse_settings.
constexpr char k_no_config_dir[] = "Répertoire de configuration indisponible.";
constexpr char k_not_serializable[] = "Réglages non sérialisables.";
constexpr char k_not_saved[] = "Configuration non enregistrable.";

struct TempDir : orva::testing::TempDir {
    TempDir()
        : orva::testing::TempDir("orva-settings") {}
};

using orva::testing::read_file;

using orva::testing::write_file;

// The names of the save's temporary files in `dir`, the old fixed one
// included.
std::vector<std::string> temporary_files(fs::path const& dir) {
    std::vector<std::string> names;
    std::error_code ignored;
    // Errors go into ignored, so an unreadable or missing folder gives an empty list; the prefix
    // match catches both the fixed name and suffixed names.
    for (auto const& entry : fs::directory_iterator(dir, ignored)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with("desktop-settings.json.tmp")) {
            names.push_back(name);
        }
    }
    return names;
}

std::string golden(char const* name) {
    // The expected bytes come from fixed files in the source tree, not from the code under test.
    return read_file(fs::path(ORVA_SOURCE_DIR) / "tests" / "data" / "settings" / name);
}

Settings two_servers() {
    Settings settings;
    settings.version = 1;
    settings.active = "https://b.example:8443/";
    settings.auto_open = false;
    // The second label holds tab, quote, backslash and control bytes, so the golden file pins
    // their escapes; last_latency_ms at the uint64 maximum must be written as a full integer.
    settings.servers = {
        {.url = "https://a.example/",
         .label = "Université de Liège",
         .last_ok = 1765000000,
         .last_latency_ms = 87,
         .last_opened = 1765000123},
        {.url = "https://b.example:8443/",
         .label = "Tab\there \"quoted\" back\\slash \x01 ctrl \x1f end",
         .last_latency_ms = std::numeric_limits<std::uint64_t>::max()},
    };
    settings.window = {.width = 1440.5, .height = 920.0, .maximized = true, .zoom = 0.55};
    return settings;
}

TEST(settings_write, fresh_defaults_in_the_exact_layout) {
    auto text = serialize_settings(Settings{});
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, golden("defaults.json"));
    // The file ends right after its closing brace, with no final newline.
    EXPECT_NE(text->back(), '\n');
}

TEST(settings_write, two_servers_in_the_exact_layout) {
    auto text = serialize_settings(two_servers());
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, golden("two-servers.json"));
    EXPECT_EQ(parse_settings(*text), two_servers());
}

TEST(settings_write, floats_in_their_shortest_form) {
    struct Case {
        char const* name;
        double value;
        char const* expected;
    };
    // Each double is written as the shortest text that reads back to it, whole values keep ".0",
    // very large or small ones use an exponent, and NaN or infinity become null. The ",\n" in the
    // search also shows width is not the last window field.
    Case const k_cases[] = {
        {"whole number", 1440.0, "1440.0"},
        {"zero", 0.0, "0.0"},
        {"negative zero", -0.0, "-0.0"},
        {"one decimal", 1440.5, "1440.5"},
        {"two decimals", 0.55, "0.55"},
        {"a third", 1.0 / 3.0, "0.3333333333333333"},
        // A value for which a Grisu2 printer gives 17 digits instead of 16.
        {"needs exactly 16 digits", 2450.3883287245462, "2450.388328724546"},
        {"large whole number", 100000.0, "100000.0"},
        {"negative", -12.75, "-12.75"},
        {"far beyond any window", 1e300, "1e+300"},
        {"far below any zoom", 1e-7, "1e-07"},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), "null"},
        {"infinite", std::numeric_limits<double>::infinity(), "null"},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        Settings settings;
        settings.window.width = c.value;
        auto text = serialize_settings(settings);
        ASSERT_TRUE(text.has_value());
        EXPECT_NE(text->find(std::string("\"width\": ") + c.expected + ",\n"), std::string::npos) << *text;
        // Non-finite values skip the round trip, since the reader rejects null for width.
        if (std::isfinite(c.value)) {
            auto parsed = parse_settings(*text);
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(parsed->window.width, c.value);
            // signbit tells -0.0 from 0.0, which == treats as equal.
            EXPECT_EQ(std::signbit(parsed->window.width), std::signbit(c.value));
        }
    }
}

TEST(settings_write, strings_escape_only_what_json_requires) {
    Settings settings;
    settings.active = "\"\\/\b\f\n\r\t\x01\x1f\x7f é ’ 😀 <>&";
    auto text = serialize_settings(settings);
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find("\"active\": \"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f é ’ 😀 <>&\",\n"),
              std::string::npos)
        << *text;
    EXPECT_EQ(parse_settings(*text)->active, settings.active);
}

TEST(settings_write, strings_that_are_not_utf8_cannot_be_serialised) {
    struct Case {
        char const* name;
        Settings settings;
    };
    Settings bad_label = two_servers();
    bad_label.servers[1].label = "caf\xE9";
    Settings bad_url = two_servers();
    bad_url.servers[0].url = "https://\xC3/";
    Settings bad_active;
    bad_active.active = "\xED\xA0\x80";
    // Each record has one string the reader would reject as UTF-8; the save must fail before
    // touching the folder, keeping the old file and creating no temporary file.
    Case const k_cases[] = {{"label", bad_label}, {"url", bad_url}, {"active", bad_active}};
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        auto text = serialize_settings(c.settings);
        ASSERT_FALSE(text.has_value());
        EXPECT_EQ(text.error(), k_not_serializable);

        TempDir dir;
        write_file(dir.path() / "desktop-settings.json", "old");
        auto saved = save_settings(dir.path(), c.settings);
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error(), k_not_serializable);
        EXPECT_EQ(read_file(dir.path() / "desktop-settings.json"), "old");
        EXPECT_FALSE(fs::exists(dir.path() / "desktop-settings.json.tmp"));
        EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
    }
}

TEST(save_settings, creates_the_folder_and_writes_the_file) {
    TempDir dir;
    fs::path config_dir = dir.path() / "config" / "org.ilvo.desktop";
    // The two missing folder levels are created by the save itself.
    auto saved = save_settings(config_dir, two_servers());
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(read_file(config_dir / "desktop-settings.json"), golden("two-servers.json"));
    EXPECT_FALSE(fs::exists(config_dir / "desktop-settings.json.tmp"));

    // The next save replaces the whole file.
    ASSERT_TRUE(save_settings(config_dir, Settings{}).has_value());
    EXPECT_EQ(read_file(config_dir / "desktop-settings.json"), golden("defaults.json"));
    EXPECT_EQ(temporary_files(config_dir), std::vector<std::string>{});
}

TEST(save_settings, failures_and_their_messages) {
    struct Case {
        char const* name;
        // Prepares the configuration folder under a fresh temporary folder
        // and returns it. (Tests run as root, which ignores permission bits,
        // so every failure comes from the shape of the file system.)
        fs::path (*prepare)(fs::path const& root);
        char const* expected;
    };
    Case const k_cases[] = {
        {"a parent is a regular file",
         [](fs::path const& root) {
             write_file(root / "somefile", "x");
             // Nothing can be created under a regular file, so the folder is unusable.
             return root / "somefile" / "sub";
         },
         k_no_config_dir},
        {"the folder is a regular file",
         [](fs::path const& root) {
             write_file(root / "config", "x");
             return root / "config";
         },
         k_no_config_dir},
        {"the rename fails: the settings file is a folder that is not empty",
         [](fs::path const& root) {
             // A non-empty folder at the file's name makes the final rename fail, which reports
             // k_not_saved rather than the folder message.
             fs::create_directories(root / "desktop-settings.json" / "inside");
             return root;
         },
         k_not_saved},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::path config_dir = c.prepare(dir.path());
        auto saved = save_settings(config_dir, two_servers());
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error(), c.expected);
        // dir.path() is the folder given to the save only in the rename case; in the others it is
        // its parent.
        EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
    }
}

TEST(save_settings, a_failed_rename_leaves_no_temporary_file_and_the_next_save_succeeds) {
    TempDir dir;
    fs::create_directories(dir.path() / "desktop-settings.json" / "inside");
    auto failed = save_settings(dir.path(), two_servers());
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), k_not_saved);
    EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});

    // Once the obstacle is gone the next save succeeds, so the failure left no state behind.
    fs::remove_all(dir.path() / "desktop-settings.json");
    auto saved = save_settings(dir.path(), Settings{});
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(read_file(dir.path() / "desktop-settings.json"), golden("defaults.json"));
    EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
}

TEST(save_settings, nothing_planted_at_the_old_temporary_name_is_written_through) {
    struct Case {
        char const* name;
        void (*plant)(fs::path const& root);
    };
    // Each case plants something at the fixed temporary name; the save must neither write through
    // it nor be blocked by it: a link target keeps its content, /dev/full causes no failure, a
    // folder does not block, and a large leftover does not leak into the result.
    Case const k_cases[] = {
        {"a link to another file",
         [](fs::path const& root) {
             write_file(root / "other-file", "someone else's");
             fs::create_symlink(root / "other-file", root / "desktop-settings.json.tmp");
         }},
        {"a link to a full device",
         [](fs::path const& root) { fs::create_symlink("/dev/full", root / "desktop-settings.json.tmp"); }},
        {"a folder",
         [](fs::path const& root) { fs::create_directories(root / "desktop-settings.json.tmp"); }},
        {"a leftover of an interrupted save",
         [](fs::path const& root) {
             write_file(root / "desktop-settings.json.tmp", std::string(100000, 'x'));
         }},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.plant(dir.path());
        auto saved = save_settings(dir.path(), two_servers());
        ASSERT_TRUE(saved.has_value()) << saved.error();
        EXPECT_EQ(read_file(dir.path() / "desktop-settings.json"), golden("two-servers.json"));
        // The saved file must be a regular file, not the planted link.
        EXPECT_FALSE(fs::is_symlink(dir.path() / "desktop-settings.json"));
        // other-file exists only in the first case.
        if (fs::exists(dir.path() / "other-file")) {
            EXPECT_EQ(read_file(dir.path() / "other-file"), "someone else's");
        }
        // Only what was planted: the save made no temporary file that stayed.
        EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{"desktop-settings.json.tmp"});
    }
}

} // namespace
} // namespace orva::core
