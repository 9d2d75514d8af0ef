#pragma once
// The one strict reading of a JSON text, for everything the program reads as
// JSON from a file or a server: the settings file, the server's discovery
// answer and the update offer.
//
// Pure functions; callable from any thread, several at once.

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orva::json {

// How many arrays and objects may stand inside one another. Far above what
// any document we read needs (the settings file nests 3 deep), low enough that
// code which walks a value recursively (copy, dump, comparison) cannot run
// out of stack.
inline constexpr std::size_t k_max_json_depth = 512;

// Reads `text` as exactly one JSON value (RFC 8259) with only JSON white
// space around it. Nothing ("not JSON") when the text is not valid UTF-8,
// starts with a byte-order mark, holds a NUL byte anywhere, has anything
// after the value, names a key twice in one object at any depth, nests deeper
// than `k_max_json_depth`, or is not JSON at all. Never throws.
[[nodiscard]] std::optional<nlohmann::json> parse_json_strictly(std::string_view text);

} // namespace orva::json
