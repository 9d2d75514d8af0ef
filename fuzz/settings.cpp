// The settings reader (core/settings.h) on any text, and the server address
// rule (core/server_address.h) on the texts the file holds.
//
// Properties:
// - settings read from a text can be written, and the written file reads
//   back as the same settings (a load followed by a save loses nothing);
// - a server address that normalises gives a server URL text that counts as
//   one and normalises to itself, so that a server the user adds is not
//   dropped at the next start.

#include "fuzz_check.h"

#include "core/server_address.h"
#include "core/settings.h"

namespace {

void check_server_address(std::string_view text) {
    auto const url = orva::core::normalize_server_address(text);
    if (!url) {
        return;
    }
    std::string const normalized = url->serialize();
    ORVA_FUZZ_CHECK(orva::core::is_normalized_server_url(normalized), text, normalized);
    (void)orva::core::default_server_label(*url);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view const text = orva::fuzz::as_text(data, size);
    auto const settings = orva::core::parse_settings(text);
    if (!settings) {
        return 0;
    }

    auto const written = orva::core::serialize_settings(*settings);
    ORVA_FUZZ_CHECK(written.has_value(), text);
    auto const again = orva::core::parse_settings(*written);
    ORVA_FUZZ_CHECK(again.has_value(), text, *written);
    ORVA_FUZZ_CHECK(*again == *settings, text, *written);
    auto const rewritten = orva::core::serialize_settings(*again);
    ORVA_FUZZ_CHECK(rewritten.has_value() && *rewritten == *written, *written);

    check_server_address(settings->active);
    for (auto const& server : settings->servers) {
        check_server_address(server.url);
        check_server_address(server.label);
    }
    return 0;
}
