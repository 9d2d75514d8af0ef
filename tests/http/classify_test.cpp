// How libcurl's result codes become the client's three error kinds.

#include <gtest/gtest.h>

#include <curl/curl.h>

#include "http/classify.h"

namespace {

using orva::http::classify_curl_error;
using orva::http::ErrorKind;

// Checks classify_curl_error against a table of libcurl codes. The rows show that the tunnel flag
// changes only CURLE_RECV_ERROR, moving it from other to connect, while a time-out stays a
// time-out either way.
TEST(CurlErrorKinds, time_out_then_connection_then_anything_else) {
    struct Case {
        CURLcode code;
        // This is passed as the second argument of classify_curl_error and stands for whether the
        // tunnel set-up failed.
        bool tunnel_failed;
        ErrorKind kind;
    };
    Case const cases[] = {
        {CURLE_OPERATION_TIMEDOUT, false, ErrorKind::timeout},
        // A time-out while the tunnel was being set up is still a time-out.
        {CURLE_OPERATION_TIMEDOUT, true, ErrorKind::timeout},
        {CURLE_COULDNT_RESOLVE_HOST, false, ErrorKind::connect},
        {CURLE_COULDNT_RESOLVE_PROXY, false, ErrorKind::connect},
        {CURLE_COULDNT_CONNECT, false, ErrorKind::connect},
        {CURLE_SSL_CONNECT_ERROR, false, ErrorKind::connect},
        {CURLE_PEER_FAILED_VERIFICATION, false, ErrorKind::connect},
        {CURLE_PROXY, false, ErrorKind::connect},
        {CURLE_RECV_ERROR, true, ErrorKind::connect},
        {CURLE_RECV_ERROR, false, ErrorKind::other},
        {CURLE_GOT_NOTHING, false, ErrorKind::other},
        {CURLE_SEND_ERROR, false, ErrorKind::other},
        {CURLE_WEIRD_SERVER_REPLY, false, ErrorKind::other},
        {CURLE_UNSUPPORTED_PROTOCOL, false, ErrorKind::other},
        {CURLE_PARTIAL_FILE, false, ErrorKind::other},
        {CURLE_WRITE_ERROR, false, ErrorKind::other},
    };
    for (auto const& c : cases) {
        // The rows carry no names, so libcurl's own text for the code labels any row that fails.
        SCOPED_TRACE(curl_easy_strerror(c.code));
        EXPECT_EQ(classify_curl_error(c.code, c.tunnel_failed), c.kind);
    }
}

} // namespace
