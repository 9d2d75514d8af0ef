#include "system/files.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "system/posix.h"

namespace orva::system {

namespace {

// What the name of a temporary file adds to the name of the file it replaces,
// before its random part.
constexpr char k_temporary_infix[] = ".tmp.";
constexpr int k_temporary_name_attempts = 16;

std::string failure(std::string_view what, std::filesystem::path const& path, int error) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

bool sync_file(int fd) {
    int synced;
    do {
        synced = ::fsync(fd);
    } while (synced != 0 && errno == EINTR);
    return synced == 0;
}

// 16 hexadecimal digits, random enough that two writers, even on two machines
// sharing the folder, hardly ever pick the same; the exclusive creation
// settles the rare clash.
std::string random_name_part() {
    std::array<unsigned char, 8> bytes{};
    if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        // No random source: the process, a counter and the clock still differ
        // from one replacement to the next.
        static std::atomic<std::uint64_t> counter = 0;
        std::uint64_t mixed =
            (static_cast<std::uint64_t>(::getpid()) << 40) ^ (counter++ << 20) ^
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        std::memcpy(bytes.data(), &mixed, bytes.size());
    }
    static constexpr char k_hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += k_hex[byte >> 4];
        text += k_hex[byte & 0xF];
    }
    return text;
}

// Writes `bytes` to a new temporary file beside `path` and forces them to the
// disk. Its path; on failure no temporary file is left behind.
Result<std::filesystem::path> write_temporary_file(std::filesystem::path const& path,
                                                   std::string_view bytes) {
    int error = EEXIST;
    for (int attempt = 0; attempt < k_temporary_name_attempts; ++attempt) {
        std::filesystem::path temporary = path;
        temporary += k_temporary_infix + random_name_part();
        // O_EXCL refuses any existing name, a symbolic link included;
        // O_NOFOLLOW says so once more.
        UniqueFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (file.get() < 0) {
            error = errno;
            if (error == EEXIST) {
                continue;
            }
            break;
        }
        if (!write_all(file.get(), bytes) || !sync_file(file.get()) || !file.close()) {
            error = errno;
            (void)::unlink(temporary.c_str());
            return fail(failure("cannot write", temporary, error));
        }
        return temporary;
    }
    return fail(failure("cannot create a temporary file for", path, error));
}

// Best effort: records the rename itself on the disk. The new file is already
// in place when this runs, so a failure here does not make the replacement
// fail.
void sync_directory(std::filesystem::path const& dir) {
    UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) {
        (void)::fsync(folder.get());
    }
}

} // namespace

std::optional<FileBytes> read_regular_file(std::filesystem::path const& path, std::size_t limit) {
    // Looked at before it is opened, so that a device is not even opened;
    // checked again once open, since the name may have changed in between.
    struct stat status;
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    FileBytes read;
    std::array<char, 16384> buffer;
    // Room for what the file holds now, up to the bound and one more read:
    // a long file is not copied as the text grows.
    read.bytes.reserve(std::min(static_cast<std::size_t>(std::max<off_t>(status.st_size, 0)), limit) +
                       buffer.size());
    for (;;) {
        ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return std::nullopt;
        }
        if (count == 0) {
            break;
        }
        read.bytes.append(buffer.data(), static_cast<std::size_t>(count));
        // Counted while reading: the file may grow after the look above.
        if (read.bytes.size() > limit) {
            read.whole = false;
            break;
        }
    }
    return read;
}

Result<void> replace_file(std::filesystem::path const& path, std::string_view bytes) {
    // The temporary file reaches the disk before it replaces the old one, so
    // that a power cut right after the rename cannot leave an empty file in
    // place of the old complete one.
    auto temporary = write_temporary_file(path, bytes);
    if (!temporary) {
        return fail(std::move(temporary.error()));
    }
    if (::rename(temporary->c_str(), path.c_str()) != 0) {
        int const error = errno;
        (void)::unlink(temporary->c_str());
        return fail(failure("cannot replace", path, error));
    }
    sync_directory(path.parent_path());
    return {};
}

void remove_stale_temporary_files(std::filesystem::path const& path) {
    std::string const prefix = path.filename().string() + k_temporary_infix;
    std::error_code error;
    auto const now = std::filesystem::file_time_type::clock::now();
    for (auto const& entry : std::filesystem::directory_iterator(path.parent_path(), error)) {
        std::string const name = entry.path().filename().string();
        if (!name.starts_with(prefix) || !entry.is_regular_file(error)) {
            continue;
        }
        auto const written = entry.last_write_time(error);
        if (!error && now - written > k_stale_temporary_file_age) {
            (void)::unlink(entry.path().c_str());
        }
    }
}

} // namespace orva::system
