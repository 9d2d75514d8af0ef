#pragma once
// The application menu as plain data: a menu bar of submenus holding the
// program's own items, the shell's predefined items and nested submenus, plus
// the parser of the accelerator syntax ("CmdOrCtrl+Shift+C"). The GTK side
// turns a `MenuBar` into widgets (gtk/menu_bar.cpp) and an `Accelerator`
// into GTK's notation (gtk/accelerator_name.h); nothing here knows about GTK.
//
// Everything here is a value type without shared state: any thread may build
// or read its own menu. The GTK side builds its widgets on the main thread.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace orva::window {

// A parsed accelerator. `key` is an X keysym name ("c", "5", "F5", "plus",
// "equal", "minus", "comma", "bracketleft", "Page_Up", …), as
// gtk_accelerator_parse() and gdk_keyval_from_name() expect it; letters are
// lower case, since Shift is a modifier of its own.
struct Accelerator {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
    std::string key;

    friend bool operator==(Accelerator const&, Accelerator const&) = default;
};

// Parses "Modifier+…+Key". Modifiers, in any case: CmdOrCtrl and
// CommandOrControl (Ctrl on this system), Ctrl/Control, Cmd/Command/Super/Meta,
// Alt/Option, Shift. The key comes last: a letter, a digit, F1–F24, a named
// key (Plus, Minus, Space, Tab, Enter/Return, Escape/Esc, Backspace, Delete,
// Insert, Home, End, PageUp, PageDown, Up, Down, Left, Right, the keypad's
// NumAdd and NumSub, …) or one of the punctuation characters
// - = , . / ; ' ` \ [ ] (and "+" itself as "Ctrl++").
// Fails with an English description naming the text.
[[nodiscard]] Result<Accelerator> parse_accelerator(std::string_view text);

// The shell's standard items. Their texts and shortcuts are the shell's own;
// the program gives them none.
enum class PredefinedItem {
    separator,
    about,
    hide,
    hide_others,
    quit,
    close_window,
    undo,
    redo,
    cut,
    copy,
    paste,
    select_all,
    toggle_full_screen,
    minimize,
    maximize,
};

// The shell's English text of a predefined item ("" for the separator).
[[nodiscard]] std::string_view predefined_text(PredefinedItem item);

// The shell's own shortcut of a predefined item, in the accelerator syntax,
// when it has one: Quit "CmdOrCtrl+Q", Close Window "CmdOrCtrl+W", Toggle
// Full Screen "F11". The editing items have none: the web view with the
// focus handles Ctrl+Z, Ctrl+C, … itself, and the page sees those keys first.
[[nodiscard]] std::optional<std::string_view> predefined_accelerator(PredefinedItem item);

// One of the program's own items: enabled, no check mark, no icon. Choosing
// it reports `id` to the program.
struct MenuItem {
    std::string id;
    std::string text;
    std::optional<Accelerator> accelerator;
    // More keys that choose the item without being shown beside it. GTK
    // matches an accelerator by keysym, so "Ctrl+=" misses Ctrl with the
    // "+" key of a German keyboard, Ctrl+Shift+= and the keypad's "+": each
    // needs one of these to reach the same item.
    std::vector<Accelerator> hidden_accelerators;
};

// Makes an item, parsing its accelerator; an unparsable accelerator is the
// parser's error and makes no item.
[[nodiscard]] Result<MenuItem> make_menu_item(std::string id, std::string text,
                                              std::optional<std::string_view> accelerator);

struct MenuEntry;

struct Submenu {
    std::string text;
    std::vector<MenuEntry> entries;

    void add(MenuItem item);
    void add(PredefinedItem item);
    void add(Submenu submenu);
};

// One row of a submenu. The variant is the whole truth: a program item, a
// predefined item, or a nested submenu.
struct MenuEntry {
    std::variant<MenuItem, PredefinedItem, Submenu> value;
};

// The menu bar: its top-level submenus, in order.
struct MenuBar {
    std::vector<Submenu> submenus;
};

// The program item with this id anywhere in the menu (ids are matched
// exactly), or null. The pointer lives as long as the menu is not changed.
[[nodiscard]] MenuItem const* find_menu_item(MenuBar const& menu, std::string_view id);

} // namespace orva::window
