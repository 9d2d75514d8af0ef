#include "shell/attention_policy.h"

#include <algorithm>
#include <charconv>

#include "core/text.h"
#include "identity.h"

namespace orva::shell {

namespace {

// `text` without its leading Unicode White_Space.
std::string_view trim_start(std::string_view text) {
    std::string_view const trimmed = core::trim_white_space(text);
    if (trimmed.empty()) {
        return {};
    }
    return text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

// A signed 64-bit decimal: at most one sign, then one or more ASCII digits,
// nothing else, in range.
std::optional<std::int64_t> parse_count(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // from_chars takes a "-" but no "+": hand it the digits alone then.
    std::string_view const number = text.front() == '-' ? text : digits;
    std::int64_t value = 0;
    auto const [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc{} || end != number.data() + number.size()) {
        return std::nullopt; // out of range
    }
    return value;
}

std::int64_t read_unread(std::string_view t) {
    if (!t.starts_with('(')) {
        return 0;
    }
    auto const close = t.find(')');
    if (close == std::string_view::npos) {
        return 0;
    }
    std::string_view candidate = t.substr(1, close - 1);
    while (candidate.ends_with('+')) {
        candidate.remove_suffix(1);
    }
    return parse_count(candidate).value_or(0);
}

std::string unread_body(std::uint64_t new_items, std::int64_t total) {
    return std::to_string(new_items) + " nouvel(s) élément(s) : messages Vimu ou notifications (" +
           std::to_string(total) + " non lu(s) au total).";
}

std::optional<Announcement> announcement(AttentionState previous, TitleInfo const& info) {
    if (info.calling && !previous.calling) {
        std::string body(info.caller.empty() ? k_call_default_caller : std::string_view(info.caller));
        body += k_call_second_line;
        return Announcement{window::AttentionKind::critical, std::string(k_call_notification_title),
                            std::move(body)};
    }
    if (info.unread > previous.unread) {
        // The rise is exact in unsigned arithmetic: it is positive and below
        // 2^64, though it may pass the signed range ("(-5)" then the largest
        // count).
        std::uint64_t const rise =
            static_cast<std::uint64_t>(info.unread) - static_cast<std::uint64_t>(previous.unread);
        return Announcement{window::AttentionKind::informational, std::string(k_unread_notification_title),
                            unread_body(rise, info.unread)};
    }
    return std::nullopt;
}

} // namespace

TitleInfo parse_title(std::string_view title) {
    TitleInfo info;
    std::string_view t = trim_start(title);
    if (t.starts_with(k_call_marker)) {
        info.calling = true;
        std::string_view t2 = t;
        while (t2.starts_with(k_call_marker)) {
            t2.remove_prefix(k_call_marker.size());
        }
        t2 = trim_start(t2);
        auto const separator = t2.find(k_caller_separator);
        std::string_view const before =
            separator == std::string_view::npos ? std::string_view{} : t2.substr(0, separator);
        if (separator != std::string_view::npos && !before.starts_with('(')) {
            info.caller = std::string(core::first_characters(before, k_caller_max_characters));
            t = trim_start(t2.substr(separator + k_caller_separator.size()));
        } else {
            t = t2;
        }
    }
    info.unread = read_unread(t);
    return info;
}

TitleChange decide_title_change(AttentionState previous, TitleInfo const& info, std::string_view title) {
    TitleChange change;
    if (info.unread > 0) {
        change.badge = info.unread;
    }
    change.announcement = announcement(previous, info);
    std::string_view const trimmed = core::trim_white_space(title);
    change.window_title = trimmed.empty() ? std::string(identity::k_product_name)
                                          : std::string(trimmed) + std::string(k_window_title_suffix);
    return change;
}

} // namespace orva::shell
