// What platform pages may hand to the system, and how it is started.

#include "shell/external_opener.h"

#include <gtest/gtest.h>

#include "support/read_file.h"
#include "support/temp_dir.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orva::shell {
namespace {

namespace fs = std::filesystem;

// Lookup that answers yes for every program, so the cases below test only how the address is
// judged and never the search for a program.
bool everything_on_path(std::string_view) {
    return true;
}

// Each case must end one of two ways: no command at all, or exactly xdg-open followed by the
// unchanged address, so spaces, quotes and shell syntax never turn into extra arguments.
TEST(external_command, refuses_hostile_addresses_or_passes_them_as_exactly_one_argument) {
    struct Case {
        char const* name;
        std::string url;
        bool opened;
    };
    // The cases cover accepted schemes, control characters from the C0 range and from delete to
    // U+009F, spaces and quotes, leading dashes, a very long address, invalid UTF-8, other
    // schemes, and empty input; the no-break space is the first character past the refused range.
    Case const k_cases[] = {
        {"https", "https://other.example/a?b=c#d", true},
        {"http", "http://other.example/", true},
        {"mailto", "mailto:support@orva.example?subject=Bonjour", true},
        {"tel", "tel:+33123456789", true},
        {"scheme in capitals", "HTTPS://OTHER.EXAMPLE/", true},
        {"non-ASCII text", "https://other.example/r\xC3\xA9sum\xC3\xA9", true},
        {"no-break space, just above the C1 range",
         "https://other.example/a\xC2\xA0"
         "b",
         true},
        // Control characters.
        {"C0 control inside",
         std::string("https://other.example/a\x01"
                     "b"),
         false},
        {"NUL inside", std::string("https://other.example/a\0b", 25), false},
        {"line feed inside", "https://other.example/a\nb", false},
        {"tab at the end", "https://other.example/\t", false},
        {"C0 control first", "\x1Fhttps://other.example/", false},
        {"escape sequence", "https://other.example/\x1B[31m", false},
        // U+007F to U+009F.
        {"delete", "https://other.example/\x7F", false},
        {"U+0080", "https://other.example/\xC2\x80", false},
        {"U+009F", "https://other.example/\xC2\x9F", false},
        // Spaces and quotes are ordinary characters of the one argument.
        {"space inside", "https://other.example/a b", true},
        {"leading space, skipped by the parser", " https://other.example/", true},
        {"double and single quotes", "https://other.example/\"'onclick='x'", true},
        {"shell syntax", "https://other.example/$(id);`id`|&>x", true},
        // Leading dashes: no URL of these schemes begins with one.
        {"option-like", "--help", false},
        {"dash before the scheme", "-https://other.example/", false},
        {"option with a URL", "-e https://other.example/", false},
        {"dash after the scheme", "mailto:-x@orva.example", true},
        {"dash as a path", "https://other.example/-", true},
        // Very long.
        {"100 000 characters", "https://other.example/" + std::string(100'000, 'a'), true},
        // Invalid UTF-8.
        {"stray continuation byte", "https://other.example/\x80", false},
        {"lone lead byte", "https://other.example/\xC3", false},
        {"overlong slash", "https://other.example/\xC0\xAF", false},
        {"encoded surrogate", "https://other.example/\xED\xA0\x80", false},
        {"byte FF", "https://other.example/\xFF", false},
        // Other schemes.
        {"ftp", "ftp://other.example/", false},
        {"file", "file:///etc/passwd", false},
        {"javascript", "javascript:alert(1)", false},
        {"data", "data:text/html,x", false},
        {"an application's own scheme", "zoommtg://join?id=1", false},
        {"other settings page", "ms-settings:privacy-webcam", false},
        {"microphone settings with a trailing space", "ms-settings:privacy-microphone ", false},
        {"not a URL", "other.example/a", false},
        {"empty", "", false},
    };
    for (auto const& c : k_cases) {
        // One test walks every case, so each failure is labelled with the name of its case.
        SCOPED_TRACE(c.name);
        auto const command = external_command(c.url, everything_on_path);
        // A refused address must give nullopt, not an empty command.
        if (!c.opened) {
            EXPECT_EQ(command, std::nullopt);
            continue;
        }
        // ASSERT ends this case before the optional is dereferenced.
        ASSERT_TRUE(command.has_value());
        EXPECT_EQ(*command, (std::vector<std::string>{"xdg-open", c.url}));
        // A second guard: even an accepted address must never reach the opener as something it
        // could read as an option.
        EXPECT_FALSE(command->at(1).starts_with('-'));
    }
}

// The microphone settings address maps to a desktop program only when the lookup finds that
// program; the lookup records its questions, so the test also checks which addresses cause a
// search.
TEST(external_command, opens_microphone_settings_only_where_the_desktop_has_them) {
    std::vector<std::string> asked;
    // Builds a lookup that records each program it is asked about and gives the fixed answer
    // `found`; it holds `asked` by reference, so it must not outlive this test.
    auto lookup = [&](bool found) {
        return [&asked, found](std::string_view program) {
            asked.emplace_back(program);
            return found;
        };
    };
    EXPECT_EQ(external_command("ms-settings:privacy-microphone", lookup(true)),
              (std::vector<std::string>{"gnome-control-center", "microphone"}));
    EXPECT_EQ(external_command("ms-settings:privacy-microphone", lookup(false)), std::nullopt);
    // Each call above asked once, and for the same program, whatever answer it got.
    EXPECT_EQ(asked, (std::vector<std::string>{"gnome-control-center", "gnome-control-center"}));

    asked.clear();
    // A settings address of another system is refused, even though the lookup would have answered
    // yes.
    EXPECT_EQ(external_command("x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone",
                               lookup(true)),
              std::nullopt);
    // Web addresses go to xdg-open without any lookup, even when the lookup would have answered
    // no.
    EXPECT_EQ(external_command("https://other.example/", lookup(false)),
              (std::vector<std::string>{"xdg-open", "https://other.example/"}));
    // Neither of the last two calls asked the lookup anything.
    EXPECT_TRUE(asked.empty());
}

// open_external with stand-ins for the desktop's programs first in PATH,
// each writing its arguments, NUL-separated, to a report of its own name.
class OpenExternal : public ::testing::Test {
protected:
    // Writes one shell script per program into the temp dir and puts that dir first in PATH, so
    // open_external finds these scripts before the system's programs.
    OpenExternal() {
        for (char const* program : {"xdg-open", "gnome-control-center"}) {
            fs::path const stub = m_dir.path() / program;
            // Each script prints its arguments, each one followed by a NUL, to r.<pid>, then
            // renames that file to report-<name>; because of the rename the report appears
            // complete, and a poller never reads half a file.
            std::ofstream(stub)
                << "#!/bin/sh\ncd \"$(dirname \"$0\")\" && printf '%s\\0' \"$@\" > r.$$ && mv r.$$ "
                   "report-$(basename \"$0\")\n";
            // Without the execute bit, the program could not be started from PATH.
            fs::permissions(stub, fs::perms::owner_all);
        }
        // The system dirs stay in PATH after the temp dir, so dirname, printf and mv inside the
        // scripts still resolve.
        std::string const path = m_dir.path().string() + ":" + std::getenv("PATH");
        ::setenv("PATH", path.c_str(), 1);
    }

    // The program runs apart from the test, so this polls every 10 ms, up to 500 times (about five
    // seconds), and gives nullopt if no report ever appears.
    std::optional<std::string> wait_for_report(std::string const& program) const {
        fs::path const report = m_dir.path() / ("report-" + program);
        for (int i = 0; i < 500; ++i) {
            if (fs::exists(report)) {
                return orva::testing::read_file(report);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

    orva::testing::TempDir m_dir{"orva-open-external"};
};

TEST_F(OpenExternal, gives_the_url_to_the_desktop_opener_as_one_argument) {
    // The address carries a space, $(), backticks, & and |; a shell that re-parsed it would split
    // it or run parts of it.
    std::string const url = "https://orva.example/a b?x=1&y=$(id);`id`|z";
    open_external(url);
    // The report must hold the whole address as one argument plus its terminator: "a b" must give
    // "a b\0", never "a\0b\0".
    EXPECT_EQ(wait_for_report("xdg-open"), url + std::string(1, '\0'));
}

TEST_F(OpenExternal, finds_the_microphone_settings_on_the_path) {
    open_external("ms-settings:privacy-microphone");
    // The length 11 keeps the literal's own NUL, which matches the single argument "microphone"
    // followed by the separator the script writes.
    EXPECT_EQ(wait_for_report("gnome-control-center"), std::string("microphone", 11));
}

} // namespace
} // namespace orva::shell
