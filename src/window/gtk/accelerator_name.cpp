/*
 * Builds the accelerator string by putting one tag before the key for each modifier that is set,
 * in a fixed order: Control, Shift, Alt, Super.
 */
#include "window/gtk/accelerator_name.h"

namespace orva::window::gtk {

std::string accelerator_name(Accelerator const& accelerator) {
    std::string name;
    if (accelerator.ctrl) {
        name += "<Control>";
    }
    if (accelerator.shift) {
        name += "<Shift>";
    }
    if (accelerator.alt) {
        name += "<Alt>";
    }
    if (accelerator.super) {
        name += "<Super>";
    }
    // With no modifier set, the result is the key alone; with alt and super set, it is
    // "<Alt><Super>" followed by the key.
    return name + accelerator.key;
}

} // namespace orva::window::gtk
