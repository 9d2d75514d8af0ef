/*
 * Builds the shared state; current_settings copies the settings through a temporary lock access.
 */
#include "core/app_state.h"

namespace orva::core {

AppState::AppState(std::filesystem::path config_dir, Settings settings)
    : config_dir(std::move(config_dir))
    , settings(std::move(settings)) {}

Settings current_settings(AppState const& state) {
    return *state.settings.lock();
}

} // namespace orva::core
