/*
 * Returns the three embedded page-interface scripts as string views, in the fixed order pages
 * receive them.
 */
#include "window/gtk/page_api.h"

// Generated from page_api/*.js (cmake/OrvaEmbed.cmake).
#include "page_api_core_js.h"
#include "page_api_notification_js.h"
#include "page_api_updater_js.h"

namespace orva::window::gtk {

std::array<std::string_view, 3> page_api_scripts() {
    // Core stays first, because the notification and updater scripts add themselves to the invoke
    // object it defines.
    return {k_page_api_core_js, k_page_api_notification_js, k_page_api_updater_js};
}

} // namespace orva::window::gtk
