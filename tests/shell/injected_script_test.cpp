// The script injected into platform pages: the frozen shell object, then the
// toolbar script byte for byte as it stands in web/.

#include "shell/injected_script.h"

#include <gtest/gtest.h>

#include "support/read_file.h"
#include "support/version.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/app.h"
#include "shell/platform_window_builder.h"
#include "window/fake/fake_window_shell.h"

namespace orva::shell {
namespace {

// Expected head of the injected script: a frozen global with the build's version, the OS name and
// the settings route, then a newline, and after it the toolbar text.
constexpr char k_prefix[] =
    "window.OrvaDesktopShell=Object.freeze({version:\"" ORVA_TEST_VERSION "\",os:\"linux\","
    "settingsRoute:\"/__orva_desktop_server_settings__\"});\n";

// Reads the toolbar from the source tree, so the test fails if the embedded copy and the file ever
// differ.
std::string toolbar_file() {
    return orva::testing::read_file(std::filesystem::path(ORVA_SOURCE_DIR) / "web" / "platform-toolbar.js");
}

TEST(injected_script, is_the_frozen_object_then_the_toolbar_file) {
    std::string toolbar = toolbar_file();
    // A missing file would read as empty, and an empty embedded script would then match it.
    ASSERT_FALSE(toolbar.empty());
    EXPECT_EQ(platform_toolbar_script(), toolbar);
    EXPECT_EQ(injected_script(), k_prefix + toolbar);
}

TEST(injected_script, toolbar_carries_the_button_and_its_fallback_route) {
    std::string_view toolbar = platform_toolbar_script();
    // Spot checks of strings the toolbar depends on, including the settings route that k_prefix
    // also names.
    for (auto const* part :
         {"\"use strict\"", "\"orva-desktop-server\"", "\"Connexion serveur\"",
          "\"/__orva_desktop_server_settings__\"", "\".navbar-top\"", "OrvaDesktopCenter", "\"2000\""}) {
        SCOPED_TRACE(part);
        EXPECT_NE(toolbar.find(part), std::string_view::npos);
    }
}

TEST(build_platform_window, loads_the_url_with_the_injected_script) {
    window::fake::FakeWindowShell shell;
    auto app = core::App::create(shell);
    auto origin = url::parse("https://orva.example/")->origin();
    // The builder must keep the label and URL as given, attach the injected script, and leave the
    // title empty and the inner size unset.
    window::WindowBuilder builder = build_platform_window(*app, "popup-1", "https://orva.example/x/", origin);
    EXPECT_EQ(builder.label, "popup-1");
    EXPECT_EQ(builder.url, "https://orva.example/x/");
    EXPECT_EQ(builder.initialization_script, injected_script());
    EXPECT_EQ(builder.title, "");
    EXPECT_FALSE(builder.inner_size);
}

} // namespace
} // namespace orva::shell
