#include "window/gtk/menu_labels.h"

#include <glib.h>

namespace orva::window::gtk {

namespace {

constexpr char const* k_domain = "gtk30";

// Measured in GTK 3.24's French catalogue (libgtk-3-common): "_Undo" is
// "A_nnuler" with the context "Stock label"; "Minimize" has no such context
// and comes back untranslated with it, but "Réduire" without.
std::string stock_label(char const* msgid) {
    return g_dpgettext2(k_domain, "Stock label", msgid);
}

std::string window_label(char const* msgid) {
    return g_dgettext(k_domain, msgid);
}

// Doubles every "_" so that the text shows as it is in a mnemonic label.
std::string without_mnemonics(std::string_view text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '_') {
            out += '_';
        }
    }
    return out;
}

} // namespace

std::string predefined_label(PredefinedItem item, std::string_view product_name) {
    switch (item) {
    case PredefinedItem::separator:
        return "";
    case PredefinedItem::about:
        return stock_label("_About");
    case PredefinedItem::hide: {
        std::string text = window_label("Hide %s");
        if (auto at = text.find("%s"); at != std::string::npos) {
            text.replace(at, 2, without_mnemonics(product_name));
        }
        return text;
    }
    case PredefinedItem::hide_others:
        return window_label("Hide Others");
    case PredefinedItem::quit:
        return stock_label("_Quit");
    case PredefinedItem::close_window:
        return stock_label("_Close");
    case PredefinedItem::undo:
        return stock_label("_Undo");
    case PredefinedItem::redo:
        return stock_label("_Redo");
    case PredefinedItem::cut:
        return stock_label("Cu_t");
    case PredefinedItem::copy:
        return stock_label("_Copy");
    case PredefinedItem::paste:
        return stock_label("_Paste");
    case PredefinedItem::select_all:
        return stock_label("Select _All");
    case PredefinedItem::toggle_full_screen:
        return stock_label("_Fullscreen");
    case PredefinedItem::minimize:
        return window_label("Minimize");
    case PredefinedItem::maximize:
        return window_label("Maximize");
    }
    return "";
}

} // namespace orva::window::gtk
