// The strict JSON reading (json/strict_json.h) that guards the
// settings file, the update offer and the page messages, on any bytes.
//
// Properties of every value it reads: the JSON library's own reading takes
// the same text to the same value (strict reads less, never otherwise);
// nothing nests deeper than the limit; the value written out is read again,
// strictly, as the same value.

#include "fuzz_check.h"

#include <string>
#include <utility>
#include <vector>

#include "json/strict_json.h"

namespace {

using nlohmann::json;

// The deepest nesting of arrays and objects, walked without recursion.
std::size_t depth_of(json const& root) {
    std::size_t deepest = 0;
    std::vector<std::pair<json const*, std::size_t>> pending{{&root, 0}};
    while (!pending.empty()) {
        auto const [value, depth] = pending.back();
        pending.pop_back();
        if (!value->is_structured()) {
            continue;
        }
        deepest = std::max(deepest, depth + 1);
        for (auto const& element : *value) {
            pending.emplace_back(&element, depth + 1);
        }
    }
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view const text = orva::fuzz::as_text(data, size);
    auto const value = orva::json::parse_json_strictly(text);
    if (!value) {
        return 0;
    }
    ORVA_FUZZ_CHECK(depth_of(*value) <= orva::json::k_max_json_depth, text);

    json const lenient = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    ORVA_FUZZ_CHECK(!lenient.is_discarded() && lenient == *value, text);

    std::string const written = value->dump();
    auto const again = orva::json::parse_json_strictly(written);
    ORVA_FUZZ_CHECK(again.has_value() && *again == *value, text, written);
    return 0;
}
