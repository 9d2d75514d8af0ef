#pragma once
// Test helpers of the update service: private folders, external programs
// (minisign, openssl), and key pairs made at test time.

#include <filesystem>
#include <string>
#include <vector>

#include "support/read_file.h"
#include "support/temp_dir.h"
#include "support/write_file.h"
#include "updater/installer.h"

namespace orva::updater::testing {

// A new folder under the temporary folder, removed with everything in it.
class TempDir : public orva::testing::TempDir {
public:
    TempDir()
        : orva::testing::TempDir("orva-update-test") {}
    std::filesystem::path operator/(std::string const& name) const { return path() / name; }
};

// Runs a program (looked up in PATH) without a shell, its output discarded,
// and returns its exit code (-1 when it did not exit normally).
int run(std::vector<std::string> const& argv);

// A program running beside the test that prints one line (such as a port)
// when it is ready; stopped (SIGTERM) and waited for on destruction. Its
// standard input is a pipe that stays open as long as this process lives.
class ServerProcess {
public:
    explicit ServerProcess(std::vector<std::string> const& argv);
    ~ServerProcess();
    ServerProcess(ServerProcess const&) = delete;
    ServerProcess& operator=(ServerProcess const&) = delete;
    std::string const& first_line() const { return m_first_line; }

private:
    int m_pid = -1;
    int m_input = -1;
    std::string m_first_line;
};

using orva::testing::read_file;
using orva::testing::write_file;

// A minisign key pair without password, made by `minisign -G -W`.
struct KeyPair {
    std::filesystem::path public_file;
    std::filesystem::path secret_file;
    // The configuration's form: the public-key file in standard Base64.
    std::string public_key_base64() const;
};
KeyPair make_key_pair(std::filesystem::path const& folder, std::string const& name);

// The hand-over steps for installations that must fail: reaching them means
// the installer is about to start and the test process to end with exit
// code 0, which would hide the failure, so they abort instead.
HandOverSteps must_not_hand_over();

enum class SignFormat { prehashed, legacy };

// Signs `file` with `minisign -S` and returns the text of the signature file.
std::string sign(KeyPair const& keys, std::filesystem::path const& file,
                 SignFormat format = SignFormat::prehashed,
                 std::string const& trusted_comment = "orva desktop test package");

} // namespace orva::updater::testing
