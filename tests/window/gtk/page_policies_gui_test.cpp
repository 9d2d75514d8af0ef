// What the GTK shell tells a window's policies, and does with their answers,
// with real WebKit pages and real input under Xvfb + openbox: who started a
// redirect chain, the first page of a pop-up, a link that asks to be
// downloaded, and the context menu's link items.

#include <gtk/gtk.h>

#include <algorithm>
#include <thread>

#include "shell_fixture.h"
#include "support/navigation_printers.h"

namespace orva::test {
namespace {

using window::DownloadEvent;
using window::LinkMenuOffer;
using window::NavigationRequest;
using window::new_webview_attributes;
using window::NewWindowRequest;
using enum window::NavigationFrame;
using enum window::NavigationStage;
using enum window::NavigationInitiator;
using namespace std::chrono_literals;

std::string quadrant(std::string const& id, std::string const& href, std::string const& position,
                     std::string const& extra = "") {
    return "<a id=\"" + id + "\" href=\"" + href + "\" " + extra + " style=\"position:fixed;" + position +
           ";width:50vw;height:50vh;display:block\">" + id + "</a>";
}

constexpr char k_top_left[] = "left:0;top:0";
constexpr char k_top_right[] = "left:50vw;top:0";
constexpr char k_bottom_left[] = "left:0;top:50vh";

// The menu on screen, if any: the context menu is a pop-up window holding a
// GtkMenu.
GtkMenu* shown_menu() {
    GtkMenu* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* entry = toplevels; entry && !found; entry = entry->next) {
        GtkWidget* widget = GTK_WIDGET(entry->data);
        if (!GTK_IS_WINDOW(widget) || !gtk_widget_get_visible(widget) ||
            gtk_window_get_window_type(GTK_WINDOW(widget)) != GTK_WINDOW_POPUP) {
            continue;
        }
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
        if (child && GTK_IS_MENU(child)) {
            found = GTK_MENU(child);
        }
    }
    g_list_free(toplevels);
    return found;
}

std::string without_mnemonic(char const* label) {
    std::string text = label ? label : "";
    std::erase(text, '_');
    return text;
}

// The labels of the menu's items (separators left out), in order.
std::vector<std::string> menu_labels(GtkMenu* menu) {
    std::vector<std::string> labels;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* entry = children; entry; entry = entry->next) {
        if (GTK_IS_MENU_ITEM(entry->data) && !GTK_IS_SEPARATOR_MENU_ITEM(entry->data) &&
            gtk_widget_get_visible(GTK_WIDGET(entry->data))) {
            labels.push_back(without_mnemonic(gtk_menu_item_get_label(GTK_MENU_ITEM(entry->data))));
        }
    }
    g_list_free(children);
    return labels;
}

bool choose(GtkMenu* menu, std::string const& label) {
    GtkMenuItem* chosen = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* entry = children; entry; entry = entry->next) {
        if (GTK_IS_MENU_ITEM(entry->data) &&
            without_mnemonic(gtk_menu_item_get_label(GTK_MENU_ITEM(entry->data))) == label) {
            chosen = GTK_MENU_ITEM(entry->data);
        }
    }
    g_list_free(children);
    if (!chosen) {
        return false;
    }
    gtk_menu_item_activate(chosen);
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
    return true;
}

class PagePolicies : public ShellTest {
protected:
    // A window "main" at `path` of the page server, titled for xdotool, that
    // records what it asks of its policies; its navigation policy refuses
    // what `refuse` says.
    void open(std::string const& path, std::function<bool(NavigationRequest const&)> refuse = {}) {
        auto& shell = make_shell();
        auto builder = new_webview_attributes("main", m_server->url(path));
        builder.title = "orva-page-policies";
        builder.on_navigation = [this, refuse](NavigationRequest const& request) {
            m_asked.push_back(request);
            return !(refuse && refuse(request));
        };
        builder.on_new_window = [this](NewWindowRequest const& request) { m_new_windows.push_back(request); };
        builder.on_download = [this](std::string const&, DownloadEvent& event) {
            m_downloads.push_back(event);
            if (event.kind == DownloadEvent::Kind::started) {
                event.destination =
                    (m_dir / "downloads" / ("file-" + std::to_string(m_downloads.size()))).string();
            }
            return true;
        };
        builder.on_link_menu = [this](std::string const& url) { return m_offer(url); };
        ASSERT_TRUE(shell.build_window(std::move(builder)));
        ASSERT_FALSE(wait_report("loaded").is_null());
        pump_for(300ms);
        m_xid = find_x_window("orva-page-policies");
        ASSERT_NE(m_xid, 0u);
        run_program({"xdotool", "windowactivate", "--sync", std::to_string(m_xid)});
        m_asked.clear();
    }

    void click(int x, int y, int button = 1) {
        run_program({"xdotool", "mousemove", "--window", std::to_string(m_xid), std::to_string(x),
                     std::to_string(y), "click", std::to_string(button)});
    }

    GtkMenu* wait_menu() {
        GtkMenu* menu = nullptr;
        pump_until([&] { return (menu = shown_menu()) != nullptr; }, 10s);
        return menu;
    }

    void close_menu(GtkMenu* menu) {
        gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
        pump_until([&] { return shown_menu() == nullptr; }, 5s);
    }

    std::size_t served(std::string const& prefix) const {
        auto const requests = m_server->requests();
        return static_cast<std::size_t>(
            std::ranges::count_if(requests, [&](auto const& line) { return line.starts_with(prefix); }));
    }

    std::function<LinkMenuOffer(std::string const&)> m_offer = [](std::string const&) {
        return LinkMenuOffer{true, true, true};
    };
    std::vector<NavigationRequest> m_asked;
    std::vector<NewWindowRequest> m_new_windows;
    std::vector<DownloadEvent> m_downloads;
    unsigned long m_xid = 0;
};

// A chain is the user's when the user's click started it: the redirect
// that the server answers to the user's link is the user's, the same
// redirect reached by a frame's `top.location` is the page's (measured: both
// hops carry `Sec-Fetch-Dest: document` and the click's gesture, and only
// the hop they come from tells them apart).
TEST_F(PagePolicies, a_redirect_chain_is_the_users_only_when_the_users_click_started_it) {
    m_assets = std::make_shared<MemoryAssets>(std::map<std::string, std::string>{});
    write_file(m_dir / "pages" / "folder" / "index.html", "<!doctype html><p>folder</p>");
    m_server = std::make_unique<PageServer>(m_dir / "pages");
    // The page server answers "/folder" with a redirect to "/folder/".
    std::string const own = m_server->url("/folder");
    std::string const foreign = m_server->url("/folder", "localhost");
    write_file(m_dir / "pages" / "framer.html",
               "<!doctype html><body style=\"margin:0\"><button style=\"width:100vw;height:100vh\" "
               "onclick=\"top.location = '" +
                   foreign + "'\">go</button></body>");
    write_file(
        m_dir / "pages" / "chains.html",
        "<!doctype html><body style=\"margin:0\">" + quadrant("own", own, k_top_left) +
            "<iframe style=\"position:fixed;left:0;top:50vh;width:100vw;height:50vh;border:0\" src=\"" +
            m_server->url("/framer.html", "localhost") + "\"></iframe>" + report_on_load("{loaded: true}") +
            "</body>");
    // The redirects are refused: the page stays for the next click.
    open("/chains.html", [](NavigationRequest const& request) { return request.url.ends_with("/folder/"); });

    click(200, 150);
    ASSERT_TRUE(pump_until([&] { return m_asked.size() == 2; }));
    EXPECT_EQ(m_asked,
              (std::vector<NavigationRequest>{{own, main, action, user}, {own + "/", main, action, user}}));

    m_asked.clear();
    click(400, 500);
    ASSERT_TRUE(pump_until([&] { return m_asked.size() == 2; }));
    pump_for(300ms);
    EXPECT_EQ(m_asked, (std::vector<NavigationRequest>{{foreign, maybe_inner, action},
                                                       {foreign + "/", main, action, page}}));
}

// A pop-up's first page is the page's doing: the window's builder says so.
TEST_F(PagePolicies, a_windows_first_page_is_started_by_whom_its_builder_says) {
    m_assets = std::make_shared<MemoryAssets>(std::map<std::string, std::string>{});
    write_file(m_dir / "pages" / "popup.html", "<!doctype html><p>popup</p>");
    m_server = std::make_unique<PageServer>(m_dir / "pages");
    auto& shell = make_shell();
    std::vector<NavigationRequest> asked;
    auto builder = new_webview_attributes("popup-1", m_server->url("/popup.html"));
    builder.first_load = page;
    builder.on_navigation = [&](NavigationRequest const& request) {
        asked.push_back(request);
        return true;
    };
    ASSERT_TRUE(shell.build_window(std::move(builder)));
    ASSERT_TRUE(pump_until([&] { return !asked.empty(); }));
    EXPECT_EQ(asked.front(), (NavigationRequest{m_server->url("/popup.html"), main, action, page}));
}

// The engine does not say whether a clicked link asks to be downloaded: the
// main document's report carries its `download` attribute, for the user's
// click only, and what the policy allows then is downloaded, never shown.
TEST_F(PagePolicies, a_users_click_on_a_download_link_downloads_what_the_policy_allows) {
    m_assets = std::make_shared<MemoryAssets>(std::map<std::string, std::string>{});
    m_server = std::make_unique<PageServer>(m_dir / "pages");
    constexpr char k_export[] = "data:text/csv;charset=utf-8,a%3Bb%0A1%3B2%0A";
    write_file(m_dir / "pages" / "exports.html",
               std::string("<!doctype html><body style=\"margin:0\">") +
                   quadrant("export", k_export, k_top_left, "download=\"export.csv\"") +
                   quadrant("shown", "data:text/html,<p>x</p>", k_top_right) +
                   report_on_load("{loaded: true}") + "</body>");
    open("/exports.html", [](NavigationRequest const& request) {
        // As the platform's policy: data: only as the user's download.
        return request.url.starts_with("data:") && request.frame == main && !request.download;
    });

    click(200, 150);
    ASSERT_TRUE(pump_until([&] { return m_downloads.size() == 2; }));
    EXPECT_EQ(m_asked, (std::vector<NavigationRequest>{{k_export, main, action, user, "export.csv"}}));
    EXPECT_EQ(m_downloads[0].url, k_export);
    EXPECT_EQ(m_downloads[0].suggested_name, "export.csv");
    EXPECT_TRUE(m_downloads[1].success);
    EXPECT_EQ(read_file(m_dir / "downloads" / "file-1"), "a;b\n1;2\n");

    // The same click on a link without the attribute: a page, refused.
    m_asked.clear();
    click(600, 150);
    ASSERT_TRUE(pump_until([&] { return !m_asked.empty(); }));
    pump_for(300ms);
    EXPECT_EQ(m_asked, (std::vector<NavigationRequest>{{"data:text/html,<p>x</p>", main, action, user}}));
    EXPECT_EQ(m_downloads.size(), 2u);
}

// The context menu's link items are the window's: none of the engine's own
// that would load, open or save an address, ours where the window offers
// them, each asking the window's policies as the page's own navigation; the
// copy items stay. The menu opened from the keyboard is the same.
TEST_F(PagePolicies, the_context_menu_offers_only_what_the_window_allows_and_asks_its_policies) {
    m_assets = std::make_shared<MemoryAssets>(std::map<std::string, std::string>{});
    write_file(m_dir / "pages" / "doc.bin", "contents of doc");
    m_server = std::make_unique<PageServer>(m_dir / "pages");
    std::string const doc = m_server->url("/doc.bin");
    std::string const route = m_server->url("/__route");
    std::string const other = m_server->url("/other.html", "localhost");
    write_file(m_dir / "pages" / "menus.html",
               "<!doctype html><body style=\"margin:0\">" + quadrant("doc", doc, k_top_left) +
                   quadrant("route", route, k_top_right) + quadrant("other", other, k_bottom_left) +
                   report_on_load("{loaded: true}") + "</body>");
    m_offer = [&](std::string const& url) {
        if (url == route) {
            return LinkMenuOffer{};
        }
        if (url == other) {
            return LinkMenuOffer{.open = true, .open_in_new_window = true};
        }
        return LinkMenuOffer{true, true, true};
    };
    // Another site's page goes to the system: refused here.
    open("/menus.html", [&](NavigationRequest const& request) { return request.url == other; });

    // What the engine offers for a link, in the engine's words: ours carry
    // the same labels.
    click(200, 150, 3);
    GtkMenu* menu = wait_menu();
    ASSERT_NE(menu, nullptr);
    auto const all = menu_labels(menu);
    ASSERT_GE(all.size(), 4u) << ::testing::PrintToString(all);
    std::string const open_link = all[0];
    std::string const open_in_window = all[1];
    std::string const download = all[2];
    std::string const copy = all[3];
    EXPECT_EQ(all, (std::vector<std::string>{open_link, open_in_window, download, copy}));

    // Download: the policy hears it as a download the page asked for, then
    // the download handler.
    ASSERT_TRUE(choose(menu, download));
    ASSERT_TRUE(pump_until([&] { return m_downloads.size() == 2; }));
    EXPECT_EQ(m_asked, (std::vector<NavigationRequest>{{doc, main, action, page, ""}}));
    EXPECT_EQ(m_downloads[0].url, doc);
    EXPECT_EQ(read_file(m_dir / "downloads" / "file-1"), "contents of doc");

    // Open in a new window: the new-window handler, never vouched for.
    click(200, 150, 3);
    ASSERT_NE(menu = wait_menu(), nullptr);
    ASSERT_TRUE(choose(menu, open_in_window));
    ASSERT_TRUE(pump_until([&] { return m_new_windows.size() == 1; }));
    EXPECT_EQ(m_new_windows[0], (NewWindowRequest{doc, false}));

    // A route of the shell: no open or download item, the copy item stays.
    click(600, 150, 3);
    ASSERT_NE(menu = wait_menu(), nullptr);
    EXPECT_EQ(menu_labels(menu), std::vector<std::string>{copy});
    close_menu(menu);

    // Another site's page: the policy hears it and refuses (it goes to the
    // system); the window sends no request.
    m_asked.clear();
    click(200, 500, 3);
    ASSERT_NE(menu = wait_menu(), nullptr);
    EXPECT_EQ(menu_labels(menu), (std::vector<std::string>{open_link, open_in_window, copy}));
    ASSERT_TRUE(choose(menu, open_link));
    ASSERT_TRUE(pump_until([&] { return !m_asked.empty(); }));
    pump_for(300ms);
    EXPECT_EQ(m_asked, (std::vector<NavigationRequest>{{other, main, action, page}}));
    EXPECT_EQ(served("GET /other.html"), 0u);

    // From the keyboard, on the focused link of the shell's route.
    ASSERT_TRUE(shell().eval_script("main", "document.getElementById('route').focus();"));
    pump_for(200ms);
    run_program({"xdotool", "key", "shift+F10"});
    ASSERT_NE(menu = wait_menu(), nullptr);
    EXPECT_EQ(menu_labels(menu), std::vector<std::string>{copy});
    close_menu(menu);

    // Open on a page of the server: it loads in the window, as the page's.
    m_asked.clear();
    click(200, 150, 3);
    ASSERT_NE(menu = wait_menu(), nullptr);
    ASSERT_TRUE(choose(menu, open_link));
    ASSERT_TRUE(pump_until([&] { return m_asked.size() >= 2; }));
    EXPECT_EQ(m_asked[0], (NavigationRequest{doc, main, action, page}));
    EXPECT_EQ(m_asked[1], (NavigationRequest{doc, main, action, page}));
    EXPECT_EQ(served("GET /__route"), 0u);
}

} // namespace
} // namespace orva::test
