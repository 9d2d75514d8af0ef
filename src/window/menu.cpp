/*
 * Turns accelerator text into an Accelerator. It splits the text at "+", resolves every part but
 * the last through the case-insensitive modifier table, and resolves the last through the key
 * rules. It also supplies the shell's texts and default shortcuts for predefined items. It builds
 * the menu tree and searches it. make_menu_item runs the parser, so an item with an unparsable
 * accelerator is never made. Submenu::add wraps each kind of child in a MenuEntry, and
 * find_menu_item walks the tree depth first.
 */
#include "window/menu.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <utility>

#include "unicode/ascii.h"

namespace orva::window {

namespace {

using unicode::ascii_lower;
using unicode::ascii_lowercase;

// Aliases fold into these four kinds. Repeating a modifier just sets the same flag again, so
// "Ctrl+Control+A" parses the same as "Ctrl+A".
enum class ModifierKind { ctrl, shift, alt, super };

struct NamedModifier {
    std::string_view name; // lower case
    ModifierKind kind;
};

// "CmdOrCtrl" means the Ctrl key everywhere but on macOS.
constexpr std::array k_modifiers{
    NamedModifier{"cmdorctrl", ModifierKind::ctrl}, NamedModifier{"commandorcontrol", ModifierKind::ctrl},
    NamedModifier{"ctrl", ModifierKind::ctrl},      NamedModifier{"control", ModifierKind::ctrl},
    NamedModifier{"cmd", ModifierKind::super},      NamedModifier{"command", ModifierKind::super},
    NamedModifier{"super", ModifierKind::super},    NamedModifier{"meta", ModifierKind::super},
    NamedModifier{"alt", ModifierKind::alt},        NamedModifier{"option", ModifierKind::alt},
    NamedModifier{"shift", ModifierKind::shift},
};

struct NamedKey {
    std::string_view name; // lower case
    // The X keysym name stored in Accelerator::key.
    std::string_view keysym;
};

// Searched only after the single-character and function-key rules. Names are compared after
// lowercasing, so "PageUp" matches "pageup" and both "quote" and "'" give "apostrophe".
constexpr std::array k_keys{
    NamedKey{"plus", "plus"},
    NamedKey{"+", "plus"},
    NamedKey{"minus", "minus"},
    NamedKey{"-", "minus"},
    NamedKey{"=", "equal"},
    NamedKey{"equal", "equal"},
    NamedKey{",", "comma"},
    NamedKey{"comma", "comma"},
    NamedKey{".", "period"},
    NamedKey{"period", "period"},
    NamedKey{"/", "slash"},
    NamedKey{"slash", "slash"},
    NamedKey{"\\", "backslash"},
    NamedKey{"backslash", "backslash"},
    NamedKey{";", "semicolon"},
    NamedKey{"semicolon", "semicolon"},
    NamedKey{"'", "apostrophe"},
    NamedKey{"quote", "apostrophe"},
    NamedKey{"`", "grave"},
    NamedKey{"backquote", "grave"},
    NamedKey{"[", "bracketleft"},
    NamedKey{"bracketleft", "bracketleft"},
    NamedKey{"]", "bracketright"},
    NamedKey{"bracketright", "bracketright"},
    NamedKey{"space", "space"},
    NamedKey{"tab", "Tab"},
    NamedKey{"enter", "Return"},
    NamedKey{"return", "Return"},
    NamedKey{"escape", "Escape"},
    NamedKey{"esc", "Escape"},
    NamedKey{"backspace", "BackSpace"},
    NamedKey{"delete", "Delete"},
    NamedKey{"del", "Delete"},
    NamedKey{"insert", "Insert"},
    NamedKey{"home", "Home"},
    NamedKey{"end", "End"},
    NamedKey{"pageup", "Page_Up"},
    NamedKey{"pagedown", "Page_Down"},
    NamedKey{"up", "Up"},
    NamedKey{"down", "Down"},
    NamedKey{"left", "Left"},
    NamedKey{"right", "Right"},
    NamedKey{"numadd", "KP_Add"},
    NamedKey{"numsub", "KP_Subtract"},
};

// The whole token is lowercased and compared, with no trimming, so " Ctrl" with a space is
// unknown.
std::optional<ModifierKind> find_modifier(std::string_view token) {
    std::string const name = ascii_lowercase(token);
    for (auto const& m : k_modifiers) {
        if (m.name == name) {
            return m.kind;
        }
    }
    return std::nullopt;
}

// A single letter is lowercased, so "A" gives "a". A single character outside letters and digits,
// such as "+" or ",", goes on to the table.
std::optional<std::string> find_key(std::string_view token) {
    if (token.size() == 1) {
        char const c = ascii_lower(token[0]);
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            return std::string(1, c);
        }
    }
    std::string const name = ascii_lowercase(token);
    // Only "f" followed by one or two characters is tried as a function key. A non-digit sets
    // number to -1, so a token such as "fx" falls through to the table.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
        int number = 0;
        for (char c : name.substr(1)) {
            if (c < '0' || c > '9') {
                number = -1;
                break;
            }
            number = number * 10 + (c - '0');
        }
        // "F05" is not a key name; F1 to F24 are.
        if (number >= 1 && number <= 24 && name[1] != '0') {
            std::string key(1, 'F');
            // Appends the digits that follow the "f", keeping them as written.
            key.append(name, 1);
            return key;
        }
    }
    for (auto const& k : k_keys) {
        if (k.name == name) {
            return std::string(k.keysym);
        }
    }
    return std::nullopt;
}

// Wraps the text in double quotes for messages without escaping anything inside it.
std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    out.append(text);
    out.push_back('"');
    return out;
}

} // namespace

// Worked traces: "Ctrl++" splits into "Ctrl" and "+", the plus key. "Ctrl+" ends with an empty
// part and has no key. "+" splits into two empty parts and fails on the first. "A" alone gives key
// "a" with no modifiers.
Result<Accelerator> parse_accelerator(std::string_view text) {
    if (text.empty()) {
        return fail("empty accelerator");
    }
    // Split at "+". A "+" at the very end after another "+" is the plus key
    // itself ("Ctrl++"); any other empty part is malformed.
    std::vector<std::string_view> tokens;
    std::string_view rest = text;
    while (true) {
        auto const plus = rest.find('+');
        if (plus == std::string_view::npos) {
            tokens.push_back(rest);
            break;
        }
        tokens.push_back(rest.substr(0, plus));
        rest.remove_prefix(plus + 1);
        // rest equals "+" only when that "+" ends the text directly after another "+".
        if (rest == "+") {
            tokens.push_back(rest);
            break;
        }
    }

    Accelerator accelerator;
    // Every part except the last must be a modifier.
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i].empty()) {
            return fail("empty part in accelerator " + quoted(text));
        }
        auto const modifier = find_modifier(tokens[i]);
        if (!modifier) {
            return fail("unknown modifier " + quoted(tokens[i]) + " in accelerator " + quoted(text));
        }
        switch (*modifier) {
        case ModifierKind::ctrl:
            accelerator.ctrl = true;
            break;
        case ModifierKind::shift:
            accelerator.shift = true;
            break;
        case ModifierKind::alt:
            accelerator.alt = true;
            break;
        case ModifierKind::super:
            accelerator.super = true;
            break;
        }
    }
    std::string_view const last = tokens.back();
    if (last.empty()) {
        return fail("accelerator " + quoted(text) + " has no key");
    }
    auto key = find_key(last);
    if (!key) {
        // Separates a text made only of modifiers, such as "Ctrl+Shift", from a key name that is
        // not recognized.
        if (find_modifier(last)) {
            return fail("accelerator " + quoted(text) + " has no key");
        }
        return fail("unknown key " + quoted(last) + " in accelerator " + quoted(text));
    }
    accelerator.key = std::move(*key);
    return accelerator;
}

std::string_view predefined_text(PredefinedItem item) {
    switch (item) {
    case PredefinedItem::separator:
        return "";
    case PredefinedItem::about:
        return "About";
    case PredefinedItem::hide:
        return "Hide";
    case PredefinedItem::hide_others:
        return "Hide Others";
    case PredefinedItem::quit:
        return "Quit";
    case PredefinedItem::close_window:
        return "Close Window";
    case PredefinedItem::undo:
        return "Undo";
    case PredefinedItem::redo:
        return "Redo";
    case PredefinedItem::cut:
        return "Cut";
    case PredefinedItem::copy:
        return "Copy";
    case PredefinedItem::paste:
        return "Paste";
    case PredefinedItem::select_all:
        return "Select All";
    case PredefinedItem::toggle_full_screen:
        return "Toggle Full Screen";
    case PredefinedItem::minimize:
        return "Minimize";
    case PredefinedItem::maximize:
        return "Maximize";
    }
    // Reached only for a value outside the listed enumerators. Builds without assertions return
    // the empty text.
    assert(false && "unknown predefined item");
    return "";
}

std::optional<std::string_view> predefined_accelerator(PredefinedItem item) {
    switch (item) {
    case PredefinedItem::quit:
        return "CmdOrCtrl+Q";
    case PredefinedItem::close_window:
        return "CmdOrCtrl+W";
    case PredefinedItem::toggle_full_screen:
        return "F11";
    // The editing keys belong to the web view, which handles them itself;
    // as menu shortcuts they would reach the window before the page.
    case PredefinedItem::undo:
    case PredefinedItem::redo:
    case PredefinedItem::cut:
    case PredefinedItem::copy:
    case PredefinedItem::paste:
    case PredefinedItem::select_all:
    case PredefinedItem::separator:
    case PredefinedItem::about:
    case PredefinedItem::hide:
    case PredefinedItem::hide_others:
    case PredefinedItem::minimize:
    case PredefinedItem::maximize:
        return std::nullopt;
    }
    // Reached only for a value outside the listed enumerators.
    return std::nullopt;
}

Result<MenuItem> make_menu_item(std::string id, std::string text,
                                std::optional<std::string_view> accelerator) {
    // hidden_accelerators starts empty. Without accelerator text the item has no accelerator.
    MenuItem item{std::move(id), std::move(text), std::nullopt, {}};
    if (accelerator) {
        auto parsed = parse_accelerator(*accelerator);
        if (!parsed) {
            // The parser's message is passed on unchanged.
            return fail(parsed.error());
        }
        item.accelerator = std::move(*parsed);
    }
    return item;
}

// Entries keep the order in which they were added.
void Submenu::add(MenuItem item) {
    entries.push_back(MenuEntry{std::move(item)});
}

void Submenu::add(PredefinedItem item) {
    entries.push_back(MenuEntry{item});
}

void Submenu::add(Submenu submenu) {
    entries.push_back(MenuEntry{std::move(submenu)});
}

namespace {

// Depth first in entry order: an item inside a nested submenu is found before any later sibling
// entry. When ids repeat, the first in that order wins.
MenuItem const* find_in(Submenu const& submenu, std::string_view id) {
    for (auto const& entry : submenu.entries) {
        if (auto const* item = std::get_if<MenuItem>(&entry.value); item && item->id == id) {
            return item;
        }
        if (auto const* nested = std::get_if<Submenu>(&entry.value)) {
            if (auto const* found = find_in(*nested, id)) {
                return found;
            }
        }
    }
    return nullptr;
}

} // namespace

// The pointer points into the MenuBar's vectors, so any change to the menu can leave it dangling.
MenuItem const* find_menu_item(MenuBar const& menu, std::string_view id) {
    for (auto const& submenu : menu.submenus) {
        if (auto const* found = find_in(submenu, id)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace orva::window
