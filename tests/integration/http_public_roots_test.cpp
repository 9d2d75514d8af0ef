// The shipped client trusts only the public roots compiled into it: the test
// authority, known to the system's tools nowhere, is not among them.

#include <gtest/gtest.h>

#include "http/embedded_roots.h"
#include "http/http.h"
#include "integration/loopback.h"

namespace {

using namespace std::chrono_literals;
namespace http = orva::http;

TEST(HttpPublicRoots, embeds_the_public_roots) {
    auto const roots = http::detail::embedded_roots();
    EXPECT_GT(roots.count, 100u);
    http::ClientSettings settings;
    settings.total_limit = 5s;
    EXPECT_TRUE(http::build_client(settings));
}

TEST(HttpPublicRoots, a_private_authority_fails_the_connection) {
    orva::testing::OriginServer server(nlohmann::json{{"body", "{}"}});
    // Were the system's store consulted (OpenSSL's default paths or
    // libcurl's built-in bundle), these would make it trust the server.
    orva::testing::ScopedEnv env;
    env.set("SSL_CERT_FILE", orva::testing::pki_dir() + "/ca.pem");
    env.set("SSL_CERT_DIR", orva::testing::pki_dir());
    env.set("CURL_CA_BUNDLE", orva::testing::pki_dir() + "/ca.pem");
    http::ClientSettings settings;
    settings.total_limit = 5s;
    auto const client = http::build_client(settings);
    ASSERT_TRUE(client);
    auto const response = http::execute_http_request(*client, http::Request{server.base_url(), {}, {}});
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, http::ErrorKind::connect) << response.error().detail;
    // The request never left the client.
    EXPECT_TRUE(server.stats()["requests"].empty());
}

} // namespace
