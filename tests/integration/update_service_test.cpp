// The update service against a real HTTPS server on loopback, with a
// certificate authority made at test time, key pairs made by minisign, and a
// real installer started at the end.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "support/loopback_listener.h"
#include "support/version.h"
#include "updater/installer.h"
#include "updater/support.h"
#include "updater/updater.h"
#include "url/url.h"

namespace orva::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::run;

// Tests the updater's check and install against a Python HTTPS server on loopback, whose answers
// come from a routes file that each test rewrites. SetUpTestSuite builds the certificate
// authority, the server certificate, the server process and two minisign key pairs once for the
// whole suite. Each SetUp clears the request log and the routes and points m_config at that
// server. A test sets answers with route or offer, fetches the manifest with check or
// checked_update, then calls download_and_install and reads requests() to see what reached the
// server. k_manifest_path is the templated endpoint filled in for linux, x86_64 and the test
// version.
constexpr char const* k_manifest_path = "/api/v1/apps/updates/desktop/linux/x86_64/" ORVA_TEST_VERSION "/";

class UpdateServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<testing::TempDir>();
        // d turns a file name into its path inside the suite's temporary folder, as a string, the
        // form that run and the server arguments take.
        auto d = [](char const* name) { return (*s_dir / name).string(); };
        // The IP subject alternative name lets a client match the certificate against the address
        // 127.0.0.1. CA:FALSE and serverAuth limit it to a server certificate.
        testing::write_file(
            *s_dir / "server.ext",
            "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        ASSERT_EQ(run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                       "-nodes", "-keyout", d("ca.key"), "-out", d("ca.pem"), "-days", "2", "-subj",
                       "/CN=Orva update test CA", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}),
                  0);
        ASSERT_EQ(
            run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-keyout", d("server.key"), "-out", d("server.csr"), "-subj", "/CN=127.0.0.1"}),
            0);
        ASSERT_EQ(
            run({"openssl", "x509", "-req", "-in", d("server.csr"), "-CA", d("ca.pem"), "-CAkey", d("ca.key"),
                 "-CAcreateserial", "-out", d("server.pem"), "-days", "2", "-extfile", d("server.ext")}),
            0);
        // routes.json has to exist before the server starts, since its path is passed on the
        // command line. It starts as an empty object.
        testing::write_file(*s_dir / "routes.json", "{}");
        s_server = std::make_unique<testing::ServerProcess>(
            std::vector<std::string>{"python3", ORVA_SOURCE_DIR "/tests/integration/update_server.py",
                                     d("server.pem"), d("server.key"), d("routes.json"), d("requests.log")});
        // The server's first line of output is taken as its port and appended after the colon of
        // the origin.
        s_origin = "https://127.0.0.1:" + s_server->first_line();
        s_keys = testing::make_key_pair(s_dir->path(), "update");
        s_other_keys = testing::make_key_pair(s_dir->path(), "other");
    }
    // The server is stopped before the folder that holds its certificate, key and log is removed.
    static void TearDownTestSuite() {
        s_server.reset();
        s_dir.reset();
    }

    void SetUp() override {
        // m_dir is a new TempDir for each test, so the staging folder starts empty, which
        // staging_is_empty depends on.
        fs::create_directory(m_dir / "staging");
        // Removing the log lets requests() see only this test's requests. Removing a file that
        // does not exist returns false and does not throw.
        fs::remove(*s_dir / "requests.log");
        m_routes = nlohmann::json::object();
        write_routes();

        // The endpoint as the program builds it: parsed, braces percent-encoded.
        auto endpoint =
            url::parse(s_origin + "/api/v1/apps/updates/desktop/{{target}}/{{arch}}/{{current_version}}/");
        ASSERT_TRUE(endpoint);
        // The endpoint keeps its target, arch and current_version placeholders. The updater has to
        // fill them so that the request lands on k_manifest_path.
        m_config.endpoints = {endpoint->href()};
        m_config.public_key = s_keys.public_key_base64();
        m_config.current_version = ORVA_TEST_VERSION;
        // Only the test CA file is trusted here. One test clears it to show that the system store
        // alone refuses this server.
        m_config.ca_file = (*s_dir / "ca.pem").string();
        m_config.staging_dir = (m_dir / "staging").string();
    }

    // Each call rewrites the whole routes file, so the server sees every earlier route plus this
    // one. Routing a path again replaces its answer.
    void route(std::string const& path, nlohmann::json answer) {
        m_routes[path] = std::move(answer);
        write_routes();
    }
    void write_routes() { testing::write_file(*s_dir / "routes.json", m_routes.dump()); }

    // The log holds one JSON object per line, one per request, read back in order. A missing log
    // gives an empty list.
    std::vector<nlohmann::json> requests() const {
        std::vector<nlohmann::json> out;
        std::ifstream log(*s_dir / "requests.log");
        for (std::string line; std::getline(log, line);)
            out.push_back(nlohmann::json::parse(line));
        return out;
    }

    // A package (a shell script that records its arguments) and its signature.
    struct Package {
        fs::path file;
        std::string signature;
        fs::path record; // where the installer writes its arguments
    };
    // The signature is made over the file exactly as written, so any later change to the file no
    // longer matches it.
    Package make_package(std::string const& name, testing::KeyPair const& keys,
                         testing::SignFormat format = testing::SignFormat::prehashed) {
        Package p{m_dir / name, "", m_dir / (name + ".args")};
        // The script writes its arguments to record.part and then renames it to record. A reader
        // that sees record therefore finds it complete.
        testing::write_file(p.file, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + p.record.string() +
                                        ".part' && mv '" + p.record.string() + ".part' '" +
                                        p.record.string() + "'\n");
        p.signature = testing::sign(keys, p.file, format);
        return p;
    }

    // The manifest's url points to /files/ plus the package's file name on the same origin, and
    // the second route serves that path with the file's bytes. version defaults to 0.4.4, which
    // the cases treat as newer than the test version.
    void offer(Package const& package, std::string const& version = "0.4.4") {
        route(k_manifest_path,
              {{"status", 200},
               {"content_type", "application/json"},
               {"body", nlohmann::json{{"version", version},
                                       {"notes", "Corrections."},
                                       {"url", s_origin + "/files/" + package.file.filename().string()},
                                       {"signature", package.signature}}
                            .dump()}});
        route("/files/" + package.file.filename().string(),
              {{"status", 200}, {"file", package.file.string()}});
    }

    // A new Updater is built from the current m_config on each call, so config changes made inside
    // a test take effect. A build failure comes back as an error, just as a failed check does.
    Result<std::optional<AvailableUpdate>> check(std::chrono::milliseconds limit = 25s) {
        auto updater = Updater::build(m_config, limit);
        if (!updater)
            return fail(updater.error());
        return updater->check();
    }

    // When the check fails or finds nothing, this records a non-fatal failure and returns a
    // default AvailableUpdate, so the caller's own assertions fail next.
    AvailableUpdate checked_update() {
        auto result = check();
        EXPECT_TRUE(result) << result.error();
        EXPECT_TRUE(result && *result);
        return result && *result ? **result : AvailableUpdate{};
    }

    bool staging_is_empty() const { return fs::is_empty(m_dir / "staging"); }

    static inline std::unique_ptr<testing::TempDir> s_dir;
    static inline std::unique_ptr<testing::ServerProcess> s_server;
    static inline std::string s_origin;
    static inline testing::KeyPair s_keys;
    static inline testing::KeyPair s_other_keys;

    // A TempDir is made for each test, so each test's packages and staging folder are removed
    // along with the fixture.
    testing::TempDir m_dir;
    nlohmann::json m_routes;
    UpdateServiceConfig m_config;
};

TEST_F(UpdateServer, check_reads_the_answer_of_the_filled_endpoint) {
    auto package = make_package("installer", s_keys);
    auto manifest = [&](std::string const& version) {
        return nlohmann::json{
            {"version", version}, {"url", s_origin + "/files/installer"}, {"signature", package.signature}}
            .dump();
    };
    struct Case {
        char const* name;
        nlohmann::json answer;
        std::optional<char const*> update;
        char const* error = nullptr;
    };
    // The same-version case shows that only a newer version counts as an update. A 204 means no
    // update and no error. The malformed body lacks its closing brace. The last body is 1048577
    // spaces, one byte over 1 MiB.
    Case const k_cases[] = {
        {"newer version", {{"status", 200}, {"body", manifest("0.4.4")}}, "0.4.4"},
        {"same version", {{"status", 200}, {"body", manifest(ORVA_TEST_VERSION)}}, std::nullopt},
        {"no content", {{"status", 204}}, std::nullopt},
        {"malformed manifest",
         {{"status", 200}, {"body", "{\"version\":\"0.4.4\""}},
         std::nullopt,
         "the update offer is not valid JSON"},
        {"not found",
         {{"status", 404}, {"body", "not found"}},
         std::nullopt,
         "the update server answered with HTTP status 404"},
        {"server error", {{"status", 503}}, std::nullopt, "the update server answered with HTTP status 503"},
        {"manifest over 1 MiB",
         {{"status", 200}, {"body", std::string(1024 * 1024 + 1, ' ')}},
         std::nullopt,
         "the answer is larger than 1 MiB"},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        route(k_manifest_path, c.answer);
        auto result = check();
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.error);
            continue;
        }
        ASSERT_TRUE(result) << result.error();
        ASSERT_EQ(result->has_value(), c.update.has_value());
        if (c.update) {
            EXPECT_EQ((*result)->version, *c.update);
        }
    }

    // The log holds one entry per case, failures included. Only the first entry is checked for
    // path, Accept header and user agent.
    auto seen = requests();
    ASSERT_EQ(seen.size(), std::size(k_cases));
    EXPECT_EQ(seen[0]["path"], k_manifest_path);
    EXPECT_EQ(seen[0]["accept"], "application/json");
    EXPECT_EQ(seen[0]["user_agent"], "Orva-Desktop/" ORVA_TEST_VERSION);
}

TEST_F(UpdateServer, check_trusts_the_system_store_not_an_unknown_authority) {
    route(k_manifest_path, {{"status", 204}});
    // With no CA file, the updater relies on the system store, which does not know the test
    // authority, so the connection fails before any manifest is read.
    m_config.ca_file.reset();
    auto result = check();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "cannot connect securely to the server");
}

TEST_F(UpdateServer, check_gives_up_at_its_time_limit_when_nothing_answers) {
    // hang keeps the server from answering the manifest request, which covers waiting after the
    // handshake. The silent listener covers waiting inside the handshake.
    route(k_manifest_path, {{"mode", "hang"}});

    // A socket that accepts connections (the kernel does, from its backlog)
    // and never says a word: not even the TLS handshake completes.
    orva::testing::LoopbackListener const silent;
    auto silent_endpoint = silent.origin("https") + "/u/";

    struct Case {
        char const* name;
        std::string endpoint;
    };
    Case const k_cases[] = {
        {"HTTP request never answered", m_config.endpoints[0]},
        {"TLS handshake never answered", silent_endpoint},
    };
    // Both cases have to end with the message that names the 1500 ms passed to check.
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        m_config.endpoints = {c.endpoint};
        auto result = check(1500ms);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "no answer within 1500 ms");
    }
}

TEST_F(UpdateServer, install_refuses_a_package_that_does_not_verify) {
    auto good = make_package("installer", s_keys);
    auto other = make_package("other-installer", s_other_keys);
    auto legacy = make_package("legacy-installer", s_keys, testing::SignFormat::legacy);

    auto changed = make_package("changed-installer", s_keys);
    {
        auto content = testing::read_file(changed.file);
        // Replacing the last byte, the script's final newline, with a space leaves the script
        // runnable but no longer the bytes that were signed.
        content.back() = ' ';
        testing::write_file(changed.file, content);
    }
    auto commented = make_package("commented-installer", s_keys);
    // The marker "\ntrusted comment: " is 18 characters long, so +18 is the first character of the
    // comment text. Its first three characters become XYZ, while the signature line over the file
    // stays as it was.
    commented.signature.replace(commented.signature.find("\ntrusted comment: ") + 18, 3, "XYZ");

    struct Case {
        char const* name;
        Package const& package;
        char const* error;
        bool downloaded;
    };
    // downloaded is true only for the changed file, which is fetched before it is refused. A wrong
    // key, the legacy format or a changed trusted comment is refused from the signature alone, so
    // only the manifest request is logged.
    Case const k_cases[] = {
        {"one byte changed", changed, "the update package does not match its signature", true},
        {"signed by another key", other, "the update was signed with another key than this application's",
         false},
        {"legacy signature", legacy,
         "the update signature uses the legacy minisign format, which is not accepted", false},
        {"trusted comment changed", commented, "the trusted comment of the update signature does not verify",
         false},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        // The log is cleared for each case so that the count of 1 or 2 requests covers only this
        // case.
        fs::remove(*s_dir / "requests.log");
        offer(c.package);
        auto update = checked_update();
        auto installed = download_and_install(update, testing::must_not_hand_over());
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), c.error);
        EXPECT_TRUE(staging_is_empty());
        // The installer script never ran, since running would have written its record.
        EXPECT_FALSE(fs::exists(c.package.record));

        auto seen = requests();
        ASSERT_EQ(seen.size(), c.downloaded ? 2u : 1u);
        if (c.downloaded) {
            EXPECT_EQ(seen[1]["path"], "/files/" + c.package.file.filename().string());
            EXPECT_EQ(seen[1]["accept"], "application/octet-stream");
        }
    }
    // good is signed correctly but never offered, so its record must not exist either.
    EXPECT_FALSE(fs::exists(good.record));
}

// A signature cut in half is refused by check itself, before any download, unlike the cases above,
// which pass the check.
TEST_F(UpdateServer, a_truncated_signature_is_refused_at_the_check) {
    auto package = make_package("installer", s_keys);
    package.signature.resize(package.signature.size() / 2);
    // Halving the signature keeps its first part, so it is cut, not empty.
    offer(package);
    auto result = check();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "the update signature is not a minisign signature");
}

TEST_F(UpdateServer, install_fails_a_download_that_stalls_or_is_too_large) {
    auto package = make_package("installer", s_keys);
    struct Case {
        char const* name;
        std::string mode;
        std::uint64_t cap;
        char const* error;
    };
    // The stall case keeps the cap at 512 MiB so that only the 1 second stall limit can end it.
    // The other case sends normally under a 40-byte cap, which the script exceeds.
    Case const k_cases[] = {
        {"stalls", "stall", 512 * 1024 * 1024,
         "the update could not be downloaded: nothing was received for 1 second"},
        {"too large", "normal", 40,
         "the update could not be downloaded: the update package is larger than 40 bytes"},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        // Both limits are set on m_config before checked_update, because each check builds its
        // Updater from m_config.
        m_config.stall_limit = 1s;
        m_config.max_package_size = c.cap;
        offer(package);
        route("/files/installer", {{"status", 200}, {"file", package.file.string()}, {"mode", c.mode}});
        auto update = checked_update();
        auto installed = download_and_install(update, testing::must_not_hand_over());
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), c.error);
        EXPECT_TRUE(staging_is_empty());
    }
}

TEST_F(UpdateServer, install_starts_the_verified_installer_and_ends_the_process) {
    auto package = make_package("installer", s_keys);
    offer(package);
    auto update = checked_update();
    // EXPECT_EXIT runs the block in a child process. Exit code 0 shows that the install ended the
    // process itself; had it returned, the block prints the result to stderr and ends with code 3.
    // steps_file carries the order of the callbacks out of the child.
    auto steps_file = m_dir / "steps";

    // The installation ends the process, so it runs in a child process.
    EXPECT_EXIT(
        {
            std::string steps;
            auto note = [&](char const* step) {
                // The whole list is rewritten after every step, so the file holds every step up to
                // the moment the child ended.
                steps += step;
                steps += '\n';
                testing::write_file(steps_file, steps);
            };
            auto installed = download_and_install(update, {.before_start = [&] { note("before_start"); },
                                                           .not_started = [&] { note("not_started"); },
                                                           .before_exit = [&] { note("before_exit"); }});
            std::fprintf(stderr, "returned: %s\n", installed ? "success" : installed.error().c_str());
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");

    // The expected text shows that not_started never ran and that before_start came before
    // before_exit.
    EXPECT_EQ(testing::read_file(steps_file), "before_start\nbefore_exit\n");
    // The installer runs detached; give it time to write down its arguments.
    for (int i = 0; i < 200 && !fs::exists(package.record); ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(package.record));
    // The installer received k_relaunch_argument and the path of the running executable, one per
    // line as printf wrote them. The child runs the same test binary, so /proc/self/exe names it
    // here too.
    EXPECT_EQ(testing::read_file(package.record),
              std::string(k_relaunch_argument) + "\n" + fs::read_symlink("/proc/self/exe").string() + "\n");

    // It ran from a private folder, made executable only for its owner.
    std::vector<fs::path> staged(fs::directory_iterator(m_dir / "staging"), fs::directory_iterator());
    ASSERT_EQ(staged.size(), 1u);
    // These stat the one staged folder and the installer copy inside it.
    struct stat folder {
    }, file{};
    ASSERT_EQ(::stat(staged[0].c_str(), &folder), 0);
    ASSERT_EQ(::stat((staged[0] / "orva-desktop-installer").c_str(), &file), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits, so 0700 exactly
    // means owner-only access and nothing else.
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(file.st_mode & 07777, 0700u);
    EXPECT_EQ(testing::read_file(staged[0] / "orva-desktop-installer"), testing::read_file(package.file));

    // The process that handed it over has ended: the next start removes it.
    remove_stale_packages((m_dir / "staging").string());
    // The whole staged folder is gone, not only the installer file inside it.
    EXPECT_TRUE(staging_is_empty());
}

// A redirect may move the manifest or the package to another https address,
// never to plain http, where anyone on the path could answer in the server's
// name.
TEST_F(UpdateServer, redirects_are_followed_to_https_only) {
    auto package = make_package("installer", s_keys);
    // plain keeps the server's port but switches the scheme to http, so a redirect to it changes
    // only the scheme.
    std::string const plain = "http://127.0.0.1:" + s_origin.substr(s_origin.rfind(':') + 1);
    constexpr char const* refused = "the server redirected the request to an address that is not https";
    struct Case {
        char const* name;
        std::string manifest_location; // empty: the manifest is not moved
        std::string package_location;  // empty: the package is not moved
        char const* check_error;
        char const* install_error;
    };
    Case const k_cases[] = {
        {"manifest moved to https", s_origin + "/moved-manifest", "", nullptr, nullptr},
        {"manifest moved to http", plain + "/moved-manifest", "", refused, nullptr},
        {"package moved to https", "", s_origin + "/moved-package", nullptr, nullptr},
        {"package moved to http", "", plain + "/moved-package", nullptr,
         "the update could not be downloaded: the server redirected the request to an address that is not "
         "https"},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        // Routes are reset for each case so that a redirect set in an earlier case does not
        // remain.
        m_routes = nlohmann::json::object();
        offer(package);
        if (!c.manifest_location.empty()) {
            // The manifest answer is copied to the new path before the old path becomes a 302. The
            // order matters, because the copy reads m_routes[k_manifest_path].
            route("/moved-manifest", m_routes[k_manifest_path]);
            route(k_manifest_path, {{"status", 302}, {"location", c.manifest_location}});
        }
        if (!c.package_location.empty()) {
            route("/moved-package", m_routes["/files/installer"]);
            route("/files/installer", {{"status", 301}, {"location", c.package_location}});
        }
        auto result = check();
        if (c.check_error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.check_error);
            continue;
        }
        ASSERT_TRUE(result && *result) << (result ? "no update" : result.error());
        if (!c.install_error) {
            // Reaching the hand-over means the package arrived and verified;
            // the installer is not started in this process.
            EXPECT_EXIT(
                {
                    auto installed = download_and_install(
                        **result,
                        {.before_start = [] { std::_Exit(5); }, .not_started = {}, .before_exit = {}});
                    std::fprintf(stderr, "returned: %s\n", installed ? "success" : installed.error().c_str());
                    std::_Exit(3);
                },
                ::testing::ExitedWithCode(5), "");
            // What the ended child left, as the next start would.
            remove_stale_packages((m_dir / "staging").string());
            continue;
        }
        // Only the plain http package redirect reaches here. Its refusal must leave nothing staged
        // and not hand over.
        auto installed = download_and_install(**result, testing::must_not_hand_over());
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), c.install_error);
        EXPECT_TRUE(staging_is_empty());
    }
}

} // namespace
} // namespace orva::updater
