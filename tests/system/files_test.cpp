// Small files read and replaced safely: the bounded read of regular files
// only, the atomic replacement and its temporary files.

#include "system/files.h"

#include <gtest/gtest.h>

#include "support/read_file.h"
#include "support/temp_dir.h"
#include "support/write_file.h"
#include "system/file_replacer.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orva::system {
namespace {

namespace fs = std::filesystem;

// Gives every folder of these tests the prefix orva-files under the system's temporary directory.
struct TempDir : orva::testing::TempDir {
    TempDir()
        : orva::testing::TempDir("orva-files") {}
};

using orva::testing::read_file;

using orva::testing::write_file;

// The names of the temporary files of "file.txt" in `dir`.
std::vector<std::string> temporary_files(fs::path const& dir) {
    std::vector<std::string> names;
    std::error_code ignored;
    // A folder that cannot be listed yields no entries instead of throwing. Every name that begins
    // with file.txt.tmp counts, whatever follows it.
    for (auto const& entry : fs::directory_iterator(dir, ignored)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with("file.txt.tmp")) {
            names.push_back(name);
        }
    }
    return names;
}

// Starts the helper program file_replacer with `args`; its process id.
pid_t start_replacer(std::vector<std::string> args) {
    // ORVA_FILE_REPLACER, the helper's path, becomes argv[0] and the program posix_spawn starts.
    // The helper inherits this process's environment.
    args.insert(args.begin(), ORVA_FILE_REPLACER);
    std::vector<char*> argv;
    for (auto& arg : args) {
        // The pointers refer into `args`, which lives until after the spawn call.
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    return pid;
}

// The exit status of the process `pid`, or -1 while it runs (with WNOHANG).
int exit_status(pid_t pid, int options = 0) {
    int status = 0;
    pid_t waited;
    do {
        // waitpid is retried when a signal interrupts it, so EINTR is never taken for a result.
        waited = ::waitpid(pid, &status, options);
    } while (waited < 0 && errno == EINTR);
    if (waited == 0) {
        return -1; // still running
    }
    // A process ended by a signal, or a waitpid that fails, answers 128. No exit status these
    // tests expect equals that value.
    return waited == pid && WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// --- Reading

TEST(read_regular_file, reads_regular_files_only_and_never_waits) {
    struct Case {
        char const* name;
        void (*plant)(fs::path const& file);
        std::optional<std::string> expected; // nothing: unreadable
    };
    Case const k_cases[] = {
        {"a regular file", [](fs::path const& file) { write_file(file, "some bytes"); }, "some bytes"},
        {"an empty file", [](fs::path const& file) { write_file(file, ""); }, ""},
        {"a link to a regular file",
         [](fs::path const& file) {
             write_file(file.parent_path() / "elsewhere", "linked");
             fs::create_symlink(file.parent_path() / "elsewhere", file);
         },
         "linked"},
        {"nothing there", [](fs::path const&) {}, std::nullopt},
        {"a folder", [](fs::path const& file) { fs::create_directory(file); }, std::nullopt},
        // Opening a FIFO for reading would wait for a writer that never comes.
        {"a FIFO", [](fs::path const& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, std::nullopt},
        // Reading it would never end.
        {"a link to /dev/zero", [](fs::path const& file) { fs::create_symlink("/dev/zero", file); },
         std::nullopt},
        {"a dangling link",
         [](fs::path const& file) { fs::create_symlink(file.parent_path() / "gone", file); }, std::nullopt},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::path const file = dir.path() / "file.txt";
        c.plant(file);
        // The read runs on its own thread, so a read that blocks shows up as a timeout instead of
        // a test that hangs.
        auto reading = std::async(std::launch::async, [&] { return read_regular_file(file, 1024); });
        if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the read is blocked";
            // Lets a read that waits on the FIFO go on, so that the test ends.
            int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                ::close(writer);
            }
        }
        // get waits for the read to end. For a FIFO, the writer opened and closed above gives the
        // waiting reader its end of input.
        auto const read = reading.get();
        // An unreadable case must give no value. A readable one must give its exact bytes marked
        // whole, since every planted text stays under the bound of 1024.
        ASSERT_EQ(read.has_value(), c.expected.has_value());
        if (read) {
            EXPECT_EQ(read->bytes, *c.expected);
            EXPECT_TRUE(read->whole);
        }
    }
}

TEST(read_regular_file, a_file_beyond_the_bound_gives_its_first_bytes) {
    std::size_t const bound = 100000;
    std::string text;
    // Counters separated by spaces (0 1 2 …), so every prefix is distinct and a misplaced byte
    // shows in the comparison.
    for (std::size_t i = 0; text.size() < 3 * bound; ++i) {
        text += std::to_string(i) + ' ';
    }
    TempDir dir;
    fs::path const file = dir.path() / "file.txt";

    // Exactly `bound` bytes: the read is whole and returns them all.
    write_file(file, text.substr(0, bound));
    auto read = read_regular_file(file, bound);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->whole);
    EXPECT_EQ(read->bytes, text.substr(0, bound));

    // One byte over the bound: not whole, yet the extra byte is returned. The read therefore goes
    // past the bound to notice the excess.
    write_file(file, text.substr(0, bound + 1));
    read = read_regular_file(file, bound);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->whole);
    EXPECT_EQ(read->bytes, text.substr(0, bound + 1));

    // It stops soon after the bound: the rest is not read.
    write_file(file, text);
    // With 300000 bytes the result lies between bound and 2 × bound bytes and is a prefix of the
    // text.
    read = read_regular_file(file, bound);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->whole);
    EXPECT_GT(read->bytes.size(), bound);
    EXPECT_LT(read->bytes.size(), 2 * bound);
    EXPECT_EQ(read->bytes, text.substr(0, read->bytes.size()));
}

// --- Replacing

TEST(replace_file, writes_a_new_file_and_replaces_an_old_one) {
    TempDir dir;
    fs::path const file = dir.path() / "file.txt";
    ASSERT_TRUE(replace_file(file, "first"));
    EXPECT_EQ(read_file(file), "first");
    // std::string("second\0", 7) keeps the NUL byte, so the replacement must write the whole
    // length and not stop at the first zero.
    ASSERT_TRUE(replace_file(file, std::string("second\0", 7)));
    EXPECT_EQ(read_file(file), std::string("second\0", 7));
    // A successful replacement leaves no temporary file beside the file.
    EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
}

TEST(replace_file, failures_name_the_step_and_leave_the_old_file) {
    struct Case {
        char const* name;
        // Prepares the folder of "file.txt" under a fresh temporary folder
        // and returns it. (Tests run as root, which ignores permission bits,
        // so every failure comes from the shape of the file system.)
        fs::path (*prepare)(fs::path const& root);
        char const* expected; // the message, "%" standing for the file's path
    };
    Case const k_cases[] = {
        {"the folder is missing", [](fs::path const& root) { return root / "missing"; },
         "cannot create a temporary file for %: No such file or directory"},
        {"the file is a folder that is not empty",
         [](fs::path const& root) {
             // A non-empty folder in the file's place lets the temporary file be written, so the
             // failure comes at the step that puts it in place.
             fs::create_directories(root / "file.txt" / "inside");
             return root;
         },
         "cannot replace %: Is a directory"},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::path const file = c.prepare(dir.path()) / "file.txt";
        auto replaced = replace_file(file, "new");
        ASSERT_FALSE(replaced);
        std::string expected = c.expected;
        // The first '%' becomes the file's full path, e.g. <temp folder>/missing/file.txt in the
        // first case.
        expected.replace(expected.find('%'), 1, file.string());
        EXPECT_EQ(replaced.error(), expected);
        // Either failure must leave no temporary file behind in the test's folder.
        EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
    }
}

TEST(replace_file, a_failed_write_leaves_no_temporary_file_and_the_old_file_untouched) {
    TempDir dir;
    write_file(dir.path() / "file.txt", "old");
    // Another process whose files may not grow beyond 64 bytes: its write
    // fails as on a full disk.
    EXPECT_EQ(exit_status(start_replacer({(dir.path() / "file.txt").string(), "limited"})), 0);
    // Exit status 0 means the helper's replacement failed while writing its temporary file. The
    // old contents must survive, and no temporary file may remain.
    EXPECT_EQ(read_file(dir.path() / "file.txt"), "old");
    EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
}

TEST(replace_file, a_reader_sees_the_old_or_the_new_complete_file) {
    TempDir dir;
    fs::path const file = dir.path() / "file.txt";
    std::string const small_text = testing::replacer_bytes("test", false);
    std::string const large_text = testing::replacer_bytes("test", true);
    ASSERT_TRUE(replace_file(file, small_text).has_value());

    std::atomic<bool> done = false;
    std::atomic<int> reads = 0;
    std::atomic<int> partial = 0;
    // Reads continually until the replacements are done, and at least once. It counts every text
    // that is neither of the two complete versions.
    std::thread reader([&] {
        while (!done.load() || reads.load() == 0) {
            std::string seen = read_file(file);
            if (seen != small_text && seen != large_text) {
                ++partial;
            }
            ++reads;
        }
    });
    // Alternating large and small changes the size with every replacement. The large text takes
    // more than one write, so a replacement that is not atomic would show a partial file to the
    // reader.
    for (int i = 0; i < 100; ++i) {
        bool replaced = replace_file(file, i % 2 == 0 ? large_text : small_text).has_value();
        EXPECT_TRUE(replaced);
        if (!replaced) {
            break;
        }
    }
    done = true;
    reader.join();
    EXPECT_EQ(partial.load(), 0) << "of " << reads.load() << " reads";
}

TEST(replace_file, two_processes_replacing_at_once_never_publish_a_partial_file) {
    TempDir dir;
    fs::path const file = dir.path() / "file.txt";
    std::set<std::string> complete;
    for (char const* who : {"first", "second"}) {
        for (bool large : {false, true}) {
            complete.insert(testing::replacer_bytes(who, large));
        }
    }
    ASSERT_TRUE(replace_file(file, testing::replacer_bytes("first", false)).has_value());

    // Each helper loops for 1000 ms, alternating its own two texts. The four texts in `complete`
    // are the only ones a reader may find.
    pid_t const replacers[] = {start_replacer({file.string(), "loop", "first", "1000"}),
                               start_replacer({file.string(), "loop", "second", "1000"})};
    int statuses[] = {-1, -1};
    int reads = 0;
    int partial = 0;
    // Reads the file as long as either helper still runs. Helpers are polled with WNOHANG so the
    // loop never blocks, and a reaped helper is not polled again.
    while (statuses[0] < 0 || statuses[1] < 0) {
        if (!complete.contains(read_file(file))) {
            ++partial;
        }
        ++reads;
        for (int i = 0; i < 2; ++i) {
            if (statuses[i] < 0) {
                statuses[i] = exit_status(replacers[i], WNOHANG);
            }
        }
    }
    EXPECT_EQ(statuses[0], 0);
    EXPECT_EQ(statuses[1], 0);
    EXPECT_EQ(partial, 0) << "of " << reads << " reads";
    // Once both helpers have exited, the file holds one of the four complete texts and no
    // temporary file is left.
    EXPECT_TRUE(complete.contains(read_file(file)));
    EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
}

// --- Leftovers

TEST(remove_stale_temporary_files, removes_only_old_temporary_files_of_the_file) {
    struct Case {
        char const* name;
        char const* entry;
        bool folder;
        bool old;
        bool removed;
    };
    // Only the first case is removed: its name is file.txt.tmp. followed by a suffix, it is a
    // regular file and it is old. Each other case lacks one of these.
    Case const k_cases[] = {
        {"an old temporary file", "file.txt.tmp.fedcba9876543210", false, true, true},
        {"a young one, of a replacement in progress", "file.txt.tmp.0123456789abcdef", false, false, false},
        {"an old folder with such a name", "file.txt.tmp.folder", true, true, false},
        {"an old temporary file of another file", "other.txt.tmp.fedcba9876543210", false, true, false},
        {"an old file of another name", "file.txt.tmp", false, true, false},
        {"the file itself", "file.txt", false, true, false},
    };
    TempDir dir;
    for (auto const& c : k_cases) {
        fs::path const entry = dir.path() / c.entry;
        if (c.folder) {
            fs::create_directory(entry);
        } else {
            // Every regular entry holds the same single byte, so only name, kind and age differ
            // between cases.
            write_file(entry, "{");
        }
        if (c.old) {
            // Setting the modification time back two hours makes an entry old. The others keep the
            // time they were written.
            fs::last_write_time(entry, fs::file_time_type::clock::now() - std::chrono::hours(2));
        }
    }
    // A single call over one folder holding all six entries, so the entries that must stay are
    // tested beside the one that must go.
    remove_stale_temporary_files(dir.path() / "file.txt");
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs::exists(dir.path() / c.entry), !c.removed);
    }
}

} // namespace
} // namespace orva::system
