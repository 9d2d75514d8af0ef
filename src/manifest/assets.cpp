/*
 * Finds and decompresses entries of the embedded asset table, and gathers the content-security
 * hashes of its scripts. A lookup hashes the key with `asset_key_hash` and the table's seed, masks
 * the hash to a slot, and follows that slot to one entry whose key is then compared. `get_asset`
 * then decodes that entry's Brotli stream into a fresh string. `csp_script_hashes` joins the
 * table-wide script hashes with the requested page's own hashes, and `asset_csp_hashes` strips
 * their quotes for the shell.
 */
#include "manifest/assets.h"

#include <brotli/decode.h>

#include <memory>

#include "manifest/asset_key_hash.h"

namespace orva::manifest {

namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// The whole stream, or none when it is corrupt, cut short or followed by
// bytes that belong to no stream.
std::optional<std::string> decompress(std::span<unsigned char const> stream) {
    // Default allocators; a failed creation is reported as no asset rather than thrown.
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) {
        return std::nullopt;
    }
    std::string out;
    std::size_t available_in = stream.size();
    std::uint8_t const* next_in = stream.data();
    // The whole stream is handed over at once, so each pass only drains output until the decoder
    // reports an end state.
    while (true) {
        std::size_t available_out = 0;
        BrotliDecoderResult result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                                   &available_out, nullptr, nullptr);
        // The decoder keeps what it produced; taking it with
        // BrotliDecoderTakeOutput avoids guessing an output size.
        std::size_t produced = 0;
        std::uint8_t const* chunk = BrotliDecoderTakeOutput(decoder.get(), &produced);
        if (produced > 0) {
            out.append(reinterpret_cast<char const*>(chunk), produced);
        }
        switch (result) {
        // A finished stream with bytes still unread means trailing data, which is refused.
        case BROTLI_DECODER_RESULT_SUCCESS:
            if (available_in != 0) {
                return std::nullopt;
            }
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            continue;
        // All input was already supplied, so asking for more means the stream was cut short.
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        case BROTLI_DECODER_RESULT_ERROR:
            return std::nullopt;
        }
        // Reached only for a result value the switch does not name.
        return std::nullopt;
    }
}

} // namespace

AssetTable::AssetTable()
    : m_data(&embedded_asset_data()) {}

AssetTable::AssetTable(AssetData const& data)
    : m_data(&data) {}

AssetEntry const* AssetTable::find(std::string_view key) const {
    std::size_t slot_count = m_data->slots.size();
    if (slot_count == 0) {
        return nullptr;
    }
    // The mask works only because the slot count is a power of two; with 8 slots, a hash of 0x2B
    // picks slot 0x2B & 7 = 3. A slot of -1 is empty.
    std::int16_t index = m_data->slots[asset_key_hash(m_data->seed, key) & (slot_count - 1)];
    if (index < 0 || static_cast<std::size_t>(index) >= m_data->entries.size()) {
        return nullptr;
    }
    AssetEntry const& entry = m_data->entries[static_cast<std::size_t>(index)];
    // A key that is not in the table can still hash to an occupied slot, so the stored key must
    // match exactly.
    return entry.key == key ? &entry : nullptr;
}

std::optional<std::string> AssetTable::get_asset(std::string_view key) const {
    AssetEntry const* entry = find(key);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return decompress(entry->stored);
}

std::span<AssetEntry const> AssetTable::iter_assets() const {
    return m_data->entries;
}

std::vector<ScriptHash> AssetTable::csp_script_hashes(std::string_view key) const {
    // Every page gets all script-file hashes first; its inline hashes follow.
    std::vector<ScriptHash> hashes(m_data->script_hashes.begin(), m_data->script_hashes.end());
    // Stops at the first page whose key matches; a key with no list adds nothing.
    for (PageScriptHashes const& page : m_data->page_script_hashes) {
        if (page.key == key) {
            hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
            break;
        }
    }
    return hashes;
}

std::vector<std::string> AssetTable::asset_csp_hashes(std::string_view key) const {
    std::vector<std::string> sources;
    for (ScriptHash const& hash : csp_script_hashes(key)) {
        sources.emplace_back(hash.source());
    }
    return sources;
}

} // namespace orva::manifest
