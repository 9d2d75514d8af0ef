/*
 * Builds local-content URLs, fills WindowBuilder fields, and wraps a window lookup in a handle.
 */
#include "platform/window_shell.h"

namespace orva::platform {

std::string local_url(std::string_view path) {
    if (path.starts_with('/')) {
        path.remove_prefix(1);
    }
    return std::string(k_local_scheme) + "://" + std::string(k_local_host) + "/" + std::string(path);
}

WindowBuilder new_webview_attributes(std::string label, std::string url) {
    WindowBuilder builder;
    builder.label = std::move(label);
    builder.url = std::move(url);
    return builder;
}

void set_builder_title(WindowBuilder& builder, std::string title) {
    builder.title = std::move(title);
}

void set_builder_min_size(WindowBuilder& builder, double width, double height) {
    builder.min_inner_size = LogicalSize{width, height};
}

std::optional<Window> find_window(WindowShell& shell, std::string const& label) {
    // The window can still close after this check; the handle's operations then answer the
    // not-found error.
    if (!shell.has_window(label)) {
        return std::nullopt;
    }
    return Window(shell, label);
}

} // namespace orva::platform
