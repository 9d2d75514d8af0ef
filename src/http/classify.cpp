#include "http/classify.h"

#include <curl/curl.h>

namespace orva::http {

ErrorKind classify_curl_error(int code, bool tunnel_failed) {
    switch (static_cast<CURLcode>(code)) {
    case CURLE_OPERATION_TIMEDOUT:
        return ErrorKind::timeout;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
        return ErrorKind::connect;
    default:
        // A proxy that refused or dropped the CONNECT request leaves libcurl
        // with a receive error; the tunnel is still part of the connection.
        return tunnel_failed ? ErrorKind::connect : ErrorKind::other;
    }
}

} // namespace orva::http
