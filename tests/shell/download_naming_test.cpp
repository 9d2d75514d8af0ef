// The names downloads are saved under: the engine's suggestion or the URL's,
// made safe, shortened and numbered.

#include "shell/download_naming.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "unicode/utf8.h"

namespace orva::shell {
namespace {

// Builds long names from repeated pieces, including multi-byte UTF-8 characters.
std::string repeat(std::string const& piece, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

TEST(url_path_file_name, takes_the_last_segment_as_the_url_holds_it) {
    struct Case {
        char const* url;
        char const* name;
    };
    Case const k_cases[] = {
        {"https://orva.example/dl/rapport%20final.pdf", "rapport%20final.pdf"},
        {"https://orva.example/dl/export.csv?name=autre.txt#x", "export.csv"},
        {"https://orva.example/dl/a%2Fb.pdf", "a%2Fb.pdf"},
        {"https://orva.example/dl/r\xC3\xA9sum\xC3\xA9.pdf", "r%C3%A9sum%C3%A9.pdf"},
        {"https://orva.example/dl/", ""},
        {"https://orva.example", ""},
        {"https://orva.example/dl/%2e%2e", ""}, // the parser removes ".." segments
        {"data:text/plain,abc", ""},
        {"blob:https://orva.example/0b5d2c1e", ""},
        {"not a url", ""},
    };
    // The segment comes back as the URL parser holds it: percent escapes are kept, non-ASCII bytes
    // come back escaped, query and fragment are dropped, and a URL with no usable last segment,
    // including one the parser rejects, gives an empty name.
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(url_path_file_name(c.url), c.name);
    }
}

TEST(download_file_name, keeps_the_engine_name_else_the_url_name_and_makes_it_safe) {
    struct Case {
        char const* name;
        std::string suggested;
        char const* url;
        std::string expected;
    };
    // The engine's suggestion is used when it is a usable name; empty, "." or ".." fall to the
    // URL's name and then to "telechargement-orva". Slashes and NUL become "_", so
    // "../../etc/passwd" stays one name in the folder; each invalid sequence here becomes U+FFFD;
    // a leading dash is kept.
    Case const k_cases[] = {
        {"Content-Disposition name", "rapport final.pdf", "https://orva.example/dl/x?id=3",
         "rapport final.pdf"},
        {"Content-Disposition name with accents", "r\xC3\xA9sum\xC3\xA9.pdf", "https://orva.example/dl/x",
         "r\xC3\xA9sum\xC3\xA9.pdf"},
        {"the engine's name from the URL, decoded", "rapport final.pdf",
         "https://orva.example/dl/rapport%20final.pdf", "rapport final.pdf"},
        {"no suggestion: the URL's name, %20 kept", "", "https://orva.example/dl/rapport%20final.pdf",
         "rapport%20final.pdf"},
        {"no suggestion, URL ending with /", "", "https://orva.example/dl/", "telechargement-orva"},
        {"no suggestion, data URL", "", "data:application/pdf;base64,AAAA", "telechargement-orva"},
        {"suggestion \".\": the URL's name", ".", "https://orva.example/dl/x", "x"},
        {"suggestion \"..\" and URL ending with /", "..", "https://orva.example/dl/", "telechargement-orva"},
        {"slash", "a/b.txt", "https://orva.example/dl/x", "a_b.txt"},
        {"climbing out", "../../etc/passwd", "https://orva.example/dl/x", ".._.._etc_passwd"},
        {"NUL", std::string("a\0b.txt", 7), "https://orva.example/dl/x", "a_b.txt"},
        {"invalid UTF-8", "r\xFFsum\xC3.pdf", "https://orva.example/dl/x",
         "r\xEF\xBF\xBDsum\xEF\xBF\xBD.pdf"},
        {"leading dash is an ordinary name", "-rf", "https://orva.example/dl/x", "-rf"},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(download_file_name(c.suggested, c.url), c.expected);
    }
}

TEST(download_file_name, shortens_long_names_on_a_character_boundary_keeping_the_extension) {
    struct Case {
        char const* name;
        std::string suggested;
        std::string expected;
    };
    // Room for the stem is 243 minus the extension's bytes, filled with whole characters only: 300
    // "n" + ".pdf" keeps 239; 150 two-byte characters have 239 bytes of room and keep 119 (238
    // bytes); three-byte ones keep 79 (237); after "ab" the four-byte ones keep 59 (236).
    // ".tar.gz" leaves 236, with no extension all 243 bytes are the stem, and an extension over
    // the limit is cut with the rest at 243.
    Case const k_cases[] = {
        {"at the limit", repeat("n", 239) + ".pdf", repeat("n", 239) + ".pdf"},
        {"ASCII", repeat("n", 300) + ".pdf", repeat("n", 239) + ".pdf"},
        {"two-byte characters, odd room", repeat("\xC3\xA9", 150) + ".pdf", repeat("\xC3\xA9", 119) + ".pdf"},
        {"three-byte characters", repeat("\xE2\x82\xAC", 100) + ".pdf", repeat("\xE2\x82\xAC", 79) + ".pdf"},
        {"four-byte characters", "ab" + repeat("\xF0\x9F\x93\x84", 70) + ".pdf",
         "ab" + repeat("\xF0\x9F\x93\x84", 59) + ".pdf"},
        {"double extension", repeat("a", 300) + ".tar.gz", repeat("a", 236) + ".tar.gz"},
        {"no extension", repeat("n", 300), repeat("n", 243)},
        {"an extension too long to keep", "a." + repeat("x", 300), "a." + repeat("x", 241)},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        std::string const name = download_file_name(c.suggested, "https://orva.example/dl/x");
        EXPECT_EQ(name, c.expected);
        // Every result fits the limit and passes scrub_utf8 unchanged, which shows no character
        // was split.
        EXPECT_LE(name.size(), k_download_name_limit);
        EXPECT_EQ(unicode::scrub_utf8(name), name);
    }
    // 255 bytes with the engine's longest suffix, ".wkdownload~".
    EXPECT_EQ(k_download_name_limit, 243U);
}

TEST(file_name_extension, keeps_compressed_archives_whole) {
    struct Case {
        char const* name;
        char const* extension;
    };
    // The extension starts at the last dot, or one dot earlier for inner names shown here such as
    // "tar" or "svg" in any case; "v12345", an empty inner part and "json" before ".zip" do not
    // join it. A dot that starts or ends the name gives no extension, so ".bashrc" and "rapport."
    // have none and ".tar.gz" has only ".gz".
    Case const k_cases[] = {
        {"rapport.pdf", ".pdf"},
        {"rapport.2024.pdf", ".pdf"},
        {"archive.tar.gz", ".tar.gz"},
        {"ARCHIVE.TAR.BZ2", ".TAR.BZ2"},
        {"dessin.svg.gz", ".svg.gz"},
        {"notes.v12345.gz", ".gz"},
        {"a..gz", ".gz"},
        {".tar.gz", ".gz"},
        {".bashrc", ""},
        {"rapport.", ""},
        {"rapport", ""},
        {"data.json.zip", ".zip"},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(file_name_extension(c.name), c.extension);
    }
}

TEST(numbered_file_name, inserts_the_number_before_the_extension_within_the_limit) {
    struct Case {
        std::string name;
        unsigned number;
        std::string expected;
    };
    // Number 0 leaves the name as is; any other goes in as " (n)" before the extension, or at the
    // end without one, and an existing "(1)" is not read as a number. At the limit the stem
    // shrinks by whole characters: 239 "n" + ".pdf" with " (12)" keeps 234; 120 two-byte
    // characters with " (7)" and ".pdf" have 235 bytes of room and keep 117.
    Case const k_cases[] = {
        {"rapport.pdf", 0, "rapport.pdf"},
        {"rapport.pdf", 1, "rapport (1).pdf"},
        {"archive.tar.gz", 2, "archive (2).tar.gz"},
        {"telechargement-orva", 1, "telechargement-orva (1)"},
        {".bashrc", 3, ".bashrc (3)"},
        {"rapport final (1).pdf", 1, "rapport final (1) (1).pdf"},
        {repeat("n", 239) + ".pdf", 12, repeat("n", 234) + " (12).pdf"},
        {repeat("\xC3\xA9", 120) + ".pdf", 7, repeat("\xC3\xA9", 117) + " (7).pdf"},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.expected);
        std::string const name = numbered_file_name(c.name, c.number);
        EXPECT_EQ(name, c.expected);
        EXPECT_LE(name.size(), k_download_name_limit);
    }
}

TEST(claim_free_name, takes_the_first_name_that_is_not_taken) {
    std::set<std::string> const existing = {"rapport.pdf", "rapport (1).pdf", "rapport (3).pdf"};
    std::vector<std::string> offered;
    // The callback records each name offered and answers from existing, so the test can check the
    // order of tries.
    auto const claim = [&](std::string const& name) {
        offered.push_back(name);
        return existing.contains(name) ? Claim::taken : Claim::claimed;
    };
    // The plain name and "(1)" are taken, so "(2)" is claimed and "(3)" is never offered; a free
    // plain name is claimed at once.
    EXPECT_EQ(claim_free_name("rapport.pdf", claim), "rapport (2).pdf");
    EXPECT_EQ(offered, (std::vector<std::string>{"rapport.pdf", "rapport (1).pdf", "rapport (2).pdf"}));
    EXPECT_EQ(claim_free_name("export.csv", claim), "export.csv");
}

TEST(claim_free_name, stops_at_a_failure_and_after_the_last_number) {
    unsigned offers = 0;
    // A failed claim ends the search at the first offer, with nullopt.
    EXPECT_EQ(claim_free_name("rapport.pdf",
                              [&](std::string const&) {
                                  ++offers;
                                  return Claim::failed;
                              }),
              std::nullopt);
    EXPECT_EQ(offers, 1U);

    std::string last;
    offers = 0;
    EXPECT_EQ(claim_free_name("rapport.pdf",
                              [&](std::string const& name) {
                                  ++offers;
                                  last = name;
                                  return Claim::taken;
                              }),
              std::nullopt);
    // When every name is taken, the plain name and numbers 1 through k_max_download_number are
    // offered, the last being "(999)", and the result is nullopt.
    EXPECT_EQ(offers, k_max_download_number + 1);
    EXPECT_EQ(last, "rapport (999).pdf");
}

} // namespace
} // namespace orva::shell
