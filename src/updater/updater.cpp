/*
 * Builds an Updater from the configuration, asks its endpoints for an update offer, and downloads
 * and verifies an offered package. build validates everything once and packs what an installation
 * needs into InstallSettings, which check copies into each AvailableUpdate, so
 * download_and_install needs nothing else. download_and_install streams the package into a staged
 * file while hashing it, checks the signature, and only then makes the file executable and hands
 * it over.
 */
#include "updater/updater.h"

#include "identity.h"

#include "updater/endpoint.h"
#include "updater/http_transport.h"
#include "updater/installer.h"
#include "updater/update_offer.h"
#include "url/url.h"

namespace orva::updater {

namespace {

// Caps a manifest at 1 MiB; check passes this as max_body and keeps the body in memory.
constexpr std::uint64_t k_max_manifest_size = 1024 * 1024;

} // namespace

Result<Updater> Updater::build(UpdateServiceConfig config, std::chrono::milliseconds check_timeout) {
    Updater updater;

    // The checks run in this order: endpoints present, running version, each endpoint URL, then
    // the public key. The first failure is returned.
    if (config.endpoints.empty())
        return fail("no update endpoint is configured");
    auto current = parse_version(config.current_version);
    if (!current)
        return fail("the running version \"" + config.current_version + "\" is not a semantic version");
    updater.m_current_version = std::move(*current);
    updater.m_current_version_text = config.current_version;

    for (auto const& endpoint : config.endpoints) {
        auto parsed = url::parse(endpoint);
        if (!parsed || parsed->scheme() != "https")
            return fail("the update endpoint \"" + endpoint + "\" is not an https URL");
        // Each template is checked as an https URL and normalised before its placeholders get the
        // fixed target, the architecture and the running version.
        updater.m_endpoints.push_back(
            fill_endpoint(parsed->href(), {k_target, k_arch, config.current_version}));
    }

    auto key = decode_public_key(config.public_key);
    if (!key)
        return fail(key.error());

    updater.m_check_timeout = check_timeout;
    // An empty transport is replaced by the project's HTTPS client here, so later calls can use
    // settings.transport directly.
    updater.m_settings = InstallSettings{
        .public_key = *key,
        .staging_dir = std::move(config.staging_dir),
        .ca_file = std::move(config.ca_file),
        .stall_limit = config.stall_limit,
        .max_package_size = config.max_package_size,
        .user_agent = std::string(identity::k_user_agent_product) + "/" + config.current_version,
        .transport = config.transport ? std::move(config.transport) : https_transport(),
    };
    return updater;
}

Result<std::optional<AvailableUpdate>> Updater::check() const {
    std::string last_error;
    // Endpoints are tried in order, and a failure moves on to the next, keeping only the latest
    // message. build guarantees at least one endpoint, so if the loop ends, last_error has been
    // set.
    for (auto const& endpoint : m_endpoints) {
        TransportRequest request{
            .url = endpoint,
            .accept = "application/json",
            .user_agent = m_settings.user_agent,
            .deadline = m_check_timeout,
            .stall_limit = std::nullopt,
            .ca_file = m_settings.ca_file,
            .max_body = k_max_manifest_size,
            .on_body = {},
        };
        auto response = m_settings.transport(request);
        if (!response) {
            last_error = response.error();
            continue;
        }
        // A 204 answer ends the search at once without trying later endpoints.
        if (response->status == 204)
            return std::nullopt;
        if (response->status < 200 || response->status > 299) {
            last_error = "the update server answered with HTTP status " + std::to_string(response->status);
            continue;
        }

        auto manifest = parse_update_offer(response->body);
        if (!manifest) {
            last_error = manifest.error();
            continue;
        }
        // An offer equal to or below the running version also ends the search. Build metadata is
        // ignored, so "0.4.3+b2" against "0.4.3" is no update.
        if (compare_precedence(manifest->version, m_current_version) <= 0)
            return std::nullopt;
        return AvailableUpdate{
            .version = manifest->version.text(),
            .current_version = m_current_version_text,
            .notes = std::move(manifest->notes),
            .download_url = std::move(manifest->url),
            .signature = std::move(manifest->signature_text),
            .settings = m_settings,
        };
    }
    return fail(last_error);
}

Result<void> download_and_install(AvailableUpdate const& update, HandOverSteps const& steps) {
    auto const& settings = update.settings;

    // Everything that can be refused before the download is refused first.
    auto signature = parse_signature(update.signature);
    if (!signature)
        return fail(signature.error());
    // The signature and verifier are checked before the staged file is created, so a refused
    // signature creates nothing in the staging folder.
    auto verifier = SignatureVerifier::create(settings.public_key, *signature);
    if (!verifier)
        return fail(verifier.error());

    // A missing staging folder is reported only here, so check works without one.
    if (!settings.staging_dir)
        return fail(settings.staging_dir.error());
    auto package = StagedPackage::create(*settings.staging_dir);
    if (!package)
        return fail(package.error());

    // received counts bytes across all pieces; for a streamed body, this counter enforces the size
    // limit. With a limit of 100 and pieces of 60 and 50, the second piece brings it to 110 and
    // fails before it is hashed or written.
    std::uint64_t received = 0;
    TransportRequest request{
        .url = update.download_url,
        .accept = "application/octet-stream",
        .user_agent = settings.user_agent,
        .deadline = std::nullopt,
        .stall_limit = settings.stall_limit,
        .ca_file = settings.ca_file,
        .max_body = settings.max_package_size,
        .on_body = [&](std::span<unsigned char const> data) -> Result<void> {
            received += data.size();
            if (received > settings.max_package_size)
                return fail("the update package is larger than " + describe_size(settings.max_package_size));
            // Each piece is hashed, then written; a write error stops the transfer and becomes the
            // request's error.
            verifier->update(data);
            return package->write(data);
        },
    };
    auto response = settings.transport(request);
    if (!response)
        return fail("the update could not be downloaded: " + response.error());
    // A non-2xx answer fails even though its body has already passed through on_body.
    if (response->status < 200 || response->status > 299)
        return fail("the update could not be downloaded: the server answered with HTTP status " +
                    std::to_string(response->status));

    // Only a verified package is made executable, and hand_over then takes it over.
    if (auto verified = verifier->finish(); !verified)
        return fail(verified.error());
    if (auto made = package->make_executable(); !made)
        return fail(made.error());
    return hand_over(std::move(*package), steps);
}

} // namespace orva::updater
