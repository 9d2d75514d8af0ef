/*
 * Checks the embedded asset table against the web/ folder of the source tree. Every file must be
 * an entry under its path, its stored bytes must be one brotli stream that decodes to the file,
 * and a lookup must match keys exactly. A hand-made AssetData of three entries, with slots found
 * by trying seeds, shows that cut, trailing or foreign bytes give no asset. The remaining tests
 * compare the table's script hashes with SHA-256 digests computed here with libsodium, and check
 * how a page's inline-script hashes follow them.
 */
#include "manifest/assets.h"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "manifest/asset_key_hash.h"
#include "manifest/test_files.h"

namespace orva::manifest {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::source_path;

// Every file of web/ by key, read from the source tree.
std::map<std::string, std::string> web_files() {
    // A key is "/" plus the path relative to web/ with forward slashes, so web/assets/app-icon.png
    // becomes /assets/app-icon.png. std::map keeps the keys sorted, and the first test compares
    // that order with the table's.
    std::map<std::string, std::string> files;
    fs::path web = source_path("web");
    for (auto const& entry : fs::recursive_directory_iterator(web)) {
        if (entry.is_regular_file()) {
            files["/" + fs::relative(entry.path(), web).generic_string()] = read_file(entry.path());
        }
    }
    return files;
}

// Gives sha256- followed by the digest in standard base64 with padding. 32 bytes encode to 44
// characters, 51 with the prefix, and the quotes added later make the 53 checked below.
std::string sha256_source(std::string const& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size());
    char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return std::string("sha256-") + base64;
}

// Compresses at quality 11 with a 22-bit window. size starts as the worst-case bound and is then
// shrunk to what the encoder actually wrote.
std::string brotli(std::string const& plain) {
    std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
    std::string out(size, '\0');
    EXPECT_TRUE(BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, plain.size(),
                                      reinterpret_cast<uint8_t const*>(plain.data()), &size,
                                      reinterpret_cast<uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

// The span views the string's bytes without copying, so the string must outlive any entry built on
// it. The fixture keeps those strings in members for that reason.
std::span<unsigned char const> bytes_of(std::string const& text) {
    return {reinterpret_cast<unsigned char const*>(text.data()), text.size()};
}

TEST(asset_table, every_file_of_web_is_an_entry_with_its_exact_bytes) {
    AssetTable table;
    auto files = web_files();
    ASSERT_FALSE(files.empty());
    std::vector<std::string> keys;
    // The keys are collected in the order iter_assets gives them, so the comparison below also
    // checks the order.
    for (AssetEntry const& entry : table.iter_assets()) {
        keys.emplace_back(entry.key);
    }
    std::vector<std::string> expected_keys;
    for (auto const& [key, bytes] : files) {
        expected_keys.push_back(key);
    }
    EXPECT_EQ(keys, expected_keys); // also: table order is key order
    for (auto const& [key, bytes] : files) {
        SCOPED_TRACE(key);
        std::optional<std::string> plain = table.get_asset(key);
        ASSERT_TRUE(plain.has_value());
        EXPECT_TRUE(*plain == bytes);
    }
}

TEST(asset_table, the_page_and_its_images_are_there) {
    AssetTable table;
    for (auto key : {"/index.html", "/main.js", "/styles.css", "/platform-toolbar.js",
                     "/assets/orva-mark.png", "/assets/brisane-logo.png", "/assets/app-icon.png"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(table.get_asset(key).has_value());
    }
}

TEST(asset_table, stored_bytes_are_one_brotli_stream_with_a_22_bit_window) {
    AssetTable table;
    auto files = web_files();
    for (AssetEntry const& entry : table.iter_assets()) {
        SCOPED_TRACE(std::string(entry.key));
        std::string const& plain = files[std::string(entry.key)];
        // The output buffer is exactly the size of the plain file.
        std::string decoded(plain.size(), '\0');
        std::size_t decoded_size = decoded.size();
        ASSERT_EQ(BrotliDecoderDecompress(entry.stored.size(), entry.stored.data(), &decoded_size,
                                          reinterpret_cast<uint8_t*>(decoded.data())),
                  BROTLI_DECODER_RESULT_SUCCESS);
        EXPECT_EQ(decoded_size, plain.size());
        EXPECT_TRUE(decoded == plain);
        // RFC 7932 section 9.1: WBITS 22 is the bit 1 then the 3 bits 101.
        ASSERT_FALSE(entry.stored.empty());
        EXPECT_EQ(entry.stored[0] & 0x0f, 0x0b);
    }
}

TEST(asset_table, a_key_matches_only_byte_for_byte) {
    AssetTable table;
    // Each key differs from a real one by case, a slash, an extension letter or a trailing space,
    // or names a folder or nothing at all, and none of them may match.
    for (auto key : {"", "/", "index.html", "/Index.html", "/index.html/", "/index.htm", "/assets",
                     "/assets/", "/main.js ", "/missing.png"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(table.get_asset(key).has_value());
    }
}

// A table of three entries made by hand: one sound, one cut short, one with
// bytes after its end.
class hand_made_table : public ::testing::Test {
protected:
    void SetUp() override {
        m_plain = "<!doctype html><title>x</title>" + std::string(4000, 'a') + "<p>fin</p>";
        m_sound = brotli(m_plain);
        // m_cut drops the last 3 bytes, so the stream never reaches its end. m_trailing adds 3
        // bytes after a complete stream.
        m_cut = m_sound.substr(0, m_sound.size() - 3);
        m_trailing = m_sound + "xyz";
        m_entries = {AssetEntry{"/cut.html", bytes_of(m_cut)}, AssetEntry{"/sound.html", bytes_of(m_sound)},
                     AssetEntry{"/trailing.html", bytes_of(m_trailing)}};
        // The first seed that gives each key a slot of its own, as the generator does.
        for (m_seed = 0;; ++m_seed) {
            // There are eight slots, so a key's slot is its hash masked with 7. A seed is kept
            // only when the three keys land in three different slots. Hashes ending in 2, 5 and 2
            // would clash, and the next seed would be tried.
            m_slots.assign(8, -1);
            bool clash = false;
            for (std::size_t i = 0; i < m_entries.size() && !clash; ++i) {
                std::int16_t& slot = m_slots[asset_key_hash(m_seed, m_entries[i].key) & 7];
                clash = slot != -1;
                slot = static_cast<std::int16_t>(i);
            }
            if (!clash) {
                break;
            }
        }
        // The two empty braces leave the script hashes and the page lists empty; the tests of this
        // fixture look only at assets.
        m_data = AssetData{m_entries, m_slots, m_seed, {}, {}};
    }

    std::uint32_t m_seed = 0;
    std::string m_plain, m_sound, m_cut, m_trailing;
    std::vector<AssetEntry> m_entries;
    std::vector<std::int16_t> m_slots;
    AssetData m_data;
};

TEST_F(hand_made_table, a_sound_stream_decodes) {
    AssetTable table(m_data);
    EXPECT_EQ(table.get_asset("/sound.html"), m_plain);
    // Every call decompresses again into a buffer of its own.
    EXPECT_EQ(table.get_asset("/sound.html"), m_plain);
}

TEST_F(hand_made_table, a_stream_cut_short_gives_nothing_like_a_missing_key) {
    AssetTable table(m_data);
    EXPECT_FALSE(table.get_asset("/cut.html").has_value());
    EXPECT_FALSE(table.get_asset("/missing.html").has_value());
}

TEST_F(hand_made_table, bytes_after_the_stream_give_nothing) {
    AssetTable table(m_data);
    EXPECT_FALSE(table.get_asset("/trailing.html").has_value());
}

TEST_F(hand_made_table, bytes_that_are_no_stream_give_nothing) {
    std::string garbage = "\xff\xff\xff\xff not brotli";
    // Entry 1 is /sound.html; only its bytes change, while its key and slot stay the same.
    m_entries[1].stored = bytes_of(garbage);
    AssetTable table(m_data);
    EXPECT_FALSE(table.get_asset("/sound.html").has_value());
}

TEST(asset_table, script_hashes_are_the_sha256_of_every_script_file) {
    ASSERT_GE(sodium_init(), 0);
    std::vector<std::string> expected;
    for (auto const& [key, bytes] : web_files()) {
        if (key.ends_with(".js")) {
            expected.push_back("'" + sha256_source(bytes) + "'");
        }
    }
    ASSERT_EQ(expected.size(), 2u); // main.js and platform-toolbar.js
    AssetTable table;
    std::vector<std::string> texts;
    for (ScriptHash const& hash : embedded_asset_data().script_hashes) {
        EXPECT_EQ(hash.kind, ScriptHashKind::script);
        EXPECT_EQ(hash.text.size(), 53u);
        texts.emplace_back(hash.text);
    }
    EXPECT_EQ(texts, expected);
}

TEST(asset_table, csp_hashes_of_a_page_are_the_script_hashes_and_its_inline_scripts) {
    AssetTable table;
    auto script_hashes = embedded_asset_data().script_hashes;
    struct Case {
        char const* key;
    };
    // index.html has no inline script; the other keys have no list of their own.
    for (Case c : {Case{"/index.html"}, Case{"/main.js"}, Case{"/missing.html"}}) {
        SCOPED_TRACE(c.key);
        std::vector<ScriptHash> hashes = table.csp_script_hashes(c.key);
        ASSERT_EQ(hashes.size(), script_hashes.size());
        // asset_csp_hashes gives the same hashes without quotes, which the loop checks by adding
        // the quotes back.
        std::vector<std::string> sources = table.asset_csp_hashes(c.key);
        ASSERT_EQ(sources.size(), script_hashes.size());
        for (std::size_t i = 0; i < hashes.size(); ++i) {
            EXPECT_EQ(hashes[i].text, script_hashes[i].text);
            EXPECT_EQ("'" + sources[i] + "'", script_hashes[i].text);
        }
    }
    ASSERT_EQ(embedded_asset_data().page_script_hashes.size(), 1u);
    EXPECT_EQ(embedded_asset_data().page_script_hashes[0].key, "/index.html");
    EXPECT_TRUE(embedded_asset_data().page_script_hashes[0].hashes.empty());
}

TEST(asset_table, a_page_list_follows_the_script_hashes) {
    // The file hashes come first, and the page's inline hash follows them only for the page that
    // lists it.
    constexpr ScriptHash k_files[] = {{ScriptHashKind::script, "'sha256-file'"}};
    constexpr ScriptHash k_inline[] = {{ScriptHashKind::script, "'sha256-inline'"}};
    PageScriptHashes const pages[] = {{"/page.html", k_inline}};
    AssetData data{{}, {}, 0, k_files, pages};
    AssetTable table(data);
    EXPECT_EQ(table.asset_csp_hashes("/page.html"),
              (std::vector<std::string>{"sha256-file", "sha256-inline"}));
    EXPECT_EQ(table.asset_csp_hashes("/other.html"), (std::vector<std::string>{"sha256-file"}));
    // With no entries and no slots, a lookup finds nothing, even for a key that appears in the
    // page list.
    EXPECT_FALSE(table.get_asset("/page.html").has_value()); // a table without slots finds nothing
}

} // namespace
} // namespace orva::manifest
