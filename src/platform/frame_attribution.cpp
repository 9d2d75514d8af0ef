/*
 * Decides whether a navigation belongs to the main frame (`main`) or may come from a frame inside
 * the page (`maybe_inner`). It uses engine facts and an optional click or submit report posted by
 * the page as a JSON message. `parse_report_message` checks such text strictly and turns it into a
 * report or a withdrawal. `PendingReport` holds at most one report until `take` hands it to
 * `attribute_navigation`. With no report, or one that does not vouch, the answer is `maybe_inner`.
 */
#include "platform/frame_attribution.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "platform/json/strict_json.h"
#include "platform/unicode/ascii.h"
#include "platform/url/url.h"

namespace orva::platform {

namespace {

using nlohmann::json;

// JavaScript's Number.MAX_SAFE_INTEGER: the script's counter never reaches it.
constexpr std::int64_t k_max_report_id = (std::int64_t{1} << 53);

std::optional<std::int64_t> read_id(json const& message) {
    // Callers check that "id" is present before this, so `at` finds it.
    auto const& id = message.at("id");
    // The parser keeps every whole number from 0 up as unsigned.
    if (!id.is_number_unsigned() || id.get<std::uint64_t>() > static_cast<std::uint64_t>(k_max_report_id)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(id.get<std::uint64_t>());
}

// The size check rejects extra keys; the lookup rejects missing ones.
bool has_exactly(json const& message, std::initializer_list<char const*> keys) {
    return message.size() == keys.size() &&
           std::ranges::all_of(keys, [&](char const* key) { return message.contains(key); });
}

std::optional<ReportMessage> read_report(json const& message, DocumentReport::Kind kind,
                                         char const* url_key) {
    // `url_key` is "href" for clicks and "action" for submits; any extra or missing key rejects
    // the whole message.
    if (!has_exactly(message, {"k", "id", url_key, "target", "trusted"})) {
        return std::nullopt;
    }
    auto id = read_id(message);
    auto const& url = message.at(url_key);
    auto const& target = message.at("target");
    auto const& trusted = message.at("trusted");
    if (!id || !(url.is_string() || url.is_null()) || !(target.is_string() || target.is_null()) ||
        !trusted.is_boolean()) {
        return std::nullopt;
    }
    DocumentReport report;
    report.kind = kind;
    report.id = *id;
    // A null URL leaves `url` unset, so no URL match can vouch for this report later.
    if (url.is_string()) {
        report.url = url.get<std::string>();
    }
    // A null target becomes empty, which `targets_the_document` counts as the document itself.
    report.target = target.is_string() ? target.get<std::string>() : std::string();
    report.trusted = trusted.get<bool>();
    return report;
}

// The URL without what `strip` leaves out, as our parser writes it, so that
// two spellings of one address compare equal; the text itself when it does
// not parse.
enum class Strip { fragment, query_and_fragment };

std::string comparable(std::string_view text, Strip strip) {
    auto parsed = url::parse(text);
    if (!parsed) {
        return std::string(text);
    }
    if (strip == Strip::query_and_fragment) {
        parsed->set_query(std::nullopt);
    }
    return parsed->serialize(url::Url::ExcludeFragment::yes);
}

// An empty target or a case-insensitive match such as "_TOP" counts as the document.
bool targets_the_document(std::string_view target) {
    auto equals = [&](std::string_view name) { return unicode::equals_ignoring_ascii_case(target, name); };
    return target.empty() || equals("_self") || equals("_top") || equals("_parent");
}

// Whether a click's gesture may vouch for a navigation to `target`: see
// `attribute_navigation`.
bool gesture_may_vouch(std::string_view target, std::string_view document_url) {
    auto parsed = url::parse(target);
    if (!parsed) {
        return false;
    }
    std::string const& scheme = parsed->scheme();
    // These schemes are rejected even though they are not http or https.
    if (scheme == "about" || scheme == "data" || scheme == "blob") {
        return false;
    }
    // Other schemes pass, but http and https pass only when their origin equals the document's.
    if (scheme != "http" && scheme != "https") {
        return true;
    }
    auto document = url::parse(document_url);
    return document && document->origin() == parsed->origin();
}

NavigationFrame vouched_by(NavigationActionFacts const& facts, DocumentReport const& report) {
    // A submit counts as main only if its action and the navigated URL match once query and
    // fragment are dropped, the engine reports a form submission, and the target is the document.
    // The `trusted` flag plays no part here.
    if (report.kind == DocumentReport::Kind::submit) {
        bool const same = report.url && facts.type == ActionType::form_submitted &&
                          comparable(facts.url, Strip::query_and_fragment) ==
                              comparable(*report.url, Strip::query_and_fragment);
        return same && targets_the_document(report.target) ? NavigationFrame::main
                                                           : NavigationFrame::maybe_inner;
    }
    // Clicks without `trusted` never vouch, by link or by gesture.
    if (!report.trusted) {
        return NavigationFrame::maybe_inner;
    }
    if (report.url && facts.type == ActionType::link_clicked &&
        comparable(facts.url, Strip::fragment) == comparable(*report.url, Strip::fragment)) {
        // This link: its target says where it goes.
        return targets_the_document(report.target) ? NavigationFrame::main : NavigationFrame::maybe_inner;
    }
    if (facts.user_gesture && gesture_may_vouch(facts.url, facts.document_url)) {
        return NavigationFrame::main;
    }
    return NavigationFrame::maybe_inner;
}

} // namespace

std::optional<ReportMessage> parse_report_message(std::string_view text) {
    // Oversized text is refused before any parsing.
    if (text.size() > k_max_report_message_size) {
        return std::nullopt;
    }
    auto message = parse_json_strictly(text);
    if (!message || !message->is_object() || !message->contains("k") || !message->at("k").is_string()) {
        return std::nullopt;
    }
    auto const kind = message->at("k").get<std::string>();
    if (kind == "click") {
        return read_report(*message, DocumentReport::Kind::click, "href");
    }
    if (kind == "submit") {
        return read_report(*message, DocumentReport::Kind::submit, "action");
    }
    // A withdrawal must have exactly "k" and "id"; any other kind or shape yields nothing.
    if (kind == "end" && has_exactly(*message, {"k", "id"})) {
        if (auto id = read_id(*message)) {
            return ReportWithdrawal{*id};
        }
    }
    return std::nullopt;
}

void PendingReport::receive(std::string_view text) {
    auto message = parse_report_message(text);
    if (!message) {
        // Unreadable text also drops the pending report instead of being ignored.
        m_report.reset();
        return;
    }
    if (auto* report = std::get_if<DocumentReport>(&*message)) {
        m_report = std::move(*report);
        return;
    }
    // A withdrawal clears the report only if the ids match; a stale one leaves a newer report in
    // place.
    if (m_report && m_report->id == std::get<ReportWithdrawal>(*message).id) {
        m_report.reset();
    }
}

std::optional<DocumentReport> PendingReport::take() {
    // A moved-from optional keeps its engaged state, so the reset is needed to leave nothing
    // pending.
    auto report = std::move(m_report);
    m_report.reset();
    return report;
}

NavigationFrame attribute_navigation(NavigationActionFacts const& facts,
                                     std::optional<DocumentReport> const& report) {
    if (facts.redirect) {
        // For redirects no report is consulted: the fetch destination decides, or else whether the
        // view already shows the URL.
        if (facts.fetch_destination) {
            return *facts.fetch_destination == "document" ? NavigationFrame::main
                                                          : NavigationFrame::maybe_inner;
        }
        return facts.view_url == facts.url ? NavigationFrame::main : NavigationFrame::maybe_inner;
    }
    // The shell's own load (`navigate_webview`, the window's first page):
    // the engine shows its URL at once, before the document is replaced.
    if (facts.view_url == facts.url && facts.view_url != facts.document_url) {
        return NavigationFrame::main;
    }
    if (!report) {
        return NavigationFrame::maybe_inner;
    }
    return vouched_by(facts, *report);
}

// Any data: URL counts, but only about:blank and about:srcdoc among about: URLs.
bool is_frame_document_url(std::string_view text) {
    auto parsed = url::parse(text);
    if (!parsed) {
        return false;
    }
    if (parsed->scheme() == "data") {
        return true;
    }
    return parsed->scheme() == "about" &&
           (parsed->serialize_path() == "blank" || parsed->serialize_path() == "srcdoc");
}

} // namespace orva::platform
