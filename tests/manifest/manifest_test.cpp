/*
 * Checks the application manifest that create_context builds from an asset table and, optionally,
 * an icon system: identity, security policy, bundle icons, updater settings, page scripts, package
 * data, permissions and window icon. Each test builds a fresh manifest from a default-constructed
 * AssetTable, which still has to serve /index.html. Only the window-icon test passes a second
 * argument, NoIconSystem, to see the icon left out while the other fields are unchanged. Some
 * checks read files under ORVA_SOURCE_DIR, so they need the source tree on disk.
 */
#include "manifest/manifest.h"

#include <gtest/gtest.h>

#include "support/version.h"

#include <algorithm>
#include <filesystem>
#include <sodium.h>

#include "updater/update_key.h"

namespace orva::manifest {
namespace {

// Reports a 32 by 32 icon size but returns no module handle, so the manifest's icon loading has
// nothing to load from; load_icon and read_dib_bits return empty and zero if reached.
class NoIconSystem final : public IconSystem {
public:
    system::IconMetrics icon_metrics() const override { return {32, 32}; }
    system::ModuleResources const* module_handle() const override { return nullptr; }
    std::optional<system::IconInfo> load_icon(system::ModuleResources const&, std::uint16_t, std::uint32_t,
                                              std::uint32_t) const override {
        return std::nullopt;
    }
    std::uint32_t read_dib_bits(system::IconBitmap const&, std::uint32_t, std::uint32_t,
                                std::span<std::uint8_t>) const override {
        return 0;
    }
};

TEST(manifest, identity_and_policy) {
    ApplicationManifest m = create_context(AssetTable{});
    EXPECT_EQ(m.product_name, "Orva Desktop");
    EXPECT_EQ(m.version, ORVA_TEST_VERSION);
    EXPECT_EQ(m.identifier, "org.ilvo.desktop");
    ASSERT_TRUE(m.content_security_policy.has_value());
    EXPECT_EQ(*m.content_security_policy, "default-src 'self'; img-src 'self' data:; style-src 'self' "
                                          "'unsafe-inline'; script-src 'self' 'unsafe-inline'");
    EXPECT_EQ(m.content_security_policy->size(), 109u);
    EXPECT_TRUE(m.windows.empty());
    EXPECT_EQ(m.frontend_dir, "web");
    EXPECT_FALSE(m.fixed_runtime_dir.has_value());
}

TEST(manifest, bundle_icons_in_order_and_present_in_the_tree) {
    ApplicationManifest m = create_context(AssetTable{});
    std::vector<std::string> const expected = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                               "icons/icon.icns", "icons/icon.ico"};
    EXPECT_EQ(m.bundle_icons, expected);
    for (auto const& path : m.bundle_icons) {
        SCOPED_TRACE(path);
        // Paths are relative to ORVA_SOURCE_DIR, so each listed icon must exist as a regular file
        // in the source tree, not only be named in the manifest.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(ORVA_SOURCE_DIR) / path));
    }
}

TEST(manifest, update_configuration_has_no_endpoint_and_the_signing_key) {
    ApplicationManifest m = create_context(AssetTable{});
    EXPECT_TRUE(m.plugin_config.updater.endpoints.empty());
    EXPECT_EQ(m.plugin_config.updater.pubkey, updater::k_update_public_key);
    // 152 Base64 characters decode to at most 114 bytes.
    EXPECT_EQ(m.plugin_config.updater.pubkey.size(), 152u);
    // The key is the Base64 of a two-line minisign public-key file.
    ASSERT_GE(sodium_init(), 0);
    // The buffer takes the encoded size, which is always more than the decoded size, so decoding
    // cannot run out of room; it is cut down to the decoded length afterwards.
    std::string file(m.plugin_config.updater.pubkey.size(), '\0');
    std::size_t length = 0;
    // With nullptr for the ignored characters, any whitespace or stray character makes decoding
    // fail, and with nullptr for the end pointer the call returns -1 unless the whole input is
    // parsed; so 0 means the entire key decoded.
    ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(file.data()), file.size(),
                                m.plugin_config.updater.pubkey.data(), m.plugin_config.updater.pubkey.size(),
                                nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    file.resize(length);
    EXPECT_TRUE(file.starts_with("untrusted comment: ")) << file;
    // Two newline characters mean both lines of the file end with one.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 2);
}

TEST(manifest, page_api_is_on_with_the_shells_three_scripts) {
    ApplicationManifest m = create_context(AssetTable{});
    EXPECT_TRUE(m.with_global_page_api);
    // The vector comparison also fixes the order: invoke, then notification, then updater.
    EXPECT_EQ(m.page_api_scripts,
              (std::vector<PageApiScript>{PageApiScript::invoke, PageApiScript::notification,
                                          PageApiScript::updater}));
}

TEST(manifest, package_identity) {
    ApplicationManifest m = create_context(AssetTable{});
    EXPECT_EQ(m.package_info.name, "Orva Desktop");
    // Version parts are compared as text, and the empty pre-release and build parts show that
    // neither is set.
    EXPECT_EQ(m.package_info.version.major, "0");
    EXPECT_EQ(m.package_info.version.minor, "4");
    EXPECT_EQ(m.package_info.version.patch, "3");
    EXPECT_TRUE(m.package_info.version.pre_release.empty());
    EXPECT_TRUE(m.package_info.version.build.empty());
    EXPECT_EQ(m.package_info.authors, "Orva");
    EXPECT_EQ(m.package_info.description, "Application desktop Orva");
    EXPECT_EQ(m.package_info.package_name, "orva-desktop");
}

TEST(manifest, carries_the_asset_table_and_the_permission_table) {
    ApplicationManifest m = create_context(AssetTable{});
    EXPECT_TRUE(m.assets.get_asset("/index.html").has_value());
    PermissionTable const& table = permission_table();
    // Equal sizes plus every table key being present mean the manifest has exactly the table's
    // keys; the grants under them are not compared.
    ASSERT_EQ(m.permissions.allowed.size(), table.allowed.size());
    EXPECT_FALSE(m.permissions.allowed.empty());
    for (auto const& [key, grants] : table.allowed) {
        EXPECT_TRUE(m.permissions.allowed.contains(key)) << key.group << ':' << key.name;
    }
    // For denials only the counts are compared.
    EXPECT_EQ(m.permissions.denied.size(), table.denied.size());
}

TEST(manifest, window_icon_from_the_executable_or_absent) {
    // The one-argument call takes the icon from the executable, and it must come out as 32 by 32.
    ApplicationManifest with_icon = create_context(AssetTable{});
    ASSERT_TRUE(with_icon.window_icon.has_value());
    EXPECT_EQ(with_icon.window_icon->width, 32u);
    EXPECT_EQ(with_icon.window_icon->height, 32u);
    // Four bytes per pixel: 32 × 32 × 4 = 4096.
    EXPECT_EQ(with_icon.window_icon->rgba.size(), 32u * 32u * 4u);

    // NoIconSystem gives no module, so window_icon stays empty instead of the whole manifest
    // failing.
    ApplicationManifest without = create_context(AssetTable{}, NoIconSystem{});
    EXPECT_FALSE(without.window_icon.has_value());
    EXPECT_EQ(without.product_name, "Orva Desktop"); // the rest is made all the same
}

} // namespace
} // namespace orva::manifest
