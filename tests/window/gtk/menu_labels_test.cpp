// The predefined items' texts come from GTK's own catalogue: French on a
// French desktop, GTK's English otherwise. GTK binds its catalogue as it
// starts, also when no display can be opened, so no display is needed.

#include "window/gtk/menu_labels.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <clocale>

#include "support/french_locale.h"
#include "support/temp_dir.h"

namespace orva::window::gtk {
namespace {

struct Case {
    PredefinedItem item;
    std::string_view label;
};

// Starts GTK without a display under the locale that the environment names.
void start_gtk() {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    EXPECT_FALSE(gtk_init_check(nullptr, nullptr));
    std::setlocale(LC_ALL, ""); // again, should GTK have started before in this process
}

TEST(predefined_label, a_french_desktop_reads_gtks_french_labels) {
    orva::testing::TempDir dir("orva-locale");
    ASSERT_TRUE(orva::testing::use_french_locale(dir.path())) << "localedef fr_FR failed";
    start_gtk();
    Case const cases[] = {
        {PredefinedItem::about, "À _propos"},
        {PredefinedItem::hide, "Masquer Orva Desktop"},
        {PredefinedItem::hide_others, "Masquer les autres"},
        {PredefinedItem::quit, "_Quitter"},
        {PredefinedItem::close_window, "_Fermer"},
        {PredefinedItem::undo, "A_nnuler"},
        {PredefinedItem::redo, "_Rétablir"},
        {PredefinedItem::cut, "Co_uper"},
        {PredefinedItem::copy, "_Copier"},
        {PredefinedItem::paste, "C_oller"},
        {PredefinedItem::select_all, "_Tout sélectionner"},
        {PredefinedItem::toggle_full_screen, "_Plein écran"},
        {PredefinedItem::minimize, "Réduire"},
        {PredefinedItem::maximize, "Maximiser"},
        {PredefinedItem::separator, ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(predefined_text(c.item)));
        EXPECT_EQ(predefined_label(c.item, "Orva Desktop"), c.label);
    }
}

TEST(predefined_label, without_a_translation_gtks_english_text) {
    ::setenv("LANG", "C.UTF-8", 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LANGUAGE");
    start_gtk();
    Case const cases[] = {
        {PredefinedItem::about, "_About"},
        {PredefinedItem::hide, "Hide Mon__Appli"}, // the name's "_" stays a "_"
        {PredefinedItem::hide_others, "Hide Others"},
        {PredefinedItem::quit, "_Quit"},
        {PredefinedItem::close_window, "_Close"},
        {PredefinedItem::select_all, "Select _All"},
        {PredefinedItem::toggle_full_screen, "_Fullscreen"},
        {PredefinedItem::minimize, "Minimize"},
        {PredefinedItem::maximize, "Maximize"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(predefined_text(c.item)));
        EXPECT_EQ(predefined_label(c.item, "Mon_Appli"), c.label);
    }
}

} // namespace
} // namespace orva::window::gtk
