#pragma once
// Filling the placeholders of an update endpoint.
//
// Pure functions; callable from any thread.

#include <string>
#include <string_view>

namespace orva::updater {

// What this build puts for each placeholder.
struct EndpointValues {
    std::string_view target;          // {{target}}: the operating system, "linux"
    std::string_view arch;            // {{arch}}: the processor architecture, "x86_64"
    std::string_view current_version; // {{current_version}}: the running version
};

// Replaces every `{{target}}`, `{{arch}}` and `{{current_version}}` of the
// endpoint. A URL parser writes each brace percent-encoded (%7B, %7D, either
// case of hex digit), so each brace is recognised in both forms. Other text,
// unknown placeholders included, is left as it is.
[[nodiscard]] std::string fill_endpoint(std::string_view endpoint, EndpointValues const& values);

} // namespace orva::updater
