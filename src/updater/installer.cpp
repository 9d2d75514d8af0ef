#include "updater/installer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "identity.h"
#include "system/process.h"

namespace orva::updater {

namespace {

// The staged package's file name: the program's installer.
std::string package_file_name() {
    return std::string(identity::k_program_name) + "-installer";
}

// Every package folder's name starts so; nothing else in the staging folder
// is ours to remove.
constexpr std::string_view k_folder_prefix = "package-";

std::string system_error(std::string what) {
    return what + ": " + std::strerror(errno);
}

// Creates `path` and its missing parents, each of mode 0700 as the XDG Base
// Directory rules ask for folders made on the user's behalf.
Result<void> make_private_folders(std::string const& path) {
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        std::string const part = path.substr(0, at);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return fail(system_error("cannot create the folder " + part));
        if (at == std::string::npos)
            return {};
    }
}

// Opens a package folder and takes its lock without waiting; none when the
// folder is gone or someone holds it.
system::UniqueFd lock_folder(int parent_fd, char const* name) {
    system::UniqueFd fd(::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return system::UniqueFd();
    return fd;
}

} // namespace

Result<std::string> staging_folder(std::string_view identifier, system::Environment const& env) {
    auto cache = system::resolve_app_cache_dir(identifier, env);
    if (!cache)
        return fail(cache.error());
    return *cache + "/updates";
}

StagedPackage::StagedPackage(std::string folder, std::string file, system::UniqueFd fd, system::UniqueFd lock)
    : m_folder(std::move(folder))
    , m_file(std::move(file))
    , m_fd(std::move(fd))
    , m_lock(std::move(lock)) {}

StagedPackage::StagedPackage(StagedPackage&& other) noexcept
    : m_folder(std::exchange(other.m_folder, {}))
    , m_file(std::exchange(other.m_file, {}))
    , m_fd(std::move(other.m_fd))
    , m_lock(std::move(other.m_lock)) {}

StagedPackage::~StagedPackage() {
    (void)m_fd.close();
    if (!m_file.empty())
        ::unlink(m_file.c_str());
    if (!m_folder.empty())
        ::rmdir(m_folder.c_str());
    // Released last: until the folder is gone, nobody else may remove it.
    (void)m_lock.close();
}

Result<StagedPackage> StagedPackage::create(std::string const& staging_dir) {
    // The package is started by this path, which must not depend on the
    // current folder.
    if (!staging_dir.starts_with('/'))
        return fail("the folder for the update is not an absolute path: " + staging_dir);
    if (auto made = make_private_folders(staging_dir); !made)
        return fail(made.error());

    std::string pattern = staging_dir + "/" + std::string(k_folder_prefix) + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) // mode 0700
        return fail(system_error("cannot create a folder for the update in " + staging_dir));
    std::string folder(buffer.data());
    // A start that removes leftovers at this very moment may take the new
    // folder for one: then the lock or the file fails here, and the download
    // with it.
    system::UniqueFd lock = lock_folder(AT_FDCWD, folder.c_str());
    if (!lock.valid()) {
        auto message = system_error("cannot lock the folder for the update " + folder);
        ::rmdir(folder.c_str());
        return fail(message);
    }
    std::string const name = package_file_name();
    std::string file = folder + "/" + name;
    system::UniqueFd fd(
        ::openat(lock.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) {
        auto message = system_error("cannot create the update file " + file);
        ::rmdir(folder.c_str());
        return fail(message);
    }
    return StagedPackage(std::move(folder), std::move(file), std::move(fd), std::move(lock));
}

Result<void> StagedPackage::write(std::span<unsigned char const> data) {
    if (!system::write_all(m_fd.get(), {reinterpret_cast<char const*>(data.data()), data.size()}))
        return fail(system_error("cannot write the update file"));
    return {};
}

Result<void> StagedPackage::make_executable() {
    if (::fchmod(m_fd.get(), 0700) != 0)
        return fail(system_error("cannot make the update executable"));
    // Closed here: a file still open for writing cannot be executed (ETXTBSY).
    if (!m_fd.close())
        return fail(system_error("cannot write the update file"));
    return {};
}

void remove_stale_packages(std::string const& staging_dir) {
    DIR* dir = ::opendir(staging_dir.c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> stale;
    std::vector<system::UniqueFd> locks;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view const name = entry->d_name;
        if (!name.starts_with(k_folder_prefix))
            continue;
        // Held: a download or a hand-over of a running process.
        system::UniqueFd lock = lock_folder(::dirfd(dir), entry->d_name);
        if (!lock.valid())
            continue;
        stale.push_back(staging_dir + "/" + std::string(name));
        locks.push_back(std::move(lock));
    }
    ::closedir(dir);
    for (auto const& folder : stale) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // The locks are released as `locks` goes, once every folder is gone.
}

Result<void> hand_over(StagedPackage package, HandOverSteps const& steps) {
    auto executable = system::running_executable();
    if (!executable)
        return fail(executable.error());

    if (steps.before_start)
        steps.before_start();
    // spawn_detached answers only once the exec has succeeded or failed (its
    // report pipe is closed on exec): until then nothing the user sees has
    // been closed.
    if (auto started = system::spawn_detached({package.path(), k_relaunch_argument, *executable}); !started) {
        if (steps.not_started)
            steps.not_started();
        return fail("cannot start the update installer: " + started.error());
    }

    // The installer runs from the package's folder, which stays locked until
    // this process has ended; the next start removes it.
    if (steps.before_exit)
        steps.before_exit();
    std::fflush(nullptr);
    std::_Exit(0);
}

} // namespace orva::updater
