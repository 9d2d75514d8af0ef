#pragma once
// The pure parts of the asset-table generator (gen_assets.cpp), kept apart so
// that the unit tests can run them without running the build step.

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/asset_key_hash.h"

namespace orva::tools {

// "/" followed by the path's components joined with "/": "assets/a.png"
// gives "/assets/a.png" whatever the system's own separator.
inline std::string asset_key(std::filesystem::path const& relative) {
    std::string key;
    for (auto const& component : relative) {
        key += '/';
        key += component.generic_string();
    }
    return key;
}

// "'sha256-" + padded standard Base64 of the SHA-256 digest + "'", the
// source expression of https://www.w3.org/TR/CSP3/#grammardef-hash-source.
inline std::string script_hash_text(std::string_view bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size());
    char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(base64) + "'";
}

namespace detail {

inline bool starts_with_nocase(std::string_view text, std::size_t at, std::string_view prefix) {
    if (text.size() - std::min(at, text.size()) < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

inline bool is_html_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

} // namespace detail

// The text of every inline script of an HTML document (a script element
// without a "src" attribute), exactly as it stands between the start and the
// end tag: that text is what a browser hashes for the policy. Comments are
// skipped. The markup is our own page, so this reads well-formed HTML only.
inline std::vector<std::string> inline_scripts(std::string_view html) {
    using detail::is_html_space;
    using detail::starts_with_nocase;
    std::vector<std::string> scripts;
    std::size_t at = 0;
    while ((at = html.find('<', at)) != std::string_view::npos) {
        if (html.substr(at, 4) == "<!--") {
            std::size_t end = html.find("-->", at + 4);
            if (end == std::string_view::npos) {
                break;
            }
            at = end + 3;
            continue;
        }
        std::size_t after_name = at + 7;
        if (!starts_with_nocase(html, at, "<script") ||
            (after_name < html.size() && !is_html_space(html[after_name]) && html[after_name] != '>' &&
             html[after_name] != '/')) {
            ++at;
            continue;
        }
        // The attributes, up to the ">" that is not inside a quoted value.
        bool has_src = false;
        std::size_t i = after_name;
        while (i < html.size() && html[i] != '>') {
            if (is_html_space(html[i]) || html[i] == '/') {
                ++i;
                continue;
            }
            std::size_t name_start = i;
            while (i < html.size() && !is_html_space(html[i]) && html[i] != '=' && html[i] != '>' &&
                   html[i] != '/') {
                ++i;
            }
            std::string name(html.substr(name_start, i - name_start));
            std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
            has_src = has_src || name == "src";
            while (i < html.size() && is_html_space(html[i])) {
                ++i;
            }
            if (i < html.size() && html[i] == '=') {
                ++i;
                while (i < html.size() && is_html_space(html[i])) {
                    ++i;
                }
                if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                    std::size_t close = html.find(html[i], i + 1);
                    i = close == std::string_view::npos ? html.size() : close + 1;
                } else {
                    while (i < html.size() && !is_html_space(html[i]) && html[i] != '>') {
                        ++i;
                    }
                }
            }
        }
        if (i >= html.size()) {
            break;
        }
        std::size_t content_start = i + 1;
        std::size_t content_end = content_start;
        while (content_end < html.size() && !starts_with_nocase(html, content_end, "</script")) {
            ++content_end;
        }
        if (!has_src) {
            scripts.emplace_back(html.substr(content_start, content_end - content_start));
        }
        at = content_end;
    }
    return scripts;
}

// A seed under which every key falls into its own one of `slot_count` slots
// (a power of two), or none after `attempts` tries.
inline std::optional<std::uint32_t> find_perfect_seed(std::vector<std::string> const& keys,
                                                      std::size_t slot_count, std::uint32_t attempts) {
    std::vector<char> taken(slot_count);
    for (std::uint32_t seed = 0; seed < attempts; ++seed) {
        std::ranges::fill(taken, char{0});
        bool clash = false;
        for (std::string const& key : keys) {
            std::size_t slot = manifest::asset_key_hash(seed, key) & (slot_count - 1);
            if (taken[slot] != 0) {
                clash = true;
                break;
            }
            taken[slot] = 1;
        }
        if (!clash) {
            return seed;
        }
    }
    return std::nullopt;
}

// One image of an .ico file.
struct IcoImage {
    std::uint32_t width = 0; // 256 where the directory writes 0
    std::uint32_t height = 0;
    std::string data; // PNG or BMP bytes as stored
};

// The images of an .ico file in directory order, or none when the file is
// not an icon file or an image lies outside it.
inline std::optional<std::vector<IcoImage>> read_ico(std::string_view file) {
    auto u16 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(file[at]) |
                                          static_cast<unsigned char>(file[at + 1]) << 8);
    };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (file.size() < 6 || u16(0) != 0 || u16(2) != 1) {
        return std::nullopt;
    }
    std::size_t count = u16(4);
    if (file.size() < 6 + 16 * count) {
        return std::nullopt;
    }
    std::vector<IcoImage> images;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t entry = 6 + 16 * i;
        IcoImage image;
        image.width =
            static_cast<unsigned char>(file[entry]) == 0 ? 256 : static_cast<unsigned char>(file[entry]);
        image.height = static_cast<unsigned char>(file[entry + 1]) == 0
                           ? 256
                           : static_cast<unsigned char>(file[entry + 1]);
        std::size_t size = u32(entry + 8);
        std::size_t offset = u32(entry + 12);
        if (offset > file.size() || size > file.size() - offset) {
            return std::nullopt;
        }
        image.data = std::string(file.substr(offset, size));
        images.push_back(std::move(image));
    }
    return images;
}

} // namespace orva::tools
