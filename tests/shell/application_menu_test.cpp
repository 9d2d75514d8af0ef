// The application menu: its seven submenus in order, every item's id, text
// and shortcut, the predefined items in their places, and "Aller à" made
// from the pages table.

#include "shell/application_menu.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace orva::shell {
namespace {

using window::MenuBar;
using window::MenuEntry;
using window::MenuItem;
using window::PredefinedItem;
using window::Submenu;

// An accelerator in GTK's notation ("<Control><Shift>c"), which reads well
// in the tables below.
std::string notation(window::Accelerator const& accelerator) {
    // Modifiers go in a fixed order (Control, Shift, Alt, Super), then the key. An accelerator
    // with ctrl and shift set and key "c" therefore reads "<Control><Shift>c", and the expected
    // strings below must follow that order.
    std::string text;
    text += accelerator.ctrl ? "<Control>" : "";
    text += accelerator.shift ? "<Shift>" : "";
    text += accelerator.alt ? "<Alt>" : "";
    text += accelerator.super ? "<Super>" : "";
    return text + accelerator.key;
}

// One entry as a line: "id|text|accelerator" for the program's items (the
// accelerator in GTK's notation, "-" when none), "(name)" for predefined
// ones, "[text]" for a nested submenu.
std::string describe(MenuEntry const& entry) {
    // An item without a visible accelerator shows "-", so "update|Rechercher une mise à jour…|-"
    // means no shortcut. Hidden accelerators are left out here and checked in
    // ids_are_unique_and_only_zoom_has_hidden_keys.
    if (auto const* item = std::get_if<MenuItem>(&entry.value)) {
        return item->id + "|" + item->text + "|" + (item->accelerator ? notation(*item->accelerator) : "-");
    }
    if (auto const* predefined = std::get_if<PredefinedItem>(&entry.value)) {
        // The separator is spelled out here rather than passed to predefined_text. Every other
        // predefined item shows, in parentheses, the text predefined_text returns for it, as
        // "(About)".
        return *predefined == PredefinedItem::separator
                   ? "(separator)"
                   : "(" + std::string(window::predefined_text(*predefined)) + ")";
    }
    // Whatever is neither an item nor a predefined item is read as a Submenu, and std::get throws
    // std::bad_variant_access if it is not one. Only the title is shown, so a group's own entries
    // are compared by a separate describe call.
    return "[" + std::get<Submenu>(entry.value).text + "]";
}

std::vector<std::string> describe(Submenu const& submenu) {
    std::vector<std::string> lines;
    for (auto const& entry : submenu.entries) {
        lines.push_back(describe(entry));
    }
    return lines;
}

// On failure the check reports build_menu's error, which gtest streams only when the check fails.
// An empty MenuBar then comes back, so each test fails on its own comparisons instead of reading a
// failed result.
MenuBar menu() {
    auto built = build_menu();
    EXPECT_TRUE(built) << built.error();
    return built.value_or(MenuBar{});
}

TEST(build_menu, has_the_seven_submenus_in_order) {
    std::vector<std::string> texts;
    for (auto const& submenu : menu().submenus) {
        texts.push_back(submenu.text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Orva", "Fichier", "Édition", "Plateforme", "Aller à",
                                               "Affichage", "Fenêtre"}));
}

TEST(build_menu, fixed_submenus_hold_their_items_and_the_predefined_ones) {
    MenuBar const bar = menu();
    // Stops the test before the loop indexes past the end of a shorter bar.
    ASSERT_EQ(bar.submenus.size(), 7u);
    using Lines = std::vector<std::string>;
    // Entry 4, "Aller à", is listed only down to its five group titles; what each group holds is
    // compared in go_to_holds_the_thirty_pages_by_group.
    std::array<Lines, 7> const expected = {
        Lines{"(About)", "update|Rechercher une mise à jour…|-", "(separator)",
              "server|Connexion serveur…|<Control>comma", "(separator)", "(Hide)", "(Hide Others)",
              "(separator)", "(Quit)"},
        Lines{"new-window|Nouvelle fenêtre|<Control>n", "(separator)", "print|Imprimer…|<Control>p",
              "copy-link|Copier l’adresse de la page|<Control><Shift>c", "(separator)", "(Close Window)"},
        Lines{"(Undo)", "(Redo)", "(separator)", "(Cut)", "(Copy)", "(Paste)", "(Select All)"},
        Lines{"home|Accueil|<Control><Shift>h", "search|Rechercher dans Orva…|<Control><Shift>f",
              "assistant|Assistant Orva|<Control><Shift>a", "(separator)",
              "center|Centre hors connexion|<Control><Shift>y",
              "sync|Synchroniser maintenant|<Control><Shift>s", "prepare|Préparer mes espaces de travail|-",
              "(separator)", "offline|Mes espaces hors connexion|-", "outbox|Mes envois et accusés|-",
              "(separator)", "reload|Recharger la page|<Control>r"},
        Lines{"back|Page précédente|<Control>bracketleft", "forward|Page suivante|<Control>bracketright",
              "(separator)", "[Mon travail]", "[Échanger]", "[Outils du bureau]", "[Gestion]",
              "[Aide et compte]"},
        Lines{"zoom-in|Agrandir|<Control>equal", "zoom-out|Réduire|<Control>minus",
              "zoom-reset|Taille réelle|<Control>0", "(separator)", "(Toggle Full Screen)"},
        Lines{"(Minimize)", "(Maximize)"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Names the submenu in a failure, so a mismatch tells which of the seven differs.
        SCOPED_TRACE(bar.submenus[i].text);
        EXPECT_EQ(describe(bar.submenus[i]), expected[i]);
    }
}

TEST(build_menu, go_to_holds_the_thirty_pages_by_group) {
    MenuBar const bar = menu();
    ASSERT_EQ(bar.submenus.size(), 7u);
    Submenu const& go_to = bar.submenus[4];
    // The eight entries are back, forward, a separator and the five groups, which puts the first
    // group at index 3.
    ASSERT_EQ(go_to.entries.size(), 8u);
    using Lines = std::vector<std::string>;
    // The groups hold 6, 6, 6, 8 and 4 pages, 30 in all, and only nine pages carry a shortcut,
    // Control with 1 to 9.
    std::array<Lines, 5> const expected = {
        Lines{"go-dashboards|Tableaux de bord|<Control>1", "go-tasks|Mes tâches et attributions|<Control>2",
              "go-requests|Requêtes|<Control>3", "go-projects|Gestion des projets|-",
              "go-dossiers|Fil des dossiers|-", "go-documents|Formulaires publiés|-"},
        Lines{"go-team|Vimu|<Control>4", "go-cloud|Cloud|<Control>5", "go-mail|Webmail|<Control>6",
              "go-agenda|Agenda|<Control>7", "go-collaboration|Centre de collaboration|-",
              "go-meet_code|Rejoindre une réunion (identifiant)|-"},
        Lines{"go-bureau|Outils du bureau|<Control>8", "go-translator|Traducteur|-", "go-prompt|Prompt|-",
              "go-analysis|Analyse|<Control>9", "go-sites|Générateur de sites|-",
              "go-templates|Galerie des modèles|-"},
        Lines{"go-finance|Gestion financière|-", "go-hr|Personnel|-",
              "go-logistics|Patrimoine et logistique|-", "go-procurement|Passation des marchés|-",
              "go-monitoring|Suivi et évaluation|-", "go-seals|Sceaux|-", "go-cards|Cartes et pointage|-",
              "go-audit|Journal d'audit|-"},
        Lines{"go-space|Mon espace|-", "go-account|Mon compte|-", "go-services|Mes services|-",
              "go-help|Aide|-"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The offset 3 skips back, forward and the separator. get_if gives null for an entry that
        // is not a submenu, and the assertion stops before it is dereferenced.
        auto const* group = std::get_if<Submenu>(&go_to.entries[3 + i].value);
        ASSERT_NE(group, nullptr);
        SCOPED_TRACE(group->text);
        EXPECT_EQ(describe(*group), expected[i]);
    }
}

TEST(build_menu, ids_are_unique_and_only_zoom_has_hidden_keys) {
    MenuBar const bar = menu();
    std::set<std::string> ids;
    int items = 0;
    // A lambda cannot name itself, so visit takes itself as self to recurse. Nested submenus are
    // walked depth first, which brings the thirty pages inside "Aller à" into the checks.
    auto visit = [&](auto const& self, Submenu const& submenu) -> void {
        for (auto const& entry : submenu.entries) {
            if (auto const* nested = std::get_if<Submenu>(&entry.value)) {
                self(self, *nested);
            } else if (auto const* item = std::get_if<MenuItem>(&entry.value)) {
                ++items;
                // insert returns false as second when the id is already in the set, so a repeat
                // anywhere in the bar fails and names the id.
                EXPECT_TRUE(ids.insert(item->id).second) << item->id;
                std::vector<std::string> hidden;
                for (auto const& accelerator : item->hidden_accelerators) {
                    hidden.push_back(notation(accelerator));
                }
                std::vector<std::string> expected;
                // expected stays empty for every other id, so any hidden accelerator outside
                // zoom-in and zoom-out fails. Order within a list counts: plus before KP_Add.
                if (item->id == "zoom-in") {
                    expected = {"<Control>plus", "<Control>KP_Add"};
                } else if (item->id == "zoom-out") {
                    expected = {"<Control>KP_Subtract"};
                }
                EXPECT_EQ(hidden, expected) << item->id;
            }
        }
    };
    for (auto const& submenu : bar.submenus) {
        visit(visit, submenu);
    }
    // The 19 are 2 in Orva, 3 in Fichier, 9 in Plateforme, back and forward in Aller à, and 3 in
    // Affichage; Édition and Fenêtre hold only predefined items.
    EXPECT_EQ(items, 49); // 19 fixed items and 30 pages
}

TEST(build_menu, an_unparsable_shortcut_makes_no_menu) {
    std::array<PageGroup, 1> const groups = {PageGroup{"work", "Mon travail"}};
    std::array<PlatformPage, 2> const pages = {
        PlatformPage{"a", "A", "/a/", "work", "CmdOrCtrl+1", true},
        PlatformPage{"b", "B", "/b/", "work", "CmdOrCtrl+Foo", false},
    };
    // The first page's shortcut is valid, yet one bad key in the second makes the whole build fail
    // rather than drop that item. The error quotes both the key and the full shortcut.
    auto built = build_menu(groups, pages);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), "unknown key \"Foo\" in accelerator \"CmdOrCtrl+Foo\"");

    // Other tables make their own "Aller à".
    std::array<PlatformPage, 1> const good = {PlatformPage{"a", "A", "/a/", "work", {}, true}};
    auto other = build_menu(groups, good);
    ASSERT_TRUE(other);
    // A table with a single group yields the fixed back, forward and separator followed by that
    // one group's title.
    EXPECT_EQ(describe(other->submenus[4]),
              (std::vector<std::string>{"back|Page précédente|<Control>bracketleft",
                                        "forward|Page suivante|<Control>bracketright", "(separator)",
                                        "[Mon travail]"}));
}

} // namespace
} // namespace orva::shell
