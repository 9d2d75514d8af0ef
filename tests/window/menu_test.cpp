/*
 * Tests the accelerator parser, the menu-item constructor, the nested menu-bar model with its
 * lookup by id, and the texts and shortcuts of the built-in items. parse_accelerator returns
 * either an Accelerator or an exact error text, and make_menu_item passes that error on unchanged.
 * find_menu_item is expected to search submenus at any depth.
 */
#include "window/menu.h"

#include <gtest/gtest.h>

namespace orva::window {
namespace {

// One accepted text and the Accelerator it must equal. As the cases below show, the four flags
// are, in order, the control-or-command modifier, Shift, Alt and Super, followed by the key name.
struct ValidCase {
    std::string_view text;
    Accelerator expected;
};

// The expected keys show the mapping. Letters fold to lower case, and punctuation and named keys
// take names such as "comma", "Page_Up", "BackSpace" and "KP_Add". Function keys keep an
// upper-case "F", and modifier words match in any case. "CmdOrCtrl" and "CommandOrControl" set the
// first flag, while "Cmd", "Command" and "Meta" set the Super flag. Repeated synonyms collapse
// into one flag, and "Ctrl++" reads the final "+" as the plus key.
TEST(parse_accelerator, accepts_the_syntax) {
    ValidCase const k_cases[] = {
        // The shortcuts of the application menu.
        {"CmdOrCtrl+,", {true, false, false, false, "comma"}},
        {"CmdOrCtrl+N", {true, false, false, false, "n"}},
        {"CmdOrCtrl+P", {true, false, false, false, "p"}},
        {"CmdOrCtrl+Shift+C", {true, true, false, false, "c"}},
        {"CmdOrCtrl+Shift+H", {true, true, false, false, "h"}},
        {"CmdOrCtrl+R", {true, false, false, false, "r"}},
        {"CmdOrCtrl+[", {true, false, false, false, "bracketleft"}},
        {"CmdOrCtrl+]", {true, false, false, false, "bracketright"}},
        {"CmdOrCtrl+=", {true, false, false, false, "equal"}},
        {"CmdOrCtrl+-", {true, false, false, false, "minus"}},
        {"CmdOrCtrl+0", {true, false, false, false, "0"}},
        {"CmdOrCtrl+9", {true, false, false, false, "9"}},
        // Spellings and case.
        {"CmdOrCtrl+Plus", {true, false, false, false, "plus"}},
        {"Ctrl++", {true, false, false, false, "plus"}},
        {"ctrl+shift+plus", {true, true, false, false, "plus"}},
        {"CommandOrControl+c", {true, false, false, false, "c"}},
        {"Control+Minus", {true, false, false, false, "minus"}},
        {"Alt+Option+F4", {false, false, true, false, "F4"}},
        {"Super+Cmd+Command+Meta+Q", {false, false, false, true, "q"}},
        {"SHIFT+ALT+CTRL+SUPER+x", {true, true, true, true, "x"}},
        // Keys alone and the named keys.
        {"F5", {false, false, false, false, "F5"}},
        {"f24", {false, false, false, false, "F24"}},
        {"F1", {false, false, false, false, "F1"}},
        {"Ctrl+Space", {true, false, false, false, "space"}},
        {"Ctrl+Tab", {true, false, false, false, "Tab"}},
        {"Enter", {false, false, false, false, "Return"}},
        {"Return", {false, false, false, false, "Return"}},
        {"Esc", {false, false, false, false, "Escape"}},
        {"escape", {false, false, false, false, "Escape"}},
        {"Backspace", {false, false, false, false, "BackSpace"}},
        {"Shift+Delete", {false, true, false, false, "Delete"}},
        {"Insert", {false, false, false, false, "Insert"}},
        {"Home", {false, false, false, false, "Home"}},
        {"End", {false, false, false, false, "End"}},
        {"Ctrl+PageUp", {true, false, false, false, "Page_Up"}},
        {"Ctrl+PageDown", {true, false, false, false, "Page_Down"}},
        {"Alt+Left", {false, false, true, false, "Left"}},
        {"Alt+Right", {false, false, true, false, "Right"}},
        {"Up", {false, false, false, false, "Up"}},
        {"Down", {false, false, false, false, "Down"}},
        {"Ctrl+.", {true, false, false, false, "period"}},
        {"Ctrl+/", {true, false, false, false, "slash"}},
        {"Ctrl+;", {true, false, false, false, "semicolon"}},
        {"Ctrl+\\", {true, false, false, false, "backslash"}},
        {"CmdOrCtrl+NumAdd", {true, false, false, false, "KP_Add"}},
        {"CmdOrCtrl+numsub", {true, false, false, false, "KP_Subtract"}},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.text);
        auto const parsed = parse_accelerator(c.text);
        // An ASSERT inside the loop returns from the whole test, so one rejected text skips every
        // later case. Streaming the error shows why the parse failed before *parsed could be read.
        ASSERT_TRUE(parsed.has_value()) << parsed.error();
        EXPECT_EQ(*parsed, c.expected);
    }
}

// Errors are exact texts that quote the whole accelerator. An empty input fails, and so does a
// text that ends on a modifier. An empty part between separators fails, even though "Ctrl++" alone
// is the plus key. A non-modifier before the last part fails, as does a last part that names no
// key. Function keys run only from F1 to F24 with no leading zero, digits are single, spaces are
// not trimmed and non-ASCII keys are unknown.
TEST(parse_accelerator, rejects_malformed_text) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    Case const k_cases[] = {
        {"", "empty accelerator"},
        {"Ctrl+", "accelerator \"Ctrl+\" has no key"},
        {"CmdOrCtrl+Shift", "accelerator \"CmdOrCtrl+Shift\" has no key"},
        {"Shift", "accelerator \"Shift\" has no key"},
        {"+", "empty part in accelerator \"+\""},
        {"Ctrl++C", "empty part in accelerator \"Ctrl++C\""},
        {"+Ctrl+C", "empty part in accelerator \"+Ctrl+C\""},
        {"Ctrl+A+B", "unknown modifier \"A\" in accelerator \"Ctrl+A+B\""},
        {"C+Ctrl", "unknown modifier \"C\" in accelerator \"C+Ctrl\""},
        {"Hyper+C", "unknown modifier \"Hyper\" in accelerator \"Hyper+C\""},
        {"Ctrl+Foo", "unknown key \"Foo\" in accelerator \"Ctrl+Foo\""},
        {"F0", "unknown key \"F0\" in accelerator \"F0\""},
        {"F25", "unknown key \"F25\" in accelerator \"F25\""},
        {"F05", "unknown key \"F05\" in accelerator \"F05\""},
        {"Ctrl+10", "unknown key \"10\" in accelerator \"Ctrl+10\""},
        {"Ctrl+ C", "unknown key \" C\" in accelerator \"Ctrl+ C\""},
        {"Ctrl+\xc3\xa9", "unknown key \"\xc3\xa9\" in accelerator \"Ctrl+\xc3\xa9\""},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.text);
        auto const parsed = parse_accelerator(c.text);
        // The assertion guards the call to error() below, which is only meaningful on a failed
        // result.
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error(), c.error);
    }
}

// make_menu_item keeps the id and text exactly as given and parses the optional accelerator. With
// std::nullopt the item has none, and a bad accelerator fails the whole item with the parser's own
// text.
TEST(make_menu_item, parses_the_accelerator_or_fails) {
    auto const item = make_menu_item("zoom-in", "Agrandir", "CmdOrCtrl+=");
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->id, "zoom-in");
    EXPECT_EQ(item->text, "Agrandir");
    EXPECT_EQ(item->accelerator, (Accelerator{true, false, false, false, "equal"}));

    auto const plain = make_menu_item("update", "Rechercher une mise à jour…", std::nullopt);
    ASSERT_TRUE(plain.has_value());
    EXPECT_FALSE(plain->accelerator.has_value());

    auto const bad = make_menu_item("x", "X", "CmdOrCtrl+Nope");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), "unknown key \"Nope\" in accelerator \"CmdOrCtrl+Nope\"");
}

// Builds a bar of two submenus; the second holds an item, a separator and a nested submenu.
// Dereferencing make_menu_item's result assumes that each of these accelerators parses.
TEST(menu_bar, nests_submenus_and_finds_items_by_exact_id) {
    Submenu group{"Mon travail", {}};
    group.add(*make_menu_item("go-dashboards", "Tableaux de bord", "CmdOrCtrl+1"));
    Submenu go{"Aller à", {}};
    go.add(*make_menu_item("back", "Page précédente", "CmdOrCtrl+["));
    go.add(PredefinedItem::separator);
    go.add(std::move(group));
    Submenu edit{"Édition", {}};
    edit.add(PredefinedItem::undo);
    edit.add(PredefinedItem::copy);
    // group, go and edit are moved into their parents, so only the bar is read from here on.
    MenuBar const menu{{std::move(edit), std::move(go)}};

    ASSERT_EQ(menu.submenus.size(), 2u);
    auto const& entries = menu.submenus[1].entries;
    ASSERT_EQ(entries.size(), 3u);
    // std::get throws if the entry holds a different alternative, which fails the test rather than
    // reading the wrong type.
    EXPECT_EQ(std::get<PredefinedItem>(entries[1].value), PredefinedItem::separator);
    auto const& nested = std::get<Submenu>(entries[2].value);
    EXPECT_EQ(nested.text, "Mon travail");
    ASSERT_EQ(nested.entries.size(), 1u);

    // The item two levels down is found. Ids must match exactly, with no trimming and no case
    // folding, and a submenu's text is never matched as an id.
    auto const* found = find_menu_item(menu, "go-dashboards");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->text, "Tableaux de bord");
    EXPECT_EQ(find_menu_item(menu, "back")->accelerator->key, "bracketleft");
    EXPECT_EQ(find_menu_item(menu, "go-dashboards "), nullptr);
    EXPECT_EQ(find_menu_item(menu, "Go-dashboards"), nullptr);
    EXPECT_EQ(find_menu_item(menu, "Mon travail"), nullptr);
}

// Every built-in item's text is checked, and any shortcut it has must itself parse. This keeps the
// built-in table within the syntax that parse_accelerator accepts.
TEST(predefined_items, have_the_shell_texts_and_parsable_shortcuts) {
    struct Case {
        PredefinedItem item;
        std::string_view text;
    };
    Case const k_cases[] = {
        {PredefinedItem::separator, ""},
        {PredefinedItem::about, "About"},
        {PredefinedItem::hide, "Hide"},
        {PredefinedItem::hide_others, "Hide Others"},
        {PredefinedItem::quit, "Quit"},
        {PredefinedItem::close_window, "Close Window"},
        {PredefinedItem::undo, "Undo"},
        {PredefinedItem::redo, "Redo"},
        {PredefinedItem::cut, "Cut"},
        {PredefinedItem::copy, "Copy"},
        {PredefinedItem::paste, "Paste"},
        {PredefinedItem::select_all, "Select All"},
        {PredefinedItem::toggle_full_screen, "Toggle Full Screen"},
        {PredefinedItem::minimize, "Minimize"},
        {PredefinedItem::maximize, "Maximize"},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(predefined_text(c.item), c.text);
        // The body runs only for items that have a shortcut. The separator and copy, for example,
        // have none, as the checks below expect.
        if (auto const shortcut = predefined_accelerator(c.item)) {
            EXPECT_TRUE(parse_accelerator(*shortcut).has_value());
        }
    }
    EXPECT_EQ(predefined_accelerator(PredefinedItem::quit), "CmdOrCtrl+Q");
    EXPECT_EQ(predefined_accelerator(PredefinedItem::toggle_full_screen), "F11");
    EXPECT_EQ(predefined_accelerator(PredefinedItem::copy), std::nullopt);
    EXPECT_EQ(predefined_accelerator(PredefinedItem::separator), std::nullopt);
}

} // namespace
} // namespace orva::window
