// Local content: orva://localhost/… served from the asset provider.
#include <libsoup/soup.h>

#include <expected>

#include "window/asset_provider.h"
#include "window/gtk/shell_impl.h"
#include "window/local_content.h"

namespace orva::window::gtk {

namespace {

// The path exactly as the URL writes it (still percent-encoded): the key rule
// decodes it itself.
std::string_view raw_path(std::string_view url) {
    std::string_view rest = url.substr(url.find("://") + 3);
    std::size_t start = rest.find('/');
    if (start == std::string_view::npos) {
        return {};
    }
    rest.remove_prefix(start);
    return rest.substr(0, rest.find_first_of("?#"));
}

void finish_not_found(WebKitURISchemeRequest* request, char const* message) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// What a request of local content answers: the asset and its headers.
struct Answer {
    std::string body;
    std::string content_type;
    std::optional<std::string> policy; // the Content-Security-Policy header
};

// The answer to `url`, or the reason for "not found".
std::expected<Answer, char const*> answer_for(ApplicationConfig const& config, std::string_view url) {
    if (!is_local_content_url(url) || !config.assets) {
        return std::unexpected("not local content");
    }
    for (auto& key : asset_key_candidates(raw_path(url))) {
        if (auto body = config.assets->get_asset(key)) {
            Answer answer{std::move(*body), std::string(content_type_for_key(key)), std::nullopt};
            if (key_needs_policy(key) && config.content_security_policy) {
                answer.policy =
                    policy_with_hashes(*config.content_security_policy, config.assets->asset_csp_hashes(key));
            }
            return answer;
        }
    }
    return std::unexpected("local asset not found");
}

void finish_with(WebKitURISchemeRequest* request, Answer const& answer) {
    gsize size = answer.body.size();
    GBytes* bytes = g_bytes_new(answer.body.data(), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    if (answer.policy) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Security-Policy", answer.policy->c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    auto* shell = static_cast<GtkWindowShell::Impl*>(data);
    auto answer = guard_callback(
        "local content request", std::expected<Answer, char const*>(std::unexpected("local content failed")),
        [&] { return answer_for(shell->config(), webkit_uri_scheme_request_get_uri(request)); });
    if (!answer) {
        finish_not_found(request, answer.error());
        return;
    }
    finish_with(request, *answer);
}

} // namespace

void register_local_scheme(GtkWindowShell::Impl& shell) {
    std::string scheme(k_local_scheme);
    webkit_web_context_register_uri_scheme(shell.context, scheme.c_str(), serve, &shell, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell.context);
    // Local: pages that are not local cannot load or link to it. Display
    // isolated: only pages of this scheme can display its URLs.
    webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_display_isolated(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

} // namespace orva::window::gtk
