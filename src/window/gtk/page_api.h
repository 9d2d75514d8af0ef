#pragma once
// The page-interface scripts, embedded at build time from page_api/*.js, in
// the order they are put into every page: the invoke object, then the
// notification and update interfaces that add themselves to it.

#include <array>
#include <string_view>

namespace orva::window::gtk {

[[nodiscard]] std::array<std::string_view, 3> page_api_scripts();

} // namespace orva::window::gtk
