// The web view's decisions: which navigations of the main frame load (the
// window's navigation policy), what a response that cannot be shown becomes,
// and what a page's request for a new window does. Each callback turns the
// engine's event into the policy's input, gets a verdict, then applies it;
// a callback that fails refuses.
#include "platform/gtk/shell_impl.h"

namespace orva::platform::gtk {

namespace {

bool is_http_url(std::string_view url) {
    return url.starts_with("http://") || url.starts_with("https://");
}

// URLs that frames inside a page load as often as the main frame does, and
// that answer with a response of their own: their main-frame navigations are
// settled at that response, where the engine tells the frames apart.
bool settled_at_response(std::string_view url) {
    return is_http_url(url) || url.starts_with("data:") || url.starts_with("blob:");
}

// Only a frame inside a page can show a srcdoc document.
bool is_frame_only(std::string_view url) {
    return url == "about:srcdoc";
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

Verdict decide_navigation_action(WebWindow& window, WebKitPolicyDecision* decision) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!window.on_navigation || !uri) {
        return Verdict::engine;
    }
    // The engine does not say here whether the main frame or a frame inside
    // the page navigates; such loads are settled at the main frame's
    // response, where it does say so. The other schemes (the local scheme,
    // about:blank, mailto:, tel:, …) are decided here, before anything loads.
    if (settled_at_response(uri) || is_frame_only(uri)) {
        return Verdict::engine;
    }
    return window.allows_navigation(uri) ? Verdict::use : Verdict::ignore;
}

Verdict decide_response(WebWindow& window, WebKitPolicyDecision* decision) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) {
        return Verdict::engine;
    }
    char const* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (window.on_navigation && uri && settled_at_response(uri)) {
        window.pending_asked = true;
        if (!window.allows_navigation(uri)) {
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
        default:
            return Verdict::engine; // new-window actions go on to "create", which denies them
        }
    });
    return apply(decision, verdict);
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    guard_callback("create", [&] {
        char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        window_of(data).report_new_window(uri ? uri : "");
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
            break;
        }
        default:
            break;
        }
    });
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, char* failing_uri, GError* error,
                        gpointer data) {
    return guard_callback("load-failed", FALSE, [&]() -> gboolean {
        WebWindow& window = window_of(data);
        // Our own refusal at the response interrupts the load: no error page.
        if (error->domain == WEBKIT_POLICY_ERROR &&
            error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) {
            return TRUE;
        }
        // A navigation settled at its response that never got one was never
        // put to the policy: ask it now, and keep the current page when it
        // refuses.
        if (event == WEBKIT_LOAD_STARTED && window.on_navigation && !window.pending_asked && failing_uri &&
            settled_at_response(failing_uri)) {
            window.pending_asked = true;
            if (!window.allows_navigation(failing_uri)) {
                return TRUE;
            }
        }
        return FALSE;
    });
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

void connect_policy_adapter(WebWindow& window) {
    g_signal_connect(window.view, "decide-policy", G_CALLBACK(on_decide_policy), &window);
    g_signal_connect(window.view, "create", G_CALLBACK(on_create), &window);
    g_signal_connect(window.view, "load-changed", G_CALLBACK(on_load_changed), &window);
    g_signal_connect(window.view, "load-failed", G_CALLBACK(on_load_failed), &window);
    g_signal_connect(window.view, "notify::title", G_CALLBACK(on_title), &window);
}

} // namespace orva::platform::gtk
