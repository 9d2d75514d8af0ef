// The same page through the window-shell layer: local content from an asset
// provider, the page interfaces, the IPC channel and the policy hooks.
#include <cstdio>
#include <map>
#include <thread>

#include "bench_common.h"
#include "identity.h"
#include "window/asset_provider.h"
#include "window/gtk/gtk_window_shell.h"

namespace {

// Serves the two benchmark assets from strings built once per object; any other key yields
// nullopt. No CSP hashes are offered, so the page's inline script depends on the policy's
// 'unsafe-inline'.
class Assets final : public orva::window::AssetProvider {
public:
    std::optional<std::string> get_asset(std::string_view key) const override {
        if (key == "/index.html") {
            return m_html;
        }
        if (key == "/styles.css") {
            return m_css;
        }
        return std::nullopt;
    }
    std::vector<std::string> asset_csp_hashes(std::string_view) const override { return {}; }

private:
    std::string m_html = orva::bench::page_html();
    std::string m_css = orva::bench::page_css();
};

} // namespace

int main() {
    using namespace orva::window;
    ApplicationConfig config;
    config.product_name = orva::identity::k_product_name;
    config.version = orva::identity::k_version;
    config.identifier = orva::identity::k_identifier;
    // script-src needs 'unsafe-inline' because page_html's load listener is an inline script.
    config.content_security_policy = "default-src 'self'; img-src 'self' data:; style-src 'self' "
                                     "'unsafe-inline'; script-src 'self' 'unsafe-inline'";
    config.assets = std::make_shared<Assets>();
    auto made = gtk::GtkWindowShell::create(std::move(config));
    if (!made) {
        std::fprintf(stderr, "%s\n", made.error().c_str());
        return 1;
    }
    // The lambdas below capture this reference, which stays valid while made lives, that is for
    // the whole of run().
    auto& shell = **made;
    // Returning false leaves any command other than "loaded" unhandled; true marks this call as
    // taken after the responder is resolved.
    shell.set_command_handler([&shell](CommandCall const& call, Responder responder) {
        if (call.command != "loaded") {
            return false;
        }
        std::printf("load_ms %.1f\n", orva::bench::elapsed_ms());
        std::fflush(stdout);
        responder.resolve(nullptr);
        // The two-second wait runs on a detached thread so the handler returns at once; the memory
        // sampling is posted back to the main thread. std::_Exit ends the process without running
        // destructors or atexit handlers.
        std::thread([&shell] {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            shell.dispatch_to_main([] {
                auto memory = orva::bench::tree_memory();
                std::printf("rss_kib %llu\npss_kib %llu\nprocesses %d\n",
                            static_cast<unsigned long long>(memory.rss_kib),
                            static_cast<unsigned long long>(memory.pss_kib), memory.processes);
                std::fflush(stdout);
                std::_Exit(0);
            });
        }).detach();
        return true;
    });
    shell.set_setup_hook([](WindowShell& s) -> orva::Result<void> {
        // A window labelled "settings" loading the local index.html, at the same 980 by 680 size
        // as the baseline window.
        auto builder = new_webview_attributes("settings", local_url("index.html"));
        builder.title = orva::identity::k_product_name;
        builder.inner_size = LogicalSize{980, 680};
        // Every navigation request is allowed.
        builder.on_navigation = [](orva::window::NavigationRequest const&) { return true; };
        return s.build_window(std::move(builder));
    });
    return shell.run();
}
