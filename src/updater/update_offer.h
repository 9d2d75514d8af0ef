#pragma once
// The update offer that the update endpoint answers with (its format is
// described in UPDATES.md beside this file).
//
// Pure functions; callable from any thread.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "updater/minisign.h"
#include "updater/semver.h"

namespace orva::updater {

struct UpdateOffer {
    Version version;                  // the offered version, a leading "v" removed
    std::optional<std::string> notes; // absent when missing or null
    std::string url;                  // https URL of the package
    std::string signature_text;       // the text of the package's .minisig file
    Signature signature;              // the same, parsed
};

// Reads a manifest; a document that is not exactly the format is an error
// with an English description. The JSON is read strictly
// (json/strict_json.h): a member named twice, or anything after the
// object, makes it invalid. Unknown members are ignored so that servers can
// add some without breaking older clients.
[[nodiscard]] Result<UpdateOffer> parse_update_offer(std::string_view json);

} // namespace orva::updater
