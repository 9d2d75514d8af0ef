/*
 * Builds the local page's view of the settings and turns it, and the "save_server" reply, into
 * JSON. `desktop_state_view` combines the caller's settings copy with build identity, whether the
 * "main" window exists, and the quick pages from the app's hooks. `desktop_state_json` and
 * `save_server_reply_json` then serialise that view with members in a fixed order.
 */
#include "core/desktop_state.h"

#include <nlohmann/json.hpp>

#include "core/window_labels.h"
#include "identity.h"

namespace orva::core {

DesktopState desktop_state_view(App& app, Settings const& settings) {
    DesktopState state;
    state.active = settings.active;
    state.auto_open = settings.auto_open;
    state.servers = settings.servers;
    state.version = identity::k_version;
    state.os = identity::k_system_name;
    // This window lookup goes through the shell, so the state is built from a settings copy and
    // never while the settings lock is held.
    state.platform_open = window::find_window(app.shell(), main_label()).has_value();
    // Only pages flagged `quick` are listed, kept in hook order, with their id and label converted
    // to owned strings.
    for (auto const& page : app.hooks.pages) {
        if (page.quick) {
            state.quick.push_back({std::string(page.id), std::string(page.label)});
        }
    }
    return state;
}

// `ordered_json` keeps insertion order, so the order of the assignments below is the member order
// the page receives; reordering them changes the reply text.
nlohmann::ordered_json desktop_state_json(DesktopState const& state) {
    using nlohmann::ordered_json;
    ordered_json servers = ordered_json::array();
    for (auto const& server : state.servers) {
        ordered_json entry = ordered_json::object();
        entry["url"] = server.url;
        entry["label"] = server.label;
        entry["last_ok"] = server.last_ok;
        entry["last_latency_ms"] = server.last_latency_ms;
        entry["last_opened"] = server.last_opened;
        servers.push_back(std::move(entry));
    }
    ordered_json quick = ordered_json::array();
    for (auto const& entry : state.quick) {
        ordered_json item = ordered_json::object();
        item["id"] = entry.id;
        item["label"] = entry.label;
        quick.push_back(std::move(item));
    }
    ordered_json out = ordered_json::object();
    out["active"] = state.active;
    out["auto_open"] = state.auto_open;
    out["servers"] = std::move(servers);
    out["version"] = state.version;
    out["os"] = state.os;
    out["platform_open"] = state.platform_open;
    out["quick"] = std::move(quick);
    return out;
}

nlohmann::ordered_json save_server_reply_json(SaveServerReply const& reply) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    // The diagnostic comes before the state, built by the probe's own serialiser.
    out["diagnostic"] = probe_result_json(reply.diagnostic);
    out["state"] = desktop_state_json(reply.state);
    return out;
}

} // namespace orva::core
