// The web view's context menu keeps to the window's policies.
//
// Measured with WebKitGTK 2.50.6: the engine's own "Download Linked File"
// starts a download that no navigation decision sees (the request leaves
// with whatever the link holds, a relay key included), its "Open Link" is a
// navigation without the click's report, and its hit test says nothing about
// which frame holds the link, so the menu can never know whether a click
// there would have been the main document's. Its items that load, open or
// save a link or a media address are taken out; ours take their place where
// the window offers them (`LinkMenuOffer`), and each goes through the
// window's policies when chosen, as a navigation of the page's own. The menu
// opened from the keyboard (the menu key, Shift+F10) hits the focused
// element and takes the same path. The copy items stay.
#include "window/gtk/shell_impl.h"

namespace orva::window::gtk {

namespace {

enum class LinkItem { open, open_in_new_window, download };

// Where the address of an item is in the hit test.
enum class Address { link, image, media, none };

struct Replaced {
    WebKitContextMenuAction stock;
    Address address;
    LinkItem item;
};

// Every stock item that loads, opens or saves an address. A frame's item
// has no replacement: the hit test does not give the frame's address.
constexpr Replaced k_replaced[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, Address::link, LinkItem::open},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, Address::link, LinkItem::open_in_new_window},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, Address::link, LinkItem::download},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, Address::image, LinkItem::open_in_new_window},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, Address::image, LinkItem::download},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW, Address::media, LinkItem::open_in_new_window},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW, Address::media, LinkItem::open_in_new_window},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK, Address::media, LinkItem::download},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK, Address::media, LinkItem::download},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, Address::none, LinkItem::open},
};

Replaced const* replaced(WebKitContextMenuItem* item) {
    WebKitContextMenuAction const stock = webkit_context_menu_item_get_stock_action(item);
    for (Replaced const& entry : k_replaced) {
        if (entry.stock == stock) {
            return &entry;
        }
    }
    return nullptr;
}

std::string address_of(WebKitHitTestResult* hit, Address address) {
    char const* uri = nullptr;
    switch (address) {
    case Address::link:
        uri = webkit_hit_test_result_get_link_uri(hit);
        break;
    case Address::image:
        uri = webkit_hit_test_result_get_image_uri(hit);
        break;
    case Address::media:
        uri = webkit_hit_test_result_get_media_uri(hit);
        break;
    case Address::none:
        break;
    }
    return uri ? uri : "";
}

bool offered(LinkMenuOffer const& offer, LinkItem item) {
    switch (item) {
    case LinkItem::open:
        return offer.open;
    case LinkItem::open_in_new_window:
        return offer.open_in_new_window;
    case LinkItem::download:
        return offer.download;
    }
    return false;
}

// The engine's own label of the item it replaces, in the engine's language.
std::string stock_label(WebKitContextMenuItem* item) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkAction* action = webkit_context_menu_item_get_action(item);
    char const* label = action ? gtk_action_get_label(action) : nullptr;
    G_GNUC_END_IGNORE_DEPRECATIONS
    return label ? label : "";
}

// What one of our items carries until the menu goes.
struct Choice {
    std::weak_ptr<WebWindow> window;
    LinkItem item;
    std::string url;
};

void choose(Choice const& choice) {
    auto window = choice.window.lock();
    if (!window || window->destroyed) {
        return;
    }
    // As the page's own navigation of the main frame: the link may be a
    // frame's, so no shell action runs, and another site's address goes to
    // the system without a request from the window.
    NavigationRequest request{choice.url, NavigationFrame::main, NavigationStage::action,
                              NavigationInitiator::page};
    switch (choice.item) {
    case LinkItem::open:
        if (window->allows_navigation(request)) {
            load_in_view(*window, choice.url, NavigationInitiator::page);
        }
        return;
    case LinkItem::open_in_new_window:
        window->report_new_window(NewWindowRequest{choice.url, false});
        return;
    case LinkItem::download:
        request.download = "";
        if (window->allows_navigation(request)) {
            // The download handler hears it as any other (downloads.cpp).
            g_object_unref(webkit_web_view_download_uri(window->view, choice.url.c_str()));
        }
        return;
    }
}

void on_activate(GSimpleAction*, GVariant*, gpointer data) {
    guard_callback("context menu item", [&] { choose(*static_cast<Choice*>(data)); });
}

WebKitContextMenuItem* our_item(WebWindow& window, LinkItem item, std::string url, std::string const& label) {
    // The engine files the menu's actions by name: each needs its own (a
    // link around an image has two items of a kind), or one would run for all.
    static unsigned long count = 0;
    std::string const name = "orva-link-item-" + std::to_string(++count);
    GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
    auto* choice =
        new Choice{std::static_pointer_cast<WebWindow>(window.shared_from_this()), item, std::move(url)};
    g_signal_connect_data(
        action, "activate", G_CALLBACK(on_activate), choice,
        [](gpointer data, GClosure*) { delete static_cast<Choice*>(data); }, GConnectFlags{});
    WebKitContextMenuItem* menu_item =
        webkit_context_menu_item_new_from_gaction(G_ACTION(action), label.c_str(), nullptr);
    g_object_unref(action); // the item holds it
    return menu_item;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                         gpointer data) {
    guard_callback("context-menu", [&] {
        WebWindow& window = window_of(data);
        // Looked at first: the menu's list changes as items go.
        struct Found {
            WebKitContextMenuItem* item;
            Replaced const* what;
        };
        std::vector<Found> found;
        for (GList* entry = webkit_context_menu_get_items(menu); entry; entry = entry->next) {
            auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
            if (Replaced const* what = replaced(item)) {
                found.push_back({item, what});
            }
        }
        for (Found const& entry : found) {
            int const position = g_list_index(webkit_context_menu_get_items(menu), entry.item);
            std::string const url = address_of(hit, entry.what->address);
            std::string const label = stock_label(entry.item);
            bool const offer =
                !url.empty() && !label.empty() && offered(window.link_menu_offer(url), entry.what->item);
            webkit_context_menu_remove(menu, entry.item);
            if (offer) {
                webkit_context_menu_insert(menu, our_item(window, entry.what->item, url, label), position);
            }
        }
    });
    // A failure above may have left stock items in: then no menu at all.
    return guard_callback("context-menu", TRUE, [&]() -> gboolean {
        for (GList* entry = webkit_context_menu_get_items(menu); entry; entry = entry->next) {
            if (replaced(WEBKIT_CONTEXT_MENU_ITEM(entry->data))) {
                return TRUE;
            }
        }
        return FALSE;
    });
}

} // namespace

void connect_context_menu(WebWindow& window) {
    g_signal_connect(window.view, "context-menu", G_CALLBACK(on_context_menu), &window);
}

} // namespace orva::window::gtk
