#pragma once
// The file name a download of a platform window is saved under: the name
// the engine suggests, else the last segment of the URL's path, made safe
// for the file system, and numbered the way browsers do when it is taken
// ("rapport.pdf", "rapport (1).pdf", …). Pure; any thread. The file system
// itself is download_file.h's.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orva::shell {

// The name when neither the engine nor the URL gives one.
inline constexpr std::string_view k_download_fallback_name = "telechargement-orva";

// The names the engine gives a download's file beside its destination: it
// writes to the destination's name followed by ".wkdownload" until the
// transfer is complete, and first moves a file already under that name to
// the same name followed by ".wkdownload~" (download_file.h says what was
// measured). A name is reserved only when these are free as well.
inline constexpr std::array<std::string_view, 2> k_engine_download_suffixes = {".wkdownload", ".wkdownload~"};

// The longest name, in bytes. Linux file systems take 255, and the engine's
// names for the file must fit too: with ".wkdownload" it fails with "File
// name too long" past 244 bytes (measured with WebKitGTK 2.50: a 244-byte
// name downloads, 245 fails), and the longer ".wkdownload~" (12 bytes) must
// still be a name that can be looked up to be known free.
inline constexpr std::size_t k_download_name_limit = 255 - k_engine_download_suffixes[1].size();

// The highest number tried after the name itself ("… (999).pdf").
inline constexpr unsigned k_max_download_number = 999;

// The name a URL gives a download: when the URL's path begins with "/", the
// text after its last "/", exactly as the URL holds it (percent escapes kept:
// "rapport%20final.pdf"); "" otherwise, or when the URL does not parse.
[[nodiscard]] std::string url_path_file_name(std::string_view url);

// The name to save under, before any numbering: the first usable of
// `suggested` (the engine's, from the response's Content-Disposition, else
// from the URL), the URL's (`url_path_file_name`) and "telechargement-orva".
// Each is first made safe: bytes that are no UTF-8 become U+FFFD, "/" and
// NUL become "_"; an empty name, "." and ".." are not usable; a name longer
// than `limit` bytes is cut on a character boundary, keeping its extension.
[[nodiscard]] std::string download_file_name(std::string_view suggested, std::string_view url,
                                             std::size_t limit = k_download_name_limit);

// The extension that numbering and shortening keep: from the last "." when
// something precedes and follows it (".pdf"); for a compressed file, from the
// "." before it when the inner extension has 1 to 4 bytes (".tar.gz",
// ".svg.gz"), as browsers keep them together. "" for none (".bashrc").
[[nodiscard]] std::string_view file_name_extension(std::string_view name);

// Candidate `number` for a safe `name`: 0 is the name itself; n ≥ 1 inserts
// " (n)" before its extension ("archive (1).tar.gz"), the part before the
// extension cut so that the whole stays within `limit` bytes.
[[nodiscard]] std::string numbered_file_name(std::string_view name, unsigned number,
                                             std::size_t limit = k_download_name_limit);

// What happens when a candidate is offered to the file system.
enum class Claim {
    claimed, // the name is ours now
    taken,   // something already has this name: try the next
    failed,  // the folder cannot hold it: stop
};

// Offers the candidates of `name` in order (0, 1, … `k_max_download_number`)
// to `claim` and answers the first one claimed; none when one fails or all
// are taken. `claim` does the claiming itself (creating the file
// exclusively), so that no other download can take the name between a check
// and a use.
[[nodiscard]] std::optional<std::string>
claim_free_name(std::string_view name, std::function<Claim(std::string const&)> const& claim,
                std::size_t limit = k_download_name_limit);

} // namespace orva::shell
