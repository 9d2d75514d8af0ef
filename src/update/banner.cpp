#include "update/banner.h"

#include <nlohmann/json.hpp>

#include "core/routes.h"
#include "update_banner_js.h" // generated from update_banner.js

namespace orva::update {
namespace {

bool answers_yes(Result<bool> const& answer) {
    return answer.has_value() && *answer;
}

std::optional<std::string> choose_window(window::WindowShell& shell) {
    auto const labels = shell.list_webview_windows();
    for (auto const& label : labels) {
        if (answers_yes(shell.is_window_focused(label))) {
            return label;
        }
    }
    for (auto const& label : labels) {
        if (answers_yes(shell.is_window_visible(label))) {
            return label;
        }
    }
    return std::nullopt;
}

} // namespace

std::string update_banner_script(std::string_view title, std::string_view text,
                                 std::optional<std::string_view> accept) {
    nlohmann::json data = {
        {"title", title},
        {"text", text},
        {"accept", accept ? nlohmann::json(*accept) : nlohmann::json(nullptr)},
        {"route", core::k_update_install_route},
    };
    // Error texts of the update service may quote what a server sent; bytes
    // that are not UTF-8 become U+FFFD instead of making the dump throw.
    auto const json = data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

    std::string_view function = k_update_banner_function;
    while (!function.empty() && (function.back() == '\n' || function.back() == ' ')) {
        function.remove_suffix(1);
    }
    std::string script;
    script.reserve(function.size() + json.size() + 3);
    script.append(function).append("(").append(json).append(");");
    return script;
}

void show_update_banner(window::WindowShell& shell, std::string_view title, std::string_view text,
                        std::optional<std::string_view> accept) {
    auto const label = choose_window(shell);
    if (!label) {
        return;
    }
    // A page that cannot run the script loses the message; nobody is told.
    (void)shell.eval_script(*label, update_banner_script(title, text, accept));
}

} // namespace orva::update
