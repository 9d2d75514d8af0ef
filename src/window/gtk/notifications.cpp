#include "system/notifications.h"

#include <glib.h>
#include <libnotify/notify.h>

#include <mutex>
#include <optional>
#include <string>

#include "base/callback_guard.h"
#include "identity.h"

namespace orva::system {

namespace {

constexpr char const* k_app_name = identity::k_product_name;

// libnotify is not thread-safe, and its D-Bus proxy delivers the daemon's
// signals ("closed", actions) to the main context of the thread that made
// it. So every libnotify call runs on one thread of its own, which owns that
// context and iterates it: notifications never touch the GTK main loop, the
// blocking D-Bus call never runs on the main thread, and a notification is
// released on the thread that handles its signals.
struct Service {
    GMainContext* context = nullptr;
    // Whether the notification server reads bodies as markup, once it has
    // answered (service thread only).
    std::optional<bool> body_markup;
};

gpointer run_service(gpointer data) {
    guard_callback("notification thread", [&] {
        auto* context = static_cast<GMainContext*>(data);
        g_main_context_push_thread_default(context);
        notify_init(k_app_name);
        GMainLoop* loop = g_main_loop_new(context, FALSE);
        g_main_loop_run(loop); // runs until the process ends
        g_main_loop_unref(loop);
    });
    return nullptr;
}

Service& service() {
    static Service instance;
    static std::once_flag started;
    std::call_once(started, [] {
        instance.context = g_main_context_new();
        GThread* thread = g_thread_new("orva-notify", run_service, g_main_context_ref(instance.context));
        g_thread_unref(thread); // detached: it lives as long as the process
    });
    return instance;
}

struct Request {
    std::string title;
    std::string body;
};

// A server that reads bodies as markup (dunst by default) takes tags out of
// a body and, on a tag it does not know, shows the text without them and
// its summary unformatted: a page's title in a body could change what is
// shown. The protocol leaves escaping "&", "<" and ">" to the client then.
// Summaries are plain text for every server. Asked once the server answers.
bool body_markup() {
    std::optional<bool>& known = service().body_markup;
    if (!known) {
        GList* capabilities = notify_get_server_caps(); // null when no server answers
        if (capabilities == nullptr) {
            return false;
        }
        known = g_list_find_custom(capabilities, "body-markup", [](gconstpointer a, gconstpointer b) {
                    return g_strcmp0(static_cast<char const*>(a), static_cast<char const*>(b));
                }) != nullptr;
        g_list_free_full(capabilities, g_free);
    }
    return *known;
}

std::string escape_markup(std::string const& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

gboolean show(gpointer data) {
    guard_callback("show notification", [&] {
        auto const* request = static_cast<Request const*>(data);
        std::string const body = body_markup() ? escape_markup(request->body) : request->body;
        NotifyNotification* notification =
            notify_notification_new(request->title.c_str(), body.c_str(), nullptr);
        GError* error = nullptr;
        if (!notify_notification_show(notification, &error)) {
            g_clear_error(&error); // no session bus or no daemon: nothing is shown
        }
        g_object_unref(notification);
    });
    return G_SOURCE_REMOVE;
}

void release(gpointer data) {
    guard_callback("notification release", [&] { delete static_cast<Request*>(data); });
}

} // namespace

void notify(std::string const& title, std::string const& body) {
    GMainContext* context = service().context;
    g_main_context_invoke_full(context, G_PRIORITY_DEFAULT, show, new Request{title, body}, release);
}

} // namespace orva::system
