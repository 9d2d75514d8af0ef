/*
 * Stages a downloaded update package as a private file and hands control to it. `create` makes a
 * mode-0700 folder and opens a new file in it, `write` fills the file, `make_executable` sets its
 * mode and closes it, and `hand_over` starts it with the running executable's path, then ends the
 * process. Until then, the StagedPackage owns the descriptor, the file and the folder, and removes
 * them when destroyed.
 */
#include "platform/update/installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace orva::platform::update {

namespace {

constexpr char const* k_package_name = "orva-desktop-installer";

std::string system_error(std::string what) {
    return what + ": " + std::strerror(errno);
}

std::string temporary_folder() {
    char const* tmpdir = std::getenv("TMPDIR");
    std::string folder = tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp";
    // The installer is started by this path, which must not depend on the
    // current folder.
    std::error_code ignored;
    auto absolute = std::filesystem::absolute(folder, ignored);
    return absolute.empty() ? folder : absolute.string();
}

} // namespace

StagedPackage::StagedPackage(std::string folder, std::string file, int fd)
    : m_folder(std::move(folder))
    , m_file(std::move(file))
    , m_fd(fd) {}

// Empties `other`, so its destructor closes and removes nothing and the package keeps a single
// owner.
StagedPackage::StagedPackage(StagedPackage&& other) noexcept
    : m_folder(std::exchange(other.m_folder, {}))
    , m_file(std::exchange(other.m_file, {}))
    , m_fd(std::exchange(other.m_fd, -1)) {}

// The file is unlinked before the folder because rmdir succeeds only on an empty folder.
StagedPackage::~StagedPackage() {
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_file.empty())
        ::unlink(m_file.c_str());
    if (!m_folder.empty())
        ::rmdir(m_folder.c_str());
}

Result<StagedPackage> StagedPackage::create() {
    std::string pattern = temporary_folder() + "/orva-desktop-update-XXXXXX";
    // mkdtemp rewrites the trailing six X characters in place, so it needs a writable,
    // null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) // mode 0700
        return fail(system_error("cannot create a folder for the update in " + temporary_folder()));
    std::string folder(buffer.data());
    std::string file = folder + "/" + k_package_name;
    // O_EXCL and O_NOFOLLOW make the open fail if anything, including a symbolic link, already has
    // this name.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        // Built before rmdir, so the message reports the open's errno; the folder is removed here
        // because no StagedPackage owns it yet.
        auto message = system_error("cannot create the update file " + file);
        ::rmdir(folder.c_str());
        return fail(message);
    }
    return StagedPackage(std::move(folder), std::move(file), fd);
}

Result<void> StagedPackage::write(std::span<unsigned char const> data) {
    while (!data.empty()) {
        // write may take fewer bytes than given: for 10000 bytes, a return of 4096 leaves 5904 for
        // the next round.
        auto written = ::write(m_fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(system_error("cannot write the update file"));
        }
        data = data.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

Result<void> StagedPackage::make_executable() {
    if (::fchmod(m_fd, 0700) != 0)
        return fail(system_error("cannot make the update executable"));
    // Closed here: a file still open for writing cannot be executed (ETXTBSY).
    int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0)
        return fail(system_error("cannot write the update file"));
    return {};
}

Result<std::string> running_executable() {
    std::vector<char> buffer(4096);
    // readlink adds no terminator and truncates without error, so a length equal to the buffer
    // size counts as failure; paths of up to 4095 bytes pass.
    auto length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0 || static_cast<std::size_t>(length) >= buffer.size())
        return fail(system_error("cannot find the running program"));
    std::string path(buffer.data(), static_cast<std::size_t>(length));
    // A program replaced on disk while it runs is reported with this suffix;
    // the installer is to start the program now at that path.
    constexpr std::string_view k_deleted = " (deleted)";
    if (path.ends_with(k_deleted))
        path.resize(path.size() - k_deleted.size());
    return path;
}

Result<void> hand_over(StagedPackage package, std::function<void()> const& before_exit) {
    auto executable = running_executable();
    if (!executable)
        return fail(executable.error());

    if (before_exit)
        before_exit();

    if (auto started = spawn_detached({package.path(), k_relaunch_argument, *executable}); !started)
        return fail("cannot start the update installer: " + started.error());

    // _Exit neither flushes stdio nor runs destructors: buffers are flushed here, and the package
    // is not removed, so it stays for the installer.
    std::fflush(nullptr);
    std::_Exit(0);
}

} // namespace orva::platform::update
