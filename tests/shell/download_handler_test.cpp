// The download handler of platform windows: destinations, the map of
// downloads in flight and the page's messages.

#include "shell/download_handler.h"

#include <gtest/gtest.h>

#include "support/read_file.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orva::shell {
namespace {

namespace fs = std::filesystem;

// One URL for tests that need two starts or a finish to meet the same map entry.
constexpr char k_url[] = "https://orva.example/dl/rapport.pdf";

using orva::testing::read_file;

TEST(download_messages, are_the_exact_texts) {
    EXPECT_EQ(download_started_message("rapport.pdf"),
              "T\u00e9l\u00e9chargement de \u00ab rapport.pdf \u00bb dans votre dossier "
              "T\u00e9l\u00e9chargements\u2026");
    EXPECT_EQ(download_succeeded_message("rapport.pdf"),
              "\u00ab rapport.pdf \u00bb est enregistr\u00e9 dans T\u00e9l\u00e9chargements.");
    EXPECT_EQ(download_failed_message("le fichier"),
              "Le t\u00e9l\u00e9chargement de \u00ab le fichier \u00bb a \u00e9chou\u00e9.");
}

TEST(download_folders, are_the_downloads_folder_then_the_temporary_one) {
    orva::testing::TempDir home("orva-home");
    struct Case {
        char const* name;
        std::map<std::string, std::string> env;
        std::vector<std::string> folders;
    };
    // The environment is passed as a lookup that returns nullopt for unset names. With
    // XDG_DOWNLOAD_DIR and TMPDIR set, both are listed in that order; with only HOME, pointing at
    // an empty folder, no downloads folder is found and the temporary folder falls back to "/tmp".
    Case const k_cases[] = {
        {"downloads folder set",
         {{"XDG_DOWNLOAD_DIR", "/data/dl"}, {"TMPDIR", "/var/tmp"}},
         {"/data/dl", "/var/tmp"}},
        {"no downloads folder", {{"HOME", home.path().string()}}, {"/tmp"}},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        auto const env = [&](std::string_view name) -> std::optional<std::string> {
            auto found = c.env.find(std::string(name));
            return found == c.env.end() ? std::nullopt : std::optional(found->second);
        };
        EXPECT_EQ(download_folders(env), c.folders);
    }
}

class DownloadHandler : public ::testing::Test {
protected:
    // Both folders exist before each test; tests that need one missing remove it or pass their own
    // list.
    DownloadHandler() {
        fs::create_directory(downloads());
        fs::create_directory(temporary());
    }

    fs::path downloads() const { return m_dir.path() / "T\u00e9l\u00e9chargements"; }
    fs::path temporary() const { return m_dir.path() / "tmp"; }
    // Downloads folder first, then the temporary one, the order download_folders gives.
    std::vector<std::string> folders() const { return {downloads().string(), temporary().string()}; }

    DownloadStartPlan start(std::string const& url, std::string const& suggested) {
        return start_platform_download(m_names, DownloadStart{url, suggested}, folders());
    }
    // Copies the map under its lock so assertions read a snapshot.
    std::map<std::string, std::string> names() const { return *m_names.lock(); }

    orva::testing::TempDir m_dir{"orva-download-handler"};
    DownloadNames m_names;
};

TEST_F(DownloadHandler, a_start_reserves_the_file_records_its_name_and_announces_it) {
    // A start creates the destination file before the engine writes, records the URL with the
    // suggested name, and returns an info alert naming it.
    auto const plan = start("https://orva.example/dl/x?id=3", "rapport final.pdf");
    ASSERT_TRUE(plan.destination.has_value());
    EXPECT_EQ(plan.destination->path(), (downloads() / "rapport final.pdf").string());
    EXPECT_TRUE(fs::is_regular_file(plan.destination->path()));
    EXPECT_EQ(names(),
              (std::map<std::string, std::string>{{"https://orva.example/dl/x?id=3", "rapport final.pdf"}}));
    EXPECT_EQ(plan.alert, (PageAlert{AlertKind::info, download_started_message("rapport final.pdf")}));
}

TEST_F(DownloadHandler, a_start_without_a_suggestion_names_the_file_after_the_url) {
    struct Case {
        char const* url;
        char const* file;
    };
    Case const k_cases[] = {
        {"https://orva.example/dl/rapport%20final.pdf?v=2", "rapport%20final.pdf"},
        {"https://orva.example/dl/", "telechargement-orva"},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.url);
        // With no suggestion the name is the URL's last segment, still percent-encoded and without
        // its query; a URL ending in "/" falls back to "telechargement-orva".
        auto const plan = start(c.url, "");
        ASSERT_TRUE(plan.destination.has_value());
        EXPECT_EQ(plan.destination->path(), (downloads() / c.file).string());
        EXPECT_EQ(plan.alert.message, download_started_message(c.file));
    }
}

TEST_F(DownloadHandler, a_second_download_of_a_name_never_touches_the_first_file) {
    // The first download is written and finished before the second starts, so the second finds
    // "rapport.pdf" taken and reserves "(1)".
    auto first = start(k_url, "rapport.pdf");
    ASSERT_TRUE(first.destination.has_value());
    std::ofstream(first.destination->path()) << "premier";
    EXPECT_EQ(finish_platform_download(m_names, DownloadFinish{k_url, true, std::move(first.destination)}),
              (PageAlert{AlertKind::success, download_succeeded_message("rapport.pdf")}));

    auto second = start(k_url, "rapport.pdf");
    ASSERT_TRUE(second.destination.has_value());
    EXPECT_EQ(second.destination->path(), (downloads() / "rapport (1).pdf").string());
    EXPECT_EQ(second.alert.message, download_started_message("rapport (1).pdf"));
    // The engine fails it (and deletes its destination, which is ours).
    fs::remove(second.destination->path());
    EXPECT_EQ(finish_platform_download(m_names, DownloadFinish{k_url, false, std::move(second.destination)}),
              (PageAlert{AlertKind::error, download_failed_message("rapport (1).pdf")}));
    // The failed second download's cleanup left the first file's content as it was.
    EXPECT_EQ(read_file(downloads() / "rapport.pdf"), "premier");
}

TEST_F(DownloadHandler, a_failed_download_leaves_no_file_it_reserved_and_no_file_of_others) {
    // On failure the reserved file is removed even after the engine wrote into it.
    auto plan = start(k_url, "rapport.pdf");
    ASSERT_TRUE(plan.destination.has_value());
    std::string const path = plan.destination->path();
    std::ofstream(path) << "partiel";
    EXPECT_EQ(
        finish_platform_download(m_names, DownloadFinish{k_url, false, std::move(plan.destination)}).kind,
        AlertKind::error);
    EXPECT_FALSE(fs::exists(path));

    // Someone put another file at the name since: it stays.
    auto again = start(k_url, "rapport.pdf");
    ASSERT_TRUE(again.destination.has_value());
    // The reserved file is swapped for another of the same name, which a failed finish must keep.
    fs::remove(path);
    std::ofstream(path) << "autre";
    (void)finish_platform_download(m_names, DownloadFinish{k_url, false, std::move(again.destination)});
    EXPECT_EQ(read_file(path), "autre");

    // A success keeps the engine's file.
    auto done = start("https://orva.example/dl/b.pdf", "b.pdf");
    ASSERT_TRUE(done.destination.has_value());
    std::string const done_path = done.destination->path();
    (void)finish_platform_download(
        m_names, DownloadFinish{"https://orva.example/dl/b.pdf", true, std::move(done.destination)});
    // A successful finish removes nothing.
    EXPECT_TRUE(fs::exists(done_path));
}

TEST_F(DownloadHandler, two_downloads_of_one_url_share_an_entry_and_each_names_its_own_file) {
    // The map is keyed by URL, so the second start overwrites the entry with "rapport (1).pdf".
    auto first = start(k_url, "rapport.pdf");
    auto second = start(k_url, "rapport.pdf");
    ASSERT_TRUE(first.destination && second.destination);
    // The second start replaces the entry.
    EXPECT_EQ(names(), (std::map<std::string, std::string>{{k_url, "rapport (1).pdf"}}));
    // The first finish removes it, and names its own file.
    EXPECT_EQ(
        finish_platform_download(m_names, DownloadFinish{k_url, true, std::move(first.destination)}).message,
        download_succeeded_message("rapport.pdf"));
    // A finish that carries its destination names that file rather than the entry, so the second
    // finish still names "(1)" after the entry is gone.
    EXPECT_TRUE(names().empty());
    EXPECT_EQ(
        finish_platform_download(m_names, DownloadFinish{k_url, true, std::move(second.destination)}).message,
        download_succeeded_message("rapport (1).pdf"));
}

TEST_F(DownloadHandler, a_finish_without_a_destination_names_the_entry_else_le_fichier) {
    (void)start(k_url, "rapport.pdf");
    (void)start(k_url, "rapport.pdf");
    // Without a destination the message takes the URL's entry, here the second start's "rapport
    // (1).pdf"; that finish removes the entry, so the next falls back to "le fichier".
    EXPECT_EQ(finish_platform_download(m_names, DownloadFinish{k_url, true, std::nullopt}),
              (PageAlert{AlertKind::success, download_succeeded_message("rapport (1).pdf")}));
    EXPECT_EQ(finish_platform_download(m_names, DownloadFinish{k_url, false, std::nullopt}),
              (PageAlert{AlertKind::error, download_failed_message("le fichier")}));
}

TEST_F(DownloadHandler, a_download_that_no_folder_can_hold_does_not_start) {
    (void)start("https://orva.example/dl/autre.pdf", "autre.pdf");
    // A start that cannot reserve a file records nothing, so the map is compared with its state
    // before.
    auto const before = names();
    std::string const missing = (m_dir.path() / "absent").string();
    auto const plan = start_platform_download(m_names, DownloadStart{k_url, "rapport.pdf"}, {missing});
    EXPECT_FALSE(plan.destination.has_value());
    // The error alert names the requested name, since no numbered name was reserved.
    EXPECT_EQ(plan.alert, (PageAlert{AlertKind::error, download_failed_message("rapport.pdf")}));
    EXPECT_EQ(names(), before);
}

TEST_F(DownloadHandler, the_temporary_folder_takes_the_file_when_downloads_cannot) {
    // With the downloads folder gone the reservation falls through to the temporary folder.
    fs::remove(downloads());
    auto const plan = start(k_url, "rapport.pdf");
    ASSERT_TRUE(plan.destination.has_value());
    EXPECT_EQ(plan.destination->path(), (temporary() / "rapport.pdf").string());
}

} // namespace
} // namespace orva::shell
