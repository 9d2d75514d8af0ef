#pragma once
// The hash of the embedded asset table's perfect-hash map. The build-time
// generator searches for a seed under which every key of the table falls into
// its own slot; the table then answers a lookup with this one hash and one
// key comparison. Both sides must use exactly this function.

#include <cstdint>
#include <string_view>

namespace orva::manifest {

// FNV-1a over the key, started from the seed, with a final avalanche so that
// the low bits (the slot index) depend on every byte.
[[nodiscard]] constexpr std::uint32_t asset_key_hash(std::uint32_t seed, std::string_view key) {
    std::uint32_t hash = 2166136261u ^ seed;
    for (char c : key) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    hash ^= hash >> 16;
    hash *= 0x7feb352du;
    hash ^= hash >> 15;
    hash *= 0x846ca68bu;
    hash ^= hash >> 16;
    return hash;
}

} // namespace orva::manifest
