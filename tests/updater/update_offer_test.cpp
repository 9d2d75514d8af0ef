/*
 * Tests parse_update_offer, which turns the JSON text of an update offer into a manifest or an
 * error message. Most cases start from valid_manifest, serialise it with dump, and then change one
 * member or the text around it, so each case differs from a good offer in one respect. Accepted
 * offers are checked field by field, including the parsed minisign signature. Refused offers must
 * give exactly the stated reason. The invalid UTF-8 case lacks "url" and "signature" yet expects
 * the JSON error, which shows that syntax is checked before any member.
 */
#include "updater/update_offer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

#include "support/base64.h"

namespace orva::updater {
namespace {

using orva::testing::base64;

// Well-formed, though it signs nothing: parsing checks only the structure.
std::string const k_signature =
    "untrusted comment: signature from minisign secret key\n" +
    base64("ED" + std::string(8, '\x11') + std::string(64, '\x22')) +
    "\ntrusted comment: timestamp:1797100000\tfile:orva-desktop-0.4.4-installer\n" +
    base64(std::string(64, '\x33')) + "\n";

// A manifest that parses, which each test copies and edits. The notes keep leading spaces and a
// trailing newline, so reads_a_valid_manifest can show they come back untrimmed.
nlohmann::json valid_manifest() {
    return {
        {"version", "0.4.4"},
        {"notes", "  Corrections.\n"},
        {"url", "https://updates.example/files/orva-desktop-0.4.4-installer"},
        {"signature", k_signature},
    };
}

TEST(parse_update_offer, reads_a_valid_manifest) {
    auto manifest = parse_update_offer(valid_manifest().dump());
    // On failure, the streamed error() shows why the fixture was refused.
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(manifest->version.text(), "0.4.4");
    EXPECT_EQ(manifest->notes, "  Corrections.\n");
    EXPECT_EQ(manifest->url, "https://updates.example/files/orva-desktop-0.4.4-installer");
    // signature_text keeps the signature exactly as received, next to its parsed form in
    // signature.
    EXPECT_EQ(manifest->signature_text, k_signature);
    // The trusted comment is the third line of k_signature without its "trusted comment: " prefix,
    // with the tab kept.
    EXPECT_EQ(manifest->signature.trusted_comment, "timestamp:1797100000\tfile:orva-desktop-0.4.4-installer");
    // The algorithm comes from the first two decoded bytes of the second line, which k_signature
    // sets to "ED".
    EXPECT_EQ(manifest->signature.algorithm[0], 'E');
    EXPECT_EQ(manifest->signature.algorithm[1], 'D');
}

TEST(parse_update_offer, reads_optional_and_lenient_parts) {
    struct Case {
        char const* name;
        std::function<void(nlohmann::json&)> edit;
        char const* version;
        // nullopt means the manifest must carry no notes; "notes null" is treated like "notes
        // absent".
        std::optional<std::string> notes;
    };
    Case const k_cases[] = {
        {"notes absent", [](auto& j) { j.erase("notes"); }, "0.4.4", std::nullopt},
        {"notes null", [](auto& j) { j["notes"] = nullptr; }, "0.4.4", std::nullopt},
        {"leading v", [](auto& j) { j["version"] = "v0.5.0-rc.1+abc"; }, "0.5.0-rc.1+abc",
         "  Corrections.\n"},
        {"unknown member", [](auto& j) { j["pub_date"] = "2026-12-12"; }, "0.4.4", "  Corrections.\n"},
    };
    for (auto const& c : k_cases) {
        // SCOPED_TRACE labels a failure with the case name, since every case runs through the same
        // loop body.
        SCOPED_TRACE(c.name);
        auto json = valid_manifest();
        // The edit works on a fresh copy, so no case sees another's change.
        c.edit(json);
        auto manifest = parse_update_offer(json.dump());
        ASSERT_TRUE(manifest) << manifest.error();
        // A lowercase leading "v" is dropped, while the pre-release and build parts stay in
        // text().
        EXPECT_EQ(manifest->version.text(), c.version);
        EXPECT_EQ(manifest->notes, c.notes);
    }
}

TEST(parse_update_offer, refuses_a_malformed_manifest_with_its_reason) {
    struct Case {
        char const* name;
        std::string text;
        char const* error;
    };
    // Builds the valid manifest with one member replaced or added.
    auto with = [](char const* key, nlohmann::json value) {
        auto json = valid_manifest();
        json[key] = std::move(value);
        return json.dump();
    };
    auto without = [](char const* key) {
        auto json = valid_manifest();
        json.erase(key);
        return json.dump();
    };
    // The valid manifest with `members` written before its closing brace.
    auto followed_by = [](std::string const& members) {
        auto text = valid_manifest().dump();
        // Compact dump() of an object ends with its closing brace, so pop_back removes just that
        // brace. The inserted members start with a comma to follow the last one.
        text.pop_back();
        return text + members + "}";
    };
    // Duplicate keys count as invalid JSON even when both values agree, or when they sit inside a
    // member the parser otherwise ignores. Bytes after the object, even behind a NUL, and a
    // leading byte-order mark are refused the same way. The NUL case passes the length 20
    // explicitly, because a string built from the bare literal would stop at the NUL. A capital
    // "V" is refused, although a lowercase "v" is accepted.
    Case const k_cases[] = {
        {"not JSON", "{\"version\": \"0.4.4\",", "the update offer is not valid JSON"},
        {"empty", "", "the update offer is not valid JSON"},
        {"invalid UTF-8", "{\"version\":\"0.4.4\",\"notes\":\"\xff\"}", "the update offer is not valid JSON"},
        {"array", "[]", "the update offer is not a JSON object"},
        {"version twice", followed_by(R"(,"version":"9.9.9")"), "the update offer is not valid JSON"},
        {"version twice, the same both times", followed_by(R"(,"version":"0.4.4")"),
         "the update offer is not valid JSON"},
        {"a member twice inside an unknown member", followed_by(R"(,"extra":{"a":1,"a":2})"),
         "the update offer is not valid JSON"},
        {"text after a NUL byte", valid_manifest().dump() + std::string("\0{\"version\":\"9.9.9\"}", 20),
         "the update offer is not valid JSON"},
        {"a second document", valid_manifest().dump() + " {}", "the update offer is not valid JSON"},
        {"byte-order mark", "\xEF\xBB\xBF" + valid_manifest().dump(), "the update offer is not valid JSON"},
        {"no version", without("version"), "the update offer has no \"version\""},
        {"no url", without("url"), "the update offer has no \"url\""},
        {"no signature", without("signature"), "the update offer has no \"signature\""},
        {"version not a string", with("version", 4), "the update offer's \"version\" is not a string"},
        {"notes not a string", with("notes", nlohmann::json::array()),
         "the update offer's \"notes\" is not a string"},
        {"malformed version", with("version", "0.4"),
         "the update offer's version \"0.4\" is not a semantic version"},
        {"version with capital V", with("version", "V0.4.4"),
         "the update offer's version \"V0.4.4\" is not a semantic version"},
        {"leading zero", with("version", "0.04.4"),
         "the update offer's version \"0.04.4\" is not a semantic version"},
        {"url not https", with("url", "http://updates.example/p"),
         "the update offer's \"url\" is not an https URL"},
        {"url not a URL", with("url", "files/p"), "the update offer's \"url\" is not an https URL"},
        {"signature not minisign", with("signature", "RWQ..."),
         "the update signature is not a minisign signature"},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        auto manifest = parse_update_offer(c.text);
        // ASSERT_FALSE stops the case before error() would be read on a successful result.
        ASSERT_FALSE(manifest);
        EXPECT_EQ(manifest.error(), c.error);
    }
}

} // namespace
} // namespace orva::updater
