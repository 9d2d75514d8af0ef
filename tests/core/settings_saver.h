#pragma once
// The settings that the helper program settings_saver writes, so that a test
// can tell every complete file it may find from a partial one.

#include <string>
#include <string_view>

#include "core/settings.h"

namespace orva::core::testing {

// Small or large (a few hundred servers, tens of KiB), told apart by `who`.
inline Settings saver_settings(std::string_view who, bool large) {
    Settings settings;
    settings.active = "https://" + std::string(who) + ".example/";
    settings.servers = {{.url = settings.active, .label = std::string(who)}};
    for (int i = 0; large && i < 300; ++i) {
        settings.servers.push_back(
            {.url = "https://s" + std::to_string(i) + "." + std::string(who) + ".example/",
             .label = "Serveur " + std::to_string(i)});
    }
    return settings;
}

} // namespace orva::core::testing
