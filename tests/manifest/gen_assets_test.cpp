// The pure parts of the build-time generator of the asset table.
#include "gen_assets_lib.h"

#include <gtest/gtest.h>

#include <set>

namespace orva::tools {
namespace {

// asset_key prefixes one slash and keeps the case of every name; the middle case joins with the
// path operator, so the key must use forward slashes whatever separator the platform's path type
// prints.
TEST(gen_assets, key_is_the_relative_path_under_a_slash) {
    EXPECT_EQ(asset_key("index.html"), "/index.html");
    EXPECT_EQ(asset_key(std::filesystem::path("assets") / "orva-mark.png"), "/assets/orva-mark.png");
    EXPECT_EQ(asset_key("a/b/C.JS"), "/a/b/C.JS");
}

TEST(gen_assets, script_hash_is_quoted_padded_base64_sha256) {
    // sodium_init returns 0, or 1 when the library is already initialised, and a negative value on
    // failure, so this check also passes when another test initialised it first.
    ASSERT_GE(sodium_init(), 0);
    // SHA-256 of the empty text and of "abc" (FIPS 180-2 test vector).
    EXPECT_EQ(script_hash_text(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(script_hash_text("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
    // The 53 characters are two quotes, the seven of the sha256- prefix, and 44 Base64 characters
    // for the 32-byte digest, the last of them a padding sign.
    EXPECT_EQ(script_hash_text("abc").size(), 53u);
}

TEST(gen_assets, inline_scripts_are_the_text_of_scripts_without_src) {
    // The table pins the scanner's rules: tag names match in any case but only as the exact word
    // script, only an attribute named exactly src makes a script external, a > inside a quoted
    // value does not end the start tag, HTML comments are skipped, an empty inline script still
    // yields one empty string, and a start tag left open yields nothing.
    struct Case {
        char const* name;
        char const* html;
        std::vector<std::string> scripts;
    };
    Case const cases[] = {
        {"no script", "<!doctype html><p>hi</p>", {}},
        {"external only", "<script src=\"main.js\"></script>", {}},
        {"inline kept byte for byte", "<script>\n  let a = 1;\n</script>", {"\n  let a = 1;\n"}},
        {"attributes and upper case", "<SCRIPT type=\"module\" nonce=x>go()</SCRIPT >", {"go()"}},
        {"src among other attributes", "<script defer SRC='a.js' type=module></script>", {}},
        {"a > inside a quoted value", "<script data-x=\"a>b\">ok()</script>", {"ok()"}},
        {"data-src is not src", "<script data-src=\"a.js\">x()</script>", {"x()"}},
        {"commented out", "<!-- <script>no()</script> --><script>yes()</script>", {"yes()"}},
        {"not a script element", "<scripts>no()</scripts><scripty>no()</scripty>", {}},
        {"empty inline", "<script></script>", {""}},
        {"two, in order", "<script>a()</script><p></p><script>b()</script>", {"a()", "b()"}},
        {"unterminated start tag", "<script type=module", {}},
    };
    for (Case const& c : cases) {
        // SCOPED_TRACE puts the case name into any failure message, since every case fails on the
        // same line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(inline_scripts(c.html), c.scripts);
    }
}

TEST(gen_assets, perfect_seed_puts_every_key_in_its_own_slot) {
    std::vector<std::string> keys = {"/index.html",           "/main.js",
                                     "/styles.css",           "/platform-toolbar.js",
                                     "/assets/orva-mark.png", "/assets/brisane-logo.png",
                                     "/assets/app-icon.png"};
    // A seed counts as perfect here when each key's hash under it, masked with 7 (the slot count 8
    // minus one), lands in its own slot; the lines below redo that mask to check the result.
    std::optional<std::uint32_t> seed = find_perfect_seed(keys, 8, 1u << 20);
    ASSERT_TRUE(seed.has_value());
    std::set<std::uint32_t> slots;
    for (auto const& key : keys) {
        slots.insert(manifest::asset_key_hash(*seed, key) & 7);
    }
    EXPECT_EQ(slots.size(), keys.size());
    // Eight keys cannot share four slots.
    keys.push_back("/eighth");
    // The search must end with no value rather than a seed whose slots double up.
    EXPECT_FALSE(find_perfect_seed(keys, 4, 1000).has_value());
}

TEST(gen_assets, ico_images_are_read_in_directory_order) {
    // Two entries: 16 × 16 ("AB") and 0 × 0 meaning 256 ("CDE").
    std::string ico("\0\0\1\0\2\0", 6);
    // Each directory entry is 16 bytes: width at byte 0, height at byte 1, and the image's length
    // and offset as little-endian 32-bit values at bytes 8 and 12.
    auto entry = [](unsigned char size, std::uint32_t length, std::uint32_t offset) {
        std::string e(16, '\0');
        e[0] = static_cast<char>(size);
        e[1] = static_cast<char>(size);
        for (int i = 0; i < 4; ++i) {
            e[8 + i] = static_cast<char>(length >> (8 * i));
            e[12 + i] = static_cast<char>(offset >> (8 * i));
        }
        return e;
    };
    // The 6-byte header and two 16-byte entries take 38 bytes, so the first image starts at 38
    // and, being 2 bytes long, puts the second at 40; the whole file is 43 bytes.
    ico += entry(16, 2, 38) + entry(0, 3, 40) + "ABCDE";
    auto images = read_ico(ico);
    ASSERT_TRUE(images.has_value());
    ASSERT_EQ(images->size(), 2u);
    EXPECT_EQ((*images)[0].width, 16u);
    EXPECT_EQ((*images)[0].data, "AB");
    EXPECT_EQ((*images)[1].width, 256u);
    EXPECT_EQ((*images)[1].height, 256u);
    EXPECT_EQ((*images)[1].data, "CDE");

    std::string outside = ico;
    // This is the low byte of the second entry's length, at 6 + 16 + 8; setting it to 9 asks for
    // bytes 40 to 48 of a 43-byte file.
    outside[6 + 16 + 8] = 9; // the second image's length runs past the end
    EXPECT_FALSE(read_ico(outside).has_value());
    EXPECT_FALSE(read_ico(std::string("\0\0\2\0\0\0", 6)).has_value()); // a cursor file
    // Input too short for the header must give no value at all, not an empty list.
    EXPECT_FALSE(read_ico("").has_value());
}

} // namespace
} // namespace orva::tools
