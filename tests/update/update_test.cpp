// The update check, the pending update, the banner's data and window, and
// the installation, against the fake shell and a fake transport of the update
// service (no network).

#include "update/update.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "support/fake_transport.h"
#include "support/read_file.h"
#include "support/temp_dir.h"
#include "support/version.h"
#include "update/banner.h"
#include "updater/update_key.h"
#include "window/fake/fake_window_shell.h"

namespace orva::update {
namespace {

using nlohmann::json;
using updater::AvailableUpdate;
using updater::TransportRequest;
using updater::TransportResponse;
using window::fake::FakeWindowShell;
using namespace std::chrono_literals;

// The closing sentence of every offer banner, placed after the version line and any notes; the
// tests append it to build the texts they expect.
constexpr char const* k_kept =
    "Vos espaces hors connexion, vos envois en attente et vos réglages sont conservés.";

std::string base64(std::string const& bytes) {
    // libsodium's encoded length counts a terminating NUL, so the buffer is one byte longer than
    // the text. For example, 3 input bytes give 4 Base64 characters in a 5-byte buffer, and 4
    // characters remain after the resize.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<unsigned char const*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1); // the terminating NUL
    return out;
}

// A minisign key pair made in memory, so that manifests can carry signatures
// the update service can read.
class SigningKey {
public:
    SigningKey() {
        // sodium_init must succeed before any other libsodium call. A negative answer means the
        // library cannot be used, so construction throws instead of leaving the key arrays unset.
        if (sodium_init() < 0) {
            throw std::runtime_error("libsodium");
        }
        crypto_sign_keypair(m_public, m_secret);
        // These 8 random bytes are the key id. The public key and every signature carry it through
        // id(), so two SigningKey objects differ in id as well as in keys.
        randombytes_buf(m_id, sizeof m_id);
    }

    // The configuration's form: the public-key file in standard Base64.
    [[nodiscard]] std::string public_key_base64() const {
        // The inner Base64 packs the tag "Ed", the 8-byte id and the 32-byte public key: 42 bytes,
        // or 56 characters. It is placed under a comment line as the text of a public-key file.
        // That whole text is then encoded again, because the configuration takes the file itself
        // in Base64.
        return base64("untrusted comment: minisign public key\n" + base64("Ed" + id() + bytes(m_public, 32)) +
                      "\n");
    }

    // The text of a .minisig file over `data` (prehashed Ed25519).
    [[nodiscard]] std::string sign(std::string const& data) const {
        // Prehashing: the data is hashed with crypto_generichash (BLAKE2b) at its largest 64-byte
        // output, and Ed25519 signs that hash, not the data. The "ED" tag at the end of the method
        // marks this mode, unlike the "Ed" of the public key.
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash(hash, sizeof hash, reinterpret_cast<unsigned char const*>(data.data()),
                           data.size(), nullptr, 0);
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached(signature, nullptr, hash, sizeof hash, m_secret);
        // The trusted comment is fixed and Ed25519 is deterministic, so the same key signing the
        // same data always gives the same text. The global signature covers the first signature's
        // 64 bytes followed by this comment, which ties the comment to the signature.
        std::string const trusted = "timestamp:0\tfile:package";
        std::string const covered = bytes(signature, sizeof signature) + trusted;
        unsigned char global[crypto_sign_BYTES];
        crypto_sign_detached(global, nullptr, reinterpret_cast<unsigned char const*>(covered.data()),
                             covered.size(), m_secret);
        // The result has four lines: the untrusted comment, the Base64 of the tag, id and
        // signature (2 + 8 + 64 = 74 bytes), the trusted comment, and the Base64 of the global
        // signature.
        return "untrusted comment: signature\n" + base64("ED" + id() + bytes(signature, sizeof signature)) +
               "\ntrusted comment: " + trusted + "\n" + base64(bytes(global, sizeof global)) + "\n";
    }

private:
    // Copies exactly `size` bytes, zero bytes included. Keys and signatures can contain zeros,
    // which a C-string constructor would stop at.
    static std::string bytes(unsigned char const* data, std::size_t size) {
        return std::string(reinterpret_cast<char const*>(data), size);
    }
    [[nodiscard]] std::string id() const { return bytes(m_id, sizeof m_id); }

    // The Ed25519 public key, 32 bytes; public_key_base64 relies on this size.
    unsigned char m_public[crypto_sign_PUBLICKEYBYTES];
    // The secret key that both signatures in sign() are made with; it never leaves this object.
    unsigned char m_secret[crypto_sign_SECRETKEYBYTES];
    // Filled once in the constructor; id() copies it into each key and signature text.
    unsigned char m_id[8];
};

using orva::testing::FakeTransport;

std::string read_source(std::string const& relative) {
    // Resolves the path against ORVA_SOURCE_DIR, so the tests compare scripts against the banner
    // file as it stands in the source tree.
    return orva::testing::read_file(std::string(ORVA_SOURCE_DIR) + "/" + relative);
}

// The banner data of a script, checked to be the banner file's function
// applied to one JSON argument.
json banner_data(std::string const& script) {
    auto function = read_source("src/update/update_banner.js");
    // Trailing newlines and spaces are dropped so the file's text can match the start of the
    // script, which continues directly with "(".
    while (!function.empty() && (function.back() == '\n' || function.back() == ' ')) {
        function.pop_back();
    }
    EXPECT_TRUE(script.starts_with(function + "(")) << script.substr(0, 200);
    EXPECT_TRUE(script.ends_with(");"));
    // When the shape is wrong, the expectations above have already failed. A null value lets the
    // caller go on without parsing text whose shape is unknown.
    if (!script.starts_with(function + "(") || !script.ends_with(");")) {
        return json();
    }
    // This skips the function text and "(", and drops "(" and ");" from the length. For example,
    // with function "f" and script "f({});" (6 characters), substr(2, 6 - 1 - 3 = 2) gives "{}".
    return json::parse(script.substr(function.size() + 1, script.size() - function.size() - 3));
}

// The banner data of every script run in a window, in order.
std::vector<json> banners(FakeWindowShell const& shell, std::string const& label) {
    // An absent window gives an empty list. Every script in the window is read as a banner, so any
    // other script there would fail banner_data's expectations.
    std::vector<json> out;
    if (auto window = shell.window(label)) {
        for (auto const& script : window->scripts) {
            out.push_back(banner_data(script));
        }
    }
    return out;
}

json banner(std::string const& title, std::string const& text, json accept = nullptr) {
    // The accept label defaults to null, the shape of a banner that offers no action. The route is
    // the same in every banner these tests expect.
    return {{"title", title}, {"text", text}, {"accept", accept}, {"route", "/__orva_update__/install"}};
}

json offer_banner(std::string const& text) {
    // Title and accept label of a banner that offers an update; only the text varies from offer to
    // offer.
    return banner("Mise à jour de Orva Desktop", text, "Mettre à jour");
}

// An install function that records what it was given and answers `result`.
struct RecordingInstall {
    std::mutex mutex;
    std::vector<std::string> versions;
    // By default the installation is refused with a fixed text. The runtime test expects that text
    // in its failure banner.
    std::function<Result<void>(updater::HandOverSteps const&)> result = [](auto const&) {
        return Result<void>(fail("refused by the test"));
    };
    // Fulfilled only on the first call, because a promise whose value is already set throws
    // std::future_error on a second set_value.
    std::promise<void> called;

    InstallFunction function() {
        return [this](AvailableUpdate const& update, updater::HandOverSteps const& steps) {
            // The install function can be called on a runtime thread (see the start-up test), so
            // the recorded versions are appended under the mutex.
            std::lock_guard lock(mutex);
            versions.push_back(update.version);
            // `result` runs under the lock, so hand-over steps that a result calls also run while
            // the lock is held.
            auto answer = result(steps);
            if (versions.size() == 1) {
                called.set_value();
            }
            return answer;
        };
    }
};

// The shell has "settings" and "main" windows, an empty staging folder, a fresh signing key, a
// fake transport and one Pending. Every handle() wires the same objects, so an update found
// through one handle can be installed through another.
class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // "settings" is built first, so cases that expect the first visible window expect
        // "settings".
        add_window("settings");
        add_window("main");
    }

    void add_window(std::string const& label) {
        ASSERT_TRUE(
            m_shell.build_window(window::new_webview_attributes(label, "https://orva.example:8443/")));
    }

    // The handle as start-up makes it, with the fake transport.
    UpdateHandle handle(std::string active = "https://orva.example:8443/",
                        std::function<void(UpdateContext&)> edit = {}) {
        core::Settings settings;
        settings.active = std::move(active);
        auto context = std::make_shared<UpdateContext>();
        context->shell = &m_shell;
        context->state = std::make_shared<core::AppState>("/nonexistent/orva-update-test", settings);
        // All handles share this Pending. That is how the failed-installation cases check with one
        // handle and install with a new one.
        context->pending = m_pending;
        context->service.public_key = m_key.public_key_base64();
        context->service.current_version = ORVA_TEST_VERSION;
        context->service.transport = m_transport.transport();
        context->service.staging_dir = m_staging.path().string();
        // `edit` runs after every field is set, so it can replace any of them, such as the shell
        // or the public key.
        if (edit) {
            edit(*context);
        }
        return context;
    }

    // The update endpoint answers with a manifest offering `version`.
    void offer(std::string const& version, json notes = "Corrections.") {
        // The signature covers the text "package " plus the version, not a served package. These
        // offers therefore suit checks, refused downloads and RecordingInstall, not a real
        // installation.
        auto const manifest = json{{"version", version},
                                   {"notes", notes},
                                   {"url", "https://files.example/orva-desktop-" + version},
                                   {"signature", m_key.sign("package " + version)}}
                                  .dump();
        m_transport.set_answer([manifest](TransportRequest const&) -> Result<TransportResponse> {
            return TransportResponse{200, manifest};
        });
    }
    void answer_status(long status) {
        // An empty body with the given status. The outcome test shows 204 read as no update and
        // 500 as an error whose text names the status.
        m_transport.set_answer([status](TransportRequest const&) -> Result<TransportResponse> {
            return TransportResponse{status, ""};
        });
    }
    void answer_error(std::string const& error) {
        m_transport.set_answer(
            [error](TransportRequest const&) -> Result<TransportResponse> { return fail(error); });
    }

    void focus(std::string const& label) {
        // Only the fake shell's state changes. Banner selection then finds this window focused.
        m_shell.set_window_state(label, [](auto& w) { w.focused = true; });
    }

    // Waits (for work on the runtime) until `label` has `count` scripts.
    bool wait_for_scripts(std::string const& label, std::size_t count) {
        // The work runs on another thread, so this polls every 5 ms. It gives up after 10 s and
        // answers false, so the caller's ASSERT fails instead of the test hanging.
        auto const until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            if (auto window = m_shell.window(label); window && window->scripts.size() >= count) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    FakeWindowShell m_shell;
    // The staging folder given to the service; the installer-start test expects it to be empty
    // afterwards.
    orva::testing::TempDir m_staging;
    // One key per test, whose public half is placed in every handle. A manifest signed by any
    // other SigningKey therefore carries a foreign id.
    SigningKey m_key;
    // Records every request made through handle()'s transport and answers with the last answer
    // set.
    FakeTransport m_transport;
    // Shared by every handle from handle(); tests read it directly through take().
    std::shared_ptr<Pending> m_pending = std::make_shared<Pending>();
};

// The endpoint is the server's origin, port and bracketed IPv6 literal included, plus a fixed
// path. Its {{target}}, {{arch}} and {{current_version}} placeholders stay percent-encoded for the
// service to fill.
TEST(UpdateEndpoint, is_the_servers_origin_with_the_placeholders_left_for_the_service) {
    struct Case {
        char const* server;
        char const* endpoint;
    };
    constexpr Case k_cases[] = {
        {"https://orva.example/",
         "https://orva.example/api/v1/apps/updates/desktop/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/"
         "%7B%7Bcurrent_version%7D%7D/"},
        {"https://orva.example:8443/",
         "https://orva.example:8443/api/v1/apps/updates/desktop/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/"
         "%7B%7Bcurrent_version%7D%7D/"},
        {"https://[::1]:9443/",
         "https://[::1]:9443/api/v1/apps/updates/desktop/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/"
         "%7B%7Bcurrent_version%7D%7D/"},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.server);
        auto const server = url::parse(c.server);
        ASSERT_TRUE(server);
        EXPECT_EQ(update_endpoint(*server), c.endpoint);
    }
}

TEST_F(UpdateTest, check_asks_the_filled_endpoint_of_the_active_server_within_25_seconds) {
    // One answer serves both checks. Requests are recorded in order, so requests[0] belongs to the
    // 8443 server.
    answer_status(204);
    check_for_update(handle("https://orva.example:8443/"), CheckMode::interactive);
    check_for_update(handle("https://orva.example/"), CheckMode::interactive);

    auto const requests = m_transport.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].url,
              "https://orva.example:8443/api/v1/apps/updates/desktop/linux/x86_64/" ORVA_TEST_VERSION "/");
    EXPECT_EQ(requests[1].url,
              "https://orva.example/api/v1/apps/updates/desktop/linux/x86_64/" ORVA_TEST_VERSION "/");
    for (auto const& request : requests) {
        // Checks carry a 25000 ms deadline. The package download in the failed-installation test
        // has none.
        EXPECT_EQ(request.deadline, std::chrono::milliseconds(25000));
        EXPECT_EQ(request.accept, "application/json");
    }
}

TEST_F(UpdateTest, each_outcome_has_its_banner_and_a_silent_check_shows_only_an_update) {
    // The service's own texts, passed through unchanged.
    updater::UpdateServiceConfig unusable;
    unusable.endpoints = {"https://orva.example/"};
    unusable.public_key = "not a key";
    unusable.current_version = ORVA_TEST_VERSION;
    // Built with the same bad key that the "updater cannot be built" case sets. The expected
    // banner then carries the service's own error text without repeating it here.
    auto const build_error = updater::Updater::build(unusable, 25s);
    ASSERT_FALSE(build_error);

    // `arrange` sets the transport's answer, `edit` alters the context, and `shown_when_silent` is
    // true only for offers.
    struct Case {
        char const* name;
        std::string active;
        std::function<void()> arrange;
        std::function<void(UpdateContext&)> edit;
        json expected;
        bool shown_when_silent;
    };
    std::string const up_to_date = "Orva Desktop est à jour.";
    std::string const no_server =
        "Aucun serveur de mises à jour n'est connu de cette application. Connectez-vous à un serveur Orva en "
        "https (menu de l'application), puis recommencez.";
    // An address that is not https shows the same banner as having no server. Notes are trimmed of
    // outer white space, including no-break and ideographic spaces, so notes made only of white
    // space add no line. For example, "\n  Corrections.\nPlus vite.  \n" becomes
    // "Corrections.\nPlus vite.".
    Case const k_cases[] = {
        {"no active server", "", [] {}, {}, banner("Orva Desktop", no_server), false},
        {"stored address that does not normalise",
         "http://orva.example/",
         [] {},
         {},
         banner("Orva Desktop", no_server),
         false},
        {"updater cannot be built", "https://orva.example:8443/", [this] { answer_status(204); },
         [](UpdateContext& c) { c.service.public_key = "not a key"; },
         banner("Orva Desktop", "La recherche de mise à jour n'a pas pu démarrer : " + build_error.error()),
         false},
        {"transport failure",
         "https://orva.example:8443/",
         [this] { answer_error("Connection refused"); },
         {},
         banner("Orva Desktop", "Le serveur des mises à jour ne répond pas : Connection refused"),
         false},
        {"server error",
         "https://orva.example:8443/",
         [this] { answer_status(500); },
         {},
         banner(
             "Orva Desktop",
             "Le serveur des mises à jour ne répond pas : the update server answered with HTTP status 500"),
         false},
        {"no update",
         "https://orva.example:8443/",
         [this] { answer_status(204); },
         {},
         banner("Orva Desktop", up_to_date),
         false},
        {"same version offered",
         "https://orva.example:8443/",
         [this] { offer(ORVA_TEST_VERSION); },
         {},
         banner("Orva Desktop", up_to_date),
         false},
        {"update with notes",
         "https://orva.example:8443/",
         [this] { offer("0.4.4", "\n  Corrections.\nPlus vite.  \n"); },
         {},
         offer_banner("Version 0.4.4 disponible (vous utilisez la " ORVA_TEST_VERSION
                      ").\nCorrections.\nPlus vite.\n" +
                      std::string(k_kept)),
         true},
        {"update with white-space notes",
         "https://orva.example:8443/",
         [this] { offer("0.4.4", " \t\r\n\u00a0\u3000 "); },
         {},
         offer_banner("Version 0.4.4 disponible (vous utilisez la " ORVA_TEST_VERSION ").\n" +
                      std::string(k_kept)),
         true},
        {"update without notes",
         "https://orva.example:8443/",
         [this] { offer("0.5.0", nullptr); },
         {},
         offer_banner("Version 0.5.0 disponible (vous utilisez la " ORVA_TEST_VERSION ").\n" +
                      std::string(k_kept)),
         true},
    };
    // Each case runs in both modes against a fresh shell that has only "main". A run therefore
    // sees only its own banner, while the transport answer comes from the fixture.
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        for (auto mode : {CheckMode::interactive, CheckMode::silent}) {
            SCOPED_TRACE(mode == CheckMode::interactive ? "interactive" : "silent");
            FakeWindowShell shell;
            ASSERT_TRUE(
                shell.build_window(window::new_webview_attributes("main", "https://orva.example:8443/")));
            c.arrange();
            auto edit = c.edit;
            // `context` is the context being built. Its shell is pointed at this run's shell
            // before the case's own edit runs.
            auto app = handle(c.active, [&](UpdateContext& context) {
                context.shell = &shell;
                if (edit) {
                    edit(context);
                }
            });
            check_for_update(app, mode);
            auto const shown = banners(shell, "main");
            // A silent check shows only an offer. Errors, "up to date" and "no server" show only
            // when the check is interactive.
            if (mode == CheckMode::interactive || c.shown_when_silent) {
                ASSERT_EQ(shown.size(), 1u);
                EXPECT_EQ(shown[0], c.expected);
            } else {
                EXPECT_TRUE(shown.empty());
            }
        }
    }
}

TEST_F(UpdateTest, pending_holds_the_last_update_found_until_an_installation_takes_it) {
    RecordingInstall install;
    auto app =
        handle("https://orva.example:8443/", [&](UpdateContext& c) { c.install = install.function(); });

    // The second offer replaces the first in Pending, so only 0.4.5 remains to install.
    offer("0.4.4");
    check_for_update(app, CheckMode::silent);
    offer("0.4.5");
    check_for_update(app, CheckMode::silent);
    // Neither finding nothing nor failing touches it.
    answer_status(204);
    check_for_update(app, CheckMode::interactive);
    answer_error("Connection refused");
    check_for_update(app, CheckMode::interactive);

    // Installing takes the update out of Pending, so take() answers empty afterwards.
    install_update(app);
    EXPECT_EQ(install.versions, std::vector<std::string>{"0.4.5"});
    EXPECT_FALSE(m_pending->take());
}

TEST_F(UpdateTest, an_update_found_while_no_window_can_show_it_stays_pending) {
    // With no visible window and none focused, an interactive check has nowhere to show its
    // banner, so the update stays in Pending.
    m_shell.set_window_state("settings", [](auto& w) { w.visible = false; });
    m_shell.set_window_state("main", [](auto& w) { w.visible = false; });
    offer("0.4.4");
    check_for_update(handle(), CheckMode::interactive);

    EXPECT_TRUE(banners(m_shell, "settings").empty());
    EXPECT_TRUE(banners(m_shell, "main").empty());
    auto const pending = m_pending->take();
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->version, "0.4.4");
}

// A focused window is chosen before a visible one, even when it is reported hidden. A failed query
// counts as "no".
TEST_F(UpdateTest, banner_goes_to_the_first_focused_window_else_the_first_visible_one) {
    add_window("window-1");
    struct Case {
        char const* name;
        std::vector<std::string> focused;
        std::vector<std::string> hidden;
        std::vector<std::string> failing; // operations whose next call fails
        std::optional<std::string> expected;
    };
    Case const k_cases[] = {
        {"none focused: first visible", {}, {}, {}, "settings"},
        {"focused wins over visible", {"window-1"}, {}, {}, "window-1"},
        {"focused even when reported hidden", {"main"}, {"main"}, {}, "main"},
        {"first visible after hidden ones", {}, {"settings"}, {}, "main"},
        {"failed focus query counts as not focused",
         {"settings"},
         {"settings"},
         {"is_window_focused"},
         "main"},
        {"failed visibility query counts as hidden", {}, {"main"}, {"is_window_visible"}, "window-1"},
        {"nothing focused or visible", {}, {"settings", "main", "window-1"}, {}, std::nullopt},
    };
    std::vector<std::string> const labels = {"settings", "main", "window-1"};
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        // The shell and its windows persist from case to case, so only the scripts added by this
        // case's call are counted.
        std::map<std::string, std::size_t> before;
        for (auto const& label : labels) {
            m_shell.set_window_state(label, [&](auto& w) {
                w.focused = std::find(c.focused.begin(), c.focused.end(), label) != c.focused.end();
                w.visible = std::find(c.hidden.begin(), c.hidden.end(), label) == c.hidden.end();
            });
            before[label] = m_shell.window(label)->scripts.size();
        }
        // In the "failed focus query" case, "settings" is focused but its query fails. It is also
        // hidden, so the banner goes to "main", the first visible window.
        for (auto const& operation : c.failing) {
            m_shell.fail_next(operation, "window query failed");
        }
        show_update_banner(m_shell, "Orva Desktop", "Texte");
        for (auto const& label : labels) {
            SCOPED_TRACE(label);
            auto const added = m_shell.window(label)->scripts.size() - before[label];
            EXPECT_EQ(added, c.expected == label ? 1u : 0u);
        }
    }
}

// Title, text and accept label reach the page only as JSON data. Markup and quotes stay text,
// U+2028 and U+2029 come through unchanged, and each byte that is not UTF-8 becomes U+FFFD.
TEST(UpdateBanner, script_is_the_banner_function_applied_to_its_data_as_json) {
    struct Case {
        char const* name;
        std::string title;
        std::string text;
        std::optional<std::string> accept;
        json expected;
    };
    Case const k_cases[] = {
        {"markup and quotes stay data", "<b>Orva</b> \"Desktop\"",
         "</script><img src=x onerror=alert(1)>\\n'", std::nullopt,
         banner("<b>Orva</b> \"Desktop\"", "</script><img src=x onerror=alert(1)>\\n'")},
        {"line breaks and separators", "Titre", "a\nb\u2028c\u2029d", "Mettre à jour",
         banner("Titre", "a\nb\u2028c\u2029d", "Mettre à jour")},
        {"bytes that are not UTF-8", "Titre", "erreur \xff\xfe", std::nullopt,
         banner("Titre", "erreur \ufffd\ufffd")},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        auto const script = update_banner_script(
            c.title, c.text, c.accept ? std::optional<std::string_view>(*c.accept) : std::nullopt);
        EXPECT_EQ(banner_data(script), c.expected);
        // Compact: no line break outside the function's own text.
        EXPECT_EQ(script.substr(script.rfind("})(")).find('\n'), std::string::npos);
    }
}

TEST_F(UpdateTest, installation_with_nothing_pending_does_nothing) {
    RecordingInstall install;
    install_update(
        handle("https://orva.example:8443/", [&](UpdateContext& c) { c.install = install.function(); }));
    EXPECT_TRUE(install.versions.empty());
    EXPECT_TRUE(banners(m_shell, "settings").empty());
    EXPECT_TRUE(banners(m_shell, "main").empty());
}

TEST_F(UpdateTest, failed_installation_shows_why_discards_the_update_and_a_second_one_finds_nothing) {
    struct Case {
        char const* name;
        std::function<void()> arrange;
        std::string error;
        std::size_t package_requests;
    };
    Case const k_cases[] = {
        {"download fails",
         [this] {
             // The check finds the offer, and only then is the transport switched to an error, so
             // the package download that follows fails.
             offer("0.4.4");
             auto app = handle();
             check_for_update(app, CheckMode::silent);
             answer_error("Connection reset by peer");
         },
         "the update could not be downloaded: Connection reset by peer", 1},
        {"signed with another key",
         [this] {
             SigningKey other;
             auto const manifest = json{{"version", "0.4.4"},
                                        {"url", "https://files.example/orva-desktop-0.4.4"},
                                        {"signature", other.sign("package")}}
                                       .dump();
             m_transport.set_answer([manifest](TransportRequest const&) -> Result<TransportResponse> {
                 return TransportResponse{200, manifest};
             });
             // The manifest names a key id other than this application's. The case expects no
             // package request, so the service refuses it before downloading.
             check_for_update(handle(), CheckMode::silent);
         },
         "the update was signed with another key than this application's", 0},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        focus("main");
        c.arrange();
        auto const before = banners(m_shell, "main").size();
        auto const requests_before = m_transport.requests().size();

        auto app = handle();
        install_update(app);

        auto const shown = banners(m_shell, "main");
        // Each failed installation adds exactly two banners: progress, then the failure.
        ASSERT_EQ(shown.size(), before + 2);
        EXPECT_EQ(shown[before], banner("Mise à jour de Orva Desktop",
                                        "Téléchargement et vérification en cours… L'application redémarrera "
                                        "toute seule."));
        EXPECT_EQ(shown[before + 1],
                  banner("Orva Desktop", "La mise à jour n'a pas pu être installée : " + c.error +
                                             "\nL'application actuelle reste en place."));
        auto const requests = m_transport.requests();
        ASSERT_EQ(requests.size(), requests_before + c.package_requests);
        if (c.package_requests > 0) {
            EXPECT_EQ(requests.back().url, "https://files.example/orva-desktop-0.4.4");
            EXPECT_EQ(requests.back().accept, "application/octet-stream");
            EXPECT_FALSE(requests.back().deadline);
        }
        // A failure does not clean up the shell.
        EXPECT_FALSE(m_shell.cleaned_up());

        // The same offer accepted again (another window, a reload): nothing.
        install_update(app);
        EXPECT_EQ(banners(m_shell, "main").size(), before + 2);
        EXPECT_EQ(m_transport.requests().size(), requests.size());

        // A new check offers it again.
        offer("0.4.4");
        // Once the pending update has been discarded, only a new check can offer it again, and it
        // does so with the same version.
        check_for_update(app, CheckMode::silent);
        auto const again = m_pending->take();
        ASSERT_TRUE(again);
        EXPECT_EQ(again->version, "0.4.4");
    }
}

TEST_F(UpdateTest, installation_holds_hand_overs_then_cleans_up_and_restarts_when_the_service_returns) {
    RecordingInstall install;
    // Running both hand-over steps and answering success is taken as a finished hand-over. The
    // test then expects cleanup, the end of the loop and one restart.
    install.result = [](updater::HandOverSteps const& steps) {
        steps.before_start();
        steps.before_exit();
        return Result<void>();
    };
    auto app =
        handle("https://orva.example:8443/", [&](UpdateContext& c) { c.install = install.function(); });
    offer("0.4.4");
    check_for_update(app, CheckMode::silent);
    // Runs the fake loop and clears the call log, so the calls inspected below are only those made
    // by install_update.
    ASSERT_EQ(m_shell.run(), 0);
    m_shell.clear_calls();

    install_update(app);
    EXPECT_EQ(install.versions, std::vector<std::string>{"0.4.4"});
    auto const calls = m_shell.calls();
    auto const held = std::find(calls.begin(), calls.end(), "hold_hand_overs true");
    EXPECT_NE(held, calls.end());
    // Searching for "cleanup" only among the calls before the hold answers `held` when the cleanup
    // did not come first.
    EXPECT_EQ(std::find(calls.begin(), held, "cleanup"), held) << "cleaned up before holding hand-overs";
    EXPECT_TRUE(m_shell.cleaned_up());
    EXPECT_TRUE(m_shell.loop_ended());
    EXPECT_EQ(m_shell.restart_count(), 1);
}

// The real update service with a verified package that cannot be executed
// (its interpreter does not exist; a noexec mount fails the same way, see
// the GUI test): the installer's start is known to have failed before
// anything the user sees is closed, so the failure banner shows in a window
// that stays, hand-overs are served again and the loop goes on.
TEST_F(UpdateTest, an_installer_that_cannot_start_leaves_every_window_and_says_why) {
    // A shebang naming an interpreter that does not exist. Signed with the fixture key, the
    // package passes verification, and starting it fails with "No such file or directory".
    std::string const package = "#!/nonexistent/orva-installer-interpreter\n";
    auto const manifest = json{
        {"version", "0.4.4"},
        {"url", "https://files.example/orva-desktop-0.4.4"},
        {"signature",
         m_key.sign(package)}}.dump();
    // Requests without on_body are checks and get the manifest. The download streams the package
    // through on_body, and a refusal there is returned as the request's failure.
    m_transport.set_answer([manifest, package](TransportRequest const& request) -> Result<TransportResponse> {
        if (!request.on_body) {
            return TransportResponse{200, manifest};
        }
        if (auto taken =
                request.on_body({reinterpret_cast<unsigned char const*>(package.data()), package.size()});
            !taken) {
            return fail(taken.error());
        }
        return TransportResponse{200, ""};
    });
    auto app = handle();
    // "main" is focused before the silent check, so the offer banner goes there and counts as the
    // first of the three banners below.
    focus("main");
    ASSERT_EQ(m_shell.run(), 0);
    check_for_update(app, CheckMode::silent);
    m_shell.clear_calls();

    install_update(app);

    // The installer's start failed before anything was closed. So the loop still runs, nothing is
    // cleaned up, both windows remain and hand-overs are released again.
    EXPECT_FALSE(m_shell.loop_ended());
    EXPECT_FALSE(m_shell.cleaned_up());
    EXPECT_EQ(m_shell.list_webview_windows(), (std::vector<std::string>{"settings", "main"}));
    auto const calls = m_shell.calls();
    auto const held = std::find(calls.begin(), calls.end(), "hold_hand_overs true");
    ASSERT_NE(held, calls.end());
    EXPECT_NE(std::find(held, calls.end(), "hold_hand_overs false"), calls.end());
    auto const shown = banners(m_shell, "main");
    ASSERT_EQ(shown.size(), 3u);
    // The part between "package-" and the installer's name is not checked; only the folder and the
    // file name are.
    auto const text = shown[2]["text"].get<std::string>();
    EXPECT_EQ(shown[2]["title"], "Orva Desktop");
    EXPECT_TRUE(
        text.starts_with("La mise à jour n'a pas pu être installée : cannot start the update installer: "
                         "cannot start \"" +
                         m_staging.path().string() + "/package-"))
        << text;
    EXPECT_TRUE(text.ends_with("/orva-desktop-installer\": No such file or directory\nL'application actuelle "
                               "reste en place."))
        << text;
    EXPECT_FALSE(m_pending->take());
    // The downloaded package is removed after the failed start, leaving the staging folder empty.
    EXPECT_TRUE(std::filesystem::is_empty(m_staging.path()));
}

TEST_F(UpdateTest, start_up_check_and_installation_run_on_the_runtime) {
    RecordingInstall install;
    auto app =
        handle("https://orva.example:8443/", [&](UpdateContext& c) { c.install = install.function(); });
    offer("0.4.4");
    focus("main");

    // The start-up thread's body, without its eight seconds.
    std::thread(start_delayed_update_check, app, 0ms).detach();
    ASSERT_TRUE(wait_for_scripts("main", 1));
    EXPECT_EQ(banners(m_shell, "main")[0]["accept"], "Mettre à jour");

    start_update_install(app);
    // start_update_install returns at once. The test first waits for the install function to be
    // called, then for the third banner: offer, progress and the default refusal.
    ASSERT_EQ(install.called.get_future().wait_for(10s), std::future_status::ready);
    ASSERT_TRUE(wait_for_scripts("main", 3));
    EXPECT_EQ(
        banners(m_shell, "main")[2]["text"],
        "La mise à jour n'a pas pu être installée : refused by the test\nL'application actuelle reste en "
        "place.");
}

TEST_F(UpdateTest, requested_check_on_the_runtime_reports_no_server) {
    focus("settings");
    // With no active server, no request is made. The interactive check still reports this, in the
    // focused "settings" window.
    spawn_update_check(handle(""), CheckMode::interactive);
    ASSERT_TRUE(wait_for_scripts("settings", 1));
    EXPECT_EQ(banners(m_shell, "settings")[0]["title"], "Orva Desktop");
    EXPECT_TRUE(m_transport.requests().empty());
}

} // namespace
} // namespace orva::update
