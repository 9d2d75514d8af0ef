// Properties of the libcurl build that the client relies on.

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <string_view>

namespace {

TEST(Libcurl, resolves_names_on_a_thread_of_its_own_and_speaks_tls_with_openssl) {
    auto const* info = curl_version_info(CURLVERSION_NOW);
    // The total limit can only cut a hanging name resolution short when the
    // resolution runs apart from the transfer (the threaded resolver, not
    // c-ares and not a blocking call).
    EXPECT_NE(info->features & CURL_VERSION_ASYNCHDNS, 0);
    EXPECT_EQ(info->ares, nullptr);
    // The shared root store is installed through an OpenSSL SSL_CTX.
    ASSERT_NE(info->ssl_version, nullptr);
    EXPECT_TRUE(std::string_view(info->ssl_version).starts_with("OpenSSL/")) << info->ssl_version;
    EXPECT_NE(info->features & CURL_VERSION_THREADSAFE, 0);
}

} // namespace
