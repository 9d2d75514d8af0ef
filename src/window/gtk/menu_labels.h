#pragma once
// The texts of the shell's predefined menu items as GTK's own translations
// give them, so that a French desktop reads them in French: the stock labels
// ("Stock label" context of the "gtk30" domain, with their mnemonic
// underscores) and, where GTK has no stock label, its window-menu strings
// (Minimize, Maximize, Hide %s, Hide Others, without context or mnemonic).
// An absent translation is GTK's English msgid.
//
// GTK binds its domain when it starts (gtk_init_check sets the locale and
// the domain's codeset, even when no display can be opened): before that
// every label is English. Main thread, after gtk_init_check.

#include <string>
#include <string_view>

#include "window/menu.h"

namespace orva::window::gtk {

// A label for gtk_menu_item_new_with_mnemonic ("" for the separator);
// `product_name` fills "Hide %s", its own underscores doubled.
[[nodiscard]] std::string predefined_label(PredefinedItem item, std::string_view product_name);

} // namespace orva::window::gtk
