/*
 * Turns the update endpoint's JSON answer into an UpdateOffer, checking version, notes, url and
 * signature in that order and returning the first failure's message. Each value goes through the
 * semver, URL or minisign parser, so a returned offer holds a valid version, an https URL and a
 * structurally valid signature.
 */
#include "updater/update_offer.h"

#include <nlohmann/json.hpp>

#include "url/url.h"
#include "json/strict_json.h"

namespace orva::updater {

namespace {

using nlohmann::json;

// Only a present string passes; a missing member and a non-string value each get a message naming
// the member.
Result<std::string> required_text(json const& object, char const* name) {
    auto it = object.find(name);
    if (it == object.end())
        return fail(std::string("the update offer has no \"") + name + "\"");
    if (!it->is_string())
        return fail(std::string("the update offer's \"") + name + "\" is not a string");
    return it->get<std::string>();
}

} // namespace

Result<UpdateOffer> parse_update_offer(std::string_view text) {
    // A member named twice would leave the choice between its values to the
    // JSON library: the strict reading refuses it, as it refuses anything
    // after the document (behind a NUL byte too).
    auto parsed = orva::json::parse_json_strictly(text);
    if (!parsed)
        return fail("the update offer is not valid JSON");
    json const& document = *parsed;
    if (!document.is_object())
        return fail("the update offer is not a JSON object");

    UpdateOffer manifest;

    auto version = required_text(document, "version");
    if (!version)
        return fail(version.error());
    std::string_view version_text = *version;
    // One leading "v" is dropped before the strict parse, so "v1.2.3" is accepted; the error
    // message still quotes the text as sent.
    if (version_text.starts_with('v'))
        version_text.remove_prefix(1);
    auto parsed_version = parse_version(version_text);
    if (!parsed_version)
        return fail("the update offer's version \"" + *version + "\" is not a semantic version");
    manifest.version = std::move(*parsed_version);

    // A null value counts as absent, just like a missing member.
    if (auto it = document.find("notes"); it != document.end() && !it->is_null()) {
        if (!it->is_string())
            return fail("the update offer's \"notes\" is not a string");
        manifest.notes = it->get<std::string>();
    }

    auto url = required_text(document, "url");
    if (!url)
        return fail(url.error());
    auto parsed_url = url::parse(*url);
    if (!parsed_url || parsed_url->scheme() != "https")
        return fail("the update offer's \"url\" is not an https URL");
    // The normalised href of the parsed URL is stored, not the server's text.
    manifest.url = parsed_url->href();

    auto signature = required_text(document, "signature");
    if (!signature)
        return fail(signature.error());
    auto parsed_signature = parse_signature(*signature);
    if (!parsed_signature)
        return fail(parsed_signature.error());
    // The raw text is kept alongside the parsed form because download_and_install parses it again.
    manifest.signature_text = std::move(*signature);
    manifest.signature = std::move(*parsed_signature);
    return manifest;
}

} // namespace orva::updater
