#include "shell/attention.h"

#include <optional>

namespace orva::shell {

void on_title_changed(core::App& app, Attention& attention, std::string const& window_label,
                      std::string const& title, Notifier const& notify) {
    window::WindowShell& shell = app.shell();
    TitleInfo const info = parse_title(title);
    AttentionState const previous{attention.unread.exchange(info.unread),
                                  attention.calling.exchange(info.calling)};
    TitleChange const change = decide_title_change(previous, info, title);

    (void)shell.set_badge_count(window_label, change.badge);
    // A focus query that fails counts as focused: nothing is announced.
    auto const focused = shell.is_window_focused(window_label);
    if (focused && !*focused && change.announcement) {
        (void)shell.request_user_attention(window_label, change.announcement->attention);
        if (notify) {
            notify(change.announcement->title, change.announcement->body);
        }
    }
    (void)shell.set_window_title(window_label, change.window_title);
}

window::TitleHandler platform_title_handler(core::App& app) {
    return [app = app.shared_from_this()](std::string const& window_label, std::string const& title) {
        if (app->hooks.platform_title_changed) {
            app->hooks.platform_title_changed(*app, window_label, title);
        }
    };
}

} // namespace orva::shell
