#pragma once
// How a libcurl result code maps to the client's three error kinds. Pure;
// callable from any thread.

#include "http/http.h"

namespace orva::http {

// `code` is a CURLcode other than CURLE_OK. `tunnel_failed` is true when the
// request went through a proxy tunnel that was never established.
ErrorKind classify_curl_error(int code, bool tunnel_failed);

} // namespace orva::http
