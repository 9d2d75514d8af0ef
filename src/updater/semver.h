#pragma once
// Semantic versions and their precedence, as Semantic Versioning 2.0.0
// defines them: https://semver.org/spec/v2.0.0.html
//
// Pure value types and functions; callable from any thread.

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orva::updater {

// Numeric parts are kept as their decimal digits so that versions of any
// length compare correctly without overflow.
struct Version {
    std::string major;
    std::string minor;
    std::string patch;
    std::vector<std::string> pre_release; // dot-separated identifiers, empty when absent
    std::string build;                    // without the "+", empty when absent

    // The canonical text: "1.2.3-rc.1+build.5".
    std::string text() const;
};

// https://semver.org/spec/v2.0.0.html#backusnaur-form-grammar-for-valid-semver-versions
// Exactly the grammar: no leading "v", no white space. Failure is empty.
[[nodiscard]] std::optional<Version> parse_version(std::string_view text);

// https://semver.org/spec/v2.0.0.html#spec-item-11
// Build metadata takes no part in precedence.
[[nodiscard]] std::strong_ordering compare_precedence(Version const& a, Version const& b);

} // namespace orva::updater
