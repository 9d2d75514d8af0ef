// The update banner in real WebKitGTK pages of the GTK shell, under Xvfb +
// openbox, clicked with the X pointer.

#include <future>
#include <thread>

#include "support/navigation_printers.h"
#include "update/banner.h"
#include "window/gtk/shell_fixture.h" // tests/window/gtk

namespace orva::update {
namespace {

using nlohmann::json;
using test::pump_for;
using test::pump_until;
using test::report_on_load;
using test::run_program;
using test::write_file;
using window::local_url;
using window::new_webview_attributes;
using namespace std::chrono_literals;

// What the page shows of the banner, reported through the page-wide object.
constexpr char const* k_state_script = R"js((function () {
  var all = document.querySelectorAll('#orva-update-banner'), box = all[0], s = {count: all.length};
  s.href = location.href;
  s.hacked = typeof window.hacked;
  if (box) {
    var strong = box.querySelector('strong'), text = box.querySelector('strong + div');
    var style = getComputedStyle(box), textStyle = getComputedStyle(text);
    s.role = box.getAttribute('role');
    s.live = box.getAttribute('aria-live');
    s.parent = box.parentNode === document.body ? 'body' : box.parentNode.nodeName;
    s.title = strong.textContent;
    s.text = text.textContent;
    s.elements = box.querySelectorAll('*').length;
    s.position = style.position;
    s.right = style.right;
    s.bottom = style.bottom;
    s.zIndex = style.zIndex;
    s.whiteSpace = textStyle.whiteSpace;
    s.textHeight = Math.round(text.getBoundingClientRect().height);
    s.scrolls = text.scrollHeight > text.clientHeight;
    s.buttons = Array.prototype.map.call(box.querySelectorAll('button'), function (b) {
      var r = b.getBoundingClientRect();
      return {label: b.textContent, disabled: b.disabled, x: Math.round(r.left + r.width / 2),
              y: Math.round(r.top + r.height / 2)};
    });
  }
  window.__ORVA__.core.invoke('report', {banner_state: s});
})();)js";

// Each test opens windows on a page of a local server or on the in-memory assets and shows a
// banner. It then reads the banner's state back through k_state_script and clicks it with xdotool.
class BannerGuiTest : public test::ShellTest {
protected:
    void SetUp() override {
        test::ShellTest::SetUp();
        // The remote page reports loaded, which open() waits for before going on.
        write_file(m_dir / "pages" / "index.html",
                   "<!doctype html><html><head><meta charset=utf-8><title>Plateforme</title></head><body>"
                   "<p>Plateforme</p>" +
                       report_on_load("{loaded: true}") + "</body></html>");
        m_server = std::make_unique<test::PageServer>(m_dir / "pages");
        // The local pages report loaded from main.js.
        m_assets = std::make_shared<test::MemoryAssets>(std::map<std::string, std::string>{
            {"/index.html", "<!doctype html><html><head><meta charset=utf-8><title>Réglages</title>"
                            "<script src=\"/main.js\"></script></head><body><p>Réglages</p></body></html>"},
            {"/main.js", "addEventListener('load', function () {"
                         " window.__ORVA__.core.invoke('report', {loaded: true}); });"},
        });
        window::ApplicationConfig config;
        // The shell is made with this policy, so the banner is tested under it.
        config.content_security_policy = "default-src 'self'; img-src 'self' data:; style-src 'self' "
                                         "'unsafe-inline'; script-src 'self' 'unsafe-inline'";
        make_shell(config);
    }

    static std::string title_of(std::string const& label) { return "orva-update-banner-" + label; }

    // Opens a window on `url` and waits for its page; navigations to the
    // install route are recorded and refused, as the windows' policies do.
    void open(std::string const& label, std::string const& url) {
        auto builder = new_webview_attributes(label, url);
        // The title lets click() find the X window of this label.
        builder.title = title_of(label);
        builder.inner_size = window::LogicalSize{900, 700};
        builder.on_navigation = [this](window::NavigationRequest const& request) {
            // Refusing the install route keeps the page where it is, so the tests can still read
            // the banner after an accept.
            if (request.url.ends_with("/__orva_update__/install")) {
                m_install_navigations.push_back(request);
                return false;
            }
            return true;
        };
        ASSERT_TRUE(shell().build_window(std::move(builder)));
        ASSERT_FALSE(wait_report("loaded").is_null());
        // Time for the page to settle before a banner is shown or a click is made.
        pump_for(200ms);
    }

    void open_remote(std::string const& label = "main") { open(label, m_server->url("/index.html")); }

    // As the update subsystem calls it: from a worker, which waits for the
    // window queries that the main loop answers.
    void show(std::string const& title, std::string const& text, std::optional<std::string> accept = {}) {
        // The worker waits on queries that only the main loop answers, so this thread pumps until
        // the worker finishes. Waiting on the future without pumping would never return.
        auto done = std::async(std::launch::async, [&] {
            show_update_banner(shell(), title, text,
                               accept ? std::optional<std::string_view>(*accept) : std::nullopt);
        });
        ASSERT_TRUE(pump_until([&] { return done.wait_for(0s) == std::future_status::ready; }));
    }

    json state(std::string const& label = "main") {
        EXPECT_TRUE(shell().eval_script(label, k_state_script));
        auto report = wait_report("banner_state");
        EXPECT_FALSE(report.is_null());
        // An empty json when no report came back.
        return report.is_null() ? json() : report["banner_state"];
    }

    // Asks the page until it shows `count` banners or `timeout` passes.
    bool wait_count(int count, std::chrono::milliseconds timeout, std::string const& label = "main") {
        auto const until = std::chrono::steady_clock::now() + timeout;
        // The page is asked again every 100 ms, and each ask waits for its own report.
        while (state(label)["count"] != count) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            pump_for(100ms);
        }
        return true;
    }

    // A real click on the banner's button labelled `text`.
    void click(std::string const& text, std::string const& label = "main") {
        auto const s = state(label);
        ASSERT_TRUE(s.contains("buttons"));
        for (auto const& button : s["buttons"]) {
            if (button["label"] == text) {
                // A button's coordinates are the centre of its box in the page, and xdotool's
                // --window takes them relative to that window. A pointer click, unlike a script
                // call, counts as the user's.
                auto const xid = test::find_x_window(title_of(label));
                ASSERT_NE(xid, 0u);
                run_program({"xdotool", "mousemove", "--window", std::to_string(xid),
                             std::to_string(button["x"].get<int>()), std::to_string(button["y"].get<int>()),
                             "click", "1"});
                return;
            }
        }
        // No button has that label; the state is printed to show what the banner held.
        FAIL() << "no button " << text << " in " << s.dump();
    }

    static std::vector<std::string> labels(json const& s) {
        std::vector<std::string> out;
        for (auto const& button : s.value("buttons", json::array())) {
            out.push_back(button["label"]);
        }
        return out;
    }

    std::vector<window::NavigationRequest> m_install_navigations;
};

TEST_F(BannerGuiTest, a_second_banner_replaces_the_first_and_texts_stay_plain_text) {
    open_remote();
    show("Orva Desktop", "Premier message");
    ASSERT_EQ(state()["count"], 1);

    // Markup in the title and text must come out as literal characters, with no element made and
    // no script run.
    std::string const title = "<b>Mise</b> à jour & <i>x</i>";
    std::string long_text =
        "Première ligne <img src=x onerror=\"window.hacked=1\"><script>window.hacked=1</script>";
    for (int i = 2; i <= 30; ++i) {
        long_text += "\nLigne " + std::to_string(i);
    }
    show(title, long_text);
    pump_for(300ms); // time for an image error handler, had one been made

    auto const s = state();
    EXPECT_EQ(s["count"], 1);
    EXPECT_EQ(s["title"], title);
    EXPECT_EQ(s["text"], long_text);
    // Inside the box: its title, its text, its button row and one button; no
    // element came from the texts.
    EXPECT_EQ(s["elements"], 4);
    EXPECT_EQ(s["hacked"], "undefined");
    EXPECT_EQ(labels(s), std::vector<std::string>{"Fermer"});
    EXPECT_EQ(s["role"], "alertdialog");
    EXPECT_EQ(s["live"], "assertive");
    EXPECT_EQ(s["parent"], "body");
    EXPECT_EQ(s["position"], "fixed");
    EXPECT_EQ(s["right"], "18px");
    EXPECT_EQ(s["bottom"], "18px");
    EXPECT_EQ(s["zIndex"], "2147483000");
    // Line breaks are kept and a long text scrolls inside its 180 px.
    EXPECT_EQ(s["whiteSpace"], "pre-wrap");
    // Thirty lines are taller than 180 px, so the text box is capped at that height and scrolls.
    EXPECT_EQ(s["textHeight"], 180);
    EXPECT_EQ(s["scrolls"], true);

    click("Fermer");
    EXPECT_TRUE(wait_count(0, 5s));
}

TEST_F(BannerGuiTest, offer_says_later_or_update_and_later_removes_it) {
    open_remote();
    // With an accept label, the banner offers "Plus tard" before it.
    show("Mise à jour de Orva Desktop", "Version 0.4.4 disponible", "Mettre à jour");
    EXPECT_EQ(labels(state()), (std::vector<std::string>{"Plus tard", "Mettre à jour"}));

    click("Plus tard");
    EXPECT_TRUE(wait_count(0, 5s));
    // "Plus tard" only removes the banner; no install navigation is asked for.
    EXPECT_TRUE(m_install_navigations.empty());
}

TEST_F(BannerGuiTest, accepting_disables_the_button_and_goes_to_the_install_route_of_the_page_origin) {
    struct Case {
        char const* label;
        std::string url;
        std::string route;
    };
    Case const k_cases[] = {
        {"main", m_server->url("/index.html"), m_server->url("/__orva_update__/install")},
        {"settings", local_url("index.html"), "orva://localhost/__orva_update__/install"},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.label);
        open(c.label, c.url);
        // Here the banner script is run in the page directly, without show().
        ASSERT_TRUE(
            shell().eval_script(c.label, update_banner_script("Mise à jour de Orva Desktop",
                                                              "Version 0.4.4 disponible", "Mettre à jour")));
        // Cleared after the banner appears, so only the click's navigation counts.
        m_install_navigations.clear();

        click("Mettre à jour", c.label);
        ASSERT_TRUE(pump_until([&] { return m_install_navigations.size() == 1; }));
        // The user's click in the page vouches for its button's navigation:
        // the window's own page asks, before anything leaves.
        EXPECT_EQ(m_install_navigations[0], (window::NavigationRequest{c.route, window::NavigationFrame::main,
                                                                       window::NavigationStage::action,
                                                                       window::NavigationInitiator::user}));

        // The refused navigation leaves the page and the banner, whose button
        // can no longer be used.
        auto const s = state(c.label);
        EXPECT_EQ(s["href"], c.url);
        ASSERT_EQ(s["count"], 1);
        ASSERT_EQ(labels(s), (std::vector<std::string>{"Plus tard", "Préparation…"}));
        EXPECT_EQ(s["buttons"][1]["disabled"], true);
        // Clicking the disabled button must not navigate again.
        click("Préparation…", c.label);
        pump_for(500ms);
        EXPECT_EQ(m_install_navigations.size(), 1u);
        // Each case closes its window and waits until it is gone before the next one opens.
        ASSERT_TRUE(shell().close_window(c.label));
        ASSERT_TRUE(pump_until([&] { return !shell().has_window(c.label); }));
    }
}

TEST_F(BannerGuiTest, a_message_leaves_by_itself_after_20_seconds_an_offer_stays) {
    open_remote();
    // A message without an accept label removes itself after 20 seconds; the wait allows 25.
    show("Orva Desktop", "Orva Desktop est à jour.");
    ASSERT_EQ(state()["count"], 1);
    // A second page of the same server, to hold an offer meanwhile.
    open_remote("window-1");
    ASSERT_TRUE(shell().eval_script(
        "window-1", update_banner_script("Mise à jour de Orva Desktop", "Version 0.4.4", "Mettre à jour")));

    EXPECT_TRUE(wait_count(0, 25s));
    // The offer in window-1, shown at the same time, must still be there after the message has
    // left.
    ASSERT_TRUE(shell().eval_script("window-1",
                                    "window.__ORVA__.core.invoke('report', {offers: "
                                    "document.querySelectorAll('#orva-update-banner').length});"));
    EXPECT_EQ(wait_report("offers")["offers"], 1);
}

} // namespace
} // namespace orva::update
