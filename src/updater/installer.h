#pragma once
// The installer hand-over: the package is written into a private folder of
// its own under the application's cache folder, becomes executable only once
// it has been verified, and is started detached before this process ends.
//
// Callable from any thread; a StagedPackage belongs to one thread at a time.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "system/paths.h"
#include "system/posix.h"

namespace orva::updater {

// The argument with which the installer is asked to start the application
// again when it is done; the path of the running executable follows it.
inline constexpr char const* k_relaunch_argument = "--relaunch";

// Where packages are staged: "<cache folder of `identifier`>/updates"
// ($XDG_CACHE_HOME/<identifier>/updates, by default
// ~/.cache/<identifier>/updates). Only computes the path.
[[nodiscard]] Result<std::string>
staging_folder(std::string_view identifier, system::Environment const& env = system::process_environment);

// A package being downloaded: a file that only this user can read or write,
// never executable until make_executable, in a new folder (mode 0700) under
// the staging folder. The folder is locked (flock) while this object lives
// and, once handed over, until this process ends, so that
// `remove_stale_packages` leaves it alone. Destroying a StagedPackage that
// was not handed over removes the file and its folder.
class StagedPackage {
public:
    // Creates the staging folder and its missing parents (mode 0700), then
    // the package's own folder and file.
    [[nodiscard]] static Result<StagedPackage> create(std::string const& staging_dir);

    StagedPackage(StagedPackage&& other) noexcept;
    StagedPackage& operator=(StagedPackage&&) = delete;
    StagedPackage(StagedPackage const&) = delete;
    ~StagedPackage();

    [[nodiscard]] Result<void> write(std::span<unsigned char const> data);
    // Closes the file and gives it mode 0700. Only for a verified package.
    [[nodiscard]] Result<void> make_executable();

    std::string const& path() const { return m_file; }
    std::string const& folder() const { return m_folder; }

private:
    StagedPackage(std::string folder, std::string file, system::UniqueFd fd, system::UniqueFd lock);

    std::string m_folder;
    std::string m_file;
    system::UniqueFd m_fd;
    system::UniqueFd m_lock;
};

// Removes what earlier runs left in the staging folder: the folders of
// downloads cut short by the end of their process, and of installers handed
// over (each such folder is unlocked once its process has ended). A folder
// that a running process holds (a download under way in another instance)
// is left alone, and so is anything this program did not make. Failures are
// ignored: a leftover stays for the next start. Called once at start.
void remove_stale_packages(std::string const& staging_dir);

// What happens around the installer's start, in this order.
struct HandOverSteps {
    // Right before the start (the window shell holds back hand-overs from
    // new launches, so that the relaunched program cannot hand over to this
    // ending one).
    std::function<void()> before_start;
    // The installer could not be started (the window shell serves hand-overs
    // again): nothing has been closed, and the process goes on.
    std::function<void()> not_started;
    // The installer runs (the window shell's clean-up: windows closed, lock
    // and socket released); the process ends right after.
    std::function<void()> before_exit;
};

// Starts the executable package detached and without a shell as
//     <package> --relaunch <running executable>
// and learns from a close-on-exec pipe whether the exec succeeded. Only then
// does it run `before_exit` and end the process with exit code 0 (with _Exit
// after flushing stdio: other threads, the GTK main loop and the workers, are
// still running, and static destructors must not run under them). Returns
// only when the installer could not be started, after `not_started`; the
// package is then removed.
[[nodiscard]] Result<void> hand_over(StagedPackage package, HandOverSteps const& steps);

} // namespace orva::updater
