// The start-up load: reading, dropping stored addresses that are not server
// URL texts, clamping the window, the legacy address, the active server.

#include "core/settings.h"

#include <gtest/gtest.h>

#include "support/read_file.h"
#include "support/temp_dir.h"
#include "support/write_file.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orva::core {
namespace {

namespace fs = std::filesystem;

// Fixes the name prefix of the temporary folder that each settings_load test gets through the
// fixture.
struct TempDir : orva::testing::TempDir {
    TempDir()
        : orva::testing::TempDir("orva-settings") {}
};

using orva::testing::write_file;

using orva::testing::read_file;

// An environment with only the given variables.
EnvReader fake_env(std::map<std::string, std::string> variables = {}) {
    // The map is moved into the lambda, so the reader owns it after fake_env returns. An absent
    // name gives nullopt, which is distinct from a variable set to an empty string.
    return [variables = std::move(variables)](std::string const& name) -> std::optional<std::string> {
        auto found = variables.find(name);
        if (found == variables.end()) {
            return std::nullopt;
        }
        return found->second;
    };
}

// Builds the Settings expected when the load ends with a single server: one profile, marked
// active, with every other field left at its default.
Settings one_server(std::string const& url, std::string const& label) {
    Settings settings;
    settings.servers = {ServerProfile{.url = url, .label = label}};
    settings.active = url;
    return settings;
}

class settings_load : public ::testing::Test {
protected:
    fs::path settings_file() const { return m_dir.path() / "desktop-settings.json"; }
    fs::path legacy_file() const { return m_dir.path() / "server-url.txt"; }
    // The default environment is empty, so ORVA_APP_URL is unset unless a test passes it.
    Settings load(EnvReader const& env = fake_env()) const { return load_settings(m_dir.path(), env); }

    // The load, failing the test instead of hanging when it waits on a FIFO
    // planted at `planted`.
    Settings load_without_waiting(fs::path const& planted, EnvReader const& env = fake_env()) const {
        // The load runs on another thread so a blocked open can be detected. The lambda captures
        // by reference; get() waits for it, so env and the fixture outlive it.
        auto loading = std::async(std::launch::async, [&] { return load(env); });
        // Ten seconds is the limit before the load is treated as blocked.
        if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the load is blocked";
            // Lets a load that waits on the FIFO go on, so that the test ends.
            int writer = ::open(planted.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                ::close(writer);
            }
        }
        // get() still waits for the load to return, whether or not the FIFO was opened for
        // writing.
        return loading.get();
    }

    TempDir m_dir;
};

// A configuration folder that does not exist also gives the defaults, not an error.
TEST_F(settings_load, no_file_and_no_legacy_address_gives_the_fresh_defaults) {
    EXPECT_EQ(load(), Settings{});
    EXPECT_EQ(load_settings(m_dir.path() / "not" / "there", fake_env()), Settings{});
}

// A server without a url, a second value after the object, and an active address that is not UTF-8
// each make the whole file unusable. Even the valid auto_open false is then discarded, not kept in
// part.
TEST_F(settings_load, an_unusable_file_gives_the_fresh_defaults) {
    for (char const* text : {"{\"servers\": [{\"label\": \"A\"}], \"auto_open\": false}",
                             "{\"auto_open\": false} {}", "{\"auto_open\": false, \"active\": \"\xFF\"}"}) {
        SCOPED_TRACE(text);
        write_file(settings_file(), text);
        EXPECT_EQ(load(), Settings{});
    }
}

TEST_F(settings_load, a_settings_path_that_is_a_folder_gives_the_fresh_defaults) {
    // A folder at the settings file's path.
    fs::create_directory(settings_file());
    EXPECT_EQ(load(), Settings{});
}

TEST_F(settings_load, a_settings_file_that_is_not_a_regular_file_gives_the_fresh_defaults) {
    struct Case {
        char const* name;
        void (*plant)(fs::path const& file);
    };
    Case const k_cases[] = {
        // Opening a FIFO for reading would wait for a writer that never comes.
        {"a FIFO", [](fs::path const& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        // Reading it would never end.
        {"a link to /dev/zero", [](fs::path const& file) { fs::create_symlink("/dev/zero", file); }},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        // Removes whatever the previous case planted; the error is ignored when nothing is there.
        std::error_code ignored;
        fs::remove(settings_file(), ignored);
        c.plant(settings_file());
        EXPECT_EQ(load_without_waiting(settings_file()), Settings{});
    }
}

// A symbolic link to a regular file is followed and read.
TEST_F(settings_load, a_link_to_a_settings_file_is_read) {
    write_file(m_dir.path() / "elsewhere.json", R"({"auto_open": false})");
    fs::create_symlink(m_dir.path() / "elsewhere.json", settings_file());
    EXPECT_FALSE(load().auto_open);
}

// The limit is inclusive: a file of exactly k_max_settings_file_size bytes is read, and one byte
// more gives the defaults.
TEST_F(settings_load, a_settings_file_beyond_the_size_limit_gives_the_fresh_defaults) {
    // A valid file of exactly `size` bytes: its unknown key pads it.
    auto file_of_size = [](std::size_t size) {
        // The base text is 32 bytes. Padding is inserted at size−2, between the two quotes of
        // "note", so the JSON stays valid. For example, a size of 40 inserts 8 x. The size must be
        // at least 32.
        std::string text = R"({"auto_open": false, "note": ""})";
        text.insert(text.size() - 2, size - text.size(), 'x');
        return text;
    };
    write_file(settings_file(), file_of_size(k_max_settings_file_size));
    EXPECT_FALSE(load().auto_open);
    write_file(settings_file(), file_of_size(k_max_settings_file_size + 1));
    EXPECT_EQ(load(), Settings{});
}

// The fixed .tmp file is removed at load whatever it holds, and a link there is removed without
// touching its target. A folder there is left. A suffixed temporary file is kept when recent and
// removed when its time is two hours old. The settings file is still read in every case.
TEST_F(settings_load, the_old_temporary_file_is_removed_at_start) {
    struct Case {
        char const* name;
        void (*plant)(fs::path const& temp);
        bool removed;
    };
    Case const k_cases[] = {
        {"a leftover file", [](fs::path const& temp) { write_file(temp, "{\"auto_open\": "); }, true},
        {"a link, which goes while what it points to stays",
         [](fs::path const& temp) { fs::create_symlink(temp.parent_path() / "target", temp); }, true},
        {"a folder stays", [](fs::path const& temp) { fs::create_directory(temp); }, false},
    };
    // Planted fresh by each case; the previous case's plant is gone unless it was the folder,
    // which is the last case.
    fs::path const temp = m_dir.path() / "desktop-settings.json.tmp";
    // A save in progress in another process is not disturbed.
    fs::path const other_save = m_dir.path() / "desktop-settings.json.tmp.0123456789abcdef";
    write_file(m_dir.path() / "target", "kept");
    write_file(settings_file(), R"({"auto_open": false})");
    write_file(other_save, "{}");
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        c.plant(temp);
        EXPECT_FALSE(load().auto_open);
        // symlink_status does not follow links, so a link counts as present even if its target is
        // gone.
        EXPECT_EQ(fs::exists(fs::symlink_status(temp)), !c.removed);
        EXPECT_EQ(read_file(m_dir.path() / "target"), "kept");
        EXPECT_EQ(read_file(settings_file()), R"({"auto_open": false})");
        EXPECT_EQ(read_file(other_save), "{}");
    }
    // One left by a save that was cut short long ago goes too.
    fs::path const stale = m_dir.path() / "desktop-settings.json.tmp.fedcba9876543210";
    write_file(stale, "{");
    // Backdates the file so the load treats it as left by an interrupted save, unlike other_save,
    // which stays recent.
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(2));
    EXPECT_FALSE(load().auto_open);
    EXPECT_FALSE(fs::exists(stale));
    // The recent file of a save in progress survives this load as well.
    EXPECT_EQ(read_file(other_save), "{}");
}

// Order of sources: a saved server hides the legacy file, and the legacy file hides ORVA_APP_URL.
// A legacy file that is present decides even when it is empty, refused or longer than a settings
// file may be. A file that is not UTF-8 counts as absent, so the variable is used. A variable that
// is not UTF-8 or is refused gives no server. Unusable settings, or settings whose servers are all
// dropped, fall through to the legacy file.
TEST_F(settings_load, legacy_address_when_no_server_is_saved) {
    struct Case {
        char const* name;
        std::optional<std::string> settings_text; // nothing: no settings file
        std::optional<std::string> legacy_text;   // nothing: no legacy file
        std::map<std::string, std::string> env;
        Settings expected;
    };
    // The fresh defaults, expected when no source gives an address.
    Settings const none;
    Case const k_cases[] = {
        {"legacy file only",
         std::nullopt,
         "https://school.example/",
         {},
         one_server("https://school.example/", "school.example")},
        {"legacy file is normalised, its whole text used",
         std::nullopt,
         "  School.EXAMPLE:443/login\n",
         {},
         one_server("https://school.example/", "school.example")},
        // The URL parser drops a line break inside the text, which joins both
        // lines into one host: the whole text was used, not its first line.
        {"a line break inside the text is part of the address",
         std::nullopt,
         "school.example\nsecond\n",
         {},
         one_server("https://school.examplesecond/", "school.examplesecond")},
        {"the file wins over the variable",
         std::nullopt,
         "school.example:8443",
         {{"ORVA_APP_URL", "https://other.example/"}},
         one_server("https://school.example:8443/", "school.example:8443")},
        {"the variable when there is no file",
         std::nullopt,
         std::nullopt,
         {{"ORVA_APP_URL", " other.example "}},
         one_server("https://other.example/", "other.example")},
        {"an empty file hides the variable",
         std::nullopt,
         "",
         {{"ORVA_APP_URL", "https://other.example/"}},
         none},
        {"a refused address in the file hides the variable",
         std::nullopt,
         "http://school.example/",
         {{"ORVA_APP_URL", "https://other.example/"}},
         none},
        // Larger than a settings file may be, yet read: its text decides.
        {"a long refused text hides the variable",
         std::nullopt,
         "http://school.example/" + std::string(5 * 1024 * 1024, 'x'),
         {{"ORVA_APP_URL", "https://other.example/"}},
         none},
        {"a long file of white space around an address",
         std::nullopt,
         " school.example" + std::string(5 * 1024 * 1024, ' ') + "\n",
         {{"ORVA_APP_URL", "https://other.example/"}},
         one_server("https://school.example/", "school.example")},
        {"a file that is not UTF-8 counts as unreadable",
         std::nullopt,
         "school\xFF.example",
         {{"ORVA_APP_URL", "other.example"}},
         one_server("https://other.example/", "other.example")},
        {"a variable that is not UTF-8 gives nothing",
         std::nullopt,
         std::nullopt,
         {{"ORVA_APP_URL", "other\xC3.example"}},
         none},
        {"a refused variable gives nothing",
         std::nullopt,
         std::nullopt,
         {{"ORVA_APP_URL", "ftp://other.example/"}},
         none},
        {"an empty settings object then the legacy file",
         "{}",
         "school.example",
         {},
         one_server("https://school.example/", "school.example")},
        {"an unusable settings file then the legacy file",
         "{\"version\": -1}",
         "school.example",
         {},
         one_server("https://school.example/", "school.example")},
        {"only dropped servers then the legacy file",
         R"({"active": "https://A.example/", "servers": [{"url": "https://A.example/"}]})",
         "school.example",
         {},
         one_server("https://school.example/", "school.example")},
        {"a saved server hides both",
         R"({"active": "https://saved.example/", "servers": [{"url": "https://saved.example/", "label": "S"}]})",
         "school.example",
         {{"ORVA_APP_URL", "other.example"}},
         one_server("https://saved.example/", "S")},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from neither file existing; removing a file that is not there is not an
        // error.
        std::error_code ignored;
        fs::remove(settings_file(), ignored);
        fs::remove(legacy_file(), ignored);
        if (c.settings_text) {
            write_file(settings_file(), *c.settings_text);
        }
        if (c.legacy_text) {
            write_file(legacy_file(), *c.legacy_text);
        }
        EXPECT_EQ(load(fake_env(c.env)), c.expected);
    }
}

// A legacy path that cannot be read as a regular file counts as absent, so the variable supplies
// the server, unlike an empty or refused file, which hides it.
TEST_F(settings_load, an_unreadable_legacy_file_lets_the_variable_through) {
    struct Case {
        char const* name;
        void (*plant)(fs::path const& file);
    };
    Case const k_cases[] = {
        {"a folder", [](fs::path const& file) { fs::create_directory(file); }},
        // Opening a FIFO for reading would wait for a writer that never comes.
        {"a FIFO", [](fs::path const& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        // Reading it would never end.
        {"a link to /dev/zero", [](fs::path const& file) { fs::create_symlink("/dev/zero", file); }},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove(legacy_file(), ignored);
        c.plant(legacy_file());
        // The FIFO or link is planted at the legacy path, so that is the path opened if the load
        // blocks.
        EXPECT_EQ(load_without_waiting(legacy_file(), fake_env({{"ORVA_APP_URL", "other.example"}})),
                  one_server("https://other.example/", "other.example"));
    }
}

// Over its byte limit a legacy file is refused outright and hides the variable, even when a
// two-byte character straddles the limit. A file whose first bytes are not UTF-8 still counts as
// unreadable, so the variable is used.
TEST_F(settings_load, a_legacy_file_beyond_its_bound_is_refused_unless_it_is_not_utf8) {
    std::size_t const bound = k_max_legacy_address_file_size;
    struct Case {
        char const* name;
        std::string start; // then spaces up to `size` bytes
        std::size_t size;
        bool character_across = false; // "é" on the last byte within the bound and the first beyond
        Settings expected;
    };
    Case const k_cases[] = {
        {"at the bound, read whole", " school.example", bound, false,
         one_server("https://school.example/", "school.example")},
        {"one byte over", " school.example", bound + 1, false, Settings{}},
        {"over, with a character across the bound", " school.example", bound + 1, true, Settings{}},
        {"over, not UTF-8 in its first bytes", "school\xFF.example", bound + 1, false,
         one_server("https://other.example/", "other.example")},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        // Pads with spaces to exactly size bytes; size must not be below the length of start.
        std::string text = c.start + std::string(c.size - c.start.size(), ' ');
        if (c.character_across) {
            // Replaces the byte at index bound−1, the last within the limit, and the one after it
            // with the two bytes of é. The total length is unchanged.
            text.replace(bound - 1, 2, "\xC3\xA9");
        }
        write_file(legacy_file(), text);
        EXPECT_EQ(load(fake_env({{"ORVA_APP_URL", "other.example"}})), c.expected);
    }
}

// Stored URLs are checked, not normalised: any entry that differs from the exact server URL text
// is dropped. The kept entries stay in file order with their labels, and duplicates are kept. The
// active address still names a kept entry, so it is left alone.
TEST_F(settings_load, stored_addresses_must_already_be_server_url_texts) {
    write_file(settings_file(), R"({"active": "https://b.example/", "servers": [
        {"url": "https://a.example", "label": "no final slash"},
        {"url": "https://b.example/", "label": "kept 1"},
        {"url": "https://A.example/", "label": "capital in the host"},
        {"url": "HTTPS://c.example/", "label": "capital in the scheme"},
        {"url": "https://c.example:443/", "label": "default port written out"},
        {"url": " https://c.example/", "label": "leading space"},
        {"url": "https://c.example/path", "label": "path"},
        {"url": "http://c.example/", "label": "not https"},
        {"url": "", "label": "empty"},
        {"url": "https://a.example:8443/", "label": "kept 2"},
        {"url": "https://b.example/", "label": "kept 3, a duplicate"}
    ]})");
    Settings loaded = load();
    ASSERT_EQ(loaded.servers.size(), 3u);
    EXPECT_EQ(loaded.servers[0], (ServerProfile{.url = "https://b.example/", .label = "kept 1"}));
    EXPECT_EQ(loaded.servers[1], (ServerProfile{.url = "https://a.example:8443/", .label = "kept 2"}));
    EXPECT_EQ(loaded.servers[2],
              (ServerProfile{.url = "https://b.example/", .label = "kept 3, a duplicate"}));
    EXPECT_EQ(loaded.active, "https://b.example/");
}

// An active address equal to a kept server's URL stays. Any other, including one differing only by
// the final slash, falls back to the first kept server; here that is a.example, since A.example is
// dropped. With no servers, active becomes empty.
TEST_F(settings_load, the_active_server_is_repaired) {
    struct Case {
        char const* name;
        std::string active;
        std::string expected;
    };
    Case const k_cases[] = {
        {"names a saved server", "https://b.example/", "https://b.example/"},
        {"names a dropped server", "https://A.example/", "https://a.example/"},
        {"names an unknown server", "https://z.example/", "https://a.example/"},
        {"differs only by the final slash", "https://b.example", "https://a.example/"},
        {"empty", "", "https://a.example/"},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        write_file(settings_file(), R"({"active": ")" + c.active + R"(", "servers": [
            {"url": "https://A.example/"}, {"url": "https://a.example/"}, {"url": "https://b.example/"}]})");
        EXPECT_EQ(load().active, c.expected);
    }

    write_file(settings_file(), R"({"active": "https://a.example/", "servers": []})");
    EXPECT_EQ(load().active, "");
}

// The first two values are clamped to 860–7680 and 640–4320, the last to 0.5–2.0, with both ends
// allowed. The boolean passes through. Values inside the bounds keep their fractions.
TEST_F(settings_load, the_window_state_is_clamped) {
    struct Case {
        char const* name;
        std::string window;
        WindowState expected;
    };
    Case const k_cases[] = {
        {"inside the bounds", "[1000.5, 700.25, true, 1.25]", {1000.5, 700.25, true, 1.25}},
        {"below the lower bounds", "[500, 100, false, 0.1]", {860.0, 640.0, false, 0.5}},
        {"negative", "[-1, -1, false, -1]", {860.0, 640.0, false, 0.5}},
        {"above the upper bounds", "[8000, 5000, false, 3]", {7680.0, 4320.0, false, 2.0}},
        {"on the lower bounds", "[860, 640, false, 0.5]", {860.0, 640.0, false, 0.5}},
        {"on the upper bounds", "[7680, 4320, false, 2.0]", {7680.0, 4320.0, false, 2.0}},
        {"just inside the bounds", "[860.5, 4319.5, false, 1.999]", {860.5, 4319.5, false, 1.999}},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        write_file(settings_file(), "{\"window\": " + c.window + "}");
        EXPECT_EQ(load().window, c.expected);
    }
}

// The loaded version is 1 whatever the file stores, including 0, a missing key and the largest
// 32-bit value.
TEST_F(settings_load, the_version_is_always_1) {
    for (std::string text : {"{\"version\": 7}", "{\"version\": 0}", "{}", "{\"version\": 4294967295}"}) {
        SCOPED_TRACE(text);
        write_file(settings_file(), text);
        EXPECT_EQ(load().version, 1u);
    }
}

// Each field of a saved Settings round-trips, including a non-ASCII label and the three numbers of
// each profile.
TEST_F(settings_load, a_saved_file_loads_back_as_saved) {
    Settings saved;
    saved.active = "https://b.example:8443/";
    saved.auto_open = false;
    saved.servers = {{"https://a.example/", "Lycée A", 1, 2, 3}, {"https://b.example:8443/", "B", 4, 5, 6}};
    saved.window = {1234.5, 987.25, true, 0.75};
    ASSERT_TRUE(save_settings(m_dir.path(), saved).has_value());
    EXPECT_EQ(load(), saved);
}

// Repairs exist only in the returned Settings. The file keeps its text and time, and no temporary
// file is created.
TEST_F(settings_load, start_up_never_writes) {
    // Everything the load repairs is in this folder: a dropped server, a
    // clamped window, an old version, and a legacy import.
    std::string const settings_text =
        R"({"version": 7, "servers": [{"url": "https://A.example/"}], "window": [100, 100], "extra": 1})";
    write_file(settings_file(), settings_text);
    write_file(legacy_file(), "school.example");
    auto before = fs::last_write_time(settings_file());

    Settings loaded = load();
    EXPECT_EQ(loaded.servers.size(), 1u);

    EXPECT_EQ(read_file(settings_file()), settings_text);
    EXPECT_EQ(read_file(legacy_file()), "school.example");
    EXPECT_EQ(fs::last_write_time(settings_file()), before);
    // Two entries: the settings file and the legacy file.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.path()), fs::directory_iterator()), 2);

    // A missing configuration folder is not created either.
    fs::path missing = m_dir.path() / "new";
    // The variable still yields a server, yet the missing folder is not created.
    EXPECT_EQ(load_settings(missing, fake_env({{"ORVA_APP_URL", "other.example"}})).servers.size(), 1u);
    EXPECT_FALSE(fs::exists(missing));
}

// An active text that still normalises is accepted and returned normalised. An empty one gets its
// own "no server yet" message. Text of white space alone goes through the address rule and gets
// its empty-address message.
TEST(active_server_url, the_url_of_the_active_server_or_why_there_is_none) {
    struct Case {
        char const* name;
        std::string active;
        std::string expected; // the URL text, or the message
        bool ok;
    };
    Case const k_cases[] = {
        {"a server URL text", "https://school.example:8443/", "https://school.example:8443/", true},
        {"a text that still normalises", "School.example", "https://school.example/", true},
        {"empty", "", "Aucun serveur n\u2019est encore configuré.", false},
        {"white space only", " ", "Indiquez l\u2019adresse Web de votre institution.", false},
        {"refused by the address rule", "http://school.example/",
         "Utilisez une adresse HTTPS sans identifiant, paramètre ni fragment.", false},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        auto url = active_server_url(c.active);
        ASSERT_EQ(url.has_value(), c.ok);
        // Compares the serialised URL on success and the message text on refusal.
        EXPECT_EQ(c.ok ? url->serialize() : url.error(), c.expected);
    }
}

} // namespace
} // namespace orva::core
