/*
 * Fills the application manifest from build constants, the permission table and a window icon
 * loaded through an icon system. The one-argument form uses the executable's own icon system; the
 * two-argument form takes any `IconSystem`, so the icon source can be swapped.
 */
#include "manifest/manifest.h"

#include <utility>

#include "identity.h"
#include "updater/update_key.h"

namespace orva::manifest {

ApplicationManifest create_context(AssetTable assets) {
    return create_context(std::move(assets), ExecutableIconSystem{});
}

ApplicationManifest create_context(AssetTable assets, IconSystem const& icons) {
    // Designated initializers must follow the member order of `ApplicationManifest`. `permissions`
    // copies the shared table that `permission_table()` builds on first use. The update endpoints
    // stay empty, and the public key comes from the updater.
    ApplicationManifest manifest{
        .product_name = identity::k_product_name,
        .version = identity::k_version,
        .identifier = identity::k_identifier,
        .content_security_policy = std::string(k_content_security_policy),
        .windows = {},
        .frontend_dir = std::string(k_frontend_dir),
        .bundle_icons = {k_bundle_icons.begin(), k_bundle_icons.end()},
        .plugin_config = {.updater = {.endpoints = {}, .pubkey = std::string(updater::update_public_key())}},
        .fixed_runtime_dir = std::nullopt,
        .with_global_page_api = true,
        .page_api_scripts = {PageApiScript::invoke, PageApiScript::notification, PageApiScript::updater},
        .package_info =
            {
                .name = identity::k_product_name,
                // A constant of the build that the tests parse too; it cannot fail here.
                .version = updater::parse_version(identity::k_version).value(),
                .authors = "Orva",
                .description = "Application desktop Orva",
                .package_name = identity::k_program_name,
            },
        .window_icon = load_default_window_icon(icons),
        .assets = std::move(assets),
        .permissions = permission_table(),
    };
    return manifest;
}

} // namespace orva::manifest
