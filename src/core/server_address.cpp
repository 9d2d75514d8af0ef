/*
 * Turns a typed server address into a canonical HTTPS URL with root path, checks that stored text
 * is already in that form, and derives a default label from host and port. Failures are single
 * French sentences returned through `fail`.
 */
#include "core/server_address.h"

#include <utility>

#include "core/text.h"

namespace orva::core {

namespace {

constexpr char k_empty_address[] = "Indiquez l\u2019adresse Web de votre institution.";
constexpr char k_invalid_address[] = "Adresse de serveur invalide.";
constexpr char k_not_https[] = "Utilisez une adresse HTTPS sans identifiant, paramètre ni fragment.";

} // namespace

Result<url::Url> normalize_server_address(std::string_view text) {
    std::string_view trimmed = trim_white_space(text);
    if (trimmed.empty()) {
        return fail(k_empty_address);
    }
    std::string candidate(trimmed);
    if (trimmed.find("://") == std::string_view::npos) {
        candidate.insert(0, "https://");
    }
    auto parsed = url::parse(candidate);
    if (!parsed) {
        return fail(k_invalid_address);
    }
    // An empty password is no password under the URL Standard, so an empty
    // `password()` covers both.
    if (parsed->scheme() != "https" || !parsed->host() || !parsed->username().empty() ||
        !parsed->password().empty() || parsed->query() || parsed->fragment()) {
        return fail(k_not_https);
    }
    parsed->set_path_segments({""});
    return std::move(*parsed);
}

bool is_normalized_server_url(std::string_view text) {
    auto normalized = normalize_server_address(text);
    return normalized && normalized->serialize() == text;
}

// A URL without a host is labelled by its full text. Otherwise the port is appended only when
// `port()` has a value, so host x with port 8443 gives "x:8443".
std::string default_server_label(url::Url const& url) {
    if (!url.host()) {
        return url.serialize();
    }
    std::string label = url.host()->serialized;
    if (url.port()) {
        label += ':';
        label += std::to_string(*url.port());
    }
    return label;
}

} // namespace orva::core
