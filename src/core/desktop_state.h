#pragma once
// What the local page displays (`DesktopState`) and the reply of
// "save_server" (`SaveServerReply`), with their JSON values: members in
// declaration order (the reply's text is written by `window::encode_reply`).
//
// Threads: any. `desktop_state_view` asks the shell whether "main" exists,
// which from a worker waits for the main thread: never call it while holding
// the settings lock.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app.h"
#include "core/probe.h"
#include "core/settings.h"

namespace orva::core {

// Every field has an initialiser so that designated initialisers may leave
// any of them out.
struct QuickEntry {
    std::string id{};
    std::string label{};

    bool operator==(QuickEntry const&) const = default;
};

struct DesktopState {
    std::string active{};
    bool auto_open = true;
    std::vector<ServerProfile> servers{};
    std::string version{};
    std::string os{};
    bool platform_open = false;
    std::vector<QuickEntry> quick{};

    bool operator==(DesktopState const&) const = default;
};

struct SaveServerReply {
    ProbeResult diagnostic{};
    DesktopState state{};
};

// The state of `settings` (a copy the caller took) as the page sees it.
[[nodiscard]] DesktopState desktop_state_view(App& app, Settings const& settings);

[[nodiscard]] nlohmann::ordered_json desktop_state_json(DesktopState const& state);
// {"diagnostic":<probe result>,"state":<desktop state>}
[[nodiscard]] nlohmann::ordered_json save_server_reply_json(SaveServerReply const& reply);

} // namespace orva::core
