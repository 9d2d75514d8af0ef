// The installation with the real GTK shell running its own loop and the real
// update service, when the verified package cannot be executed: its staging
// folder is on a noexec mount, as a temporary or cache folder may be.

#include <sched.h>
#include <sys/mount.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "support/version.h"
#include "update/update.h"
#include "updater/support.h"          // tests/updater
#include "window/gtk/shell_fixture.h" // tests/window/gtk

namespace orva::update {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using updater::TransportRequest;
using updater::TransportResponse;
using namespace std::chrono_literals;

// Puts this thread, and the threads and processes it starts from now on, in
// a mount namespace of its own where `folder` is an empty tmpfs mounted
// noexec. Answers an empty text, or why it could not.
std::string mount_noexec_in_private_namespace(fs::path const& folder) {
    if (::unshare(CLONE_NEWNS) != 0) {
        return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("making / private: ") + std::strerror(errno);
    }
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOEXEC | MS_NOSUID | MS_NODEV, "mode=0700") != 0) {
        return std::string("mounting a noexec tmpfs: ") + std::strerror(errno);
    }
    return {};
}

// Ends the shell's loop (by closing its window) if the test has not ended
// it within the time limit, so that a fault fails the test instead of
// hanging it.
class Watchdog {
public:
    Watchdog(window::WindowShell& shell, std::chrono::seconds limit)
        : m_thread([this, &shell, limit] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, limit, [this] { return m_stopped; })) {
                m_fired = true;
                (void)shell.close_window("main");
            }
        }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_done.notify_all();
        m_thread.join();
    }
    [[nodiscard]] bool fired() const { return m_fired; }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_stopped = false;
    std::atomic<bool> m_fired{false};
    std::thread m_thread;
};

class InstallationGuiTest : public test::ShellTest {};

TEST_F(InstallationGuiTest, an_installer_that_cannot_be_executed_leaves_the_window_and_says_why) {
    auto const staging = m_dir / "staging";
    fs::create_directories(staging);
    if (auto why = mount_noexec_in_private_namespace(staging); !why.empty()) {
        GTEST_SKIP() << "needs a private mount namespace (root): " << why;
    }
    // Unmounted at the end, so that the test's folders can be removed.
    struct Unmount {
        fs::path folder;
        ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }
    } const unmount{staging};

    // The page reports when it has loaded, and every banner text it shows.
    test::write_file(m_dir / "pages" / "index.html",
                     "<!doctype html><html><head><meta charset=utf-8><title>Plateforme</title></head><body>"
                     "<p>Plateforme</p><script>"
                     "new MutationObserver(function () {"
                     "  var text = document.querySelector('#orva-update-banner strong + div');"
                     "  if (text) window.__ORVA__.core.invoke('banner', {text: text.textContent});"
                     "}).observe(document.documentElement, {childList: true, subtree: true});"
                     "addEventListener('load', function () { window.__ORVA__.core.invoke('loaded', {}); });"
                     "</script></body></html>");
    m_server = std::make_unique<test::PageServer>(m_dir / "pages");
    m_assets = std::make_shared<test::MemoryAssets>(std::map<std::string, std::string>{});
    auto& shell = make_shell();

    // A verified package, served by the update service's transport.
    updater::testing::TempDir keys_dir;
    auto const keys = updater::testing::make_key_pair(keys_dir.path(), "update");
    std::string const package = "#!/bin/sh\nexit 0\n";
    updater::testing::write_file(keys_dir / "package", package);
    auto const manifest = json{{"version", "0.4.4"},
                               {"url", "https://files.example/orva-desktop-0.4.4"},
                               {"signature", updater::testing::sign(keys, keys_dir / "package")}}
                              .dump();
    auto context = std::make_shared<UpdateContext>();
    core::Settings settings;
    settings.active = "https://orva.example/";
    context->shell = &shell;
    context->state = std::make_shared<core::AppState>((m_dir / "config").string(), settings);
    context->service.public_key = keys.public_key_base64();
    context->service.current_version = ORVA_TEST_VERSION;
    context->service.staging_dir = staging.string();
    context->service.transport = [manifest,
                                  package](TransportRequest const& request) -> Result<TransportResponse> {
        if (!request.on_body) {
            return TransportResponse{200, manifest};
        }
        if (auto taken =
                request.on_body({reinterpret_cast<unsigned char const*>(package.data()), package.size()});
            !taken) {
            return fail(taken.error());
        }
        return TransportResponse{200, ""};
    };
    UpdateHandle const app = context;
    check_for_update(app, CheckMode::silent); // no window yet: the offer stays pending

    // Once the page has loaded, the user accepts the update; once it shows
    // the failure, the test closes the window, which ends the loop.
    std::vector<std::string> shown;
    bool window_kept = false;
    m_commands = [&](window::CommandCall const& call, window::Responder responder) {
        if (call.command == "loaded") {
            start_update_install(app);
        } else if (call.command == "banner") {
            shown.push_back(call.args.value("text", ""));
            if (shown.back().starts_with("La mise à jour n'a pas pu être installée")) {
                window_kept = shell.has_window("main");
                (void)shell.close_window("main");
            }
        } else {
            return false;
        }
        responder.resolve(nullptr);
        return true;
    };
    shell.set_setup_hook([this](window::WindowShell& s) -> Result<void> {
        auto builder = window::new_webview_attributes("main", m_server->url("/index.html"));
        builder.title = "orva-installation-test";
        return s.build_window(std::move(builder));
    });

    int code = -1;
    {
        Watchdog watchdog(shell, 60s);
        code = shell.run();
        EXPECT_FALSE(watchdog.fired()) << "the loop ran until the time limit";
    }

    EXPECT_EQ(code, 0);
    ASSERT_FALSE(shown.empty()) << "no banner was shown";
    EXPECT_EQ(shown.front(),
              "Téléchargement et vérification en cours… L'application redémarrera toute seule.");
    auto const& failure = shown.back();
    std::string const prefix =
        "La mise à jour n'a pas pu être installée : cannot start the update installer: cannot start \"" +
        staging.string() + "/package-";
    EXPECT_TRUE(failure.starts_with(prefix)) << failure;
    EXPECT_TRUE(
        failure.ends_with("/orva-desktop-installer\": Permission denied\nL'application actuelle reste en "
                          "place."))
        << failure;
    EXPECT_TRUE(window_kept) << "the window was gone when the failure showed";
    EXPECT_TRUE(fs::is_empty(staging)) << "the package was not removed";
}

} // namespace
} // namespace orva::update
