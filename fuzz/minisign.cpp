// The minisign public-key and signature parsers
// (updater/minisign.h) on any text, which each of them is given.
//
// Properties: what a parser takes, written again in minisign's format, reads
// back the same; a signature is then checked against the application's own
// key and against the key the input may hold, without a fault.

#include "fuzz_check.h"

#include <array>
#include <string>

#include "support/base64.h"
#include "updater/minisign.h"
#include "updater/update_key.h"

namespace {

using namespace orva::updater;

using orva::testing::base64;

// The parts one after the other, in base64.
template <std::size_t... N>
std::string base64_of_parts(std::array<unsigned char, N> const&... parts) {
    std::string bytes;
    (bytes.append(reinterpret_cast<char const*>(parts.data()), parts.size()), ...);
    return base64(bytes);
}

bool same_key(PublicKey const& a, PublicKey const& b) {
    return a.key_id == b.key_id && a.key == b.key;
}

void check_public_key(PublicKey const& key, std::string_view input) {
    std::array<unsigned char, 2> const algorithm{'E', 'd'};
    std::string const file =
        "untrusted comment: minisign public key\n" + base64_of_parts(algorithm, key.key_id, key.key) + "\n";
    auto const from_file = parse_public_key_file(file);
    ORVA_FUZZ_CHECK(from_file && same_key(*from_file, key), input, file);

    std::string const encoded = base64(file);
    auto const from_base64 = decode_public_key(encoded);
    ORVA_FUZZ_CHECK(from_base64 && same_key(*from_base64, key), input, encoded);
    auto const unpadded = decode_public_key(encoded.substr(0, encoded.find('=')));
    ORVA_FUZZ_CHECK(unpadded && same_key(*unpadded, key), input, encoded);
}

void check_signature(Signature const& signature, std::string_view input) {
    // CR LF line ends: the reader drops one CR before each LF, so a trusted
    // comment that ends with a CR of its own keeps it.
    std::string const text = "untrusted comment: signature\r\n" +
                             base64_of_parts(signature.algorithm, signature.key_id, signature.signature) +
                             "\r\ntrusted comment: " + signature.trusted_comment + "\r\n" +
                             base64_of_parts(signature.global_signature) + "\r\n";
    auto const again = parse_signature(text);
    ORVA_FUZZ_CHECK(again.has_value(), input, text);
    ORVA_FUZZ_CHECK(again->algorithm == signature.algorithm && again->key_id == signature.key_id &&
                        again->signature == signature.signature &&
                        again->trusted_comment == signature.trusted_comment &&
                        again->global_signature == signature.global_signature,
                    input, text);
}

void verify(PublicKey key, Signature const& signature) {
    static std::array<unsigned char, 3> const k_data{'o', 'r', 'v'};
    (void)verify_signature(key, signature, k_data);
    // With the signature's key identifier, the checks of the trusted comment
    // and of the data run too.
    key.key_id = signature.key_id;
    (void)verify_signature(key, signature, k_data);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view const text = orva::fuzz::as_text(data, size);

    auto const key_from_file = parse_public_key_file(text);
    if (key_from_file) {
        check_public_key(*key_from_file, text);
    }
    auto const key_from_base64 = decode_public_key(text);
    if (key_from_base64) {
        check_public_key(*key_from_base64, text);
    }

    auto const signature = parse_signature(text);
    if (signature) {
        check_signature(*signature, text);
        static auto const k_own_key = decode_public_key(k_update_public_key);
        ORVA_FUZZ_CHECK(k_own_key.has_value(), k_update_public_key);
        verify(*k_own_key, *signature);
        if (key_from_file) {
            verify(*key_from_file, *signature);
        }
    }
    return 0;
}
