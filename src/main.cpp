// The program's entry and its assembly: every subsystem meets here, and only
// here is the GTK implementation of the window shell chosen.

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/app.h"
#include "core/commands.h"
#include "core/settings_window.h"
#include "core/startup.h"
#include "identity.h"
#include "manifest/manifest.h"
#include "shell/application_menu.h"
#include "shell/attention.h"
#include "shell/menu_actions.h"
#include "shell/platform_window.h"
#include "system/notifications.h"
#include "system/posix.h"
#include "system/single_instance.h"
#include "update/pending.h"
#include "update/update.h"
#include "updater/installer.h"
#include "updater/updater.h"
#include "window/gtk/gtk_window_shell.h"

namespace orva {
namespace {

[[noreturn]] void die(std::string const& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

// The application cannot be built (no display, no menu).
[[noreturn]] void build_failed(std::string const& description) {
    die(std::string("Erreur pendant l\u2019exécution de ") + identity::k_product_name + ": " + description);
}

constexpr std::size_t k_context_stack_size = 8 * 1024 * 1024;

// Builds the manifest on a thread with an 8 MiB stack, as the icon decoding
// and the asset table may need more than a default secondary stack, and
// waits for it; nothing else overlaps.
manifest::ApplicationManifest create_context_on_large_stack() {
    struct Job {
        std::optional<manifest::ApplicationManifest> result;
    } job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, k_context_stack_size);
    pthread_t thread;
    int error = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            pthread_setname_np(pthread_self(), "create-context");
            static_cast<Job*>(data)->result = manifest::create_context(manifest::AssetTable());
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        die(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
    }
    pthread_join(thread, nullptr);
    return std::move(*job.result);
}

window::ApplicationConfig shell_config(manifest::ApplicationManifest& manifest) {
    window::ApplicationConfig config;
    config.product_name = manifest.product_name;
    config.version = manifest.version;
    config.identifier = manifest.identifier;
    config.content_security_policy = manifest.content_security_policy;
    config.assets = std::make_shared<manifest::AssetTable const>(std::move(manifest.assets));
    config.permissions = [table = manifest.permissions](window::BuiltinCaller const& caller) {
        auto key = manifest::parse_command_key(caller.command_key);
        manifest::Caller who{
            caller.window_label, caller.webview_label,
            caller.local_content ? manifest::OriginKind::local : manifest::OriginKind::remote, caller.url};
        return key && manifest::decide_command(table, *key, who) == manifest::Access::allowed;
    };
    config.window_icon = manifest.window_icon;
    return config;
}

// Points the web-view engine at a fixed runtime folder when the manifest
// names one (it names none, so the engine installed on the system is used).
void apply_fixed_runtime_dir(manifest::ApplicationManifest const& manifest) {
    if (!manifest.fixed_runtime_dir) {
        return;
    }
    std::filesystem::path executable = system::running_executable().value_or(std::string());
    auto folder = executable.parent_path() / *manifest.fixed_runtime_dir;
    ::setenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", folder.c_str(), 1);
}

// Ends the process once the event loop has ended, with the shell, the
// application handle and everything reachable from them still alive: runtime
// workers (a probe waiting for its server, an update check, a download) and
// the delayed-check thread are never joined and may still hold the handle,
// whose shell they use. So nothing they can reach is destroyed before the
// process ends: the shell's clean-up runs here on the main thread (windows,
// single-instance lock and socket), stdio is flushed, and the process ends
// without static destructors or exit handlers, which would free under those
// workers what they use (OpenSSL's and libcurl's state among others).
[[noreturn]] void end_process(window::WindowShell& shell, int code) {
    shell.cleanup();
    std::fflush(nullptr);
    std::_Exit(code);
}

[[noreturn]] void run(std::vector<std::string> const& args) {
    // A second launch hands over to the running instance and ends here,
    // before it reads any setting or shows any window.
    auto launch = system::acquire_single_instance(identity::k_identifier, args);
    if (std::holds_alternative<system::HandedOver>(launch)) {
        std::exit(EXIT_SUCCESS);
    }

    // What earlier runs left in the staging folder goes; a package that a
    // download or a hand-over of a running process still uses is locked and
    // stays.
    auto staging_dir = updater::staging_folder(identity::k_identifier);
    if (staging_dir) {
        updater::remove_stale_packages(*staging_dir);
    }

    // The two shared states, for the life of the process: `Attention` of the
    // platform windows' titles, then `Pending`, the update found by the last
    // check. Both exist before the application and any window.
    auto attention = std::make_shared<shell::Attention>();
    auto pending = std::make_shared<update::Pending>();
    auto manifest = create_context_on_large_stack();

    updater::UpdateServiceConfig update_service;
    update_service.endpoints = manifest.plugin_config.updater.endpoints;
    update_service.public_key = manifest.plugin_config.updater.pubkey;
    update_service.current_version = manifest.version;
    update_service.staging_dir = std::move(staging_dir);

    apply_fixed_runtime_dir(manifest);
    auto shell = window::gtk::GtkWindowShell::create(shell_config(manifest));
    if (!shell) {
        build_failed(shell.error());
    }
    (*shell)->watch_single_instance(std::move(std::get<system::PrimaryInstance>(launch)));

    auto app = core::App::create(**shell);
    // The platform windows' titles update `Attention` and announce through
    // the notification service (`Pending` is held by the update handle below).
    // Then the menu, built once: a menu that cannot be built ends start-up as
    // a failed build does.
    shell::install_platform_window_hooks(*app, std::move(attention));
    app->hooks.show_notification = system::notify;
    auto menu = shell::build_menu();
    if (!menu) {
        build_failed(menu.error());
    }
    (*shell)->set_menu(std::move(*menu));
    (*shell)->set_menu_event_handler([app](std::string const& id) { shell::handle_menu_event(*app, id); });

    auto update_handle = [pending, update_service](core::App& app) {
        auto context = std::make_shared<update::UpdateContext>();
        context->shell = &app.shell();
        context->state = app.state();
        context->pending = pending;
        context->service = update_service;
        return update::UpdateHandle(std::move(context));
    };
    app->hooks.spawn_update_check = [update_handle](core::App& app, core::CheckMode mode) {
        update::spawn_update_check(update_handle(app), mode);
    };
    app->hooks.start_update_install = [update_handle](core::App& app) {
        update::start_update_install(update_handle(app));
    };

    auto& the_shell = **shell;
    the_shell.set_second_instance_handler(
        [app](std::vector<std::string> const& args, std::string const& cwd) {
            core::on_second_instance(*app, args, cwd);
        });
    the_shell.set_command_handler([app](window::CommandCall const& call, window::Responder responder) {
        return core::dispatch_command(*app, call, responder);
    });
    the_shell.set_setup_hook([app, update_handle](window::WindowShell&) {
        return core::setup(*app, [app, update_handle] {
            update::start_delayed_update_check(update_handle(*app), update::k_startup_check_delay);
        });
    });
    end_process(the_shell, the_shell.run());
}

} // namespace
} // namespace orva

int main(int argc, char** argv) {
    orva::run(std::vector<std::string>(argv, argv + argc));
}
