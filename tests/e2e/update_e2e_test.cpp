// Updates with the whole program: which key each build of the program
// verifies its update packages against.

#include <gtest/gtest.h>

#include <string>

#include "desktop_support.h"
#include "gui_support.h"
#include "platform/updater/update_key.h"
#include "support/base64.h"

namespace orva::test {
namespace {

// The shipped program verifies packages with the built-in key (or the one
// that ORVA_UPDATE_PUBLIC_KEY gives the whole build) and holds no other; the
// test build holds only the test key pair's.
TEST(update_keys, the_shipped_program_keeps_its_key_and_only_the_test_build_has_the_test_key) {
    std::string const shipped = read_file(shipped_program());
    std::string const test_build = read_file(test_program());
    std::string const built_in(platform::updater::k_update_public_key);
    std::string const test_key =
        orva::testing::base64(read_file(std::string(ORVA_BINARY_DIR) + "/test-pki/update.pub"));
    std::string const replacement = ORVA_UPDATE_PUBLIC_KEY_FILE;
    std::string const shipped_key =
        replacement.empty() ? built_in : orva::testing::base64(read_file(replacement));
    ASSERT_FALSE(shipped.empty());
    ASSERT_FALSE(test_build.empty());

    EXPECT_NE(shipped.find(shipped_key), std::string::npos);
    EXPECT_EQ(shipped.find(test_key), std::string::npos);
    EXPECT_NE(test_build.find(test_key), std::string::npos);
    EXPECT_EQ(test_build.find(shipped_key), std::string::npos);
}

} // namespace
} // namespace orva::test
