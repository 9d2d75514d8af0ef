#pragma once
// The application menu: seven submenus of French items, "Aller à" made from
// the pages table and its groups, and the window shell's predefined items in
// their places. Its items' ids reach `handle_menu_event` (menu_actions.h).
//
// Threads: pure; start-up builds it once on the main thread and hands it to
// the window shell.

#include <span>

#include "base/result.h"
#include "shell/pages.h"
#include "window/menu.h"

namespace orva::shell {

// The menu of `PAGE_GROUPS` and `PAGES`. An accelerator that does not parse
// is the parser's error, and no menu is made.
[[nodiscard]] Result<window::MenuBar> build_menu();

// The same with other tables for "Aller à": each group's submenu holds the
// rows of `pages` whose `group` is its id, in the order of `pages`.
[[nodiscard]] Result<window::MenuBar> build_menu(std::span<PageGroup const> groups,
                                                 std::span<PlatformPage const> pages);

} // namespace orva::shell
