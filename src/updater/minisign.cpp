/*
 * Parses minisign public-key and signature texts into fixed-size byte fields and checks a
 * signature in two stages with libsodium. Both parsers split the text into lines, decode the
 * Base64 records and copy exact byte counts into the structs, so any size mismatch is refused.
 * SignatureVerifier::create checks the algorithm, the key identifier and the global signature over
 * the trusted comment, then starts a BLAKE2b-512 hash. update feeds data into that hash, and
 * finish checks the Ed25519 signature over the final digest. verify_signature runs create, one
 * update and finish for data held in memory.
 */
#include "updater/minisign.h"

#include <cstring>
#include <optional>
#include <vector>

namespace orva::updater {

namespace {

constexpr std::string_view k_untrusted_prefix = "untrusted comment: ";
constexpr std::string_view k_trusted_prefix = "trusted comment: ";
// The first two bytes of a signature record: "ED" marks the prehashed form, and "Ed" marks the
// legacy one that create refuses.
constexpr std::array<unsigned char, 2> k_prehashed{'E', 'D'};
constexpr std::array<unsigned char, 2> k_legacy{'E', 'd'};
constexpr std::size_t k_hash_bytes = crypto_generichash_BYTES_MAX; // BLAKE2b-512

// The function-local static runs sodium_init only at the first call; create calls this before its
// signature and hash calls.
void ensure_sodium() {
    // Idempotent and thread-safe; picks the fastest implementations.
    [[maybe_unused]] static int const initialised = sodium_init();
}

// Standard Base64 with padding; empty when the text is not exactly that.
std::optional<std::vector<unsigned char>> base64_decode(std::string_view text, int variant) {
    // Room for three bytes per four characters, plus slack for a partial group: 56 characters get
    // 45 bytes of room for a 42-byte key record.
    std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    char const* end = nullptr;
    // No characters are ignored, so white space fails; a decode that stops before the end of the
    // text also fails, which refuses anything trailing.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          variant) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    // length is the count actually decoded, so callers can compare the size with the exact record
    // size.
    out.resize(length);
    return out;
}

// Splits into lines at "\n", dropping one "\r" before it and one final empty
// line (the file's last line break).
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    // Looping only while text remains drops the empty line after a final "\n"; "a\n\nb" gives "a",
    // "" and "b", and "a\n\n" gives "a" and "".
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos)
            break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

} // namespace

// Exactly two lines are required, and the record must decode to 42 bytes: two algorithm bytes, the
// 8-byte key identifier and the 32-byte Ed25519 key.
Result<PublicKey> parse_public_key_file(std::string_view text) {
    auto lines = split_lines(text);
    if (lines.size() != 2 || !lines[0].starts_with(k_untrusted_prefix))
        return fail("the update public key is not a minisign public key");
    auto record = base64_decode(lines[1], sodium_base64_VARIANT_ORIGINAL);
    PublicKey key;
    if (!record || record->size() != 2 + key.key_id.size() + key.key.size())
        return fail("the update public key is not a minisign public key");
    if ((*record)[0] != 'E' || (*record)[1] != 'd')
        return fail("the update public key is not an Ed25519 minisign key");
    std::memcpy(key.key_id.data(), record->data() + 2, key.key_id.size());
    std::memcpy(key.key.data(), record->data() + 2 + key.key_id.size(), key.key.size());
    return key;
}

Result<PublicKey> decode_public_key(std::string_view base64) {
    // Stripping "=" and using the no-padding variant makes padded and unpadded text decode alike;
    // an "=" elsewhere still fails.
    while (base64.ends_with('='))
        base64.remove_suffix(1);
    auto file = base64_decode(base64, sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
    if (!file)
        return fail("the update public key is not valid Base64");
    // The decoded bytes are themselves the text of a key file.
    return parse_public_key_file(std::string_view(reinterpret_cast<char const*>(file->data()), file->size()));
}

Result<Signature> parse_signature(std::string_view text) {
    auto lines = split_lines(text);
    if (lines.size() != 4 || !lines[0].starts_with(k_untrusted_prefix) ||
        !lines[2].starts_with(k_trusted_prefix))
        return fail("the update signature is not a minisign signature");

    Signature sig;
    auto record = base64_decode(lines[1], sodium_base64_VARIANT_ORIGINAL);
    // The record must be exactly 74 bytes: 2 algorithm bytes, 8 key-identifier bytes and the
    // 64-byte signature, copied below in that order.
    if (!record || record->size() != sig.algorithm.size() + sig.key_id.size() + sig.signature.size())
        return fail("the update signature is not a minisign signature");
    auto const* p = record->data();
    std::memcpy(sig.algorithm.data(), p, sig.algorithm.size());
    p += sig.algorithm.size();
    std::memcpy(sig.key_id.data(), p, sig.key_id.size());
    p += sig.key_id.size();
    std::memcpy(sig.signature.data(), p, sig.signature.size());

    // The comment is kept byte for byte without trimming, because create checks the global
    // signature over these exact bytes.
    sig.trusted_comment = std::string(lines[2].substr(k_trusted_prefix.size()));

    auto global = base64_decode(lines[3], sodium_base64_VARIANT_ORIGINAL);
    if (!global || global->size() != sig.global_signature.size())
        return fail("the update signature is not a minisign signature");
    std::memcpy(sig.global_signature.data(), global->data(), global->size());
    return sig;
}

Result<SignatureVerifier> SignatureVerifier::create(PublicKey const& key, Signature const& signature) {
    ensure_sodium();
    // The legacy algorithm is tested first, so "Ed" gets its own message rather than being
    // reported as unknown.
    if (signature.algorithm == k_legacy)
        return fail("the update signature uses the legacy minisign format, which is not accepted");
    if (signature.algorithm != k_prehashed)
        return fail("the update signature uses an unknown algorithm");
    if (signature.key_id != key.key_id)
        return fail("the update was signed with another key than this application's");

    // The trusted comment is signed together with the data's signature.
    std::vector<unsigned char> signed_comment(signature.signature.begin(), signature.signature.end());
    // The global signature covers the 64 signature bytes directly followed by the trusted comment,
    // with no separator between them.
    signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(),
                          signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(),
                                    signed_comment.size(), key.key.data()) != 0)
        return fail("the trusted comment of the update signature does not verify");

    SignatureVerifier verifier;
    verifier.m_key = key;
    verifier.m_signature = signature.signature;
    crypto_generichash_init(&verifier.m_hash, nullptr, 0, k_hash_bytes);
    return verifier;
}

void SignatureVerifier::update(std::span<unsigned char const> data) {
    crypto_generichash_update(&m_hash, data.data(), data.size());
}

Result<void> SignatureVerifier::finish() {
    std::array<unsigned char, k_hash_bytes> digest{};
    // Finalising consumes the hash state, so finish can run only once; the Ed25519 check covers
    // the 64-byte digest, not the data.
    crypto_generichash_final(&m_hash, digest.data(), digest.size());
    if (crypto_sign_verify_detached(m_signature.data(), digest.data(), digest.size(), m_key.key.data()) != 0)
        return fail("the update package does not match its signature");
    return {};
}

Result<void> verify_signature(PublicKey const& key, Signature const& signature,
                              std::span<unsigned char const> data) {
    auto verifier = SignatureVerifier::create(key, signature);
    if (!verifier)
        return fail(verifier.error());
    verifier->update(data);
    return verifier->finish();
}

} // namespace orva::updater
