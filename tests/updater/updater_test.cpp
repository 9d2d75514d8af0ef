/*
 * Tests Updater::build, Updater::check and download_and_install. A FakeTransport answers every
 * request with whatever function a test last set, and records each request so its URL, headers,
 * deadline, stall limit and body callback can be checked. UpdaterTest makes a fresh key pair and
 * configuration in a temporary folder before each test. UpdateInstall adds a staging folder, and
 * serve streams a package through the request's on_body callback while taking a snapshot of the
 * staging files after each piece. An install always starts from the AvailableUpdate that a check
 * returned, so each install test first runs a check through offer.
 */
#include "updater/updater.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "support/fake_transport.h"
#include "support/version.h"
#include "updater/support.h"

namespace orva::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The endpoint as the program hands it over: parsed, braces percent-encoded.
constexpr char const* k_endpoint =
    "https://orva.example:8443/api/v1/apps/updates/desktop/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/"
    "%7B%7Bcurrent_version%7D%7D/";
// The URL the fake must see once target, arch and current_version are filled in as linux, x86_64
// and the running version. The percent-encoded braces around each name are matched, and the
// trailing slash is kept.
constexpr char const* k_filled =
    "https://orva.example:8443/api/v1/apps/updates/desktop/linux/x86_64/" ORVA_TEST_VERSION "/";

using orva::testing::FakeTransport;

class UpdaterTest : public ::testing::Test {
protected:
    // The keys are made first so their public key can be copied into the config. m_fake's
    // transport is where every request of the updater goes.
    void SetUp() override {
        m_keys = testing::make_key_pair(m_dir.path(), "update");
        m_config.endpoints = {k_endpoint};
        m_config.public_key = m_keys.public_key_base64();
        m_config.current_version = ORVA_TEST_VERSION;
        m_config.transport = m_fake.transport();
    }

    // An empty signature means a small shell script is signed now with the fixture's key, so the
    // offer verifies unless a test passes another signature.
    std::string manifest(std::string const& version, std::string const& signature = "") {
        return nlohmann::json{
            {"version", version},
            {"notes", "Corrections."},
            {"url", "https://files.example/orva-desktop-installer"},
            {"signature", signature.empty() ? signed_package("#!/bin/sh\n") : signature},
        }
            .dump();
    }

    // Writes content to file_name in the temporary folder and returns its signature made with
    // m_keys.
    std::string signed_package(std::string const& content, fs::path const& file_name = "package") {
        testing::write_file(m_dir / file_name, content);
        return testing::sign(m_keys, m_dir / file_name);
    }

    // Declared first, so it is built before the keys stored in it and destroyed after them.
    testing::TempDir m_dir;
    testing::KeyPair m_keys;
    FakeTransport m_fake;
    UpdateServiceConfig m_config;
};

TEST_F(UpdaterTest, build_refuses_a_configuration_it_cannot_use) {
    struct Case {
        char const* name;
        std::function<void(UpdateServiceConfig&)> edit;
        char const* error;
    };
    Case const k_cases[] = {
        {"no endpoint", [](auto& c) { c.endpoints.clear(); }, "no update endpoint is configured"},
        {"http endpoint", [](auto& c) { c.endpoints = {"http://orva.example/u/"}; },
         "the update endpoint \"http://orva.example/u/\" is not an https URL"},
        {"not a URL", [](auto& c) { c.endpoints = {"orva.example/u/"}; },
         "the update endpoint \"orva.example/u/\" is not an https URL"},
        {"bad key", [](auto& c) { c.public_key = "not a key"; }, "the update public key is not valid Base64"},
        {"bad running version", [](auto& c) { c.current_version = "0.4"; },
         "the running version \"0.4\" is not a semantic version"},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        // Each case edits its own copy of the configuration that SetUp made.
        auto config = m_config;
        c.edit(config);
        auto updater = Updater::build(config, 25s);
        ASSERT_FALSE(updater);
        EXPECT_EQ(updater.error(), c.error);
    }
}

TEST_F(UpdaterTest, check_asks_the_filled_endpoint_within_the_time_limit) {
    // The path is only passed on in the request, so it need not exist here.
    m_config.ca_file = "/tmp/test-ca.pem";
    m_fake.set_answer([](auto const&) { return TransportResponse{204, ""}; });
    auto updater = Updater::build(m_config, 25s);
    ASSERT_TRUE(updater) << updater.error();
    // A 204 answer is a successful check that offers no update.
    ASSERT_TRUE(updater->check());

    ASSERT_EQ(m_fake.requests().size(), 1u);
    auto const request = m_fake.requests()[0];
    EXPECT_EQ(request.url, k_filled);
    EXPECT_EQ(request.accept, "application/json");
    EXPECT_EQ(request.user_agent, "Orva-Desktop/" ORVA_TEST_VERSION);
    // The 25s given to build becomes the request deadline.
    EXPECT_EQ(request.deadline, 25s);
    EXPECT_EQ(request.ca_file, "/tmp/test-ca.pem");
    // A check takes its answer body whole, so it sets no on_body stream; the download does set
    // one.
    EXPECT_FALSE(request.on_body);
}

TEST_F(UpdaterTest, check_answers_by_status_and_offered_version) {
    struct Case {
        char const* name;
        long status;
        std::string body;
        std::optional<char const*> update; // the offered version, when there is an update
        // Left as nullptr for cases where the check must succeed.
        char const* error = nullptr;
    };
    // Versions compare by semantic-version rules. Numeric fields compare as numbers, so 0.4.10 is
    // newer, and a build suffix is ignored. A pre-release of the running version ranks below it.
    // Any 2xx with a manifest counts as an offer, while a 302 is reported as an error rather than
    // followed.
    Case const k_cases[] = {
        {"204 means no update", 204, "", std::nullopt},
        {"newer patch", 200, manifest("0.4.4"), "0.4.4"},
        {"newer with leading v", 200, manifest("v0.5.0"), "0.5.0"},
        {"pre-release of a newer version", 200, manifest("0.4.4-rc.1"), "0.4.4-rc.1"},
        {"numeric order, not text order", 200, manifest("0.4.10"), "0.4.10"},
        {"same version", 200, manifest(ORVA_TEST_VERSION), std::nullopt},
        {"same version, other build", 200, manifest(ORVA_TEST_VERSION "+build.9"), std::nullopt},
        {"pre-release of the running version", 200, manifest(ORVA_TEST_VERSION "-rc.2"), std::nullopt},
        {"older version", 200, manifest("0.3.9"), std::nullopt},
        {"other 2xx with a manifest", 203, manifest("0.4.4"), "0.4.4"},
        {"404", 404, "<html>not found</html>", std::nullopt,
         "the update server answered with HTTP status 404"},
        {"500", 500, "", std::nullopt, "the update server answered with HTTP status 500"},
        {"redirect not followed", 302, "", std::nullopt, "the update server answered with HTTP status 302"},
        {"malformed manifest", 200, "{\"version\": ", std::nullopt, "the update offer is not valid JSON"},
        {"malformed version", 200, manifest("4"), std::nullopt,
         "the update offer's version \"4\" is not a semantic version"},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        // The answer refers to c, which lives through this iteration, during which check is
        // called.
        m_fake.set_answer([&](auto const&) { return TransportResponse{c.status, c.body}; });
        auto updater = Updater::build(m_config, 25s);
        ASSERT_TRUE(updater);
        auto result = updater->check();
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.error);
            continue;
        }
        ASSERT_TRUE(result) << result.error();
        // The outer result is the check's success; the inner optional holds the update and is
        // empty when nothing newer is offered.
        ASSERT_EQ(result->has_value(), c.update.has_value());
        if (c.update) {
            EXPECT_EQ((*result)->version, *c.update);
            EXPECT_EQ((*result)->current_version, ORVA_TEST_VERSION);
        }
    }
}

TEST_F(UpdaterTest, check_passes_on_the_transport_error) {
    m_fake.set_answer(
        [](auto const&) -> Result<TransportResponse> { return fail("no answer within 25 seconds"); });
    auto updater = Updater::build(m_config, 25s);
    ASSERT_TRUE(updater);
    auto result = updater->check();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "no answer within 25 seconds");
}

TEST_F(UpdaterTest, an_available_update_carries_what_the_installation_needs) {
    auto signature = signed_package("#!/bin/sh\nexit 0\n");
    m_fake.set_answer([&](auto const&) { return TransportResponse{200, manifest("0.4.4", signature)}; });
    auto updater = Updater::build(m_config, 25s);
    ASSERT_TRUE(updater);
    auto result = updater->check();
    ASSERT_TRUE(result && *result);
    auto const& update = **result;
    EXPECT_EQ(update.version, "0.4.4");
    EXPECT_EQ(update.current_version, ORVA_TEST_VERSION);
    EXPECT_EQ(update.notes, "Corrections.");
    EXPECT_EQ(update.download_url, "https://files.example/orva-desktop-installer");
    EXPECT_EQ(update.signature, signature);
    // SetUp sets neither stall_limit nor max_package_size, so these are the values the update gets
    // without them.
    EXPECT_EQ(update.settings.stall_limit, 60s);
    EXPECT_EQ(update.settings.max_package_size, 512u * 1024 * 1024);
}

TEST_F(UpdaterTest, check_tries_the_next_endpoint_after_a_failure) {
    // Only the second endpoint has a placeholder, and it is filled on its own.
    m_config.endpoints = {"https://first.example/u/", "https://second.example/u/{{arch}}"};
    m_fake.set_answer([&](TransportRequest const& r) -> Result<TransportResponse> {
        // The first endpoint fails as a connection failure would, which makes the updater go on to
        // the next one.
        if (r.url.starts_with("https://first."))
            return fail("cannot connect securely to the server");
        return TransportResponse{200, manifest("0.4.4")};
    });
    auto updater = Updater::build(m_config, 25s);
    ASSERT_TRUE(updater);
    auto result = updater->check();
    ASSERT_TRUE(result && *result);
    // Two requests: the failed one, then the filled second endpoint.
    ASSERT_EQ(m_fake.requests().size(), 2u);
    EXPECT_EQ(m_fake.requests()[1].url, "https://second.example/u/x86_64");
}

// The installation's refusals; its success ends the process and is tested
// against a real server in the integration tests.
class UpdateInstall : public UpdaterTest {
protected:
    void SetUp() override {
        UpdaterTest::SetUp();
        // Neither the staging folder nor its parents exist yet.
        m_tmp = m_dir / "cache" / "org.ilvo.desktop" / "updates";
        // staging_dir holds either a path or an error; here it is a path.
        m_config.staging_dir = m_tmp.string();
    }

    // Runs a check against a 0.4.4 offer carrying signature and returns the update. It uses EXPECT
    // rather than ASSERT, because gtest's fatal assertions only work in functions returning void.
    // The fake keeps answering with that offer, so tests that download call serve or set another
    // answer first.
    AvailableUpdate offer(std::string const& signature) {
        m_fake.set_answer([&](auto const&) { return TransportResponse{200, manifest("0.4.4", signature)}; });
        auto updater = Updater::build(m_config, 25s);
        EXPECT_TRUE(updater);
        auto result = updater->check();
        EXPECT_TRUE(result && *result);
        return **result;
    }

    // Streams `package` in pieces of 1000 bytes, then answers `status`.
    void serve(std::string const& package, long status = 200) {
        // Captures by value because the answer runs after serve has returned.
        m_fake.set_answer([this, package, status](TransportRequest const& r) -> Result<TransportResponse> {
            for (std::size_t at = 0; at < package.size(); at += 1000) {
                auto piece = package.substr(at, 1000);
                // If on_body refuses a piece, for example past the size cap, the fake ends the
                // transfer with that error, as a transport would.
                if (auto taken =
                        r.on_body({reinterpret_cast<unsigned char const*>(piece.data()), piece.size()});
                    !taken)
                    return fail(taken.error());
                // The snapshot is retaken after each accepted piece, so m_staged shows the staging
                // files as they were during the download, before the installer removes them.
                m_staged.clear();
                for (auto const& path : staged_files()) {
                    struct stat st {};
                    ::stat(path.c_str(), &st);
                    // The full st_mode keeps the file type, so S_ISDIR and S_ISREG can be checked
                    // beside the permission bits.
                    m_staged.push_back({path, st.st_mode, static_cast<std::uint64_t>(st.st_size)});
                }
            }
            // The status comes only after the body, so a 404 package is still streamed in full.
            return TransportResponse{status, ""};
        });
    }

    std::vector<fs::path> staged_files() const {
        std::vector<fs::path> files;
        // Tests call this after cleanup, when the folder may not exist.
        if (!fs::exists(m_tmp))
            return files;
        for (auto const& entry : fs::recursive_directory_iterator(m_tmp))
            files.push_back(entry.path());
        return files;
    }

    fs::path m_tmp;
    struct Staged {
        fs::path path;
        mode_t mode;
        std::uint64_t size;
    };
    std::vector<Staged> m_staged; // what the download had written so far
};

TEST_F(UpdateInstall, downloads_into_a_private_file_that_is_not_executable) {
    std::string package(5000, 'x');
    auto update = offer(signed_package(package));
    std::string changed = package;
    // Changing one byte after signing makes verification fail, so nothing is started; the test
    // looks only at how the download was staged and cleaned up.
    changed[4000] = 'y';
    serve(changed);
    auto installed = download_and_install(update, testing::must_not_hand_over());

    ASSERT_FALSE(installed);
    ASSERT_EQ(m_fake.requests().size(), 2u);
    auto const request = m_fake.requests()[1];
    EXPECT_EQ(request.url, "https://files.example/orva-desktop-installer");
    EXPECT_EQ(request.accept, "application/octet-stream");
    // The download has no overall deadline, only the 60-second stall limit from the update
    // settings.
    EXPECT_EQ(request.deadline, std::nullopt);
    EXPECT_EQ(request.stall_limit, 60s);

    // While it arrived: one folder of mode 0700 holding one file of mode 0600,
    // in a staging folder made private with its parents.
    for (auto const& folder : {m_tmp, m_tmp.parent_path(), m_tmp.parent_path().parent_path()}) {
        SCOPED_TRACE(folder);
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
    // Two entries: the folder made for this download and the package file inside it.
    ASSERT_EQ(m_staged.size(), 2u);
    EXPECT_EQ(m_staged[0].path.parent_path(), m_tmp);
    EXPECT_TRUE(S_ISDIR(m_staged[0].mode));
    EXPECT_EQ(m_staged[0].mode & 07777, 0700u);
    EXPECT_EQ(m_staged[1].path.parent_path(), m_staged[0].path);
    EXPECT_TRUE(S_ISREG(m_staged[1].mode));
    EXPECT_EQ(m_staged[1].mode & 07777, 0600u);
    EXPECT_EQ(m_staged[1].size, 5000u);
    // The stat checks above show that the staging folder itself remains, but after the refusal
    // nothing is left inside it.
    EXPECT_TRUE(staged_files().empty());
}

TEST_F(UpdateInstall, refuses_and_removes_a_package_that_fails) {
    // 17 bytes of script plus 3000 make 3017 bytes, above the 2500-byte cap in the last case.
    std::string package = "#!/bin/sh\nexit 0\n" + std::string(3000, '#');
    auto other_keys = testing::make_key_pair(m_dir.path(), "other");
    testing::write_file(m_dir / "package", package);
    auto other_signature = testing::sign(other_keys, m_dir / "package");
    // Made with the right key but in the legacy format.
    auto legacy_signature = testing::sign(m_keys, m_dir / "package", testing::SignFormat::legacy);
    auto good_signature = signed_package(package);

    struct Case {
        char const* name;
        std::string signature;
        std::string served;
        long status;
        std::uint64_t cap;
        char const* error;
        std::size_t requests; // the check, then the download when it starts
    };
    // Signature problems visible in the offer alone, such as another key or the legacy format, are
    // refused before any download, so those cases make one request; the others need the package
    // and make two. The 1u << 20 cap is 1048576 bytes, well above the package size.
    Case const k_cases[] = {
        {"one byte changed", good_signature, package.substr(0, 100) + "!" + package.substr(101), 200,
         1u << 20, "the update package does not match its signature", 2},
        {"signed by another key", other_signature, package, 200, 1u << 20,
         "the update was signed with another key than this application's", 1},
        {"legacy signature", legacy_signature, package, 200, 1u << 20,
         "the update signature uses the legacy minisign format, which is not accepted", 1},
        {"HTTP error", good_signature, package, 404, 1u << 20,
         "the update could not be downloaded: the server answered with HTTP status 404", 2},
        {"larger than the cap", good_signature, package, 200, 2500,
         "the update could not be downloaded: the update package is larger than 2500 bytes", 2},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        // Clearing the requests lets each case count its own requests.
        m_fake.clear_requests();
        // Takes effect because offer builds a new Updater from m_config.
        m_config.max_package_size = c.cap;
        auto update = offer(c.signature);
        serve(c.served, c.status);
        auto installed = download_and_install(update, testing::must_not_hand_over());
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), c.error);
        EXPECT_EQ(m_fake.requests().size(), c.requests);
        // Every refusal removes what was staged.
        EXPECT_TRUE(staged_files().empty());
    }
}

// execve fails for a verified package whose interpreter does not exist, as
// it does for one on a noexec mount: the steps before and after the start
// run, the process goes on and the package is removed.
TEST_F(UpdateInstall, an_installer_that_cannot_start_is_reported_after_the_steps_of_a_failed_start) {
    // The interpreter does not exist, so execve fails with ENOENT even though the signature
    // verifies.
    std::string const package = "#!/nonexistent/orva-installer-interpreter\n";
    auto update = offer(signed_package(package));
    serve(package);
    std::vector<std::string> steps;
    // Only the two start steps are recorded; before_exit comes from must_not_hand_over, as in the
    // other tests.
    auto installed = download_and_install(update, {.before_start = [&] { steps.push_back("before_start"); },
                                                   .not_started = [&] { steps.push_back("not_started"); },
                                                   .before_exit = testing::must_not_hand_over().before_exit});

    ASSERT_FALSE(installed);
    EXPECT_EQ(steps, (std::vector<std::string>{"before_start", "not_started"}));
    ASSERT_EQ(m_staged.size(), 2u);
    // The message names the staged file, whose path serve recorded while the file existed.
    EXPECT_EQ(installed.error(), "cannot start the update installer: cannot start \"" +
                                     m_staged[1].path.string() + "\": No such file or directory");
    EXPECT_TRUE(staged_files().empty());
}

TEST_F(UpdateInstall, without_a_staging_folder_nothing_is_downloaded) {
    // A staging_dir that holds an error makes download_and_install return that message unchanged,
    // before any download.
    m_config.staging_dir =
        fail("cannot find the cache folder: neither XDG_CACHE_HOME nor HOME is an absolute path");
    auto update = offer(signed_package("x"));
    auto installed = download_and_install(update, testing::must_not_hand_over());
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(),
              "cannot find the cache folder: neither XDG_CACHE_HOME nor HOME is an absolute path");
    EXPECT_EQ(m_fake.requests().size(), 1u); // the check only
}

TEST_F(UpdateInstall, passes_on_a_download_failure) {
    auto update = offer(signed_package("x"));
    // Replaces the offer's answer, so the download request fails.
    m_fake.set_answer(
        [](auto const&) -> Result<TransportResponse> { return fail("nothing was received for 60 seconds"); });
    auto installed = download_and_install(update, testing::must_not_hand_over());
    ASSERT_FALSE(installed);
    // Download failures get the "the update could not be downloaded: " prefix, unlike errors from
    // the check.
    EXPECT_EQ(installed.error(), "the update could not be downloaded: nothing was received for 60 seconds");
    EXPECT_TRUE(staged_files().empty());
}

} // namespace
} // namespace orva::updater
