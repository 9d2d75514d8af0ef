/*
 * Keeps the two fixed labels as strings built once on first use, and recognises platform-owned
 * windows by their exact name or a label prefix.
 */
#include "core/window_labels.h"

namespace orva::core {

std::string const& settings_label() {
    static std::string const label(k_settings_label);
    return label;
}

std::string const& main_label() {
    static std::string const label(k_main_label);
    return label;
}

bool is_platform_window_label(std::string_view label) {
    return label == k_main_label || label.starts_with(k_popup_prefix) ||
           label.starts_with(k_extra_window_prefix);
}

} // namespace orva::core
