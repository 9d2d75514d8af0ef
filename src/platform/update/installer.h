#pragma once
// The installer hand-over: the package is written into a private folder of
// its own, becomes executable only once it has been verified, and is started
// detached before this process ends.
//
// Callable from any thread; a StagedPackage belongs to one thread at a time.

#include <functional>
#include <span>
#include <string>

#include "platform/result.h"

namespace orva::platform::update {

// The argument with which the installer is asked to start the application
// again when it is done; the path of the running executable follows it.
inline constexpr char const* k_relaunch_argument = "--relaunch";

// A package being downloaded: a file that only this user can read or write,
// never executable until make_executable, in a new folder (mode 0700) under
// the temporary folder ($TMPDIR, else /tmp). Destroying a StagedPackage that
// was not handed over removes the file and its folder.
class StagedPackage {
public:
    [[nodiscard]] static Result<StagedPackage> create();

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
    StagedPackage(std::string folder, std::string file, int fd);

    std::string m_folder;
    std::string m_file;
    int m_fd = -1;
};

// The running program's executable, for the installer to start again.
[[nodiscard]] Result<std::string> running_executable();

// Runs `before_exit` (the window shell's clean-up), starts the executable
// package detached and without a shell as
//     <package> --relaunch <running executable>
// and ends the process with exit code 0. The process ends with _Exit after
// flushing stdio: other threads (the GTK main loop, workers) are still
// running, and static destructors must not run under them. Returns only when
// the installer could not be started; the package is then removed.
[[nodiscard]] Result<void> hand_over(StagedPackage package, std::function<void()> const& before_exit);

} // namespace orva::platform::update
