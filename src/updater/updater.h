#pragma once
// The update service: asks an update endpoint whether a newer build is
// offered, and downloads, verifies and hands over an offered package.
//
// An Updater is immutable once built and may be used from any thread; check
// and download_and_install block on the network and belong on a worker
// thread, never on the main thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "updater/installer.h"
#include "updater/minisign.h"
#include "updater/semver.h"
#include "updater/transport.h"

namespace orva::updater {

inline constexpr char const* k_target = "linux";
inline constexpr char const* k_arch = "x86_64";

struct UpdateServiceConfig {
    // The application manifest's update configuration: endpoint URLs that may
    // carry {{target}}, {{arch}} and {{current_version}}, and the signing
    // public key (Base64 of the minisign public-key file, update_key.h).
    std::vector<std::string> endpoints;
    std::string public_key;
    // The running version, a semantic version ("0.4.3").
    std::string current_version;
    // Where packages are staged (installer.h, `staging_folder`), or why no
    // folder could be found, which an installation then reports.
    Result<std::string> staging_dir = fail("no folder for updates is configured");

    // Only tests change these; the program keeps the defaults.
    std::optional<std::string> ca_file;                 // instead of the system's certificate store
    std::chrono::seconds stall_limit{60};               // a download that receives nothing this long fails
    std::uint64_t max_package_size = 512 * 1024 * 1024; // a larger package is refused
    Transport transport;                                // empty: the project's HTTPS client
};

// What the installation needs besides the update's own data.
struct InstallSettings {
    PublicKey public_key;
    Result<std::string> staging_dir = fail("no folder for updates is configured");
    std::optional<std::string> ca_file;
    std::chrono::seconds stall_limit{};
    std::uint64_t max_package_size = 0;
    std::string user_agent;
    Transport transport;
};

// An offered update. The program reads the two versions and the notes.
struct AvailableUpdate {
    std::string version;              // offered, canonical text ("0.4.4")
    std::string current_version;      // running ("0.4.3")
    std::optional<std::string> notes; // as the server wrote them
    std::string download_url;
    std::string signature; // the text of the package's .minisig file
    InstallSettings settings;
};

class Updater {
public:
    // Fails when there is no endpoint, an endpoint is not an https URL, or
    // the public key or the running version cannot be read. `check_timeout`
    // bounds each request of `check`.
    [[nodiscard]] static Result<Updater> build(UpdateServiceConfig config,
                                               std::chrono::milliseconds check_timeout);

    // Fetches the update offer from the endpoints in turn, placeholders
    // filled, until one answers. An update is a manifest whose version is
    // greater than the running one (semantic-version precedence). HTTP 204
    // means no update; any other non-2xx status, a transport failure or a
    // malformed manifest is an error (English text).
    [[nodiscard]] Result<std::optional<AvailableUpdate>> check() const;

private:
    Updater() = default;

    std::vector<std::string> m_endpoints; // filled
    Version m_current_version;
    std::string m_current_version_text;
    std::chrono::milliseconds m_check_timeout{};
    InstallSettings m_settings;
};

// Downloads the package ("Accept: application/octet-stream", no overall time
// limit) into the staging folder, verifies its signature against the
// built-in key while it arrives, then hands it over (installer.h: `steps`
// around the installer's start) and ends the process with exit code 0 once
// the installer runs. Returns only with an error (English text); a package
// that failed is never made executable nor started, and is removed.
[[nodiscard]] Result<void> download_and_install(AvailableUpdate const& update, HandOverSteps const& steps);

} // namespace orva::updater
