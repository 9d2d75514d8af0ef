#include "shell/application_menu.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace orva::shell {

namespace {

using window::MenuBar;
using window::MenuItem;
using window::PredefinedItem;
using window::Submenu;

struct ItemRow {
    std::string_view id;
    std::string_view text;
    std::optional<std::string_view> accelerator;
};

using Row = std::variant<ItemRow, PredefinedItem>;

struct HiddenAccelerators {
    std::string_view id;
    std::initializer_list<std::string_view> accelerators;
};

// The zoom keys as a keyboard has them beyond the shown "Ctrl+=" and
// "Ctrl+-": the "+" key (German layout, Shift+=) and the keypad.
HiddenAccelerators const k_hidden_accelerators[] = {
    {"zoom-in", {"CmdOrCtrl+Plus", "CmdOrCtrl+NumAdd"}},
    {"zoom-out", {"CmdOrCtrl+NumSub"}},
};

Result<MenuItem> make_item(std::string_view id, std::string_view text,
                           std::optional<std::string_view> accelerator) {
    auto item = window::make_menu_item(std::string(id), std::string(text), accelerator);
    if (!item) {
        return item;
    }
    for (auto const& hidden : k_hidden_accelerators) {
        if (hidden.id != id) {
            continue;
        }
        for (std::string_view text_of_key : hidden.accelerators) {
            auto parsed = window::parse_accelerator(text_of_key);
            if (!parsed) {
                return fail(parsed.error());
            }
            item->hidden_accelerators.push_back(std::move(*parsed));
        }
    }
    return item;
}

Result<Submenu> make_submenu(std::string_view text, std::initializer_list<Row> rows) {
    Submenu submenu{std::string(text), {}};
    for (Row const& row : rows) {
        if (auto const* predefined = std::get_if<PredefinedItem>(&row)) {
            submenu.add(*predefined);
            continue;
        }
        ItemRow const& item_row = std::get<ItemRow>(row);
        auto item = make_item(item_row.id, item_row.text, item_row.accelerator);
        if (!item) {
            return fail(item.error());
        }
        submenu.add(std::move(*item));
    }
    return submenu;
}

Result<Submenu> make_group(PageGroup const& group, std::span<PlatformPage const> pages) {
    Submenu submenu{std::string(group.label), {}};
    for (PlatformPage const& page : pages) {
        if (page.group != group.id) {
            continue;
        }
        auto item = make_item("go-" + std::string(page.id), page.label, page.accelerator);
        if (!item) {
            return fail(item.error());
        }
        submenu.add(std::move(*item));
    }
    return submenu;
}

constexpr auto k_separator = PredefinedItem::separator;

// "Aller à": back, forward, a separator, then one submenu per group.
Result<Submenu> make_go_to(std::span<PageGroup const> groups, std::span<PlatformPage const> pages) {
    auto submenu = make_submenu("Aller à", {
                                               ItemRow{"back", "Page précédente", "CmdOrCtrl+["},
                                               ItemRow{"forward", "Page suivante", "CmdOrCtrl+]"},
                                               k_separator,
                                           });
    if (!submenu) {
        return submenu;
    }
    for (PageGroup const& group : groups) {
        auto group_submenu = make_group(group, pages);
        if (!group_submenu) {
            return fail(group_submenu.error());
        }
        submenu->add(std::move(*group_submenu));
    }
    return submenu;
}

} // namespace

Result<MenuBar> build_menu() {
    return build_menu(PAGE_GROUPS, PAGES);
}

Result<MenuBar> build_menu(std::span<PageGroup const> groups, std::span<PlatformPage const> pages) {
    // In the order of the menu bar; the first failure is the answer.
    Result<Submenu> submenus[] = {
        make_submenu("Orva",
                     {
                         PredefinedItem::about,
                         ItemRow{"update", "Rechercher une mise à jour…", {}},
                         k_separator,
                         ItemRow{"server", "Connexion serveur…", "CmdOrCtrl+,"},
                         k_separator,
                         PredefinedItem::hide,
                         PredefinedItem::hide_others,
                         k_separator,
                         PredefinedItem::quit,
                     }),
        make_submenu("Fichier",
                     {
                         ItemRow{"new-window", "Nouvelle fenêtre", "CmdOrCtrl+N"},
                         k_separator,
                         ItemRow{"print", "Imprimer…", "CmdOrCtrl+P"},
                         ItemRow{"copy-link", "Copier l’adresse de la page", "CmdOrCtrl+Shift+C"},
                         k_separator,
                         PredefinedItem::close_window,
                     }),
        make_submenu("Édition",
                     {
                         PredefinedItem::undo,
                         PredefinedItem::redo,
                         k_separator,
                         PredefinedItem::cut,
                         PredefinedItem::copy,
                         PredefinedItem::paste,
                         PredefinedItem::select_all,
                     }),
        make_submenu("Plateforme",
                     {
                         ItemRow{"home", "Accueil", "CmdOrCtrl+Shift+H"},
                         ItemRow{"search", "Rechercher dans Orva…", "CmdOrCtrl+Shift+F"},
                         ItemRow{"assistant", "Assistant Orva", "CmdOrCtrl+Shift+A"},
                         k_separator,
                         ItemRow{"center", "Centre hors connexion", "CmdOrCtrl+Shift+Y"},
                         ItemRow{"sync", "Synchroniser maintenant", "CmdOrCtrl+Shift+S"},
                         ItemRow{"prepare", "Préparer mes espaces de travail", {}},
                         k_separator,
                         ItemRow{"offline", "Mes espaces hors connexion", {}},
                         ItemRow{"outbox", "Mes envois et accusés", {}},
                         k_separator,
                         ItemRow{"reload", "Recharger la page", "CmdOrCtrl+R"},
                     }),
        make_go_to(groups, pages),
        make_submenu("Affichage",
                     {
                         ItemRow{"zoom-in", "Agrandir", "CmdOrCtrl+="},
                         ItemRow{"zoom-out", "Réduire", "CmdOrCtrl+-"},
                         ItemRow{"zoom-reset", "Taille réelle", "CmdOrCtrl+0"},
                         k_separator,
                         PredefinedItem::toggle_full_screen,
                     }),
        make_submenu("Fenêtre",
                     {
                         PredefinedItem::minimize,
                         PredefinedItem::maximize,
                     }),
    };
    MenuBar menu;
    for (auto& submenu : submenus) {
        if (!submenu) {
            return fail(submenu.error());
        }
        menu.submenus.push_back(std::move(*submenu));
    }
    return menu;
}

} // namespace orva::shell
