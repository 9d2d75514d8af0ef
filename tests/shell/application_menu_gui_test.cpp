// The application menu on the GTK shell, with real windows, pages and key
// presses under Xvfb + openbox: what the menu bar shows (in French on a
// French desktop), which keys reach its items from any window and which
// reach the page, the French keyboard's digits, and what the predefined
// items do to their window.

#include <gtk/gtk.h>

#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/application_menu.h"
#include "shell_fixture.h"
#include "support/french_locale.h"
#include "support/version.h"
#include "window/gtk/menu_labels.h"

namespace orva::shell {
namespace {

using namespace std::chrono_literals;
using window::PredefinedItem;
using Strings = std::vector<std::string>;

constexpr char k_product[] = "Orva Desktop";

// A page with two text fields; it reports every key that is not a modifier,
// and the fields' values on request.
constexpr char k_page[] = R"(<!doctype html><html><head><meta charset=utf-8><title>Page</title></head>
<body><input id=field value="copy-me"><input id=other>
<script>
function report(o) { window.__ORVA__.core.invoke('report', o); }
addEventListener('keydown', function (e) {
  if (['Control', 'Shift', 'Alt'].indexOf(e.key) < 0) report({key: e.key, code: e.code});
}, true);
addEventListener('load', function () {
  document.getElementById('field').focus();
  report({loaded: location.pathname});
});
</script></body></html>)";

// --- The menu bar's widgets, as the user sees them

GtkWindow* toplevel_titled(std::string const& title) {
    GList* all = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* at = all; at != nullptr; at = at->next) {
        char const* text = gtk_window_get_title(GTK_WINDOW(at->data));
        if (text != nullptr && title == text) {
            found = GTK_WINDOW(at->data);
        }
    }
    g_list_free(all);
    return found;
}

GtkWidget* find_menu_bar(GtkWidget* widget) {
    if (GTK_IS_MENU_BAR(widget)) {
        return widget;
    }
    GtkWidget* found = nullptr;
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* at = children; at != nullptr && found == nullptr; at = at->next) {
            found = find_menu_bar(GTK_WIDGET(at->data));
        }
        g_list_free(children);
    }
    return found;
}

// The shortcut that the item's label shows (the visible one of its
// accelerators), in GTK's words for the desktop's language.
std::string shown_shortcut(GtkWidget* item) {
    std::string shown;
    GList* closures = gtk_widget_list_accel_closures(item);
    for (GList* at = closures; at != nullptr; at = at->next) {
        auto* closure = static_cast<GClosure*>(at->data);
        GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
        GtkAccelKey* key = group == nullptr ? nullptr
                                            : gtk_accel_group_find(
                                                  group,
                                                  [](GtkAccelKey*, GClosure* candidate, gpointer wanted) {
                                                      return candidate == wanted ? TRUE : FALSE;
                                                  },
                                                  closure);
        if (key != nullptr && (key->accel_flags & GTK_ACCEL_VISIBLE) != 0) {
            gchar* label = gtk_accelerator_get_label(key->accel_key, key->accel_mods);
            shown = label;
            g_free(label);
        }
    }
    g_list_free(closures);
    return shown;
}

struct Row {
    std::string text; // "—" for a separator; the label as given (mnemonics with "_")
    std::string shortcut;
    GtkWidget* item = nullptr;
    GtkWidget* submenu = nullptr;
};

std::vector<Row> rows(GtkWidget* shell) {
    std::vector<Row> found;
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* at = children; at != nullptr; at = at->next) {
        GtkWidget* item = GTK_WIDGET(at->data);
        Row row;
        row.item = item;
        if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
            row.text = "—";
        } else {
            row.text = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
            row.submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
            row.shortcut = shown_shortcut(item);
        }
        found.push_back(row);
    }
    g_list_free(children);
    return found;
}

// "text [shortcut]" per row; a nested submenu as "text >".
Strings describe(std::vector<Row> const& menu) {
    Strings lines;
    for (auto const& row : menu) {
        std::string line = row.text;
        if (!row.shortcut.empty()) {
            line += " [" + row.shortcut + "]";
        }
        if (row.submenu != nullptr && line != "—") {
            line += " >";
        }
        lines.push_back(line);
    }
    return lines;
}

class MenuTest : public test::ShellTest {
protected:
    // The shell with the application menu and `labels` windows on the page,
    // each titled "menu-<label>".
    void open(Strings const& labels) {
        m_assets = std::make_shared<test::MemoryAssets>(std::map<std::string, std::string>{});
        test::write_file(m_dir / "pages" / "page.html", k_page);
        m_server = std::make_unique<test::PageServer>(m_dir / "pages");
        window::ApplicationConfig config;
        config.product_name = k_product;
        config.version = ORVA_TEST_VERSION;
        config.window_icon = window::WindowIcon{std::vector<std::uint8_t>(16 * 16 * 4, 0xc0), 16, 16};
        auto& shell = make_shell(std::move(config));
        auto menu = build_menu();
        ASSERT_TRUE(menu);
        shell.set_menu(std::move(*menu));
        shell.set_menu_event_handler([this](std::string const& id) { m_chosen.push_back(id); });
        for (auto const& label : labels) {
            auto builder = window::new_webview_attributes(label, m_server->url("/page.html"));
            builder.title = "menu-" + label;
            ASSERT_TRUE(shell.build_window(std::move(builder)));
            ASSERT_FALSE(wait_report("loaded").is_null());
        }
    }

    bool focus(std::string const& label) {
        if (!shell().focus_window(label)) {
            return false;
        }
        bool focused = test::pump_until([&] {
            auto answer = shell().is_window_focused(label);
            return answer && *answer;
        });
        test::pump_for(200ms);
        return focused;
    }

    // Presses `keys` (xdotool's names) as the user would, and answers the
    // menu item chosen, or "page: <key>" when the page got the key instead.
    std::string press(std::string const& keys) {
        std::size_t const before = m_chosen.size();
        auto typing = std::async(std::launch::async, [keys] { test::run_program({"xdotool", "key", keys}); });
        test::pump_until([&] { return typing.wait_for(0s) == std::future_status::ready; }, 10s);
        std::string answer;
        test::pump_until(
            [&] {
                if (m_chosen.size() > before) {
                    answer = m_chosen.back();
                    return true;
                }
                while (m_next_key < m_reports.size()) {
                    auto const& report = m_reports[m_next_key++];
                    if (report.contains("key")) {
                        answer = "page: " + report["key"].get<std::string>();
                        return true;
                    }
                }
                return false;
            },
            5s);
        test::pump_for(100ms);
        if (m_chosen.size() > before + 1) {
            answer += " (chosen again)";
        }
        return answer;
    }

    std::vector<Row> submenu(std::string const& window_title, std::string const& text) {
        GtkWindow* window = toplevel_titled(window_title);
        EXPECT_NE(window, nullptr) << window_title;
        if (window == nullptr) {
            return {};
        }
        for (auto const& row : rows(find_menu_bar(GTK_WIDGET(window)))) {
            if (row.text == text) {
                return rows(row.submenu);
            }
        }
        ADD_FAILURE() << "no submenu " << text;
        return {};
    }

    // Chooses a predefined item of the window's menu as a click would.
    void choose(std::string const& window_title, std::string const& submenu_text, PredefinedItem item) {
        std::string const text = window::gtk::predefined_label(item, k_product);
        for (auto const& row : submenu(window_title, submenu_text)) {
            if (row.text == text) {
                gtk_menu_item_activate(GTK_MENU_ITEM(row.item));
                return;
            }
        }
        ADD_FAILURE() << "no item " << text << " in " << submenu_text;
    }

    std::string net_wm_state(std::string const& title) {
        return test::run_program(
            {"xprop", "-id", std::to_string(test::find_x_window(title)), "_NET_WM_STATE"});
    }

    Strings m_chosen;
    std::size_t m_next_key = 0;
};

TEST_F(MenuTest, the_menu_bar_reads_french_on_a_french_desktop) {
    ASSERT_TRUE(orva::testing::use_french_locale(m_dir / "locale")) << "localedef fr_FR failed";
    open({"main"});
    GtkWindow* window = toplevel_titled("menu-main");
    ASSERT_NE(window, nullptr);
    GtkWidget* bar = find_menu_bar(GTK_WIDGET(window));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(describe(rows(bar)), (Strings{"Orva >", "Fichier >", "Édition >", "Plateforme >", "Aller à >",
                                            "Affichage >", "Fenêtre >"}));
    // GTK names the modifiers in French too ("Maj" for Shift); the hidden
    // zoom keys are not shown.
    EXPECT_EQ(describe(submenu("menu-main", "Orva")),
              (Strings{"À _propos", "Rechercher une mise à jour…", "—", "Connexion serveur… [Ctrl+,]", "—",
                       "Masquer Orva Desktop", "Masquer les autres", "—", "_Quitter [Ctrl+Q]"}));
    EXPECT_EQ(describe(submenu("menu-main", "Fichier")),
              (Strings{"Nouvelle fenêtre [Ctrl+N]", "—", "Imprimer… [Ctrl+P]",
                       "Copier l’adresse de la page [Maj+Ctrl+C]", "—", "_Fermer [Ctrl+W]"}));
    EXPECT_EQ(describe(submenu("menu-main", "Édition")),
              (Strings{"A_nnuler", "_Rétablir", "—", "Co_uper", "_Copier", "C_oller", "_Tout sélectionner"}));
    EXPECT_EQ(
        describe(submenu("menu-main", "Plateforme")),
        (Strings{"Accueil [Maj+Ctrl+H]", "Rechercher dans Orva… [Maj+Ctrl+F]", "Assistant Orva [Maj+Ctrl+A]",
                 "—", "Centre hors connexion [Maj+Ctrl+Y]", "Synchroniser maintenant [Maj+Ctrl+S]",
                 "Préparer mes espaces de travail", "—", "Mes espaces hors connexion",
                 "Mes envois et accusés", "—", "Recharger la page [Ctrl+R]"}));
    auto go = submenu("menu-main", "Aller à");
    EXPECT_EQ(describe(go),
              (Strings{"Page précédente [Ctrl+[]", "Page suivante [Ctrl+]]", "—", "Mon travail >",
                       "Échanger >", "Outils du bureau >", "Gestion >", "Aide et compte >"}));
    ASSERT_EQ(go.size(), 8u);
    auto work = describe(rows(go[3].submenu));
    ASSERT_EQ(work.size(), 6u);
    EXPECT_EQ(work[0], "Tableaux de bord [Ctrl+1]");
    EXPECT_EQ(describe(submenu("menu-main", "Affichage")),
              (Strings{"Agrandir [Ctrl+=]", "Réduire [Ctrl+-]", "Taille réelle [Ctrl+0]", "—",
                       "_Plein écran [F11]"}));
    EXPECT_EQ(describe(submenu("menu-main", "Fenêtre")), (Strings{"Réduire", "Maximiser"}));
}

// Every window has the menu's shortcuts, which act before the page sees the
// key (the page gets only the modifiers' own presses), also from a text
// field; a key that no item uses reaches the page.
TEST_F(MenuTest, shortcuts_choose_items_from_any_window_and_other_keys_reach_the_page) {
    open({"main", "window-1"});
    struct Case {
        char const* keys;
        char const* outcome;
    };
    Case const cases[] = {
        {"ctrl+1", "go-dashboards"},
        {"ctrl+9", "go-analysis"},
        {"ctrl+equal", "zoom-in"},
        {"ctrl+plus", "zoom-in"}, // "+", Shift+= here
        {"ctrl+KP_Add", "zoom-in"},
        {"ctrl+minus", "zoom-out"},
        {"ctrl+KP_Subtract", "zoom-out"},
        {"ctrl+0", "zoom-reset"},
        {"ctrl+shift+c", "copy-link"},
        {"ctrl+shift+s", "sync"},
        {"ctrl+comma", "server"},
        {"ctrl+bracketleft", "back"},
        {"ctrl+n", "new-window"},
        {"ctrl+p", "print"},
        {"ctrl+r", "reload"},
        {"ctrl+b", "page: b"},
        {"ctrl+shift+b", "page: B"},
        {"ctrl+KP_Multiply", "page: *"},
        {"alt+f", "page: f"}, // no mnemonic on the menu bar's own titles
    };
    for (char const* window : {"main", "window-1"}) {
        ASSERT_TRUE(focus(window)) << window;
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(window) + " " + c.keys);
            EXPECT_EQ(press(c.keys), c.outcome);
        }
    }
}

// On a French keyboard the digit row types & é " ' ( - è _ ç à unshifted;
// Ctrl with those keys still chooses the digit items, as on other systems,
// while keys whose shifted symbol is no digit keep their own meaning.
TEST_F(MenuTest, a_french_keyboards_digit_row_chooses_the_digit_items) {
    open({"main"});
    test::run_program({"setxkbmap", "-layout", "fr"});
    ASSERT_TRUE(focus("main"));
    struct Case {
        char const* keys;
        char const* outcome;
    };
    Case const cases[] = {
        {"ctrl+ampersand", "go-dashboards"},       // the "1" key
        {"ctrl+eacute", "go-tasks"},               // "2"
        {"ctrl+parenleft", "go-cloud"},            // "5"
        {"ctrl+ccedilla", "go-analysis"},          // "9"
        {"ctrl+agrave", "zoom-reset"},             // "0"
        {"ctrl+shift+ampersand", "go-dashboards"}, // Ctrl+Shift+"1" types Ctrl+1: once, not twice
        {"ctrl+minus", "zoom-out"},                // the "6" key: "-" has an item of its own
        {"ctrl+equal", "zoom-in"},
        {"ctrl+b", "page: b"},
        {"ctrl+ugrave", "page: ù"}, // its shifted symbol is "%", no digit
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.keys);
        EXPECT_EQ(press(c.keys), c.outcome);
    }
    test::run_program({"setxkbmap", "-layout", "us"});
}

TEST_F(MenuTest, predefined_items_act_on_their_window) {
    open({"settings", "main", "window-1"});
    ASSERT_TRUE(focus("main"));
    auto& s = shell();

    // Full screen follows the window's real state, also when the user left
    // it through the window manager.
    auto full_screen = [&] {
        bool const on = net_wm_state("menu-main").find("_NET_WM_STATE_FULLSCREEN") != std::string::npos;
        test::pump_for(300ms); // until GTK has read the same state
        return on;
    };
    choose("menu-main", "Affichage", PredefinedItem::toggle_full_screen);
    EXPECT_TRUE(test::pump_until(full_screen, 5s));
    test::run_program({"wmctrl", "-r", "menu-main", "-b", "remove,fullscreen"});
    EXPECT_TRUE(test::pump_until([&] { return !full_screen(); }, 5s));
    choose("menu-main", "Affichage", PredefinedItem::toggle_full_screen);
    EXPECT_TRUE(test::pump_until(full_screen, 5s));
    choose("menu-main", "Affichage", PredefinedItem::toggle_full_screen);
    EXPECT_TRUE(test::pump_until([&] { return !full_screen(); }, 5s));

    choose("menu-main", "Fenêtre", PredefinedItem::maximize);
    EXPECT_TRUE(test::pump_until([&] { return s.is_window_maximized("main").value_or(false); }, 5s));
    choose("menu-main", "Fenêtre", PredefinedItem::maximize);
    EXPECT_TRUE(test::pump_until([&] { return !s.is_window_maximized("main").value_or(true); }, 5s));
    choose("menu-main", "Fenêtre", PredefinedItem::minimize);
    EXPECT_TRUE(test::pump_until([&] { return s.is_window_minimized("main").value_or(false); }, 5s));
    EXPECT_EQ(s.is_window_minimized("window-1"), false);
    ASSERT_TRUE(s.unminimize_window("main"));
    ASSERT_TRUE(focus("main"));

    // Close Window asks the window's handlers, as the user's close does.
    int close_requests = 0;
    ASSERT_TRUE(s.on_window_event("main", [&](window::WindowEvent& event) {
        if (event.kind() == window::WindowEvent::Kind::close_requested) {
            ++close_requests;
            event.prevent_window_close();
        }
    }));
    choose("menu-main", "Fichier", PredefinedItem::close_window);
    EXPECT_TRUE(test::pump_until([&] { return close_requests == 1; }, 5s));
    EXPECT_TRUE(s.has_window("main"));

    // About: the product's name, version and icon, over the window.
    choose("menu-main", "Orva", PredefinedItem::about);
    GtkAboutDialog* about = nullptr;
    test::pump_until([&] {
        GList* all = gtk_window_list_toplevels();
        for (GList* at = all; at != nullptr; at = at->next) {
            if (GTK_IS_ABOUT_DIALOG(at->data) && gtk_widget_get_visible(GTK_WIDGET(at->data))) {
                about = GTK_ABOUT_DIALOG(at->data);
            }
        }
        g_list_free(all);
        return about != nullptr;
    });
    ASSERT_NE(about, nullptr);
    EXPECT_STREQ(gtk_about_dialog_get_program_name(about), k_product);
    EXPECT_STREQ(gtk_about_dialog_get_version(about), ORVA_TEST_VERSION);
    GdkPixbuf* logo = gtk_about_dialog_get_logo(about);
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(logo), 16);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(about)), toplevel_titled("menu-main"));
    gtk_widget_destroy(GTK_WIDGET(about));

    // Hide Others hides every other window of the application, Hide its own.
    choose("menu-main", "Orva", PredefinedItem::hide_others);
    EXPECT_EQ(s.is_window_visible("settings"), false);
    EXPECT_EQ(s.is_window_visible("window-1"), false);
    EXPECT_EQ(s.is_window_visible("main"), true);
    choose("menu-main", "Orva", PredefinedItem::hide);
    EXPECT_EQ(s.is_window_visible("main"), false);
}

// The editing items act on the page of their window, as its keys would.
TEST_F(MenuTest, editing_items_act_on_the_windows_page) {
    open({"main"});
    ASSERT_TRUE(focus("main"));
    auto values = [&] {
        EXPECT_TRUE(shell().eval_script("main", "report({values: [field.value, other.value]});"));
        return wait_report("values")["values"];
    };
    auto clipboard = [] {
        auto reading = std::async(std::launch::async, [] {
            return test::run_program({"xclip", "-o", "-selection", "clipboard"});
        });
        test::pump_until([&] { return reading.wait_for(0s) == std::future_status::ready; }, 10s);
        return reading.get();
    };
    choose("menu-main", "Édition", PredefinedItem::select_all);
    choose("menu-main", "Édition", PredefinedItem::copy);
    EXPECT_TRUE(test::pump_until([&] { return clipboard() == "copy-me"; }, 5s));
    ASSERT_TRUE(shell().eval_script("main", "other.focus();"));
    test::pump_for(200ms);
    choose("menu-main", "Édition", PredefinedItem::paste);
    test::pump_for(300ms);
    EXPECT_EQ(values(), (nlohmann::json{"copy-me", "copy-me"}));
    choose("menu-main", "Édition", PredefinedItem::undo);
    test::pump_for(300ms);
    EXPECT_EQ(values(), (nlohmann::json{"copy-me", ""}));
    choose("menu-main", "Édition", PredefinedItem::redo);
    test::pump_for(300ms);
    EXPECT_EQ(values(), (nlohmann::json{"copy-me", "copy-me"}));
    ASSERT_TRUE(shell().eval_script("main", "field.focus();"));
    test::pump_for(200ms);
    choose("menu-main", "Édition", PredefinedItem::select_all);
    choose("menu-main", "Édition", PredefinedItem::cut);
    test::pump_for(300ms);
    EXPECT_EQ(values(), (nlohmann::json{"", "copy-me"}));
}

} // namespace
} // namespace orva::shell
