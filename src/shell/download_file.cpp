#include "shell/download_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "shell/download_naming.h"

namespace orva::shell {

namespace {

std::string join(std::string const& folder, std::string const& name) {
    return (std::filesystem::path(folder) / name).string();
}

bool same_file(struct stat const& a, struct stat const& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether nothing at all, not even a dangling link, has one of the engine's
// names for `path`: the engine would move a file there, replacing another,
// or write through a link. An error other than "no such entry" leaves it
// unknown: `error` then holds it.
bool engine_names_are_free(std::string const& path, int& error) {
    for (std::string_view const suffix : k_engine_download_suffixes) {
        struct stat there {};
        if (::lstat((path + std::string(suffix)).c_str(), &there) == 0) {
            error = EEXIST;
            return false;
        }
        if (errno != ENOENT) {
            error = errno;
            return false;
        }
    }
    return true;
}

} // namespace

ReservedFile::ReservedFile(ReservedFile&& other) noexcept
    : m_path(std::move(other.m_path))
    , m_fd(std::exchange(other.m_fd, -1)) {}

ReservedFile& ReservedFile::operator=(ReservedFile&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_path = std::move(other.m_path);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

ReservedFile::~ReservedFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool ReservedFile::is_at_path() const {
    struct stat ours {};
    struct stat there {};
    return m_fd >= 0 && ::fstat(m_fd, &ours) == 0 && ::lstat(m_path.c_str(), &there) == 0 &&
           S_ISREG(there.st_mode) && same_file(ours, there);
}

Result<ReservedFile> reserve_download_file(std::vector<std::string> const& folders, std::string_view name) {
    std::string failure = "no folder to save the download in";
    for (auto const& folder : folders) {
        std::optional<ReservedFile> reserved;
        int error = 0;
        auto const claimed = claim_free_name(name, [&](std::string const& candidate) {
            std::string path = join(folder, candidate);
            // Looked at before the name is created, so that a taken one
            // leaves nothing behind. Something that appears there between
            // this look and the engine's start is not seen.
            if (!engine_names_are_free(path, error)) {
                return error == EEXIST ? Claim::taken : Claim::failed;
            }
            int const fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0) {
                error = errno;
                return error == EEXIST ? Claim::taken : Claim::failed;
            }
            reserved.emplace(ReservedFile(std::move(path), fd));
            return Claim::claimed;
        });
        if (claimed && reserved) {
            return std::move(*reserved);
        }
        failure = "cannot create a file for \"" + std::string(name) + "\" in \"" + folder +
                  "\": " + (error == EEXIST ? "every numbered name is taken" : std::strerror(error));
    }
    return fail(failure);
}

bool release_reserved_file(ReservedFile file) {
    return file.is_at_path() && ::unlink(file.path().c_str()) == 0;
}

} // namespace orva::shell
