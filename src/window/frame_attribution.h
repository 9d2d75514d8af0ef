#pragma once
// Which frame a navigation belongs to, as far as the window shell can tell
// before the request leaves. Pure; the GTK shell's policy adapter gathers the
// engine's facts and the top document's reports and asks here.
//
// What the engine tells (measured with WebKitGTK 2.50.6, every case with the
// web-process sandbox on):
// - The navigation action of a first hop says nothing about its frame: the
//   type, the user-gesture flag, the mouse button, the (always null) frame
//   name and the request headers (User-Agent, Accept, Referer) are the same
//   for the main frame and for any frame inside the page. The Referer names
//   the document that started the navigation, not the frame it targets.
// - A server-redirect hop is asked again, with the redirect flag, and its
//   request then carries `Sec-Fetch-Dest: document` for the main frame and
//   `iframe` for a frame; for the main frame the web view's URI is already
//   the hop's URL.
// - The web view's URI changes at once for a load started through the API,
//   but only at the commit for the page's own navigations.
// - A script injected into the top frame only, in a script world of its own
//   (gtk/main_document_report.js), sees the main document's clicks and form
//   submissions, and its messages reach the shell before the decision about
//   the navigation they cause (one connection carries both, in order). Page
//   scripts and frames can neither see its message handler nor post to it.
// - A user's click sets the gesture flag also on a navigation that a script
//   of the click's handler starts (`location = …`, the injected toolbar
//   button and the update banner do this), but equally on the loads of
//   frames that the handler inserts into the page (`about:srcdoc`, `data:`,
//   another site's page), with the type "other" for both.
// - Nothing says who started a redirect chain: a frame's `top.location = …`
//   to another site that answers with a redirect makes a hop that carries
//   `Sec-Fetch-Dest: document` and the user's gesture like any other. At a
//   redirect hop of the main frame, the web view's main resource is still
//   the hop it comes from (its URI is the previous URL of the chain), so a
//   chain can be followed from a first hop whose starter is known
//   (`UserChain`).
// - A main-frame load that a newer navigation cancels fails with the network
//   error "cancelled" (WEBKIT_NETWORK_ERROR_CANCELLED) before the newer one
//   is asked about.
// - The engine's new-window request tells nothing of the frame either:
//   `window.open` makes one request per call (each with the click's gesture,
//   a thousand in one click handler if it asks), without a policy decision
//   first; a link with a target makes a new-window policy decision, then the
//   request.
//
// Threads: any; a `PendingReport` belongs to one window (the main thread).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "window/navigation_request.h"

namespace orva::window {

// A report longer than this is not read (a link's URL would have to be
// longer than browsers keep in their address bars).
inline constexpr std::size_t k_max_report_message_size = 64 * 1024;

// The main document reported a click or a form submission.
struct DocumentReport {
    enum class Kind { click, submit };
    Kind kind = Kind::click;
    std::int64_t id = 0;
    // click: the activated link's URL, none when the click was on no link;
    // submit: the URL the form submits to.
    std::optional<std::string> url;
    // The link's or form's effective target ("" when none).
    std::string target;
    // The event came from the user's input, not from a script.
    bool trusted = false;
    // click: the link's `download` attribute, when it has one ("" when empty).
    std::optional<std::string> download = std::nullopt;

    bool operator==(DocumentReport const&) const = default;
};

// The report `id` no longer vouches for anything (100 ms have passed, or the
// focus left the main document).
struct ReportWithdrawal {
    std::int64_t id = 0;

    bool operator==(ReportWithdrawal const&) const = default;
};

using ReportMessage = std::variant<DocumentReport, ReportWithdrawal>;

// Reads one message of the report script, a JSON text:
//   {"k":"click","id":n,"href":text|null,"target":text|null,"download":text|null,"trusted":bool}
//   {"k":"submit","id":n,"action":text|null,"target":text|null,"trusted":bool}
//   {"k":"end","id":n}
// strictly (json: valid UTF-8, no duplicate key, nothing else
// around it), with exactly these members, `id` a whole number from 0 to
// 2^53. None for anything else, and for a text longer than
// `k_max_report_message_size`.
[[nodiscard]] std::optional<ReportMessage> parse_report_message(std::string_view text);

// The report that may vouch for the window's next navigation decision: at
// most one; a new report replaces it, and every decision takes it away.
class PendingReport {
public:
    // A message of the report script: a report becomes the pending one, a
    // withdrawal of its id clears it, and a message that cannot be read
    // clears it too (it may have been a newer report).
    void receive(std::string_view message);
    // The main document is replaced (a commit, the web process ended).
    void clear() { m_report.reset(); }
    // For the decision being made: the pending report, which is gone after.
    [[nodiscard]] std::optional<DocumentReport> take();
    [[nodiscard]] std::optional<DocumentReport> const& peek() const { return m_report; }

private:
    std::optional<DocumentReport> m_report;
};

enum class ActionType { link_clicked, form_submitted, other };

// The URLs of the main frame's navigation that the user started, from its
// first request through its server redirects, until a document commits: a
// redirect hop continues the user's chain only when the hop it comes from is
// one of them. Bounded; fragments play no part.
class UserChain {
public:
    // A navigation of the user's, or a hop of the user's chain, goes on.
    void add(std::string_view url);
    [[nodiscard]] bool holds(std::string_view url) const;
    // A document committed, or the main frame's load ended without one.
    void clear() { m_urls.clear(); }

private:
    // More than any chain that the engine follows (it stops at 20 redirects).
    static constexpr std::size_t k_max_urls = 24;
    std::vector<std::string> m_urls;
};

// The engine's facts about one navigation action.
struct NavigationActionFacts {
    std::string_view url;
    ActionType type = ActionType::other;
    bool user_gesture = false;
    bool redirect = false;
    // The request's Sec-Fetch-Dest header, when it has one.
    std::optional<std::string_view> fetch_destination;
    // The web view's URI at the decision.
    std::string_view view_url;
    // The URL of the document committed in the main frame ("" before one).
    std::string_view document_url;
    // A redirect hop: the URI of the web view's main resource, the hop it
    // comes from when the main frame is redirected ("" when there is none).
    std::string_view redirected_from = {};
    // Who the shell's latest load of its own counts as started by
    // (`navigate_webview`, the window's first page, the context menu).
    NavigationInitiator shell_load = NavigationInitiator::page;
};

// What `attribute_navigation` tells the policy besides the URL.
struct NavigationAttribution {
    NavigationFrame frame = NavigationFrame::maybe_inner;
    NavigationInitiator initiator = NavigationInitiator::page;
    std::optional<std::string> download; // NavigationRequest::download

    bool operator==(NavigationAttribution const&) const = default;
};

// Which frame navigates and who started it, as far as the engine's facts and
// the report taken for this decision tell:
// - a redirect hop: its `Sec-Fetch-Dest` is "document" (any other value is a
//   frame's); without the header, the web view's URI equals the hop's URL.
//   The main frame's hop is the user's when the hop it comes from is in
//   `chain`, the page's otherwise;
// - a load that the shell started (`navigate_webview`, the window's first
//   page, the context menu): the web view's URI is already the URL, and not
//   the committed document's (a page's own navigations show their URL only
//   once committed); started by whom the shell says (`shell_load`);
// - otherwise the user's in the main frame when `report` vouches for it,
//   always a trusted event:
//   - a click on a link to this URL (fragments aside) and a navigation of
//     the type "link clicked", the link's target being the document itself
//     ("", "_self", "_top" or "_parent", in any case); the link's `download`
//     attribute goes with it;
//   - a form submitted to this URL (queries and fragments aside) and a
//     navigation of the type "form submitted", the same targets;
//   - a click that the link rule does not settle, followed by a navigation
//     with the user's gesture, when the URL is on the origin of the main
//     document or has a scheme of its own (mailto:, tel:, …): the buttons
//     that set the location in their click handler. Not for another site's
//     page, nor for about:, data: or blob: URLs, which are just as likely
//     frames that the handler inserts.
// Everything else is `maybe_inner`, started by the page.
[[nodiscard]] NavigationAttribution attribute_navigation(NavigationActionFacts const& facts,
                                                         std::optional<DocumentReport> const& report,
                                                         UserChain const& chain);

// Whether `report` (the one taken for the new-window request) vouches for a
// new window at `url`: the user's trusted click on a link to `url` (fragments
// aside), or trusted submission of a form to it (queries and fragments
// aside), whose target is not the document itself.
[[nodiscard]] bool vouches_for_new_window(std::optional<DocumentReport> const& report, std::string_view url);

} // namespace orva::window
