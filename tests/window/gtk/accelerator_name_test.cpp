/*
 * Each shortcut text goes through parse_accelerator, and accelerator_name must then render the
 * parsed value as the GTK string listed beside it. The table shows the rules. Repeated spellings
 * of one modifier collapse: "Alt+Option" gives a single <Alt>. Modifiers come out as Control,
 * Shift, Alt, Super, whatever order they are written in. Letters become lowercase, and punctuation
 * becomes a key name such as comma.
 */
#include "window/gtk/accelerator_name.h"

#include <gtest/gtest.h>

namespace orva::window::gtk {
namespace {

// The menu bar hands these names to gtk_accelerator_parse(); that GTK reads
// them as the keys meant is shown by the menu's GUI test, with real key presses.
TEST(accelerator_name, is_gtk_notation) {
    // Each case pairs a shortcut text with the exact GTK name it must produce.
    struct Case {
        std::string_view text;
        std::string_view gtk_name;
    };
    // In "Ctrl++" the first plus separates the parts and the second is the key itself.
    Case const k_cases[] = {
        // The shortcuts of the application menu.
        {"CmdOrCtrl+,", "<Control>comma"},
        {"CmdOrCtrl+N", "<Control>n"},
        {"CmdOrCtrl+P", "<Control>p"},
        {"CmdOrCtrl+Shift+C", "<Control><Shift>c"},
        {"CmdOrCtrl+Shift+H", "<Control><Shift>h"},
        {"CmdOrCtrl+R", "<Control>r"},
        {"CmdOrCtrl+[", "<Control>bracketleft"},
        {"CmdOrCtrl+]", "<Control>bracketright"},
        {"CmdOrCtrl+=", "<Control>equal"},
        {"CmdOrCtrl+-", "<Control>minus"},
        {"CmdOrCtrl+0", "<Control>0"},
        {"CmdOrCtrl+9", "<Control>9"},
        // Spellings and case.
        {"CmdOrCtrl+Plus", "<Control>plus"},
        {"Ctrl++", "<Control>plus"},
        {"ctrl+shift+plus", "<Control><Shift>plus"},
        {"CommandOrControl+c", "<Control>c"},
        {"Control+Minus", "<Control>minus"},
        {"Alt+Option+F4", "<Alt>F4"},
        {"Super+Cmd+Command+Meta+Q", "<Super>q"},
        {"SHIFT+ALT+CTRL+SUPER+x", "<Control><Shift><Alt><Super>x"},
        // Keys alone and the named keys.
        {"F5", "F5"},
        {"f24", "F24"},
        {"F1", "F1"},
        {"Ctrl+Space", "<Control>space"},
        {"Ctrl+Tab", "<Control>Tab"},
        {"Enter", "Return"},
        {"Return", "Return"},
        {"Esc", "Escape"},
        {"escape", "Escape"},
        {"Backspace", "BackSpace"},
        {"Shift+Delete", "<Shift>Delete"},
        {"Insert", "Insert"},
        {"Home", "Home"},
        {"End", "End"},
        {"Ctrl+PageUp", "<Control>Page_Up"},
        {"Ctrl+PageDown", "<Control>Page_Down"},
        {"Alt+Left", "<Alt>Left"},
        {"Alt+Right", "<Alt>Right"},
        {"Up", "Up"},
        {"Down", "Down"},
        {"Ctrl+.", "<Control>period"},
        {"Ctrl+/", "<Control>slash"},
        {"Ctrl+;", "<Control>semicolon"},
        {"Ctrl+\\", "<Control>backslash"},
    };
    for (auto const& c : k_cases) {
        // All cases run inside one test, so the trace names the text that failed.
        SCOPED_TRACE(c.text);
        auto const parsed = parse_accelerator(c.text);
        // A parse failure prints its error and ends the whole test, so the later cases are
        // skipped.
        ASSERT_TRUE(parsed.has_value()) << parsed.error();
        EXPECT_EQ(accelerator_name(*parsed), c.gtk_name);
    }
}

} // namespace
} // namespace orva::window::gtk
