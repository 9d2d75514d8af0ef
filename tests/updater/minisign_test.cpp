/*
 * Tests minisign public-key decoding and signature verification against key pairs and signatures
 * produced by running the real minisign command through the support helpers. Key tests accept one
 * key in several textual forms and reject malformed input with exact messages. A fixture signs one
 * random package once per suite. Verification is checked whole, streamed in pieces, and against
 * altered or foreign signatures, each failure compared by its exact error text.
 */
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "support/base64.h"
#include "updater/support.h"
#include "updater/update_key.h"

namespace orva::updater {
namespace {

using testing::KeyPair;
using testing::SignFormat;

using orva::testing::base64;

// minisign prints a key identifier as the 64-bit little-endian number it holds.
std::string key_id_hex(KeyId const& id) {
    // Walks the bytes from last to first so the most significant byte of the little-endian number
    // comes first. Eight bytes give 16 upper-case digits, e.g. stored bytes B0 F9 ... 1D print as
    // "1D...F9B0".
    std::string hex;
    for (auto it = id.rbegin(); it != id.rend(); ++it) {
        // Room for two hex digits and the terminating NUL that snprintf writes.
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", *it);
        hex += digits;
    }
    return hex;
}

std::span<unsigned char const> bytes(std::string const& s) {
    // A view of the string's own bytes with no copy, valid only while s lives unchanged.
    return {reinterpret_cast<unsigned char const*>(s.data()), s.size()};
}

TEST(decode_public_key, decodes_the_built_in_key) {
    auto key = decode_public_key(k_update_public_key);
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(k_update_public_key.size(), 152u);
    EXPECT_EQ(key_id_hex(key->key_id), "1DCB55C854A1F9B0");
}

TEST(decode_public_key, decodes_a_key_made_by_minisign_in_every_accepted_form) {
    testing::TempDir dir;
    auto keys = testing::make_key_pair(dir.path(), "k");
    auto file = testing::read_file(keys.public_file);
    // "untrusted comment: minisign public key <key id in hex>\n<Base64 of the key record>\n". The
    // command writes the key id without leading zeros, so the file's length varies with the key.
    auto comment_end = file.find('\n');
    // The second line holds the Base64 key record, 56 characters long.
    auto record_line = file.substr(comment_end + 1, 56);
    // The key id is the text after the last space of the comment line, which the command may write
    // with fewer than 16 digits.
    auto hex = file.substr(file.rfind(' ', comment_end) + 1, comment_end - file.rfind(' ', comment_end) - 1);
    // Left-pads with zeros so it matches key_id_hex, which always prints 16 digits.
    while (hex.size() < 16) {
        hex.insert(0, "0");
    }

    auto padded = keys.public_key_base64();
    // Cuts at the first '='. With no padding, find returns npos and the whole string is kept.
    std::string unpadded = padded.substr(0, padded.find('='));
    // The same record under a longer comment, and a comment written with all 16 digits.
    auto longer = base64("untrusted comment: minisign public key: " + hex + file.substr(comment_end));
    auto sixteen_digits = base64("untrusted comment: minisign public key " + hex + file.substr(comment_end));

    struct Case {
        char const* name;
        std::string text;
    };
    Case const k_cases[] = {
        {"as Base64 of the file", padded},
        {"without padding", unpadded},
        {"a longer comment", longer},
        {"all sixteen digits", sixteen_digits},
        {"CR LF line ends", base64(file.substr(0, comment_end) + "\r\n" + record_line + "\r\n")},
    };
    // The key parsed straight from the file text is the reference every decoded form must equal.
    auto from_file = parse_public_key_file(file);
    ASSERT_TRUE(from_file) << from_file.error();
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        auto key = decode_public_key(c.text);
        ASSERT_TRUE(key) << key.error();
        EXPECT_EQ(key_id_hex(key->key_id), hex);
        EXPECT_EQ(key->key, from_file->key);
    }
}

TEST(decode_public_key, refuses_what_is_not_a_minisign_public_key) {
    std::string const record = "RWSw+aFUyFXLHbN+bltPWBR9Qk/2BWWS5K16ulqFyjX4qEZSvdjPmQN1";
    std::string const comment = "untrusted comment: minisign public key 1DCB55C854A1F9B0\n";
    struct Case {
        char const* name;
        std::string text;
        char const* error;
    };
    // The check order shows in the expected messages: empty input is reported as not a key rather
    // than as bad Base64, and a line break inside the outer Base64 is rejected, not skipped.
    // "other algorithm" wraps 42 bytes, the length of a valid record, so only its two algorithm
    // letters differ.
    Case const k_cases[] = {
        {"empty", "", "the update public key is not a minisign public key"},
        {"not Base64", "dW50cnVzdGVk*", "the update public key is not valid Base64"},
        {"Base64 with a line break", base64(comment + record + "\n").insert(20, "\n"),
         "the update public key is not valid Base64"},
        {"key record only", base64(record + "\n"), "the update public key is not a minisign public key"},
        {"no comment prefix", base64("minisign public key\n" + record + "\n"),
         "the update public key is not a minisign public key"},
        {"third line", base64(comment + record + "\nextra\n"),
         "the update public key is not a minisign public key"},
        {"short record", base64(comment + record.substr(0, 52) + "\n"),
         "the update public key is not a minisign public key"},
        {"other algorithm", base64(comment + base64("Xd" + std::string(40, 'k')) + "\n"),
         "the update public key is not an Ed25519 minisign key"},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        auto key = decode_public_key(c.text);
        ASSERT_FALSE(key);
        EXPECT_EQ(key.error(), c.error);
    }
}

// Key pairs and signatures made once by the real minisign command.
class MinisignVerifier : public ::testing::Test {
protected:
    // Runs once for the suite: two key pairs, a 300,000-byte random package filled by libsodium,
    // and signatures in the default and legacy formats. The decoded key is dereferenced unchecked,
    // so it relies on the decode test's success.
    static void SetUpTestSuite() {
        s_dir = std::make_unique<testing::TempDir>();
        s_keys = testing::make_key_pair(s_dir->path(), "update");
        s_other_keys = testing::make_key_pair(s_dir->path(), "other");
        s_package.resize(300'000);
        randombytes_buf(s_package.data(), s_package.size());
        testing::write_file(*s_dir / "package", s_package);
        s_signature = testing::sign(s_keys, *s_dir / "package");
        s_other_signature = testing::sign(s_other_keys, *s_dir / "package");
        s_legacy_signature = testing::sign(s_keys, *s_dir / "package", SignFormat::legacy);
        s_key = *decode_public_key(s_keys.public_key_base64());
    }
    // Dropping the TempDir removes the folder with the keys, package and signatures.
    static void TearDownTestSuite() { s_dir.reset(); }

    // Returns parse failures as verification failures, so one table can compare messages from
    // either step.
    static Result<void> verify(std::string const& signature_text, std::string const& package) {
        auto signature = parse_signature(signature_text);
        if (!signature)
            return fail(signature.error());
        return verify_signature(s_key, *signature, bytes(package));
    }

    static inline std::unique_ptr<testing::TempDir> s_dir;
    static inline KeyPair s_keys;
    static inline KeyPair s_other_keys;
    static inline PublicKey s_key;
    static inline std::string s_package;
    static inline std::string s_signature;
    static inline std::string s_other_signature;
    static inline std::string s_legacy_signature;
};

TEST_F(MinisignVerifier, accepts_a_package_signed_by_minisign) {
    auto verified = verify(s_signature, s_package);
    EXPECT_TRUE(verified) << verified.error();
}

TEST_F(MinisignVerifier, gives_the_same_answer_for_data_in_pieces) {
    auto signature = parse_signature(s_signature);
    ASSERT_TRUE(signature);
    // Piece sizes cover single bytes, an odd size, a large block and one short of the whole. With
    // 16384, 18 full pieces cover 294,912 bytes and a last piece of 5,088 follows. With 299,999
    // the second piece is 1 byte.
    for (std::size_t piece : {1u, 7u, 16384u, 299'999u}) {
        SCOPED_TRACE(piece);
        // A fresh verifier for each piece size, so no state carries from one run into the next.
        auto verifier = SignatureVerifier::create(s_key, *signature);
        ASSERT_TRUE(verifier) << verifier.error();
        auto data = bytes(s_package);
        // min keeps the last subspan inside the data when the size is not a multiple of the piece.
        for (std::size_t at = 0; at < data.size(); at += piece)
            verifier->update(data.subspan(at, std::min(piece, data.size() - at)));
        EXPECT_TRUE(verifier->finish());
    }
}

// Replaces the line `index` (0-based) of a signature file.
std::string with_line(std::string const& text, std::size_t index,
                      std::function<std::string(std::string)> edit) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits at each '\n'. Text after the last newline is dropped, and index must name an existing
    // line because lines[index] is not bounds-checked.
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    lines[index] = edit(lines[index]);
    std::string out;
    for (auto const& line : lines)
        out += line + "\n";
    return out;
}

// Sets the algorithm bytes of a signature line.
std::string with_algorithm(std::string const& line, char const* algorithm) {
    // 74 bytes is the signature record: two algorithm bytes, an 8-byte key id and a 64-byte
    // signature.
    std::vector<unsigned char> record(74);
    std::size_t length = 0;
    sodium_base642bin(record.data(), record.size(), line.data(), line.size(), nullptr, &length, nullptr,
                      sodium_base64_VARIANT_ORIGINAL);
    // Only the two algorithm bytes change. The whole 74-byte buffer is then re-encoded as standard
    // Base64.
    record[0] = static_cast<unsigned char>(algorithm[0]);
    record[1] = static_cast<unsigned char>(algorithm[1]);
    return base64(std::string(record.begin(), record.end()));
}

TEST_F(MinisignVerifier, refuses_every_altered_or_foreign_signature) {
    auto changed = s_package;
    // Flips the lowest bit of one byte in the middle, so the length stays the same and only the
    // content differs.
    changed[123'456] = static_cast<char>(changed[123'456] ^ 0x01);
    struct Case {
        char const* name;
        std::string signature;
        std::string package;
        char const* error;
    };
    Case const k_cases[] = {
        {"one byte of the package changed", s_signature, changed,
         "the update package does not match its signature"},
        {"package truncated", s_signature, s_package.substr(0, s_package.size() - 1),
         "the update package does not match its signature"},
        {"signed by another key", s_other_signature, s_package,
         "the update was signed with another key than this application's"},
        {"legacy signature", s_legacy_signature, s_package,
         "the update signature uses the legacy minisign format, which is not accepted"},
        // The legacy algorithm bytes are not signed; claiming prehashing does
        // not make the signature one over the hash.
        {"legacy signature relabelled prehashed",
         with_line(s_legacy_signature, 1, [](auto l) { return with_algorithm(l, "ED"); }), s_package,
         "the update package does not match its signature"},
        {"unknown algorithm", with_line(s_signature, 1, [](auto l) { return with_algorithm(l, "EX"); }),
         s_package, "the update signature uses an unknown algorithm"},
        {"trusted comment changed",
         with_line(s_signature, 2, [](auto) { return "trusted comment: version 9.9.9"; }), s_package,
         "the trusted comment of the update signature does not verify"},
        {"untrusted comment changed",
         with_line(s_signature, 0, [](auto) { return "untrusted comment: anything"; }), s_package, ""},
        {"truncated after two lines", s_signature.substr(0, s_signature.find("trusted comment: ", 20)),
         s_package, "the update signature is not a minisign signature"},
        {"truncated in the last line", s_signature.substr(0, s_signature.size() - 20), s_package,
         "the update signature is not a minisign signature"},
        {"truncated in the signature line", with_line(s_signature, 1, [](auto l) { return l.substr(0, 60); }),
         s_package, "the update signature is not a minisign signature"},
        {"empty", "", s_package, "the update signature is not a minisign signature"},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        auto verified = verify(c.signature, c.package);
        // An empty expected error marks a case that must verify.
        if (std::string_view(c.error).empty()) {
            EXPECT_TRUE(verified) << verified.error();
        } else {
            ASSERT_FALSE(verified);
            EXPECT_EQ(verified.error(), c.error);
        }
    }
}

} // namespace
} // namespace orva::updater
