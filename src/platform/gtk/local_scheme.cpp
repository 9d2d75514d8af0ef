// Local content: orva://localhost/… served from the asset provider.
#include <libsoup/soup.h>

#include "platform/asset_provider.h"
#include "platform/gtk/shell_impl.h"
#include "platform/local_content.h"

namespace orva::platform::gtk {

namespace {

// The path exactly as the URL writes it (still percent-encoded): the key rule
// decodes it itself.
std::string_view raw_path(std::string_view url) {
    std::string_view rest = url.substr(url.find("://") + 3);
    std::size_t start = rest.find('/');
    // A URL with no '/' after the host has no path, so an empty path is returned.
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

// Called once per request. data is the Impl that register_local_scheme passed, so that Impl must
// stay alive as long as the web context can issue requests.
void serve(WebKitURISchemeRequest* request, gpointer data) {
    auto* shell = static_cast<GtkWindowShell::Impl*>(data);
    std::string_view url = webkit_uri_scheme_request_get_uri(request);
    // Without an asset provider every request gets a not-found error, including well-formed local
    // URLs.
    if (!is_local_content_url(url) || !shell->config.assets) {
        finish_not_found(request, "not local content");
        return;
    }
    std::optional<std::string> body;
    std::string key;
    // The first candidate key that has an asset wins. key keeps that candidate because the content
    // type and the policy both depend on the matched key, not on the raw path.
    for (auto& candidate : asset_key_candidates(raw_path(url))) {
        body = shell->config.assets->get_asset(candidate);
        if (body) {
            key = std::move(candidate);
            break;
        }
    }
    if (!body) {
        finish_not_found(request, "local asset not found");
        return;
    }
    gsize size = body->size();
    // g_bytes_new copies the body, so the local string may go out of scope. The stream holds its
    // own reference to the bytes, which is why they can be unreferenced right away.
    GBytes* bytes = g_bytes_new(body->data(), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, std::string(content_type_for_key(key)).c_str());
    // The Content-Security-Policy header is only sent for keys that need a policy and only when a
    // policy is configured. The configured policy is extended with the hashes the provider reports
    // for this asset.
    if (key_needs_policy(key) && shell->config.content_security_policy) {
        std::string policy = policy_with_hashes(*shell->config.content_security_policy,
                                                shell->config.assets->asset_csp_hashes(key));
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The request has finished with the response, so this drops the local reference.
    g_object_unref(response);
}

} // namespace

void register_local_scheme(GtkWindowShell::Impl& shell) {
    std::string scheme(k_local_scheme);
    // The destroy notify is nullptr, so nothing is released when the scheme goes away. The shell
    // reference passed as user data is held for as long as the context exists.
    webkit_web_context_register_uri_scheme(shell.context, scheme.c_str(), serve, &shell, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell.context);
    // Local: pages that are not local cannot load or link to it. Display
    // isolated: only pages of this scheme can display its URLs.
    webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_display_isolated(security, scheme.c_str());
    // A secure scheme does not trigger mixed-content warnings when an HTTPS page includes it.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

} // namespace orva::platform::gtk
