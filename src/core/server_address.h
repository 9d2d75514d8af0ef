#pragma once
// What counts as a server address and how it is written down. Every place
// that stores, compares, opens or probes a server works with the text of the
// URL that `normalize_server_address` returns (the server URL text: scheme
// "https", host, port unless 443, path "/"). Pure; callable from any thread.

#include <string>
#include <string_view>

#include "base/result.h"
#include "url/url.h"

namespace orva::core {

// Typed text to server URL, or one of three French messages.
[[nodiscard]] Result<url::Url> normalize_server_address(std::string_view text);

// True when `text` already is a server URL text, byte for byte.
bool is_normalized_server_url(std::string_view text);

// The name shown for a server the user did not name: the host, with ":port"
// when the URL keeps one.
std::string default_server_label(url::Url const& url);

} // namespace orva::core
