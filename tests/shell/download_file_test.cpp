// Reserving a download's file in a real folder, and releasing it.

#include "shell/download_file.h"

#include <gtest/gtest.h>

#include "support/read_file.h"
#include "support/temp_dir.h"
#include "support/write_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

namespace orva::shell {
namespace {

namespace fs = std::filesystem;

using orva::testing::read_file;

using orva::testing::write_file;

// Each test gets its own temporary folder; folder() passes it as the single entry of the folder
// list.
class DownloadFile : public ::testing::Test {
protected:
    std::string folder() const { return m_dir.path().string(); }

    orva::testing::TempDir m_dir{"orva-download-file"};
};

TEST_F(DownloadFile, creates_the_name_empty_with_the_usual_mode) {
    // Fixes the umask so the expected 0644 does not depend on the process's mask; it is restored
    // right after the call, before any assertion can return early.
    mode_t const mask = ::umask(022);
    auto const reserved = reserve_download_file({folder()}, "rapport.pdf");
    ::umask(mask);
    ASSERT_TRUE(reserved.has_value()) << reserved.error();
    EXPECT_EQ(reserved->path(), (m_dir.path() / "rapport.pdf").string());
    struct stat info {};
    // lstat, not stat, so a link at the path would show as a link and fail S_ISREG.
    ASSERT_EQ(::lstat(reserved->path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(info.st_mode & 0777, 0644U);
    EXPECT_TRUE(reserved->is_at_path());
}

TEST_F(DownloadFile, takes_the_next_free_name_and_leaves_what_is_there) {
    // The plain name and numbers 1 and 2 are taken by a file, a folder and a dangling link, so the
    // first free number is 3.
    write_file(m_dir.path() / "rapport.pdf", "premier");
    fs::create_directory(m_dir.path() / "rapport (1).pdf");
    // A link at a name counts as taken, even when it leads nowhere: nothing
    // is ever created through one.
    fs::create_symlink(m_dir.path() / "elsewhere.pdf", m_dir.path() / "rapport (2).pdf");

    auto const reserved = reserve_download_file({folder()}, "rapport.pdf");
    ASSERT_TRUE(reserved.has_value()) << reserved.error();
    EXPECT_EQ(reserved->path(), (m_dir.path() / "rapport (3).pdf").string());
    EXPECT_EQ(read_file(m_dir.path() / "rapport.pdf"), "premier");
    // The link's target still does not exist, so the reservation wrote nothing through it.
    EXPECT_FALSE(fs::exists(m_dir.path() / "elsewhere.pdf"));
}

TEST_F(DownloadFile, takes_no_name_whose_engine_names_are_taken_and_leaves_what_is_there) {
    // The engine would move a file at "<name>.wkdownload" to
    // "<name>.wkdownload~", replacing what has that name, write through a
    // link there, and remove a folder there when the download fails.
    enum class Planted { file, link, folder };
    struct Case {
        char const* name;
        char const* wanted;
        std::vector<std::string> planted;
        Planted kind;
        char const* reserved;
    };
    // Each case plants one kind of entry at engine names of some candidates; the name reserved is
    // the first whose own name and both engine names are free. In the fourth case z.bin is blocked
    // by its "~" name and z (1).bin by its ".wkdownload" name, giving z (2).bin.
    Case const k_cases[] = {
        {"the engine's file name", "z.bin", {"z.bin.wkdownload"}, Planted::file, "z (1).bin"},
        {"the name it moves that file to", "z.bin", {"z.bin.wkdownload~"}, Planted::file, "z (1).bin"},
        {"both", "z.bin", {"z.bin.wkdownload", "z.bin.wkdownload~"}, Planted::file, "z (1).bin"},
        {"the next number's as well",
         "z.bin",
         {"z.bin.wkdownload~", "z (1).bin.wkdownload"},
         Planted::file,
         "z (2).bin"},
        {"a compressed file's",
         "archive.tar.gz",
         {"archive.tar.gz.wkdownload"},
         Planted::file,
         "archive (1).tar.gz"},
        {"a link that leads nowhere",
         "rapport.pdf",
         {"rapport.pdf.wkdownload"},
         Planted::link,
         "rapport (1).pdf"},
        {"a folder", "rapport.pdf", {"rapport.pdf.wkdownload~"}, Planted::folder, "rapport (1).pdf"},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case keeps planted entries from one case out of the next.
        orva::testing::TempDir const dir("orva-download-file");
        fs::path const elsewhere = dir.path() / "elsewhere";
        for (auto const& planted : c.planted) {
            switch (c.kind) {
            case Planted::file:
                write_file(dir.path() / planted, "à moi");
                break;
            case Planted::link:
                fs::create_symlink(elsewhere, dir.path() / planted);
                break;
            case Planted::folder:
                fs::create_directory(dir.path() / planted);
                break;
            }
        }

        auto const reserved = reserve_download_file({dir.path().string()}, c.wanted);
        ASSERT_TRUE(reserved.has_value()) << reserved.error();
        EXPECT_EQ(reserved->path(), (dir.path() / c.reserved).string());
        // A name found taken is not left behind.
        EXPECT_FALSE(fs::exists(dir.path() / c.wanted));
        // Every planted entry is left as it was: a file keeps its content, a link stays a link
        // whose target is still absent, a folder stays a folder.
        for (auto const& planted : c.planted) {
            SCOPED_TRACE(planted);
            fs::path const path = dir.path() / planted;
            switch (c.kind) {
            case Planted::file:
                EXPECT_EQ(read_file(path), "à moi");
                break;
            case Planted::link:
                EXPECT_TRUE(fs::is_symlink(path));
                EXPECT_FALSE(fs::exists(elsewhere));
                break;
            case Planted::folder:
                EXPECT_TRUE(fs::is_directory(path));
                break;
            }
        }
    }
}

TEST_F(DownloadFile, gives_downloads_of_one_name_started_together_names_of_their_own) {
    // Eight reservations of one name race in threads; each thread writes only its own slot, and
    // all joins come before the slots are read.
    constexpr int k_downloads = 8;
    std::vector<std::string> paths(k_downloads);
    std::vector<std::thread> threads;
    for (int i = 0; i < k_downloads; ++i) {
        threads.emplace_back([&, i] {
            auto reserved = reserve_download_file({folder()}, "rapport.pdf");
            paths[i] = reserved ? reserved->path() : "";
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Eight distinct, non-empty paths mean no two threads got the same file and none failed; the
    // plain name and "(7)" are both among them.
    std::set<std::string> const distinct(paths.begin(), paths.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(k_downloads));
    EXPECT_FALSE(distinct.contains(""));
    EXPECT_TRUE(distinct.contains((m_dir.path() / "rapport.pdf").string()));
    EXPECT_TRUE(distinct.contains((m_dir.path() / "rapport (7).pdf").string()));
}

TEST_F(DownloadFile, moves_on_to_the_next_folder_when_one_cannot_hold_the_file) {
    write_file(m_dir.path() / "not-a-folder", "");
    fs::create_directory(m_dir.path() / "tmp");
    std::string const missing = (m_dir.path() / "Téléchargements").string();
    std::string const file = (m_dir.path() / "not-a-folder").string();
    std::string const temporary = (m_dir.path() / "tmp").string();

    // The missing folder and the plain file are passed over, and the file lands in the third
    // folder.
    auto const reserved = reserve_download_file({missing, file, temporary}, "rapport.pdf");
    ASSERT_TRUE(reserved.has_value()) << reserved.error();
    EXPECT_EQ(reserved->path(), (m_dir.path() / "tmp" / "rapport.pdf").string());

    // When no folder can hold the file the result is an error whose text names "not-a-folder"; an
    // empty folder list is an error too.
    auto const none = reserve_download_file({missing, file}, "rapport.pdf");
    ASSERT_FALSE(none.has_value());
    EXPECT_NE(none.error().find("not-a-folder"), std::string::npos) << none.error();
    EXPECT_FALSE(reserve_download_file({}, "rapport.pdf").has_value());
}

TEST_F(DownloadFile, releases_only_the_file_it_reserved) {
    struct Case {
        char const* name;
        void (*after_reservation)(fs::path const& path);
        bool removed;
        bool still_there;
    };
    // Only the first two cases, where the path still holds the reserved file whether empty or
    // written in place, return true and remove it; an already removed file returns false, and a
    // file or link put at the path since is left alone.
    Case const k_cases[] = {
        {"still the reserved file", [](fs::path const&) {}, true, false},
        {"written by the engine in place", [](fs::path const& path) { write_file(path, "partiel"); }, true,
         false},
        {"already removed", [](fs::path const& path) { fs::remove(path); }, false, false},
        {"replaced by another file",
         [](fs::path const& path) {
             fs::remove(path);
             fs::path const other = path.string() + ".other";
             write_file(other, "autre");
             fs::rename(other, path);
         },
         false, true},
        {"replaced by a link to the reserved file itself",
         [](fs::path const& path) {
             fs::path const moved = path.string() + ".moved";
             fs::rename(path, moved);
             fs::create_symlink(moved, path);
         },
         false, true},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        auto reserved = reserve_download_file({folder()}, std::string(c.name) + ".pdf");
        ASSERT_TRUE(reserved.has_value()) << reserved.error();
        std::string const path = reserved->path();
        c.after_reservation(path);
        EXPECT_EQ(release_reserved_file(std::move(*reserved)), c.removed);
        // symlink_status, so a link left at the path counts as present without following it.
        EXPECT_EQ(fs::exists(fs::symlink_status(path)), c.still_there);
    }
}

} // namespace
} // namespace orva::shell
