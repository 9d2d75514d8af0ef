// The update offer reader (updater/update_offer.h) on any text, and
// the version rule (updater/semver.h) on the text itself.
//
// Properties of an accepted offer: its version written out reads back as the
// same version, of equal precedence; its URL is an https URL that parses to
// itself; its signature text parses to its signature.

#include "fuzz_check.h"

#include "updater/update_offer.h"
#include "url/url.h"

namespace {

using namespace orva::updater;

bool same_version(Version const& a, Version const& b) {
    return a.major == b.major && a.minor == b.minor && a.patch == b.patch && a.pre_release == b.pre_release &&
           a.build == b.build;
}

void check_version(Version const& version, std::string_view input) {
    std::string const text = version.text();
    auto const again = parse_version(text);
    ORVA_FUZZ_CHECK(again && same_version(*again, version), input, text);
    ORVA_FUZZ_CHECK(compare_precedence(version, *again) == 0, input, text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view const text = orva::fuzz::as_text(data, size);

    if (auto const version = parse_version(text)) {
        check_version(*version, text);
    }

    auto const offer = parse_update_offer(text);
    if (!offer) {
        return 0;
    }
    check_version(offer->version, text);

    auto const url = orva::url::parse(offer->url);
    ORVA_FUZZ_CHECK(url && url->scheme() == "https" && url->href() == offer->url, text, offer->url);

    auto const signature = parse_signature(offer->signature_text);
    ORVA_FUZZ_CHECK(signature.has_value(), text, offer->signature_text);
    ORVA_FUZZ_CHECK(signature->trusted_comment == offer->signature.trusted_comment &&
                        signature->key_id == offer->signature.key_id &&
                        signature->signature == offer->signature.signature &&
                        signature->global_signature == offer->signature.global_signature,
                    text, offer->signature_text);
    return 0;
}
