#pragma once
// A menu accelerator (menu.h) in GTK's own notation, e.g. "<Control><Shift>c",
// as gtk_accelerator_parse() reads it. Any thread; no GTK call.

#include <string>

#include "window/menu.h"

namespace orva::window::gtk {

[[nodiscard]] std::string accelerator_name(Accelerator const& accelerator);

} // namespace orva::window::gtk
