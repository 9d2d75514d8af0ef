// The page's channel to the shell: a page posts a command message through
// the "orva" script-message handler and gets the reply as the message's
// answer. Every page and frame can post here, so every message is untrusted
// input, bounded and parsed strictly (ipc.h) before it becomes a call.
#include "window/gtk/shell_impl.h"

#include <cstdio>
#include <thread>

#include "base/log_text.h"
#include "identity.h"

namespace orva::window::gtk {

namespace {

constexpr char const* k_message_channel = "orva";

void reply_with(WebKitScriptMessageReply* reply, JSCContext* context, std::string const& text) {
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

// Answers the message with the shell's refusal, and one line on the
// standard error stream. The refusal may quote the page's command name: the
// line quotes it escaped and cut (log_text.h).
void refuse(WebWindow& window, WebKitScriptMessageReply* reply, JSCContext* context, std::string const& why) {
    std::fprintf(stderr, "%s: refused a page message in window \"%s\": %s\n", identity::k_program_name,
                 window.label.c_str(), log_text(why).c_str());
    reply_with(reply, context, encode_reply({false, why}));
}

void receive(WebWindow& window, JSCValue* value, WebKitScriptMessageReply* reply) {
    GtkWindowShell::Impl& shell = *window.shell;
    JSCContext* context = jsc_value_get_context(value);
    if (!jsc_value_is_string(value)) {
        refuse(window, reply, context, "malformed command message: not a text");
        return;
    }
    char* text = jsc_value_to_string(value);
    auto message = parse_page_message(text ? text : "");
    g_free(text);
    if (!message) {
        refuse(window, reply, context, message.error());
        return;
    }
    CommandCall call;
    call.command = std::move(message->command);
    call.args = std::move(message->args);
    call.window_label = window.label;
    call.webview_label = window.label;
    call.url = window.committed_url;

    // The reply and its context stay ours until the answer is delivered, on
    // the main thread whichever thread answers.
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    Responder responder(call.command, [&shell, reply, context](Responder::Answer answer) {
        auto deliver = [reply, context, text = encode_reply(answer)] {
            reply_with(reply, context, text);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        };
        if (shell.self->is_main_thread()) {
            deliver();
        } else {
            post_to_main(std::move(deliver));
        }
    });
    window.serve_page_call(call, std::move(responder));
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    bool received = guard_callback("script-message-with-reply-received", false, [&] {
        receive(window_of(data), value, reply);
        return true;
    });
    if (!received) {
        webkit_script_message_reply_return_error_message(reply, "the shell could not read the message");
    }
    return TRUE;
}

} // namespace

void connect_page_bridge(WebWindow& window) {
    webkit_user_content_manager_register_script_message_handler_with_reply(window.content, k_message_channel,
                                                                           nullptr);
    std::string const signal = std::string("script-message-with-reply-received::") + k_message_channel;
    g_signal_connect(window.content, signal.c_str(), G_CALLBACK(on_script_message), &window);
}

} // namespace orva::window::gtk
