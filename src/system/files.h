#pragma once
// Small files read and replaced safely: a read that neither blocks on a FIFO
// nor runs forever on a device, and never takes more than a bound; and a
// replacement that a reader of the folder sees whole or not at all, even
// while another process replaces the same file.
//
// Threads: any; blocking file I/O on the caller's thread. Nothing here locks:
// two replacements of one file in one process are told apart by their
// temporary files, but the caller decides which of them lands last.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orva::system {

// What `read_regular_file` found: the whole file, or, when it holds more than
// the bound it was read with, its first bytes (more than the bound; the rest
// is not read).
struct FileBytes {
    std::string bytes;
    bool whole = true;
};

// The bytes of the regular file at `path` (a symbolic link is followed), read
// until its end or until more than `limit` of them have come; nothing when it
// cannot be read or is not a regular file. A FIFO in its place would block the
// caller until some writer comes, and a device such as /dev/zero would never
// end: both are unreadable files, and neither is waited for.
[[nodiscard]] std::optional<FileBytes> read_regular_file(std::filesystem::path const& path,
                                                         std::size_t limit);

// Replaces the file at `path` with `bytes`: they go to a temporary file of
// their own beside it, reach the disk, and then take its place by a rename,
// so a reader sees the old or the new complete file and a power cut leaves
// one of them. The temporary file is named after the file with ".tmp." and a
// random part and created exclusively, so nothing planted in the folder (a
// symbolic link) is written through; a failed replacement removes it. The
// folder must exist. Fails (English text) when the temporary file cannot be
// made or written, or the rename fails; the old file is then untouched.
[[nodiscard]] Result<void> replace_file(std::filesystem::path const& path, std::string_view bytes);

// A replacement cut short by a crash or a power cut leaves its temporary
// file. One this old belongs to no replacement in progress (they take
// milliseconds), in this process or another.
inline constexpr auto k_stale_temporary_file_age = std::chrono::hours(1);

// Removes the temporary files of `replace_file` for `path` that are regular
// files older than `k_stale_temporary_file_age`; younger ones, and anything
// else in the folder, stay. Best effort: what cannot be looked at or removed
// stays.
void remove_stale_temporary_files(std::filesystem::path const& path);

} // namespace orva::system
