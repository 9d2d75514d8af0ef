// The application menu of every window: program items report their id,
// predefined items act here on the window whose menu or shortcut was used
// (a window's shortcuts act only while it has the focus, and a click on its
// menu bar gives it the focus: that window is the focused one).
#include "window/gtk/accelerator_name.h"
#include "window/gtk/menu_labels.h"
#include "window/gtk/shell_impl.h"

namespace orva::window::gtk {

namespace {

struct ItemData {
    GtkWindowShell::Impl* shell;
    WebWindow* window;
    std::string id;
    PredefinedItem predefined = PredefinedItem::separator;
};

// A shown shortcut is written beside its item; a hidden one only chooses it.
enum class Shown { beside_item, hidden };

void add_accelerator(GtkWidget* item, GtkAccelGroup* group, Accelerator const& accelerator, Shown shown) {
    guint key = 0;
    GdkModifierType modifiers{};
    gtk_accelerator_parse(accelerator_name(accelerator).c_str(), &key, &modifiers);
    if (key == 0) {
        return; // a key this keyboard does not name
    }
    gtk_widget_add_accelerator(item, "activate", group, key, modifiers,
                               shown == Shown::beside_item ? GTK_ACCEL_VISIBLE : GtkAccelFlags{});
}

void free_item_data(gpointer data, GClosure*) {
    guard_callback("menu item release", [&] { delete static_cast<ItemData*>(data); });
}

void on_program_item(GtkMenuItem*, gpointer data) {
    guard_callback("menu item activate", [&] {
        auto* item = static_cast<ItemData*>(data);
        // A copy of the id: the handler may rebuild windows and so this item.
        item->shell->menu_item_chosen(std::string(item->id));
    });
}

void show_about(GtkWindowShell::Impl& shell, WebWindow& window) {
    GtkWidget* dialog = gtk_about_dialog_new();
    GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
    gtk_about_dialog_set_program_name(about, shell.config().product_name.c_str());
    gtk_about_dialog_set_version(about, shell.config().version.c_str());
    if (shell.config().window_icon) {
        if (GdkPixbuf* logo = icon_pixbuf(*shell.config().window_icon)) {
            gtk_about_dialog_set_logo(about, logo);
            g_object_unref(logo);
        }
    }
    gtk_window_set_transient_for(GTK_WINDOW(dialog), window.window);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

// Every window is asked to close as the user would, newest first: the
// platform windows before the settings window, which start-up makes first,
// so that "main" stores its size and state through its close handler before
// anything ends. The closes are queued on the main loop (as
// gtk_window_close does); the end comes after them, whatever their handlers
// decided, and is only reached when a window stayed open: the last window
// closing ends the loop and the program already.
void quit(GtkWindowShell::Impl& shell) {
    auto windows = shell.windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (!(*it)->destroyed) {
            gtk_window_close((*it)->window);
        }
    }
    post_to_main([self = shell.self] { self->exit_app(0); });
}

bool has_state(WebWindow& window, GdkWindowState state) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.window));
    return gdk != nullptr && (gdk_window_get_state(gdk) & state) != 0;
}

void editing(WebWindow& window, char const* command) {
    webkit_web_view_execute_editing_command(window.view, command);
}

void act(GtkWindowShell::Impl& shell, WebWindow& window, PredefinedItem item) {
    switch (item) {
    case PredefinedItem::separator:
        break;
    case PredefinedItem::about:
        show_about(shell, window);
        break;
    case PredefinedItem::hide:
        gtk_widget_hide(GTK_WIDGET(window.window));
        break;
    case PredefinedItem::hide_others:
        for (auto& other : shell.windows()) {
            if (other.get() != &window && !other->destroyed) {
                gtk_widget_hide(GTK_WIDGET(other->window));
            }
        }
        break;
    case PredefinedItem::quit:
        quit(shell);
        break;
    case PredefinedItem::close_window:
        gtk_window_close(window.window);
        break;
    case PredefinedItem::undo:
        editing(window, WEBKIT_EDITING_COMMAND_UNDO);
        break;
    case PredefinedItem::redo:
        editing(window, WEBKIT_EDITING_COMMAND_REDO);
        break;
    case PredefinedItem::cut:
        editing(window, WEBKIT_EDITING_COMMAND_CUT);
        break;
    case PredefinedItem::copy:
        editing(window, WEBKIT_EDITING_COMMAND_COPY);
        break;
    case PredefinedItem::paste:
        editing(window, WEBKIT_EDITING_COMMAND_PASTE);
        break;
    case PredefinedItem::select_all:
        editing(window, WEBKIT_EDITING_COMMAND_SELECT_ALL);
        break;
    case PredefinedItem::toggle_full_screen:
        // The window's real state: the user may have left full screen
        // through the window manager, and without one nothing changes.
        if (has_state(window, GDK_WINDOW_STATE_FULLSCREEN)) {
            gtk_window_unfullscreen(window.window);
        } else {
            gtk_window_fullscreen(window.window);
        }
        break;
    case PredefinedItem::minimize:
        gtk_window_iconify(window.window);
        break;
    case PredefinedItem::maximize:
        if (gtk_window_is_maximized(window.window)) {
            gtk_window_unmaximize(window.window);
        } else {
            gtk_window_maximize(window.window);
        }
        break;
    }
}

void on_predefined_item(GtkMenuItem*, gpointer data) {
    guard_callback("menu item activate", [&] {
        auto* item = static_cast<ItemData*>(data);
        act(*item->shell, *item->window, item->predefined);
    });
}

bool is_digit(guint keyval) {
    return keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9;
}

// Whether one of the window's shortcuts is Ctrl with this key's symbol.
bool has_control_shortcut(GtkWindow* window, guint keyval) {
    guint const key = gdk_keyval_to_lower(keyval);
    for (GSList* at = gtk_accel_groups_from_object(G_OBJECT(window)); at != nullptr; at = at->next) {
        guint count = 0;
        gtk_accel_group_query(GTK_ACCEL_GROUP(at->data), key, GDK_CONTROL_MASK, &count);
        if (count > 0) {
            return true;
        }
    }
    return false;
}

// GTK matches shortcuts by the symbol a key types. On layouts whose digit
// row types other symbols unshifted (French AZERTY: & é " ' ( - è _ ç à),
// Ctrl with the "1" key is Ctrl+ampersand and misses Ctrl+1, while other
// systems follow the key and a user of such a layout expects Ctrl+1 there
// (measured: GTK 3.24 under Xvfb with `setxkbmap fr`, Ctrl+Shift+"1"
// matched <Primary>1, Ctrl+"1" did not). So Ctrl with an unshifted key whose
// shifted symbol is a digit chooses the item of Ctrl and that digit, when
// one has it and no item has the key's own symbol (AZERTY's "-" is on the
// "6" key: Ctrl+- stays zoom out); any other key goes on as GTK and the
// page would have it.
bool choose_digit_shortcut(GtkWindow* window, GdkEventKey const& event) {
    GdkModifierType const modifiers =
        static_cast<GdkModifierType>(event.state & gtk_accelerator_get_default_mod_mask());
    if (modifiers != GDK_CONTROL_MASK || is_digit(event.keyval) ||
        has_control_shortcut(window, event.keyval)) {
        return false;
    }
    GdkKeymap* keymap = gdk_keymap_get_for_display(gtk_widget_get_display(GTK_WIDGET(window)));
    int level = 0;
    if (!gdk_keymap_translate_keyboard_state(keymap, event.hardware_keycode,
                                             static_cast<GdkModifierType>(event.state), event.group, nullptr,
                                             nullptr, &level, nullptr) ||
        level != 0) {
        return false; // AltGr or another level changed what the key types
    }
    GdkKeymapKey* keys = nullptr;
    guint* keyvals = nullptr;
    int count = 0;
    if (!gdk_keymap_get_entries_for_keycode(keymap, event.hardware_keycode, &keys, &keyvals, &count)) {
        return false;
    }
    guint digit = 0;
    for (int i = 0; i < count; ++i) {
        if (keys[i].group == event.group && keys[i].level == 1 && is_digit(keyvals[i])) {
            digit = keyvals[i];
        }
    }
    g_free(keys);
    g_free(keyvals);
    return digit != 0 && gtk_accel_groups_activate(G_OBJECT(window), digit, GDK_CONTROL_MASK);
}

// Before the window's own handling, which matches the shortcuts and then
// gives the key to the web view.
gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
    return guard_callback("key-press-event", FALSE,
                          [&] { return choose_digit_shortcut(GTK_WINDOW(widget), *event) ? TRUE : FALSE; });
}

GtkWidget* build_submenu(GtkWindowShell::Impl& shell, WebWindow& window, Submenu const& submenu);

GtkWidget* build_entry(GtkWindowShell::Impl& shell, WebWindow& window, MenuEntry const& entry) {
    if (auto const* item = std::get_if<MenuItem>(&entry.value)) {
        GtkWidget* widget = gtk_menu_item_new_with_label(item->text.c_str());
        auto* data = new ItemData{&shell, &window, item->id};
        g_signal_connect_data(widget, "activate", G_CALLBACK(on_program_item), data, free_item_data,
                              GConnectFlags{});
        if (item->accelerator) {
            add_accelerator(widget, window.accelerators, *item->accelerator, Shown::beside_item);
        }
        for (auto const& hidden : item->hidden_accelerators) {
            add_accelerator(widget, window.accelerators, hidden, Shown::hidden);
        }
        return widget;
    }
    if (auto const* predefined = std::get_if<PredefinedItem>(&entry.value)) {
        if (*predefined == PredefinedItem::separator) {
            return gtk_separator_menu_item_new();
        }
        std::string const label = predefined_label(*predefined, shell.config().product_name);
        GtkWidget* widget = gtk_menu_item_new_with_mnemonic(label.c_str());
        auto* data = new ItemData{&shell, &window, {}, *predefined};
        g_signal_connect_data(widget, "activate", G_CALLBACK(on_predefined_item), data, free_item_data,
                              GConnectFlags{});
        if (auto text = predefined_accelerator(*predefined)) {
            if (auto accelerator = parse_accelerator(*text)) {
                add_accelerator(widget, window.accelerators, *accelerator, Shown::beside_item);
            }
        }
        return widget;
    }
    return build_submenu(shell, window, std::get<Submenu>(entry.value));
}

GtkWidget* build_submenu(GtkWindowShell::Impl& shell, WebWindow& window, Submenu const& submenu) {
    GtkWidget* top = gtk_menu_item_new_with_label(submenu.text.c_str());
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), window.accelerators);
    for (auto const& entry : submenu.entries) {
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_entry(shell, window, entry));
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    return top;
}

} // namespace

void build_menu_bar(GtkWindowShell::Impl& shell, WebWindow& window, MenuBar const& menu) {
    window.accelerators = gtk_accel_group_new();
    gtk_window_add_accel_group(window.window, window.accelerators);
    g_object_unref(window.accelerators); // the window holds it
    window.menubar = gtk_menu_bar_new();
    for (auto const& submenu : menu.submenus) {
        gtk_menu_shell_append(GTK_MENU_SHELL(window.menubar), build_submenu(shell, window, submenu));
    }
    g_signal_connect(window.window, "key-press-event", G_CALLBACK(on_key_press), nullptr);
}

} // namespace orva::window::gtk
