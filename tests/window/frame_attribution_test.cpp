// Which frame a navigation belongs to, and who started it, before its
// request leaves: the report script's messages, the pending report, the
// user's redirect chain, and the attribution from the engine's facts.

#include "window/frame_attribution.h"

#include <gtest/gtest.h>

#include <string>

namespace orva::window {
namespace {

using Kind = DocumentReport::Kind;

// Builds a click report with id 1, trusted unless told otherwise; a download of nullopt means the
// link had no download attribute, unlike "", an attribute with no name, and the two are attributed
// differently.
DocumentReport click(std::optional<std::string> href, std::string target = "", bool trusted = true,
                     std::optional<std::string> download = std::nullopt) {
    return DocumentReport{Kind::click, 1, std::move(href), std::move(target), trusted, std::move(download)};
}

// Submission reports carry no download member; a message that has one is rejected.
DocumentReport submit(std::string action, std::string target = "", bool trusted = true) {
    return DocumentReport{Kind::submit, 1, std::move(action), std::move(target), trusted};
}

// Parsing is strict: each kind has an exact set of members (click: k, id, href, target, download,
// trusted; submit: k, id, action, target, trusted; end: k, id), each of a fixed type, and a
// missing, extra or repeated member, trailing text, invalid UTF-8 or an oversized message gives
// nullopt. Ids must be non-negative integers up to 2^53. A null href stays absent but a null
// target reads as "".
TEST(frame_attribution, report_messages_are_read_strictly) {
    struct Case {
        char const* name;
        std::string text;
        std::optional<ReportMessage> expected;
    };
    // The href alone fills k_max_report_message_size, so the whole message is past the limit.
    std::string const long_href(k_max_report_message_size, 'a');
    Case const k_cases[] = {
        {"a link click",
         R"({"k":"click","id":3,"href":"https://a.example/x","target":"_top","download":null,"trusted":true})",
         DocumentReport{Kind::click, 3, "https://a.example/x", "_top", true}},
        {"a click on no link",
         R"({"k":"click","id":4,"href":null,"target":null,"download":null,"trusted":false})",
         DocumentReport{Kind::click, 4, std::nullopt, "", false}},
        {"a download link",
         R"({"k":"click","id":6,"href":"data:text/csv,a","target":"","download":"export.csv","trusted":true})",
         DocumentReport{Kind::click, 6, "data:text/csv,a", "", true, "export.csv"}},
        {"a download link without a name",
         R"({"k":"click","id":7,"href":"/x","target":"","download":"","trusted":true})",
         DocumentReport{Kind::click, 7, "/x", "", true, ""}},
        {"a click without its download member",
         R"({"k":"click","id":1,"href":null,"target":null,"trusted":true})", std::nullopt},
        {"a download of another type",
         R"({"k":"click","id":1,"href":null,"target":null,"download":true,"trusted":true})", std::nullopt},
        {"a submission with a download member",
         R"({"k":"submit","id":5,"action":"/f","target":"","download":null,"trusted":true})", std::nullopt},
        {"a submission", R"({"k":"submit","id":5,"action":"https://a.example/f","target":"","trusted":true})",
         DocumentReport{Kind::submit, 5, "https://a.example/f", "", true}},
        {"a withdrawal", R"({"k":"end","id":9007199254740992})", ReportWithdrawal{9007199254740992}},
        {"white space around", " {\"k\":\"end\",\"id\":0}\n", ReportWithdrawal{0}},
        {"not JSON", "click", std::nullopt},
        {"not an object", R"(["end",1])", std::nullopt},
        {"something after", R"({"k":"end","id":1} {})", std::nullopt},
        {"a key twice", R"({"k":"end","id":1,"id":2})", std::nullopt},
        {"a member missing", R"({"k":"click","id":1,"href":null,"target":null,"download":null})",
         std::nullopt},
        {"a member more", R"({"k":"end","id":1,"x":0})", std::nullopt},
        {"an unknown kind", R"({"k":"hover","id":1})", std::nullopt},
        {"an id as text", R"({"k":"end","id":"1"})", std::nullopt},
        {"a negative id", R"({"k":"end","id":-1})", std::nullopt},
        {"a fractional id", R"({"k":"end","id":1.5})", std::nullopt},
        {"an id past 2^53", R"({"k":"end","id":9007199254740993})", std::nullopt},
        {"a URL of another type",
         R"({"k":"click","id":1,"href":5,"target":null,"download":null,"trusted":true})", std::nullopt},
        {"trusted as text",
         R"({"k":"click","id":1,"href":null,"target":null,"download":null,"trusted":"yes"})", std::nullopt},
        {"not UTF-8",
         "{\"k\":\"click\",\"id\":1,\"href\":\"\xff\",\"target\":null,\"download\":null,\"trusted\":true}",
         std::nullopt},
        {"too long",
         R"({"k":"click","id":1,"href":")" + long_href + R"(","target":null,"download":null,"trusted":true})",
         std::nullopt},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_report_message(c.text), c.expected);
    }
}

// PendingReport keeps at most one report: a withdrawal clears it only when its id matches, a new
// report replaces the held one, take hands it out and empties, and clear or an unreadable message
// empties it.
TEST(frame_attribution, a_report_vouches_until_withdrawn_replaced_or_taken) {
    constexpr char k_first[] =
        R"({"k":"click","id":1,"href":null,"target":null,"download":null,"trusted":true})";
    constexpr char k_second[] =
        R"({"k":"click","id":2,"href":"https://a.example/","target":"","download":null,"trusted":true})";
    PendingReport pending;
    EXPECT_EQ(pending.take(), std::nullopt);

    pending.receive(k_first);
    // Id 7 is not the held report's, so report 1 stays.
    pending.receive(R"({"k":"end","id":7})"); // another report's withdrawal
    ASSERT_TRUE(pending.peek());
    EXPECT_EQ(pending.peek()->id, 1);
    pending.receive(R"({"k":"end","id":1})");
    EXPECT_EQ(pending.peek(), std::nullopt);

    // A newer report replaces it; the older one's late withdrawal is void.
    pending.receive(k_first);
    pending.receive(k_second);
    pending.receive(R"({"k":"end","id":1})");
    ASSERT_TRUE(pending.peek());
    EXPECT_EQ(pending.peek()->id, 2);
    // One decision takes it.
    EXPECT_EQ(pending.take()->id, 2);
    EXPECT_EQ(pending.take(), std::nullopt);

    // A message that cannot be read may have been a newer report: none vouches.
    pending.receive(k_first);
    pending.receive("{not json");
    EXPECT_EQ(pending.peek(), std::nullopt);
    pending.receive(k_first);
    pending.clear();
    EXPECT_EQ(pending.peek(), std::nullopt);
}

// attribute_navigation yields the frame, the initiator and any download name. Unless a report, the
// user's chain or the shell's own word vouches, a navigation comes out as inner: maybe a frame's,
// started by a page. A vouching report must be trusted and name the navigation's URL, up to its
// fragment, the letter case of scheme and host and an explicit default port.
TEST(frame_attribution, the_main_frame_and_the_user_are_known_only_from_what_vouches_for_them) {
    constexpr char k_page[] = "https://orva.example/accueil";
    constexpr char k_route[] = "https://orva.example/__orva_desktop_server_settings__";
    static constexpr char k_other[] = "https://autre.example/page";
    constexpr char k_route_query[] = "https://orva.example/__orva_desktop_server_settings__?q=1";
    constexpr char k_export[] = "data:text/csv,a,b";
    using enum ActionType;
    using enum NavigationInitiator;
    // users, pages_main and inner are the three outcomes without a download name.
    NavigationAttribution const users{NavigationFrame::main, user, std::nullopt};
    NavigationAttribution const pages_main{NavigationFrame::main, page, std::nullopt};
    NavigationAttribution const inner{NavigationFrame::maybe_inner, page, std::nullopt};
    auto download = [&](std::string name) {
        return NavigationAttribution{NavigationFrame::main, user, name};
    };
    struct Case {
        char const* name;
        NavigationActionFacts facts;
        std::optional<DocumentReport> report;
        NavigationAttribution expected;
    };
    // Plain action facts: not a redirect, no Sec-Fetch-Dest, with view and document both at
    // k_page.
    auto facts = [&](std::string_view url, ActionType type, bool gesture) {
        return NavigationActionFacts{url, type, gesture, false, std::nullopt, k_page, k_page};
    };
    // A redirect hop to `url` from the hop `from` (the user's chain holds k_page).
    auto hop = [&](std::string_view url, std::optional<std::string_view> destination, std::string_view view,
                   std::string_view from = "https://autre.example/page") {
        // A redirect hop: gesture and redirect set, the Sec-Fetch-Dest header in destination
        // (nullopt when absent), view as the web view's URI, and from as the hop it follows.
        return NavigationActionFacts{url, other, true, true, destination, view, k_page, from};
    };
    auto shell_load = [&](std::string_view url, std::string_view document, NavigationInitiator by) {
        // A load made by the shell itself: the view already shows url, document is "" for a
        // window's first page, and by is the initiator the shell gives.
        return NavigationActionFacts{url, other, false, false, std::nullopt, url, document, {}, by};
    };
    // A link is the user's only for a trusted click on a link_clicked action with the same URL and
    // a target of "", _self or _top in any letter case, gesture or not. A button (a click with no
    // href) also needs the gesture and a URL on the document's origin or a mailto: address, not
    // about:srcdoc, data: or another site. A form needs form_submitted, a trusted submission, no
    // named target and the same URL apart from its query. Redirect hops and shell loads ignore the
    // report.
    Case const k_cases[] = {
        // Redirect hops: the request's Sec-Fetch-Dest, else the web view's
        // URI; the user's when the hop it comes from is in the user's chain.
        {"a hop of the document", hop(k_route, "document", k_page), std::nullopt, pages_main},
        {"a hop of the user's chain", hop(k_route, "document", k_page, k_page), std::nullopt, users},
        {"a hop of the user's chain, its fragment aside",
         hop(k_route, "document", k_page, "https://orva.example/accueil#x"), std::nullopt, users},
        {"a hop from no known resource", hop(k_route, "document", k_page, ""), std::nullopt, pages_main},
        {"a hop of a frame", hop(k_other, "iframe", k_page, k_page), click(k_other), inner},
        {"a hop without the header, the view on it", hop(k_other, std::nullopt, k_other, k_page),
         std::nullopt, users},
        {"a hop without the header, the view elsewhere", hop(k_other, std::nullopt, k_page, k_page),
         std::nullopt, inner},
        {"a hop that a trusted click would vouch for", hop(k_route, "document", k_page), click(k_route),
         pages_main},
        // The shell's own loads show their URL at once, started by whom the
        // shell says.
        {"the shell's load for the user", shell_load(k_route, k_page, user), std::nullopt, users},
        {"the shell's load for a page", shell_load(k_route, k_page, page), click(k_route), pages_main},
        {"the first page", shell_load(k_page, "", user), std::nullopt, users},
        {"a pop-up's first page", shell_load(k_page, "", page), std::nullopt, pages_main},
        {"a reload of the page", facts(k_page, other, false), std::nullopt, inner},
        // Nothing vouches: a page script, or a frame's.
        {"no report", facts(k_route, link_clicked, true), std::nullopt, inner},
        // Links of the main document.
        {"the link clicked", facts(k_other, link_clicked, true), click(k_other), users},
        {"the link, another fragment", facts(k_other, link_clicked, true), click(std::string(k_other) + "#x"),
         users},
        {"the link, spelled otherwise", facts(k_other, link_clicked, true),
         click("HTTPS://AUTRE.example:443/page"), users},
        {"the link, _top", facts(k_other, link_clicked, true), click(k_other, "_TOP"), users},
        {"the link, _self", facts(k_other, link_clicked, false), click(k_other, "_self"), users},
        {"the link into a named frame", facts(k_route, link_clicked, true), click(k_route, "fsame"), inner},
        {"the link's URL asked by a frame the click inserted", facts(k_other, other, true), click(k_other),
         inner},
        {"a script's click on the link", facts(k_other, link_clicked, false), click(k_other, "", false),
         inner},
        {"another link's URL", facts(k_other, link_clicked, false), click("https://autre.example/b"), inner},
        // A download link: its attribute goes with the user's navigation.
        {"a download link", facts(k_export, link_clicked, true), click(k_export, "", true, "export.csv"),
         download("export.csv")},
        {"a download link without a name", facts(k_page, link_clicked, true), click(k_page, "", true, ""),
         download("")},
        {"a script's click on a download link", facts(k_export, link_clicked, false),
         click(k_export, "", false, "export.csv"), inner},
        {"another URL than the download link's", facts("data:text/csv,c", link_clicked, true),
         click(k_export, "", true, "export.csv"), inner},
        // A click's gesture vouches for its handler's navigations on the
        // document's origin and to other programs, not for pages of other
        // sites or the documents frames are made of.
        {"a button to a route", facts(k_route, other, true), click(std::nullopt), users},
        {"a button to mail", facts("mailto:a@orva.example", other, true), click(std::nullopt), users},
        {"a button to another site", facts(k_other, other, true), click(std::nullopt), inner},
        {"a button inserting a srcdoc frame", facts("about:srcdoc", other, true), click(std::nullopt), inner},
        {"a button inserting a data: frame", facts("data:text/html,x", other, true), click(std::nullopt),
         inner},
        {"a button, no gesture", facts(k_route, other, false), click(std::nullopt), inner},
        {"a script's click on a button", facts(k_route, other, true), click(std::nullopt, "", false), inner},
        // Forms of the main document, submitted by the user: the query is the form's.
        {"the form submitted", facts(k_route_query, form_submitted, true),
         submit(std::string(k_route) + "?old"), users},
        {"the form, by a script", facts(k_route, form_submitted, false), submit(k_route, "", false), inner},
        {"the form into a named frame", facts(k_route, form_submitted, true), submit(k_route, "result"),
         inner},
        {"the form's URL as a link", facts(k_route, link_clicked, true), submit(k_route), inner},
        {"another form", facts(k_route, form_submitted, true), submit(k_page), inner},
    };
    // The chain holds k_page, so hops coming from k_page, with or without a fragment, are the
    // user's.
    UserChain chain;
    chain.add(k_page);
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(attribute_navigation(c.facts, c.report, chain), c.expected);
    }
}

// holds matches a URL up to its fragment, the letter case of scheme and host and an explicit
// default port, but the query must be equal; clear empties the chain.
TEST(frame_attribution, the_users_chain_holds_its_hops_until_cleared) {
    UserChain chain;
    EXPECT_FALSE(chain.holds("https://orva.example/a"));
    chain.add("https://orva.example/a#top");
    chain.add("https://autre.example/r302?to=x");
    EXPECT_TRUE(chain.holds("https://orva.example/a"));
    EXPECT_TRUE(chain.holds("HTTPS://autre.example:443/r302?to=x"));
    EXPECT_FALSE(chain.holds("https://autre.example/r302?to=y"));
    chain.clear();
    EXPECT_FALSE(chain.holds("https://orva.example/a"));

    // Bounded: a chain longer than the engine follows keeps its latest hops.
    for (int i = 0; i < 100; ++i) {
        chain.add("https://orva.example/hop" + std::to_string(i));
    }
    EXPECT_TRUE(chain.holds("https://orva.example/hop99"));
    EXPECT_FALSE(chain.holds("https://orva.example/hop0"));
}

// True only for a trusted link or form report whose target is _blank or a window name, not "" or
// _self, and whose URL matches the new window's, a link's up to its fragment and a form's up to
// its query. No report, or a click on no link, vouches for nothing.
TEST(frame_attribution, only_the_users_link_or_form_to_a_new_window_vouches_for_it) {
    constexpr char k_route[] = "https://orva.example/__orva_desktop_server_settings__";
    struct Case {
        char const* name;
        std::optional<DocumentReport> report;
        char const* url;
        bool expected;
    };
    Case const k_cases[] = {
        {"a link with target _blank", click(k_route, "_blank"), k_route, true},
        {"a link to a named window, another fragment", click(std::string(k_route) + "#x", "aide"), k_route,
         true},
        {"a form to a new window, its query aside", submit(k_route, "_blank"),
         "https://orva.example/__orva_desktop_server_settings__?q=1", true},
        {"no report (window.open in a frame or a script)", std::nullopt, k_route, false},
        {"a click on no link (a button's window.open)", click(std::nullopt), k_route, false},
        {"a script's click on the link", click(k_route, "_blank", false), k_route, false},
        {"a script's submission", submit(k_route, "_blank", false), k_route, false},
        {"a link into the document itself", click(k_route, "_self"), k_route, false},
        {"a link with no target", click(k_route), k_route, false},
        {"another link's address", click("https://orva.example/x", "_blank"), k_route, false},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vouches_for_new_window(c.report, c.url), c.expected);
    }
}

} // namespace
} // namespace orva::window
