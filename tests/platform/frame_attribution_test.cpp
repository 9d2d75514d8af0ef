// Which frame a navigation belongs to before its request leaves: the report
// script's messages, the pending report, and the attribution from the
// engine's facts.

#include "platform/frame_attribution.h"

#include <gtest/gtest.h>

#include <string>

namespace orva::platform {
namespace {

using Kind = DocumentReport::Kind;

// Builds a click report with id 1, an empty target and the trusted flag set unless told otherwise;
// an absent href stands for a click that hit no link, which the button cases below rely on.
DocumentReport click(std::optional<std::string> href, std::string target = "", bool trusted = true) {
    return DocumentReport{Kind::click, 1, std::move(href), std::move(target), trusted};
}

// Builds a submission report with id 1; the form's action URL fills the same optional URL slot of
// DocumentReport that a click's href fills.
DocumentReport submit(std::string action, std::string target = "", bool trusted = true) {
    return DocumentReport{Kind::submit, 1, std::move(action), std::move(target), trusted};
}

// Each case gives the exact text and what parse_report_message must return: a DocumentReport, a
// ReportWithdrawal, or nothing for any text that breaks the expected shape.
TEST(frame_attribution, report_messages_are_read_strictly) {
    struct Case {
        char const* name;
        std::string text;
        std::optional<ReportMessage> expected;
    };
    // A href as long as k_max_report_message_size alone, with the JSON around it added, makes the
    // "too long" message larger than that limit.
    std::string const long_href(k_max_report_message_size, 'a');
    // The accepted shapes are strict: a click needs exactly k, id, href, target and trusted; a
    // submission has action in place of href; an end has only k and id. A null href reads as no
    // URL and a null target as the empty string. Ids are whole, non-negative numbers up to
    // 9007199254740992 (2^53); one more is refused. Leading and trailing white space is allowed,
    // but trailing content, a repeated key, a missing or extra member, a wrong type or invalid
    // UTF-8 each yield nothing.
    Case const k_cases[] = {
        {"a link click",
         R"({"k":"click","id":3,"href":"https://a.example/x","target":"_top","trusted":true})",
         DocumentReport{Kind::click, 3, "https://a.example/x", "_top", true}},
        {"a click on no link", R"({"k":"click","id":4,"href":null,"target":null,"trusted":false})",
         DocumentReport{Kind::click, 4, std::nullopt, "", false}},
        {"a submission", R"({"k":"submit","id":5,"action":"https://a.example/f","target":"","trusted":true})",
         DocumentReport{Kind::submit, 5, "https://a.example/f", "", true}},
        {"a withdrawal", R"({"k":"end","id":9007199254740992})", ReportWithdrawal{9007199254740992}},
        {"white space around", " {\"k\":\"end\",\"id\":0}\n", ReportWithdrawal{0}},
        {"not JSON", "click", std::nullopt},
        {"not an object", R"(["end",1])", std::nullopt},
        {"something after", R"({"k":"end","id":1} {})", std::nullopt},
        {"a key twice", R"({"k":"end","id":1,"id":2})", std::nullopt},
        {"a member missing", R"({"k":"click","id":1,"href":null,"target":null})", std::nullopt},
        {"a member more", R"({"k":"end","id":1,"x":0})", std::nullopt},
        {"an unknown kind", R"({"k":"hover","id":1})", std::nullopt},
        {"an id as text", R"({"k":"end","id":"1"})", std::nullopt},
        {"a negative id", R"({"k":"end","id":-1})", std::nullopt},
        {"a fractional id", R"({"k":"end","id":1.5})", std::nullopt},
        {"an id past 2^53", R"({"k":"end","id":9007199254740993})", std::nullopt},
        {"a URL of another type", R"({"k":"click","id":1,"href":5,"target":null,"trusted":true})",
         std::nullopt},
        {"trusted as text", R"({"k":"click","id":1,"href":null,"target":null,"trusted":"yes"})",
         std::nullopt},
        {"not UTF-8", "{\"k\":\"click\",\"id\":1,\"href\":\"\xff\",\"target\":null,\"trusted\":true}",
         std::nullopt},
        {"too long", R"({"k":"click","id":1,"href":")" + long_href + R"(","target":null,"trusted":true})",
         std::nullopt},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        // The expected value is an optional variant of the two message kinds, so one equality
        // check covers both the kind and every member.
        EXPECT_EQ(parse_report_message(c.text), c.expected);
    }
}

// PendingReport keeps at most one report at a time, and this test walks through how it is lost: by
// a withdrawal carrying its own id, by a newer report, by take, by clear, or by an unreadable
// message.
TEST(frame_attribution, a_report_vouches_until_withdrawn_replaced_or_taken) {
    constexpr char k_first[] = R"({"k":"click","id":1,"href":null,"target":null,"trusted":true})";
    constexpr char k_second[] =
        R"({"k":"click","id":2,"href":"https://a.example/","target":"","trusted":true})";
    PendingReport pending;
    // Taking from an empty holder gives nothing rather than failing.
    EXPECT_EQ(pending.take(), std::nullopt);

    pending.receive(k_first);
    // Withdrawal id 7 matches nothing held, so report 1 stays pending.
    pending.receive(R"({"k":"end","id":7})"); // another report's withdrawal
    ASSERT_TRUE(pending.peek());
    EXPECT_EQ(pending.peek()->id, 1);
    // A withdrawal with the held report's id empties the holder.
    pending.receive(R"({"k":"end","id":1})");
    EXPECT_EQ(pending.peek(), std::nullopt);

    // A newer report replaces it; the older one's late withdrawal is void.
    pending.receive(k_first);
    pending.receive(k_second);
    // Report 2 replaced report 1, so a late withdrawal for id 1 no longer matches anything and
    // report 2 survives.
    pending.receive(R"({"k":"end","id":1})");
    ASSERT_TRUE(pending.peek());
    EXPECT_EQ(pending.peek()->id, 2);
    // One decision takes it.
    EXPECT_EQ(pending.take()->id, 2);
    EXPECT_EQ(pending.take(), std::nullopt);

    // A message that cannot be read may have been a newer report: none vouches.
    pending.receive(k_first);
    // The unreadable message drops report 1 even though it withdraws nothing, since it might have
    // been a newer report.
    pending.receive("{not json");
    EXPECT_EQ(pending.peek(), std::nullopt);
    pending.receive(k_first);
    // clear empties the holder the same way a matching withdrawal does.
    pending.clear();
    EXPECT_EQ(pending.peek(), std::nullopt);
}

// attribute_navigation answers main only when something vouches for the main frame, and
// maybe_inner otherwise, from the engine's facts about the action plus the pending report if there
// is one.
TEST(frame_attribution, the_main_frame_is_known_only_from_what_vouches_for_it) {
    constexpr char k_page[] = "https://orva.example/accueil";
    constexpr char k_route[] = "https://orva.example/__orva_desktop_server_settings__";
    constexpr char k_other[] = "https://autre.example/page";
    constexpr char k_route_query[] = "https://orva.example/__orva_desktop_server_settings__?q=1";
    using enum NavigationFrame;
    using enum ActionType;
    struct Case {
        char const* name;
        NavigationActionFacts facts;
        std::optional<DocumentReport> report;
        NavigationFrame expected;
    };
    // Facts for an ordinary action: not a redirect hop, no destination header, and both the view's
    // URL and the last field set to the current page.
    auto facts = [&](std::string_view url, ActionType type, bool gesture) {
        return NavigationActionFacts{url, type, gesture, false, std::nullopt, k_page, k_page};
    };
    // Facts for a redirect hop: action type other, no gesture, the hop flag set, and the request's
    // destination header and the view's URL chosen per case.
    auto hop = [&](std::string_view url, std::optional<std::string_view> destination, std::string_view view) {
        return NavigationActionFacts{url, other, false, true, destination, view, k_page};
    };
    Case const k_cases[] = {
        // Redirect hops: the request's Sec-Fetch-Dest, else the web view's URI.
        {"a hop of the document", hop(k_other, "document", k_page), std::nullopt, main},
        {"a hop of a frame", hop(k_other, "iframe", k_page), click(k_other), maybe_inner},
        {"a hop without the header, the view on it", hop(k_other, std::nullopt, k_other), std::nullopt, main},
        {"a hop without the header, the view elsewhere", hop(k_other, std::nullopt, k_page), std::nullopt,
         maybe_inner},
        // The shell's own loads show their URL at once.
        {"the shell's load",
         NavigationActionFacts{k_route, other, true, false, std::nullopt, k_route, k_page}, std::nullopt,
         main},
        {"the first page", NavigationActionFacts{k_page, other, false, false, std::nullopt, k_page, ""},
         std::nullopt, main},
        {"a reload of the page", facts(k_page, other, false), std::nullopt, maybe_inner},
        // Nothing vouches: a page script, or a frame's.
        {"no report", facts(k_route, link_clicked, true), std::nullopt, maybe_inner},
        // Links of the main document.
        {"the link clicked", facts(k_other, link_clicked, true), click(k_other), main},
        {"the link, another fragment", facts(k_other, link_clicked, true), click(std::string(k_other) + "#x"),
         main},
        {"the link, spelled otherwise", facts(k_other, link_clicked, true),
         click("HTTPS://AUTRE.example:443/page"), main},
        {"the link, _top", facts(k_other, link_clicked, true), click(k_other, "_TOP"), main},
        {"the link, _self", facts(k_other, link_clicked, false), click(k_other, "_self"), main},
        {"the link into a named frame", facts(k_route, link_clicked, true), click(k_route, "fsame"),
         maybe_inner},
        {"the link's URL asked by a frame the click inserted", facts(k_other, other, true), click(k_other),
         maybe_inner},
        {"a script's click on the link", facts(k_other, link_clicked, false), click(k_other, "", false),
         maybe_inner},
        {"another link's URL", facts(k_other, link_clicked, false), click("https://autre.example/b"),
         maybe_inner},
        // A click's gesture vouches for its handler's navigations on the
        // document's origin and to other programs, not for pages of other
        // sites or the documents frames are made of.
        {"a button to a route", facts(k_route, other, true), click(std::nullopt), main},
        {"a button to mail", facts("mailto:a@orva.example", other, true), click(std::nullopt), main},
        {"a button to another site", facts(k_other, other, true), click(std::nullopt), maybe_inner},
        {"a button inserting a srcdoc frame", facts("about:srcdoc", other, true), click(std::nullopt),
         maybe_inner},
        {"a button inserting a data: frame", facts("data:text/html,x", other, true), click(std::nullopt),
         maybe_inner},
        {"a button, no gesture", facts(k_route, other, false), click(std::nullopt), maybe_inner},
        {"a script's click on a button", facts(k_route, other, true), click(std::nullopt, "", false),
         maybe_inner},
        // Forms of the main document: the query is the form's.
        {"the form submitted", facts(k_route_query, form_submitted, true),
         submit(std::string(k_route) + "?old"), main},
        {"the form, by a script", facts(k_route, form_submitted, false), submit(k_route, "", false), main},
        {"the form into a named frame", facts(k_route, form_submitted, true), submit(k_route, "result"),
         maybe_inner},
        {"the form's URL as a link", facts(k_route, link_clicked, true), submit(k_route), maybe_inner},
        {"another form", facts(k_route, form_submitted, true), submit(k_page), maybe_inner},
    };
    // The report is passed as an optional, so the cases without a report check the decision made
    // from the facts alone.
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(attribute_navigation(c.facts, c.report), c.expected);
    }
}

// is_frame_document_url accepts about:blank, about:srcdoc and any data: URL, judged by the scheme
// at the start of the text; other about: pages, those words inside a path, blob: URLs and the
// empty string are refused.
TEST(frame_attribution, frame_documents_are_blank_srcdoc_and_data) {
    EXPECT_TRUE(is_frame_document_url("about:blank"));
    EXPECT_TRUE(is_frame_document_url("about:srcdoc"));
    EXPECT_TRUE(is_frame_document_url("data:text/html,<p>x</p>"));
    EXPECT_FALSE(is_frame_document_url("about:config"));
    EXPECT_FALSE(is_frame_document_url("https://orva.example/about:blank"));
    EXPECT_FALSE(is_frame_document_url("blob:https://orva.example/1"));
    EXPECT_FALSE(is_frame_document_url(""));
}

} // namespace
} // namespace orva::platform
