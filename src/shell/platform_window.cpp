/*
 * Opens and tracks the windows that show the active server's platform. open_platform_window checks
 * the requested path against the active server, then either brings an existing "main" forward
 * through reuse_main or builds it through create_main. open_new_platform_window and
 * open_popup_window build numbered windows from the same builder with their own sizes, and
 * numbered_label takes their numbers from the one counter in AppState. Each window built here
 * takes its zoom from the settings. The close of "main" goes to on_platform_window_event, which
 * stores its geometry, and install_platform_window_hooks wires these functions into the App's
 * hooks.
 */
#include "shell/platform_window.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

#include "core/app_state.h"
#include "core/clock.h"
#include "core/settings.h"
#include "core/settings_window.h"
#include "core/window_labels.h"
#include "identity.h"
#include "shell/external_opener.h"
#include "shell/pages.h"
#include "shell/platform_window_builder.h"
#include "url/form_urlencoded.h"

namespace orva::shell {

namespace {

// Minimum logical size of "main"; extra windows built by open_new_platform_window use it too.
constexpr double k_main_min_width = 860;
constexpr double k_main_min_height = 640;
// Starting size, in logical pixels, of both extra windows and pop-ups.
constexpr double k_extra_width = 1200;
constexpr double k_extra_height = 800;
// Pop-ups may shrink further than "main" and extra windows.
constexpr double k_popup_min_width = 640;
constexpr double k_popup_min_height = 480;

using core::main_label;
using core::settings_label;

// Tell the platform's pages that they run inside the desktop shell.
url::Url with_desktop_query(url::Url target) {
    // The pairs go after any query the target already has: "?a=b" becomes "?a=b&orva_desktop=1&…",
    // while a target without a query gets the pairs alone.
    std::string pairs = url::serialize_form_urlencoded(
        {{"orva_desktop", "1"}, {"orva_client", "desktop"}, {"orva_desktop_version", identity::k_version}});
    // A missing query and an empty one are treated alike, so no leading "&" is ever produced.
    std::string const& query = target.query().value_or("");
    target.set_query(query.empty() ? pairs : query + "&" + pairs);
    return target;
}

// The label of the next extra or pop-up window: both kinds share one counter.
std::string numbered_label(core::AppState& state, std::string_view prefix) {
    // fetch_add returns the value before the increment, so a counter at 0 yields 1 and the next
    // call 2; each caller gets its own number.
    std::uint64_t number = state.window_counter.fetch_add(1) + 1;
    return std::string(prefix) + std::to_string(number);
}

// Only a failed build fails the call; zoom, the opening stamp and the close handler are set
// afterwards on a best-effort basis.
Result<void> create_main(core::App& app, core::AppState& state, core::Settings const& snapshot,
                         url::Url const& target, url::Origin const& origin) {
    window::WindowBuilder builder =
        build_platform_window(app, main_label(), with_desktop_query(target).serialize(), origin);
    window::set_builder_title(builder, identity::k_product_name);
    // The stored size is in logical units, as on_platform_window_event saves it (physical size
    // divided by scale).
    builder.inner_size = window::LogicalSize{snapshot.window.width, snapshot.window.height};
    window::set_builder_min_size(builder, k_main_min_width, k_main_min_height);
    builder.maximized = snapshot.window.maximized;
    window::WindowShell& shell = app.shell();
    if (auto built = shell.build_window(std::move(builder)); !built) {
        return fail(built.error());
    }
    (void)shell.set_window_zoom(main_label(), snapshot.window.zoom);
    // The stamp is a convenience: a failed save keeps it in memory only.
    (void)core::change_settings(state, [](core::Settings& settings) {
        // The stamp goes on the profile whose url equals the active server; with no such profile
        // nothing is changed.
        auto profile = std::ranges::find(settings.servers, settings.active, &core::ServerProfile::url);
        if (profile != settings.servers.end()) {
            profile->last_opened = core::now_unix_secs();
        }
    });
    // A handle by label, copied into the handler so that the close event can query the window's
    // state.
    window::Window main(shell, main_label());
    (void)shell.on_window_event(main_label(),
                                [app = app.shared_from_this(), main](window::WindowEvent& event) {
                                    on_platform_window_event(*app, main, event);
                                });
    // Once the platform window exists, the settings window is hidden if it is open.
    if (auto settings = window::find_window(shell, settings_label())) {
        (void)settings->hide();
    }
    return {};
}

// A "main" that shows another origin is never navigated, so what it holds is kept; a url that
// cannot be read fails with the shell's error, one that cannot be parsed counts as another server.
Result<void> reuse_main(window::Window const& main, std::optional<std::string> const& path,
                        url::Url const& target, url::Origin const& origin) {
    auto current = main.url();
    if (!current) {
        return fail(current.error());
    }
    auto parsed = url::parse(*current);
    if (!parsed || parsed->origin() != origin) {
        return fail(std::string(k_platform_other_server_open));
    }
    // Without a path the current page stays; only an explicit path navigates.
    if (path) {
        if (auto navigated = main.shell().navigate_webview(main.label(), target.serialize()); !navigated) {
            return fail(navigated.error());
        }
    }
    (void)main.unminimize();
    // Unminimizing is best effort, but show and focus failures are reported.
    if (auto shown = main.show(); !shown) {
        return fail(shown.error());
    }
    if (auto focused = main.focus(); !focused) {
        return fail(focused.error());
    }
    return {};
}

} // namespace

Result<void> open_platform_window(core::App& app, std::optional<std::string> const& path) {
    auto state = core::take_state(app);
    if (!state) {
        return fail(state.error());
    }
    core::Settings snapshot = core::current_settings(**state);
    auto server = core::active_server_url(snapshot.active);
    if (!server) {
        return fail(server.error());
    }
    url::Url target = *server;
    if (path) {
        // Cheap checks before parsing: "", "page" and "//host/x" fail here, while "/a?b" goes on
        // to be resolved.
        if (path->empty() || !path->starts_with('/') || path->starts_with("//")) {
            return fail(std::string(k_invalid_page));
        }
        // The text's first characters are not enough: "/\host/" begins with
        // one "/" and still names another host once parsed.
        auto resolved = url::parse(*path, &*server);
        if (!resolved || resolved->origin() != server->origin()) {
            return fail(std::string(k_invalid_page));
        }
        target = std::move(*resolved);
    }
    url::Origin origin = target.origin();
    // At most one "main": a second call brings the existing one forward instead of building
    // another.
    if (auto main = window::find_window(app.shell(), main_label())) {
        return reuse_main(*main, path, target, origin);
    }
    return create_main(app, **state, snapshot, target, origin);
}

Result<void> open_new_platform_window(core::App& app) {
    // With no focused platform window and no "main" there is no page to copy, so "main" is opened
    // at the server root.
    auto current = find_platform_window(app);
    if (!current) {
        return open_platform_window(app, std::nullopt);
    }
    auto state = core::take_state(app);
    if (!state) {
        return fail(state.error());
    }
    core::Settings snapshot = core::current_settings(**state);
    auto page = current->url();
    if (!page) {
        return fail(page.error());
    }
    auto parsed = url::parse(*page);
    // An unparsable page still gets a window, its handlers comparing against an opaque origin.
    url::Origin origin = parsed ? parsed->origin() : url::Origin::opaque();
    // The counter is shared with pop-ups: after an extra window numbered 1, the next pop-up gets
    // 2.
    std::string label = numbered_label(**state, core::k_extra_window_prefix);
    // The page is copied as it stands, desktop query keys included.
    window::WindowBuilder builder = build_platform_window(app, label, *page, origin);
    window::set_builder_title(builder, identity::k_product_name);
    builder.inner_size = window::LogicalSize{k_extra_width, k_extra_height};
    window::set_builder_min_size(builder, k_main_min_width, k_main_min_height);
    if (auto built = app.shell().build_window(std::move(builder)); !built) {
        return fail(built.error());
    }
    (void)app.shell().set_window_zoom(label, snapshot.window.zoom);
    return {};
}

// Reads state through app.state() rather than take_state, and every failure simply returns.
void open_popup_window(core::App& app, std::string url, url::Origin origin) {
    auto state = app.state();
    if (!state) {
        return;
    }
    std::string label = numbered_label(*state, core::k_popup_prefix);
    // Zoom is read before the url is moved into the builder.
    double zoom = core::current_settings(*state).window.zoom;
    window::WindowBuilder builder = build_platform_window(app, label, std::move(url), origin);
    // A page asked for it: its first page, and a redirect chain from there,
    // are the page's doing, never the user's.
    builder.first_load = window::NavigationInitiator::page;
    window::set_builder_title(builder, std::string(k_popup_title));
    builder.inner_size = window::LogicalSize{k_extra_width, k_extra_height};
    window::set_builder_min_size(builder, k_popup_min_width, k_popup_min_height);
    // A failed build returns before a zoom is set on a window that does not exist.
    if (!app.shell().build_window(std::move(builder))) {
        return;
    }
    (void)app.shell().set_window_zoom(label, zoom);
}

void on_platform_window_event(core::App& app, window::Window const& main, window::WindowEvent& event) {
    if (event.kind() != window::WindowEvent::Kind::close_requested) {
        return;
    }
    window::WindowShell& shell = main.shell();
    // Unreadable values fall back to not maximized and a scale of 1.
    bool maximized = shell.is_window_maximized(main.label()).value_or(false);
    double scale = shell.get_scale_factor(main.label()).value_or(1.0);
    auto size = shell.get_inner_size(main.label());
    // The shell reports a positive scale; anything else would make the
    // stored size meaningless, so the size is then left as it was.
    bool usable_scale = scale > 0 && std::isnormal(scale);
    if (auto state = app.state()) {
        // The window is closing: a failed save keeps the geometry in memory only.
        (void)core::change_settings(*state, [&](core::Settings& settings) {
            settings.window.maximized = maximized;
            // A maximized window keeps the last unmaximized size stored; otherwise a 2400×1600
            // physical window at scale 2 is stored as 1200×800.
            if (size && !maximized && usable_scale) {
                settings.window.width = static_cast<double>(size->width) / scale;
                settings.window.height = static_cast<double>(size->height) / scale;
            }
        });
    }
    // Runs whether or not state was available, so the settings window comes forward after every
    // close request.
    core::focus_settings_window(app, core::SettingsFocus::refresh_state);
}

// The first focused platform window in the shell's list wins; with none focused, "main" if it
// exists, else nothing.
std::optional<window::Window> find_platform_window(core::App& app) {
    window::WindowShell& shell = app.shell();
    for (auto const& label : shell.list_webview_windows()) {
        if (core::is_platform_window_label(label) && shell.is_window_focused(label).value_or(false)) {
            return window::Window(shell, label);
        }
    }
    return window::find_window(shell, main_label());
}

void install_platform_window_hooks(core::App& app, std::shared_ptr<Attention> attention) {
    assert(attention);
    app.hooks.open_platform_window = open_platform_window;
    app.hooks.open_external = [](std::string_view url) { open_external(url); };
    // Clearing first keeps a second call from duplicating the pages.
    app.hooks.pages.clear();
    for (auto const& page : PAGES) {
        app.hooks.pages.push_back({page.id, page.label, page.path, page.quick});
    }
    // The lambda holds the shared Attention, keeping it alive as long as the hook itself.
    app.hooks.platform_title_changed = [attention = std::move(attention)](core::App& app,
                                                                          std::string const& label,
                                                                          std::string const& title) {
        // show_notification is read at each title change, so whichever hook is set at that moment
        // is used.
        on_title_changed(app, *attention, label, title, app.hooks.show_notification);
    };
}

} // namespace orva::shell
