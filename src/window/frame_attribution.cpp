/*
 * Reads the report script's JSON messages, keeps one window's pending report, follows the user's
 * redirect chain and decides which frame a navigation belongs to and who started it.
 * `parse_report_message` feeds `PendingReport::receive`; the policy calls `take` once per decision
 * and passes the report, with a `UserChain`, to `attribute_navigation` or
 * `vouches_for_new_window`. Addresses are compared after being parsed and written again by the URL
 * parser, or as raw text when they do not parse. The chain stores its URLs already without
 * fragments, so `holds` compares like with like.
 */
#include "window/frame_attribution.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "unicode/ascii.h"
#include "url/url.h"
#include "json/strict_json.h"

namespace orva::window {

namespace {

using nlohmann::json;

// JavaScript's Number.MAX_SAFE_INTEGER: the script's counter never reaches it.
constexpr std::int64_t k_max_report_id = (std::int64_t{1} << 53);

// `at` is safe here because every caller checks the keys with `has_exactly` first. Negative
// numbers and fractions are not unsigned, so they fail; 2^53 (9007199254740992) passes and 2^53 +
// 1 fails.
std::optional<std::int64_t> read_id(json const& message) {
    auto const& id = message.at("id");
    // The parser keeps every whole number from 0 up as unsigned.
    if (!id.is_number_unsigned() || id.get<std::uint64_t>() > static_cast<std::uint64_t>(k_max_report_id)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(id.get<std::uint64_t>());
}

// A matching size plus every key present rules out extra members, since the strict parser allows
// no duplicate key.
bool has_exactly(json const& message, std::initializer_list<char const*> keys) {
    return message.size() == keys.size() &&
           std::ranges::all_of(keys, [&](char const* key) { return message.contains(key); });
}

bool is_text_or_null(json const& value) {
    return value.is_string() || value.is_null();
}

std::optional<std::string> text_or_none(json const& value) {
    return value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt;
}

// The URL sits under "href" for a click and "action" for a submission, and only a click carries
// "download". A null target becomes "", which `targets_the_document` counts as the document
// itself.
std::optional<ReportMessage> read_report(json const& message, DocumentReport::Kind kind) {
    bool const click = kind == DocumentReport::Kind::click;
    char const* url_key = click ? "href" : "action";
    bool const complete = click ? has_exactly(message, {"k", "id", url_key, "target", "download", "trusted"})
                                : has_exactly(message, {"k", "id", url_key, "target", "trusted"});
    if (!complete) {
        return std::nullopt;
    }
    auto id = read_id(message);
    auto const& url = message.at(url_key);
    auto const& target = message.at("target");
    auto const& trusted = message.at("trusted");
    if (!id || !is_text_or_null(url) || !is_text_or_null(target) || !trusted.is_boolean() ||
        (click && !is_text_or_null(message.at("download")))) {
        return std::nullopt;
    }
    DocumentReport report;
    report.kind = kind;
    report.id = *id;
    report.url = text_or_none(url);
    report.target = text_or_none(target).value_or(std::string());
    if (click) {
        report.download = text_or_none(message.at("download"));
    }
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

// The comparison ignores ASCII case, so "_TOP" counts.
bool targets_the_document(std::string_view target) {
    auto equals = [&](std::string_view name) { return unicode::equals_ignoring_ascii_case(target, name); };
    return target.empty() || equals("_self") || equals("_top") || equals("_parent");
}

// Whether a click's gesture may vouch for a navigation to `target`: see
// `attribute_navigation`.
bool gesture_may_vouch(std::string_view target, std::string_view document_url) {
    // A target that does not parse never vouches. Non-web schemes such as mailto: vouch, except
    // about:, data: and blob:. http(s) vouches only on the document's own origin, and never when
    // the document URL does not parse.
    auto parsed = url::parse(target);
    if (!parsed) {
        return false;
    }
    std::string const& scheme = parsed->scheme();
    if (scheme == "about" || scheme == "data" || scheme == "blob") {
        return false;
    }
    if (scheme != "http" && scheme != "https") {
        return true;
    }
    auto document = url::parse(document_url);
    return document && document->origin() == parsed->origin();
}

bool same_address(std::string_view a, std::string_view b, Strip strip) {
    return comparable(a, strip) == comparable(b, strip);
}

// The user's navigation of the main frame, or none: see `attribute_navigation`.
std::optional<NavigationAttribution> vouched_by(NavigationActionFacts const& facts,
                                                DocumentReport const& report) {
    // The order matters. An untrusted event vouches for nothing. A submission is judged only by
    // the form rule. A click that matches this link is settled by its target alone and never falls
    // through to the gesture rule.
    NavigationAttribution const users{NavigationFrame::main, NavigationInitiator::user, std::nullopt};
    if (!report.trusted) {
        return std::nullopt;
    }
    if (report.kind == DocumentReport::Kind::submit) {
        bool const same = report.url && facts.type == ActionType::form_submitted &&
                          same_address(facts.url, *report.url, Strip::query_and_fragment);
        return same && targets_the_document(report.target) ? std::optional(users) : std::nullopt;
    }
    if (report.url && facts.type == ActionType::link_clicked &&
        same_address(facts.url, *report.url, Strip::fragment)) {
        // This link: its target says where it goes.
        if (!targets_the_document(report.target)) {
            return std::nullopt;
        }
        NavigationAttribution link = users;
        link.download = report.download;
        return link;
    }
    if (facts.user_gesture && gesture_may_vouch(facts.url, facts.document_url)) {
        return users;
    }
    return std::nullopt;
}

} // namespace

std::optional<ReportMessage> parse_report_message(std::string_view text) {
    if (text.size() > k_max_report_message_size) {
        return std::nullopt;
    }
    auto message = orva::json::parse_json_strictly(text);
    if (!message || !message->is_object() || !message->contains("k") || !message->at("k").is_string()) {
        return std::nullopt;
    }
    auto const kind = message->at("k").get<std::string>();
    if (kind == "click") {
        return read_report(*message, DocumentReport::Kind::click);
    }
    if (kind == "submit") {
        return read_report(*message, DocumentReport::Kind::submit);
    }
    if (kind == "end" && has_exactly(*message, {"k", "id"})) {
        if (auto id = read_id(*message)) {
            return ReportWithdrawal{*id};
        }
    }
    return std::nullopt;
}

// A withdrawal clears the report only when its id matches, so a late withdrawal of an older report
// leaves a newer one in place.
void PendingReport::receive(std::string_view text) {
    auto message = parse_report_message(text);
    if (!message) {
        m_report.reset();
        return;
    }
    if (auto* report = std::get_if<DocumentReport>(&*message)) {
        m_report = std::move(*report);
        return;
    }
    if (m_report && m_report->id == std::get<ReportWithdrawal>(*message).id) {
        m_report.reset();
    }
}

std::optional<DocumentReport> PendingReport::take() {
    // Moving from an optional leaves it engaged, so the reset is what empties it.
    auto report = std::move(m_report);
    m_report.reset();
    return report;
}

void UserChain::add(std::string_view url) {
    // Duplicates are skipped; at 24 URLs the oldest is dropped to make room.
    if (holds(url)) {
        return;
    }
    if (m_urls.size() == k_max_urls) {
        m_urls.erase(m_urls.begin());
    }
    m_urls.push_back(comparable(url, Strip::fragment));
}

bool UserChain::holds(std::string_view url) const {
    return std::ranges::find(m_urls, comparable(url, Strip::fragment)) != m_urls.end();
}

NavigationAttribution attribute_navigation(NavigationActionFacts const& facts,
                                           std::optional<DocumentReport> const& report,
                                           UserChain const& chain) {
    using enum NavigationInitiator;
    // A redirect hop never consults the report. An empty `redirected_from` makes the hop the
    // page's.
    if (facts.redirect) {
        bool const main =
            facts.fetch_destination ? *facts.fetch_destination == "document" : facts.view_url == facts.url;
        if (!main) {
            return {};
        }
        bool const users = !facts.redirected_from.empty() && chain.holds(facts.redirected_from);
        return {NavigationFrame::main, users ? user : page, std::nullopt};
    }
    // The shell's own load: the engine shows its URL at once, before the
    // document is replaced.
    if (facts.view_url == facts.url && facts.view_url != facts.document_url) {
        return {NavigationFrame::main, facts.shell_load, std::nullopt};
    }
    // With no report, the navigation stays `maybe_inner`, started by the page.
    if (!report) {
        return {};
    }
    return vouched_by(facts, *report).value_or(NavigationAttribution{});
}

bool vouches_for_new_window(std::optional<DocumentReport> const& report, std::string_view url) {
    // A target of "", "_self", "_top" or "_parent" means the report concerns the document itself,
    // not a new window.
    if (!report || !report->trusted || !report->url || targets_the_document(report->target)) {
        return false;
    }
    Strip const strip =
        report->kind == DocumentReport::Kind::submit ? Strip::query_and_fragment : Strip::fragment;
    return same_address(url, *report->url, strip);
}

} // namespace orva::window
