// The application menu of every window: program items report their id,
// predefined items act here.
#include "platform/gtk/accelerator_name.h"
#include "platform/gtk/shell_impl.h"

namespace orva::platform::gtk {

namespace {

// Each menu item with a handler gets one of these on the heap, and free_item_data deletes it when
// the signal connection goes away. predefined keeps its separator default for program items, which
// only use id.
struct ItemData {
    GtkWindowShell::Impl* shell;
    WebWindow* window;
    std::string id;
    PredefinedItem predefined = PredefinedItem::separator;
};

void add_accelerator(GtkWidget* item, GtkAccelGroup* group, Accelerator const& accelerator) {
    // gtk_accelerator_parse leaves key at zero when it cannot read the name, so zero is the
    // failure test.
    guint key = 0;
    GdkModifierType modifiers{};
    gtk_accelerator_parse(accelerator_name(accelerator).c_str(), &key, &modifiers);
    if (key == 0) {
        return; // a key this keyboard does not name
    }
    gtk_widget_add_accelerator(item, "activate", group, key, modifiers, GTK_ACCEL_VISIBLE);
}

// Given to g_signal_connect_data as the destroy notify, so it runs once when the item's handler is
// disconnected or the widget is destroyed.
void free_item_data(gpointer data, GClosure*) {
    guard_callback("menu item release", [&] { delete static_cast<ItemData*>(data); });
}

// Program items do nothing here themselves. Their id goes to the shell's menu_item_chosen.
void on_program_item(GtkMenuItem*, gpointer data) {
    guard_callback("menu item activate", [&] {
        auto* item = static_cast<ItemData*>(data);
        // A copy of the id: the handler may rebuild windows and so this item.
        item->shell->menu_item_chosen(std::string(item->id));
    });
}

// The dialog is destroyed on any response. Being transient for the window keeps it above the
// window whose menu opened it.
void show_about(GtkWindowShell::Impl& shell, WebWindow& window) {
    GtkWidget* dialog = gtk_about_dialog_new();
    gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(dialog), shell.config().product_name.c_str());
    gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(dialog), shell.config().version.c_str());
    gtk_window_set_transient_for(GTK_WINDOW(dialog), window.window);
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

void editing(WebWindow& window, char const* command) {
    webkit_web_view_execute_editing_command(window.view, command);
}

// Predefined items act on the window whose menu bar was activated, not on whichever window has
// focus.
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
        // The acting window stays visible, and windows already marked destroyed are skipped so
        // their GTK window is not touched.
        for (auto& other : shell.windows()) {
            if (other.get() != &window && !other->destroyed) {
                gtk_widget_hide(GTK_WIDGET(other->window));
            }
        }
        break;
    case PredefinedItem::quit:
        shell.self->exit_app(0);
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
        // The direction comes from the window's own full_screen flag rather than from GTK. The
        // flag is flipped after each toggle, so two activations return to the starting state.
        if (window.full_screen) {
            gtk_window_unfullscreen(window.window);
        } else {
            gtk_window_fullscreen(window.window);
        }
        window.full_screen = !window.full_screen;
        break;
    case PredefinedItem::minimize:
        gtk_window_iconify(window.window);
        break;
    case PredefinedItem::maximize:
        // Unlike full screen, maximize asks GTK for the current state each time.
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

// Declared ahead because build_entry and build_submenu call each other for nested submenus.
GtkWidget* build_submenu(GtkWindowShell::Impl& shell, WebWindow& window, Submenu const& submenu);

GtkWidget* build_entry(GtkWindowShell::Impl& shell, WebWindow& window, MenuEntry const& entry) {
    if (auto const* item = std::get_if<MenuItem>(&entry.value)) {
        GtkWidget* widget = gtk_menu_item_new_with_label(item->text.c_str());
        // The data holds plain pointers to the shell and the window, so the item must not outlive
        // either of them.
        auto* data = new ItemData{&shell, &window, item->id};
        g_signal_connect_data(widget, "activate", G_CALLBACK(on_program_item), data, free_item_data,
                              GConnectFlags{});
        if (item->accelerator) {
            add_accelerator(widget, window.accelerators, *item->accelerator);
        }
        return widget;
    }
    if (auto const* predefined = std::get_if<PredefinedItem>(&entry.value)) {
        // Separators get no handler and no ItemData, so nothing needs freeing for them.
        if (*predefined == PredefinedItem::separator) {
            return gtk_separator_menu_item_new();
        }
        GtkWidget* widget = gtk_menu_item_new_with_label(std::string(predefined_text(*predefined)).c_str());
        auto* data = new ItemData{&shell, &window, {}, *predefined};
        g_signal_connect_data(widget, "activate", G_CALLBACK(on_predefined_item), data, free_item_data,
                              GConnectFlags{});
        // The predefined accelerator text is parsed first. Text that does not parse, or a key the
        // keyboard cannot name, leaves the item without a shortcut.
        if (auto text = predefined_accelerator(*predefined)) {
            if (auto accelerator = parse_accelerator(*text)) {
                add_accelerator(widget, window.accelerators, *accelerator);
            }
        }
        return widget;
    }
    return build_submenu(shell, window, std::get<Submenu>(entry.value));
}

GtkWidget* build_submenu(GtkWindowShell::Impl& shell, WebWindow& window, Submenu const& submenu) {
    GtkWidget* top = gtk_menu_item_new_with_label(submenu.text.c_str());
    GtkWidget* menu = gtk_menu_new();
    // Every level of submenu uses the window's single accel group, so shortcuts on nested items
    // are active in that window.
    gtk_menu_set_accel_group(GTK_MENU(menu), window.accelerators);
    for (auto const& entry : submenu.entries) {
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_entry(shell, window, entry));
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    return top;
}

} // namespace

// Each call makes a fresh accel group and menu bar for this one window, and each item's data
// points back to that window. For example, a menu with two submenus appends two top-level items.
void build_menu_bar(GtkWindowShell::Impl& shell, WebWindow& window, MenuBar const& menu) {
    window.accelerators = gtk_accel_group_new();
    gtk_window_add_accel_group(window.window, window.accelerators);
    window.menubar = gtk_menu_bar_new();
    for (auto const& submenu : menu.submenus) {
        gtk_menu_shell_append(GTK_MENU_SHELL(window.menubar), build_submenu(shell, window, submenu));
    }
}

} // namespace orva::platform::gtk
