#pragma once
// The file a download of a platform window is written to: reserved before
// the engine gets its path, and removed again if the download fails while
// the name still holds the very file that was reserved.
//
// Measured with WebKitGTK 2.50 (decide-destination, then the transfer):
// - the engine refuses an existing destination unless it may overwrite
//   (webkit_download_set_allow_overwrite), and on that failure, as on every
//   failure or cancellation, it deletes the destination path, so a second
//   download of one name used to remove the first file, and an empty
//   suggested name (Content-Disposition "." or "..") made it remove the
//   Downloads folder itself when that was empty;
// - it writes to the destination followed by ".wkdownload" and renames that
//   over the destination once the transfer is complete; on failure neither
//   is left;
// - a file already at "<destination>.wkdownload" is moved to
//   "<destination>.wkdownload~", replacing whatever had that name, and is
//   gone too when the download fails or is cancelled; a symbolic link there
//   is written through (its target gets the download) and then renamed over
//   the destination; a folder there makes the download fail and, when
//   empty, is removed. A "<destination>.wkdownload~" alone is left as it is.
// So the adapter hands the engine only a reserved path, with overwriting
// allowed, whose ".wkdownload" and ".wkdownload~" names were free when it
// was reserved: what the engine overwrites, moves or deletes is then always
// ours.
//
// Threads: any (the download handler calls it on the main thread); reads and
// writes the file system.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace orva::shell {

// A file created by `reserve_download_file`. It holds the file open (read
// only, closed with it) so that its inode cannot be reused by another file
// while it lives: the device and inode then tell this file apart from any
// file put at its path since, even one created in the same clock tick.
// Move-only; whoever keeps the download keeps it.
class ReservedFile {
public:
    ReservedFile(ReservedFile&& other) noexcept;
    ReservedFile& operator=(ReservedFile&& other) noexcept;
    ReservedFile(ReservedFile const&) = delete;
    ReservedFile& operator=(ReservedFile const&) = delete;
    ~ReservedFile();

    [[nodiscard]] std::string const& path() const { return m_path; }

    // Whether the path still names this very file (not a link, not another
    // file put there since).
    [[nodiscard]] bool is_at_path() const;

private:
    friend Result<ReservedFile> reserve_download_file(std::vector<std::string> const& folders,
                                                      std::string_view name);
    ReservedFile(std::string path, int fd)
        : m_path(std::move(path))
        , m_fd(fd) {}

    std::string m_path;
    int m_fd = -1;
};

// Creates, empty, the first free name for `name` (download_naming.h:
// `claim_free_name`) in the first of `folders` that can hold it: exclusively
// (O_CREAT | O_EXCL, so two downloads of one name started together get two
// names), never through a symbolic link, mode 0644 less the umask. A name
// is taken when it exists, or when anything exists under one of the engine's
// names for it (`k_engine_download_suffixes`); any other failure moves on to
// the next folder. Fails with an English description when no folder can hold
// the name.
[[nodiscard]] Result<ReservedFile> reserve_download_file(std::vector<std::string> const& folders,
                                                         std::string_view name);

// Removes the reserved file when its path still names it (`is_at_path`): a
// file that someone else put there since is left alone. Answers whether it
// removed it.
bool release_reserved_file(ReservedFile file);

} // namespace orva::shell
