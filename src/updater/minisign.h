#pragma once
// Verification of minisign signatures (https://jedisct1.github.io/minisign/)
// with libsodium: only the prehashed algorithm "ED", Ed25519 over the
// BLAKE2b-512 hash of the data, is accepted. The legacy algorithm "Ed"
// signs the data itself and leaves its algorithm bytes unsigned, so a
// legacy signature is refused rather than trusted.
//
// Value types and functions callable from any thread; one SignatureVerifier
// belongs to one thread at a time.

#include <sodium.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orva::updater {

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
    KeyId key_id{};
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

// The text of a minisign public-key file: an untrusted-comment line, then
// the Base64 of "Ed", the key identifier and the Ed25519 key. The comment is
// not trusted and names nothing that is checked.
[[nodiscard]] Result<PublicKey> parse_public_key_file(std::string_view text);

// The form the update configuration carries: the whole public-key file in
// standard Base64, with or without its "=" padding.
[[nodiscard]] Result<PublicKey> decode_public_key(std::string_view base64);

struct Signature {
    std::array<unsigned char, 2> algorithm{};
    KeyId key_id{};
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    std::string trusted_comment; // the text after "trusted comment: "
    std::array<unsigned char, crypto_sign_BYTES> global_signature{};
};

// The text of a .minisig file: untrusted-comment line, signature line,
// "trusted comment: " line, global-signature line; a final line break and
// CR LF line ends are allowed. Only the structure is checked here.
[[nodiscard]] Result<Signature> parse_signature(std::string_view text);

// Verifies data that arrives in pieces, hashing each piece as it comes, so
// that a download is verified without reading it a second time.
class SignatureVerifier {
public:
    // Fails at once when the signature cannot be one of `key` over any data:
    // a legacy or unknown algorithm, another key's identifier, or a trusted
    // comment that its global signature does not cover.
    [[nodiscard]] static Result<SignatureVerifier> create(PublicKey const& key, Signature const& signature);

    void update(std::span<unsigned char const> data);

    // Whether the data seen so far is what was signed. Call once.
    [[nodiscard]] Result<void> finish();

private:
    SignatureVerifier() = default;

    PublicKey m_key;
    std::array<unsigned char, crypto_sign_BYTES> m_signature{};
    crypto_generichash_state m_hash{};
};

// The whole verification of data held in memory.
[[nodiscard]] Result<void> verify_signature(PublicKey const& key, Signature const& signature,
                                            std::span<unsigned char const> data);

} // namespace orva::updater
