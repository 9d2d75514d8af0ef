/*
 * Tests that spawn_detached starts programs detached and that is_program_on_path finds them. A
 * detached program cannot be waited on, so each script changes to the temporary folder passed as
 * $0, writes its findings under a temporary name and renames the file. SpawnTest then polls for
 * the final name. Other cases check the exact error text when a program cannot start, and that a
 * file of no executable format is not run.
 */
#include "system/process.h"

#include <gtest/gtest.h>

#include "support/read_file.h"
#include "support/temp_dir.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orva::system {
namespace {

namespace fs = std::filesystem;

class SpawnTest : public ::testing::Test {
protected:
    // The started program writes its report under a temporary name and then
    // renames it, so a report that exists is complete.
    std::optional<std::string> wait_for_report(std::string const& name) const {
        // The loop polls 500 times at 10 ms, about five seconds, then gives nullopt; callers
        // assert on that result.
        auto const path = m_dir + "/" + name;
        for (int i = 0; i < 500; ++i) {
            if (fs::exists(path)) {
                return orva::testing::read_file(path);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

    orva::testing::TempDir m_temp{"orva-spawn"};
    std::string m_dir = m_temp.path().string();
};

TEST_F(SpawnTest, passes_every_argument_verbatim) {
    // Each argument is something a shell would split, quote, expand or redirect. An empty one is
    // included, and NUL separation makes it show in the report.
    std::vector<std::string> const args = {
        "two words", "\"double\" 'single'", "a;b", "$(touch pwned)", "`id`", "$HOME", "*",
        "",          "new\nline",           "|&>",
    };
    // The script is ours; the arguments reach it only as "$@" and are
    // written back NUL-separated, untouched.
    std::vector<std::string> argv = {
        "/bin/sh", "-c", "cd \"$0\" && printf '%s\\0' \"$@\" > report.tmp && mv report.tmp report", m_dir};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_TRUE(spawn_detached(argv).has_value());

    auto const report = wait_for_report("report");
    ASSERT_TRUE(report.has_value());
    std::string expected;
    for (auto const& arg : args) {
        expected += arg;
        expected += '\0';
    }
    EXPECT_EQ(*report, expected);
    // The file would exist only if "$(touch pwned)" had been run as a command.
    EXPECT_FALSE(fs::exists(m_dir + "/pwned"));
}

TEST_F(SpawnTest, looks_the_program_up_in_path) {
    // "sh" has no slash, so it must be found through PATH.
    ASSERT_TRUE(
        spawn_detached({"sh", "-c", "cd \"$0\" && echo ran > r.tmp && mv r.tmp report", m_dir}).has_value());
    EXPECT_EQ(wait_for_report("report"), "ran\n");
}

TEST_F(SpawnTest, detaches_the_program_with_null_input_and_no_inherited_files) {
    // A descriptor that this process leaves inheritable must not reach the
    // program; its standard input reads nothing; it is not our child.
    int const leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    // The script counts the bytes on standard input. It reads its parent id from /proc status and
    // the session id from field 6 of /proc stat.
    std::string const script = "cd \"$0\"; "
                               "input=$(cat | wc -c); "
                               "if [ -e /proc/$$/fd/" +
                               std::to_string(leaked) +
                               " ]; then fd=open; else fd=closed; fi; "
                               "ppid=$(awk '/^PPid:/ {print $2}' /proc/$$/status); "
                               "sid=$(cut -d' ' -f6 /proc/$$/stat); "
                               "echo \"$input $fd $ppid $sid $$\" > r.tmp && mv r.tmp report";
    auto const started = spawn_detached({"/bin/sh", "-c", script, m_dir});
    ::close(leaked);
    ASSERT_TRUE(started.has_value()) << started.error();

    auto const report = wait_for_report("report");
    ASSERT_TRUE(report.has_value());
    std::istringstream fields(*report);
    std::string input, fd;
    long ppid = 0, sid = 0, pid = 0;
    fields >> input >> fd >> ppid >> sid >> pid;
    EXPECT_EQ(input, "0");
    EXPECT_EQ(fd, "closed");
    // A parent other than this test and a session other than ours mean the program is neither our
    // child nor in our session.
    EXPECT_NE(ppid, static_cast<long>(::getpid()));
    EXPECT_NE(sid, static_cast<long>(::getsid(0)));
}

TEST_F(SpawnTest, is_program_on_path_finds_executable_files_as_exec_would) {
    fs::create_directory(m_dir + "/bin");
    std::ofstream(m_dir + "/bin/tool") << "#!/bin/sh\n";
    fs::permissions(m_dir + "/bin/tool", fs::perms::owner_all);
    std::ofstream(m_dir + "/bin/plain") << "text\n";
    fs::permissions(m_dir + "/bin/plain", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(m_dir + "/bin/folder");

    struct Case {
        char const* name;
        char const* program;
        std::optional<std::string> path;
        bool found;
    };
    // An earlier missing folder in PATH is skipped. Non-executable files, folders and names
    // containing a slash are not matches. With PATH unset, a default search path must still find
    // sh.
    Case const k_cases[] = {
        {"in a later folder", "tool", "/nonexistent:" + m_dir + "/bin", true},
        {"not executable", "plain", m_dir + "/bin", false},
        {"a folder", "folder", m_dir + "/bin", false},
        {"absent", "nothing-of-that-name", m_dir + "/bin", false},
        {"a name with a slash", "bin/tool", m_dir, false},
        {"empty name", "", m_dir + "/bin", false},
        {"PATH unset: the system's default", "sh", std::nullopt, true},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        // Only PATH is answered; every other variable reads as unset.
        auto const env = [&](std::string_view name) -> std::optional<std::string> {
            return name == "PATH" ? c.path : std::nullopt;
        };
        EXPECT_EQ(is_program_on_path(c.program, env), c.found);
    }
}

TEST(spawn_detached, fails_when_the_program_cannot_start) {
    struct Case {
        std::vector<std::string> argv;
        std::string error;
    };
    // The expected texts carry the system's error message. An empty argv and an empty program name
    // are refused before any start, as is an argument with an embedded NUL.
    Case const k_cases[] = {
        {{"/nonexistent/program"}, "cannot start \"/nonexistent/program\": No such file or directory"},
        {{"orva-no-such-program-anywhere", "x"},
         "cannot start \"orva-no-such-program-anywhere\": No such file or directory"},
        {{"/dev/null"}, "cannot start \"/dev/null\": Permission denied"},
        {{}, "no program to start"},
        {{""}, "no program to start"},
        {{"/bin/true", std::string("a\0b", 3)}, "an argument of \"/bin/true\" contains a NUL byte"},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.error);
        auto const started = spawn_detached(c.argv);
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error(), c.error);
    }
}

// A program named by its path that is no executable (an installer package
// that is not one) fails to start rather than being read by /bin/sh.
TEST(spawn_detached, a_file_of_no_executable_format_does_not_start) {
    orva::testing::TempDir const temp("orva-spawn");
    std::string const dir = temp.path().string();
    std::string const program = dir + "/not-a-program";
    std::string const witness = dir + "/ran";
    {
        // The file has mode 0700 but no #! line and no binary format, so starting it fails with
        // "Exec format error".
        std::ofstream file(program);
        file << "touch " << witness << "\n";
    }
    ::chmod(program.c_str(), 0700);
    auto const started = spawn_detached({program});
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), "cannot start \"" + program + "\": Exec format error");
    // The wait gives a shell that had run the file time to create the witness before its absence
    // is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_NE(::access(witness.c_str(), F_OK), 0);
}

} // namespace
} // namespace orva::system
