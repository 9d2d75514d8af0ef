// The web view's decisions: which navigations load (the window's navigation
// policy), what a response that cannot be shown becomes, and what a page's
// request for a new window does. Each callback turns the engine's event into
// the policy's input, gets a verdict, then applies it; a callback that fails
// refuses.
//
// Which frame navigates, and who started it, is known here only as far as
// the engine and the main document's report script tell before the request
// leaves (window/frame_attribution.h): the navigation action is put to the
// policy with `main` or `maybe_inner` and the user or the page as its
// starter, and the main frame's response is put to it again, as `main`.
#include "main_document_report_js.h"
#include "window/gtk/shell_impl.h"

namespace orva::window::gtk {

namespace {

// The report script's world and message handler, out of the page's reach.
constexpr char const* k_report_world = "orva-policy";
constexpr char const* k_report_handler = "orvaPolicy";

bool is_http_url(std::string_view url) {
    return url.starts_with("http://") || url.starts_with("https://");
}

// URLs whose main-frame navigation has a response of its own, where the
// engine says that it is the main frame's: they are asked again there.
bool asked_at_response(std::string_view url) {
    return is_http_url(url) || url.starts_with("data:") || url.starts_with("blob:");
}

// What to do with a policy decision.
enum class Verdict {
    engine,   // the engine's own answer
    use,      // load
    ignore,   // refuse: the current page stays
    download, // download instead of showing
};

gboolean apply(WebKitPolicyDecision* decision, Verdict verdict) {
    switch (verdict) {
    case Verdict::engine:
        return FALSE;
    case Verdict::use:
        webkit_policy_decision_use(decision);
        return TRUE;
    case Verdict::ignore:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    case Verdict::download:
        webkit_policy_decision_download(decision);
        return TRUE;
    }
    return FALSE;
}

ActionType action_type(WebKitNavigationAction* action) {
    switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
        return ActionType::link_clicked;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
        return ActionType::form_submitted;
    default:
        return ActionType::other;
    }
}

std::optional<std::string_view> request_header(WebKitURIRequest* request, char const* name) {
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    char const* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    return value ? std::optional<std::string_view>(value) : std::nullopt;
}

// The URI of the web view's main resource: at a redirect hop of the main
// frame, the hop it comes from.
std::string_view main_resource_uri(WebKitWebView* view) {
    WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
    char const* uri = resource ? webkit_web_resource_get_uri(resource) : nullptr;
    return uri ? uri : "";
}

Verdict decide_navigation_action(WebWindow& window, WebKitPolicyDecision* decision) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    char const* uri = webkit_uri_request_get_uri(request);
    // A report vouches for the next decision only, whatever that is.
    std::optional<DocumentReport> report = window.report.take();
    if (!window.on_navigation || !uri) {
        return Verdict::engine;
    }
    char const* view_uri = webkit_web_view_get_uri(window.view);
    bool const redirect = webkit_navigation_action_is_redirect(action) != FALSE;
    NavigationActionFacts const facts{
        .url = uri,
        .type = action_type(action),
        .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
        .redirect = redirect,
        .fetch_destination = request_header(request, "Sec-Fetch-Dest"),
        .view_url = view_uri ? view_uri : "",
        .document_url = window.committed_url,
        .redirected_from = redirect ? main_resource_uri(window.view) : std::string_view(),
        .shell_load = window.shell_load,
    };
    NavigationAttribution attribution = attribute_navigation(facts, report, window.user_chain);
    bool const users = attribution.initiator == NavigationInitiator::user;
    bool const download = attribution.download.has_value();
    bool const allowed =
        window.allows_navigation(NavigationRequest{uri, attribution.frame, NavigationStage::action,
                                                   attribution.initiator, std::move(attribution.download)});
    if (!allowed) {
        return Verdict::ignore;
    }
    if (users) {
        window.user_chain.add(uri);
    }
    // The user's click on a link that asks to be downloaded: the engine
    // would show it if the page removed the attribute meanwhile.
    return download ? Verdict::download : Verdict::use;
}

// A link or form that targets a new window asks here before the request:
// whether the main document's report vouches for it, for the request that
// follows. `window.open` makes a request without asking.
Verdict decide_new_window_action(WebWindow& window, WebKitPolicyDecision* decision) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string const url = uri ? uri : "";
    window.new_window_vouch = NewWindowRequest{url, vouches_for_new_window(window.report.take(), url)};
    return Verdict::engine;
}

Verdict decide_response(WebWindow& window, WebKitPolicyDecision* decision) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    // A frame's response is the frame's: it loads as in a browser.
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) {
        return Verdict::engine;
    }
    char const* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (window.on_navigation && uri && asked_at_response(uri)) {
        window.pending_asked = true;
        if (!window.allows_navigation(
                NavigationRequest{uri, NavigationFrame::main, NavigationStage::response})) {
            return Verdict::ignore;
        }
    }
    // What the web view cannot show is downloaded, as a browser does (the
    // engine's own answer would drop it unless it is marked as an attachment).
    if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
        return Verdict::download;
    }
    return Verdict::engine;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    Verdict verdict = guard_callback("decide-policy", Verdict::ignore, [&] {
        WebWindow& window = window_of(data);
        switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
            return decide_navigation_action(window, decision);
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
            return decide_response(window, decision);
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            // It goes on to "create", which denies it.
            return decide_new_window_action(window, decision);
        default:
            window.report.clear();
            return Verdict::engine;
        }
    });
    return apply(decision, verdict);
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    guard_callback("create", [&] {
        WebWindow& window = window_of(data);
        char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        NewWindowRequest request{uri ? uri : "", false};
        // The decision about a link or form with a target came just before;
        // a script's `window.open` comes with no decision, and the report
        // (of a click on no link) vouches for no request then.
        std::optional<NewWindowRequest> decided = std::exchange(window.new_window_vouch, std::nullopt);
        if (decided && decided->url == request.url) {
            request.vouched = decided->vouched;
        } else {
            request.vouched = vouches_for_new_window(window.report.take(), request.url);
        }
        window.report.clear();
        window.report_new_window(request);
    });
    return nullptr; // never a window of the web view's own
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    guard_callback("load-changed", [&] {
        WebWindow& window = window_of(data);
        switch (event) {
        case WEBKIT_LOAD_STARTED:
            window.pending_asked = false;
            break;
        case WEBKIT_LOAD_COMMITTED: {
            char const* uri = webkit_web_view_get_uri(view);
            window.committed_url = uri ? uri : "";
            // A new document: what the old one reported is void, and the
            // chain that led to it has ended.
            window.report.clear();
            window.user_chain.clear();
            break;
        }
        default:
            break;
        }
    });
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    guard_callback("web-process-terminated", [&] { window_of(data).report.clear(); });
}

// A message of the main document's report script. Only that script can
// post here, but what it reports is the page's doing: it is read as untrusted
// input, bounded and strictly (window/frame_attribution.h).
void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    guard_callback("main document report", [&] {
        WebWindow& window = window_of(data);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!jsc_value_is_string(value)) {
            window.report.clear();
            return;
        }
        char* text = jsc_value_to_string(value);
        window.report.receive(text ? text : "");
        g_free(text);
    });
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, char* failing_uri, GError* error,
                        gpointer data) {
    return guard_callback("load-failed", FALSE, [&]() -> gboolean {
        WebWindow& window = window_of(data);
        // The main frame's load has ended without a document.
        window.user_chain.clear();
        // Our own refusal at the response interrupts the load: no error page.
        if (error->domain == WEBKIT_POLICY_ERROR &&
            error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) {
            return TRUE;
        }
        // A newer navigation cancelled it before any response: it went
        // nowhere and hands nothing over (a script that moves on every few
        // milliseconds would otherwise send each address to the system).
        if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) {
            return FALSE;
        }
        // A main-frame navigation asked again at its response that never got
        // one: ask now, and keep the current page when the policy refuses.
        if (event == WEBKIT_LOAD_STARTED && window.on_navigation && !window.pending_asked && failing_uri &&
            asked_at_response(failing_uri)) {
            window.pending_asked = true;
            if (!window.allows_navigation(
                    NavigationRequest{failing_uri, NavigationFrame::main, NavigationStage::response})) {
                return TRUE;
            }
        }
        return FALSE;
    });
}

// A press in the web view, seen before the page sees it: one action of the
// user's in this window.
gboolean on_press(GtkWidget*, GdkEvent*, gpointer data) {
    guard_callback("user action", [&] { window_of(data).report_user_action(); });
    return FALSE; // the page gets it as usual
}

void on_title(GObject*, GParamSpec*, gpointer data) {
    guard_callback("notify::title", [&] {
        WebWindow& window = window_of(data);
        if (!window.on_title_changed) {
            return;
        }
        char const* title = webkit_web_view_get_title(window.view);
        window.report_title(title ? title : "");
    });
}

} // namespace

void load_in_view(WebWindow& window, std::string const& url, NavigationInitiator initiator) {
    window.shell_load = initiator;
    webkit_web_view_load_uri(window.view, url.c_str());
}

void connect_policy_adapter(WebWindow& window) {
    WebKitUserScript* report = webkit_user_script_new_for_world(
        std::string(k_main_document_report_js).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, k_report_world, nullptr, nullptr);
    webkit_user_content_manager_add_script(window.content, report);
    webkit_user_script_unref(report);
    webkit_user_content_manager_register_script_message_handler_in_world(window.content, k_report_handler,
                                                                         k_report_world);
    std::string const signal = std::string("script-message-received::") + k_report_handler;
    g_signal_connect(window.content, signal.c_str(), G_CALLBACK(on_report), &window);

    g_signal_connect(window.view, "decide-policy", G_CALLBACK(on_decide_policy), &window);
    g_signal_connect(window.view, "create", G_CALLBACK(on_create), &window);
    g_signal_connect(window.view, "load-changed", G_CALLBACK(on_load_changed), &window);
    g_signal_connect(window.view, "load-failed", G_CALLBACK(on_load_failed), &window);
    g_signal_connect(window.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &window);
    g_signal_connect(window.view, "notify::title", G_CALLBACK(on_title), &window);
    g_signal_connect(window.view, "button-press-event", G_CALLBACK(on_press), &window);
    g_signal_connect(window.view, "key-press-event", G_CALLBACK(on_press), &window);
}

} // namespace orva::window::gtk
