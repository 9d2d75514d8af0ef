/*
 * Works out the file name a download is saved under and the numbered names tried when that one is
 * taken. `download_file_name` cleans the engine's suggestion, then the URL's last path segment,
 * and shortens the first usable one through `numbered_file_name` with number 0. `claim_free_name`
 * then offers numbers 0 to `k_max_download_number` through the same function, so every candidate
 * is cut the same way. `file_name_extension` decides which tail numbering and cutting keep whole,
 * and `compose` does the byte arithmetic. The file system is reached only through the caller's
 * claim callback.
 */
#include "shell/download_naming.h"

#include <algorithm>
#include <array>

#include "unicode/ascii.h"
#include "unicode/utf8.h"
#include "url/url.h"

namespace orva::shell {

namespace {

// The compression suffixes after which browsers keep the inner extension.
constexpr std::array<std::string_view, 5> k_compression_suffixes = {"gz", "xz", "bz2", "z", "bz"};
// An inner extension longer than this stays outside a compression suffix: "notes.final.gz" keeps
// only ".gz", since "final" has 5 bytes, while "a.tar.gz" keeps ".tar.gz".
constexpr std::size_t k_max_inner_extension = 4;

bool is_compression_suffix(std::string_view extension) {
    return std::ranges::any_of(k_compression_suffixes, [&](std::string_view suffix) {
        return unicode::equals_ignoring_ascii_case(extension, suffix);
    });
}

// `stem` + `suffix` + `extension` within `limit` bytes: the stem is cut on a
// character boundary; when the extension leaves no room for any of it, the
// whole name is cut instead.
std::string compose(std::string_view stem, std::string_view suffix, std::string_view extension,
                    std::size_t limit) {
    if (stem.size() + suffix.size() + extension.size() <= limit) {
        return std::string(stem) + std::string(suffix) + std::string(extension);
    }
    // Strictly less, so that at least one byte is left for the stem. Example: limit 10, suffix "
    // (1)" and extension ".pdf" leave 2 bytes, and the stem "été" is cut to "é".
    if (suffix.size() + extension.size() < limit) {
        std::string_view const kept = unicode::utf8_prefix(stem, limit - suffix.size() - extension.size());
        if (!kept.empty()) {
            return std::string(kept) + std::string(suffix) + std::string(extension);
        }
    }
    // When the suffix and extension leave no room for the stem, the extension is cut instead and
    // the suffix stays last, so numbered candidates still differ from one another.
    std::string const whole = std::string(stem) + std::string(extension);
    std::size_t const room = limit > suffix.size() ? limit - suffix.size() : 0;
    return std::string(unicode::utf8_prefix(whole, room)) + std::string(suffix);
}

bool is_unusable(std::string_view name) {
    return name.empty() || name == "." || name == "..";
}

} // namespace

std::string url_path_file_name(std::string_view url) {
    auto const parsed = url::parse(url);
    if (!parsed) {
        return {};
    }
    std::string const path = parsed->serialize_path();
    // An opaque path, such as that of a mailto: URL, does not begin with "/". Otherwise the rfind
    // always finds a slash, and a path ending in "/" gives "".
    if (!path.starts_with('/')) {
        return {};
    }
    return path.substr(path.rfind('/') + 1);
}

std::string_view file_name_extension(std::string_view name) {
    std::size_t const last = name.rfind('.');
    // Position 0 excludes dotfiles such as ".bashrc", and a final dot as in "name." gives no
    // extension either.
    if (last == std::string_view::npos || last == 0 || last + 1 == name.size()) {
        return {};
    }
    if (is_compression_suffix(name.substr(last + 1))) {
        // `last` is above 0 here, so `last - 1` cannot wrap. For "archive.tar.gz", last is 11 and
        // inner is 7, so the inner part has 3 bytes and ".tar.gz" is answered. For ".tar.gz",
        // inner is 0, so only ".gz" is kept.
        std::size_t const inner = name.rfind('.', last - 1);
        if (inner != std::string_view::npos && inner != 0 && last - inner - 1 >= 1 &&
            last - inner - 1 <= k_max_inner_extension) {
            return name.substr(inner);
        }
    }
    return name.substr(last);
}

std::string numbered_file_name(std::string_view name, unsigned number, std::size_t limit) {
    std::string_view const extension = file_name_extension(name);
    std::string_view const stem = name.substr(0, name.size() - extension.size());
    // Number 0 adds no suffix, so candidate 0 is the name itself, only cut to the limit.
    std::string const suffix = number == 0 ? std::string() : " (" + std::to_string(number) + ")";
    return compose(stem, suffix, extension, limit);
}

std::string download_file_name(std::string_view suggested, std::string_view url, std::size_t limit) {
    // The engine suggests no name for "." or "..", nor could a file have one.
    for (std::string name : {std::string(suggested), url_path_file_name(url)}) {
        name = unicode::scrub_utf8(name);
        std::ranges::replace(name, '/', '_');
        std::ranges::replace(name, '\0', '_');
        if (!is_unusable(name)) {
            std::string shortened = numbered_file_name(name, 0, limit);
            // Checked again because cutting can leave an unusable name, for example an empty one
            // when the first character is longer than the limit.
            if (!is_unusable(shortened)) {
                return shortened;
            }
        }
    }
    return std::string(k_download_fallback_name);
}

std::optional<std::string> claim_free_name(std::string_view name,
                                           std::function<Claim(std::string const&)> const& claim,
                                           std::size_t limit) {
    // The bound is inclusive, so up to 1000 candidates are offered. A single `failed` answer stops
    // at once without trying further numbers.
    for (unsigned number = 0; number <= k_max_download_number; ++number) {
        std::string candidate = numbered_file_name(name, number, limit);
        switch (claim(candidate)) {
        case Claim::claimed:
            return candidate;
        case Claim::taken:
            continue;
        case Claim::failed:
            return std::nullopt;
        }
    }
    // Reached only when every candidate was `taken`.
    return std::nullopt;
}

} // namespace orva::shell
