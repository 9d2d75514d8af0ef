// The GTK shell with real windows, real WebKit pages and real input under
// Xvfb + openbox.

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <variant>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "manifest/permissions.h"
#include "shell_fixture.h"
#include "support/loopback_listener.h"
#include "support/navigation_printers.h"
#include "support/version.h"

namespace orva::test {
namespace {

using window::CommandCall;
using window::DownloadEvent;
using window::local_url;
using window::NavigationFrame;
using window::NavigationRequest;
using window::NavigationStage;
using window::new_webview_attributes;
using window::Responder;
using window::WindowBuilder;
using window::WindowEvent;
using namespace std::chrono_literals;

// The title and the body are pasted in unescaped, so callers pass them as ready HTML.
std::string page(std::string const& title, std::string const& body) {
    return "<!doctype html><html><head><meta charset=utf-8><title>" + title + "</title></head><body>" + body +
           "</body></html>";
}

// Turns requests into "url frame stage" strings for failure messages; the initiator is left out.
std::vector<std::string> urls_of(std::vector<NavigationRequest> const& requests) {
    std::vector<std::string> urls;
    for (auto const& request : requests) {
        urls.push_back(request.url + (request.frame == NavigationFrame::main ? " main" : " maybe_inner") +
                       (request.stage == NavigationStage::action ? " action" : " response"));
    }
    return urls;
}

// Polls the shell's URL for the label until it equals `url` or pump_until gives up. It answers the
// last value seen, or the lookup's error text, so a failing EXPECT_EQ shows what was committed.
std::string wait_committed(window::WindowShell& shell, std::string const& label, std::string const& url) {
    std::string seen;
    pump_until([&] {
        auto current = shell.get_webview_url(label);
        seen = current ? *current : current.error();
        return seen == url;
    });
    return seen;
}

TEST_F(ShellTest, local_page_is_served_with_its_policy_and_fallbacks) {
    // Only this script's source is hashed with sha256_source and given to the assets as the
    // allowed hash of both index pages; the second inline script has no hash.
    std::string const hashed = "window.hashed = true;";
    std::string const head = "<script>" + hashed + "</script><script>window.unhashed = true;</script>" +
                             "<script src=\"/main.js\"></script>";
    m_assets = std::make_shared<MemoryAssets>(
        std::map<std::string, std::string>{
            {"/index.html",
             "<!doctype html><html><head><title>Local</title>" + head + "</head><body></body></html>"},
            {"/docs/index.html", "<!doctype html><html><head><title>Docs</title>" + head + "</head></html>"},
            {"/main.js",
             "window.__ORVA__.core.invoke('report', {page: location.pathname, title: document.title, "
             "hashed: typeof window.hashed, unhashed: typeof window.unhashed});"},
        },
        std::map<std::string, std::vector<std::string>>{{"/index.html", {sha256_source(hashed)}},
                                                        {"/docs/index.html", {sha256_source(hashed)}}});
    window::ApplicationConfig config;
    config.content_security_policy = "default-src 'self'; script-src 'self' 'unsafe-inline'";
    auto& shell = make_shell(config);
    ASSERT_TRUE(shell.build_window(new_webview_attributes("settings", local_url("index.html"))));

    auto first = wait_report("page");
    ASSERT_FALSE(first.is_null());
    EXPECT_EQ(first["title"], "Local");
    // The policy arrived with the hash: the hashed inline script ran and the
    // other did not ('unsafe-inline' yields to hashes).
    EXPECT_EQ(first["hashed"], "boolean");
    EXPECT_EQ(first["unhashed"], "undefined");
    EXPECT_EQ(first["_url"], "orva://localhost/index.html");

    struct Case {
        char const* url;
        char const* title;
    };
    // Every URL must end on a page: an unknown path and a name in other case both fall back to
    // "Local", and "/docs" and "/docs/" both give "Docs".
    static constexpr Case k_cases[] = {
        {"orva://localhost/", "Local"},           {"orva://localhost/no/such/page", "Local"},
        {"orva://localhost/Index.html", "Local"}, {"orva://localhost/docs", "Docs"},
        {"orva://localhost/docs/", "Docs"},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.url);
        ASSERT_TRUE(shell.navigate_webview("settings", c.url));
        auto report = wait_report("page");
        ASSERT_FALSE(report.is_null());
        EXPECT_EQ(report["title"], c.title);
        // The hashed script runs on each fallback page too, so the hash list follows whichever
        // page was actually served.
        EXPECT_EQ(report["hashed"], "boolean");
    }
    auto requested = m_assets->requested();
    // The assets were asked for "/docs.html", so the "/docs" case was looked up as that file as
    // well as the folder's index.
    EXPECT_NE(std::find(requested.begin(), requested.end(), "/docs.html"), requested.end());
}

TEST_F(ShellTest, page_commands_resolve_reject_and_name_unknown_commands) {
    m_assets = std::make_shared<MemoryAssets>(std::map<std::string, std::string>{
        {"/index.html", "<!doctype html><script src=\"/main.js\"></script>"},
        {"/main.js", R"js((async function () {
  var api = window.__ORVA__.core, out = {};
  out.echo = await api.invoke('echo', {a: 1, text: "é\"\\"});
  try { await api.invoke('refuse', {}); } catch (e) { out.refused = e; }
  try { await api.invoke('no_such_command'); } catch (e) { out.missing = e; }
  out.later = await api.invoke('later', {});
  try { await api.invoke('echo', 5); } catch (e) { out.bad_args = e; }
  out.kinds = [typeof window.__ORVA__.notification, typeof window.__ORVA__.updater];
  await api.invoke('report', {done: out});
})();)js"},
    });
    auto& shell = make_shell();
    // echo resolves with the arguments, label and URL it got, refuse rejects with its own text,
    // later resolves from a detached thread after 50 ms, and anything else is declined.
    m_commands = [](CommandCall const& call, Responder responder) {
        if (call.command == "echo") {
            responder.resolve({{"args", call.args}, {"window", call.window_label}, {"url", call.url}});
            return true;
        }
        if (call.command == "refuse") {
            responder.reject("Commande réservée aux réglages locaux.");
            return true;
        }
        if (call.command == "later") {
            // The responder is copied into the thread; the page receives the worker's "from a
            // worker" as out.later, so a responder may resolve off the main thread.
            std::thread([responder] {
                std::this_thread::sleep_for(50ms);
                responder.resolve("from a worker");
            }).detach();
            return true;
        }
        // Declining leads the page to the rejection that the missing case expects: `command
        // "no_such_command" not found`.
        return false;
    };
    ASSERT_TRUE(shell.build_window(new_webview_attributes("settings", local_url("index.html"))));
    auto report = wait_report("done");
    ASSERT_FALSE(report.is_null());
    auto const& out = report["done"];
    // The non-ASCII letter, the quote and the backslash come back unchanged, so the bridge escapes
    // them both ways.
    EXPECT_EQ(out["echo"]["args"], (nlohmann::json{{"a", 1}, {"text", "é\"\\"}}));
    EXPECT_EQ(out["echo"]["window"], "settings");
    EXPECT_EQ(out["echo"]["url"], "orva://localhost/index.html");
    EXPECT_EQ(out["refused"], "Commande réservée aux réglages locaux.");
    EXPECT_EQ(out["missing"], "command \"no_such_command\" not found");
    EXPECT_EQ(out["later"], "from a worker");
    // The echo handler above would resolve any arguments, so this rejection of a bare number comes
    // from the shell before the handler.
    EXPECT_EQ(out["bad_args"], "command \"echo\": the arguments must be a JSON object");
    // Both namespaces exist in the page as objects, though nothing here calls them.
    EXPECT_EQ(out["kinds"], (nlohmann::json{"object", "object"}));

    // Window operations from a worker are carried to the main thread.
    std::string url_from_worker;
    bool found_from_worker = false;
    std::atomic<bool> done{false};
    // The worker calls shell methods while the main thread keeps its loop running through
    // pump_until; the worker is joined only once it has set done.
    std::thread worker([&] {
        auto url = shell.get_webview_url("settings");
        url_from_worker = url ? *url : url.error();
        found_from_worker = shell.has_window("settings");
        done = true;
    });
    EXPECT_TRUE(pump_until([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(url_from_worker, "orva://localhost/index.html");
    EXPECT_TRUE(found_from_worker);
    // Asking for a window that was never built answers an error naming the label.
    EXPECT_EQ(shell.show_window("nobody").error(), "window \"nobody\" not found");
}

// A remote page, or a frame inside it, may post anything on the bridge: a
// message nested deeper than any parser's stack allows, a huge one, or one
// that is not a text at all. Each is refused with its reply and the program
// goes on serving the local page.
TEST_F(ShellTest, hostile_bridge_messages_are_refused_and_the_shell_goes_on) {
    m_assets = std::make_shared<MemoryAssets>(std::map<std::string, std::string>{
        {"/index.html", "<!doctype html><title>Local</title>"},
    });
    // The frame posts a message nested 200000 deep straight to the bridge and passes the reply, as
    // text, up to its parent.
    write_file(m_dir / "pages" / "frame.html", page("Frame", R"(<script>
  var channel = window.webkit.messageHandlers.orva;
  var deep = 200000;
  channel.postMessage('{"command":"echo","args":{"a":' + '['.repeat(deep) + ']'.repeat(deep) + '}}')
    .then(function (reply) { parent.postMessage({deep_text: reply}, '*'); });
</script>)"));
    // Three malformed posts: 200000 nested brackets in a text, a 16 MiB string, and a JavaScript
    // array 5000 deep that is not text at all. Each reply promise goes through String on both
    // paths, so success and failure both arrive as text, and the frame is inserted only after all
    // three.
    write_file(m_dir / "pages" / "hostile.html", page("Hostile", R"(<script>
  var channel = window.webkit.messageHandlers.orva, out = {};
  var replies = [];
  function deepArray(n) { var a = []; for (var i = 0; i < n; ++i) { a = [a]; } return a; }
  replies.push(channel.postMessage('{"command":"echo","args":{"a":' + '['.repeat(200000) + ']'.repeat(200000) + '}}'));
  replies.push(channel.postMessage('{"command":"echo","args":{"a":"' + 'x'.repeat(16 * 1024 * 1024) + '"}}'));
  replies.push(channel.postMessage(deepArray(5000)));
  // Deeper still, the engine refuses to send it from the page itself.
  try { channel.postMessage(deepArray(200000)); } catch (e) { out.thrown = true; }
  Promise.all(replies.map(function (p) { return p.then(String, String); })).then(function (all) {
    out.replies = all;
    window.addEventListener('message', function (e) {
      out.frame = e.data.deep_text;
      window.__ORVA__.core.invoke('report', {hostile: out});
    });
    var f = document.createElement('iframe');
    f.src = '/frame.html';
    document.body.appendChild(f);
  });
</script>)"));
    m_server = std::make_unique<PageServer>(m_dir / "pages");
    auto& shell = make_shell();
    std::vector<std::string> echoed;
    // echoed records every echo that reaches the handler; it must stay empty, so none of the
    // malformed messages got through.
    m_commands = [&](CommandCall const& call, Responder responder) {
        if (call.command == "echo") {
            echoed.push_back(call.window_label);
            responder.resolve(call.args);
            return true;
        }
        return false;
    };
    ASSERT_TRUE(shell.build_window(new_webview_attributes("settings", local_url("index.html"))));
    // Two windows: the local settings page that must keep working and the remote page that sends
    // the posts.
    ASSERT_TRUE(shell.build_window(new_webview_attributes("main", m_server->url("/hostile.html"))));

    // Allows 60 s rather than the default 15 s, for the very large messages.
    auto report = wait_report("hostile", 60s);
    ASSERT_FALSE(report.is_null());
    auto const& out = report["hostile"];
    ASSERT_EQ(out["replies"].size(), 3u);
    for (auto const& reply : out["replies"]) {
        SCOPED_TRACE(reply.dump().substr(0, 200));
        // Each reply is a JSON text with ok false and an error beginning "malformed command
        // message".
        auto answer = nlohmann::json::parse(reply.get<std::string>());
        EXPECT_EQ(answer["ok"], false);
        EXPECT_TRUE(answer["error"].get<std::string>().starts_with("malformed command message"));
    }
    auto frame = nlohmann::json::parse(out["frame"].get<std::string>());
    EXPECT_EQ(frame["ok"], false);
    EXPECT_TRUE(echoed.empty());

    // The program goes on: the local page's ordinary call is answered.
    ASSERT_TRUE(shell.eval_script("settings",
                                  "window.__ORVA__.core.invoke('echo', {x: 1}).then(function (v) {"
                                  "  window.__ORVA__.core.invoke('report', {after: v}); });"));
    // The local page's ordinary echo still comes back as {"x": 1}.
    EXPECT_EQ(wait_report("after")["after"], (nlohmann::json{{"x", 1}}));
}

// A page that starts a navigation just before it calls is still judged by
// the document it was committed with, not by the pending one.
TEST_F(ShellTest, calls_carry_the_committed_url_not_a_pending_one) {
    // A server that accepts connections and never answers: the navigation
    // stays pending.
    orva::testing::LoopbackListener const silent;
    // The silent listener's root: a navigation there never gets an answer.
    std::string const pending = silent.origin("http") + "/";

    m_assets = std::make_shared<MemoryAssets>(std::map<std::string, std::string>{});
    write_file(m_dir / "pages" / "start.html", page("Start", "start") + report_on_load("{loaded: true}"));
    m_server = std::make_unique<PageServer>(m_dir / "pages");
    auto& shell = make_shell();
    ASSERT_TRUE(shell.build_window(new_webview_attributes("main", m_server->url("/start.html"))));
    ASSERT_FALSE(wait_report("loaded").is_null());
    // Once by the page itself, once by the program: the engine's own idea of
    // the current URL moves to the pending one for the latter.
    ASSERT_TRUE(shell.eval_script("main", "location.href = " + nlohmann::json(pending).dump() + ";"));
    // Leaves the page's navigation time to start before the call is made.
    pump_for(200ms);
    ASSERT_TRUE(shell.eval_script("main", "window.__ORVA__.core.invoke('report', {after: true});"));
    auto by_page = wait_report("after");
    // The second pending navigation is the program's own, through navigate_webview.
    ASSERT_TRUE(shell.navigate_webview("main", pending));
    pump_for(200ms);
    ASSERT_TRUE(shell.eval_script("main", "window.__ORVA__.core.invoke('report', {after: true});"));
    auto report = wait_report("after");
    ASSERT_FALSE(report.is_null());
    // Both reports carry start.html as "_url": in each case the call is tied to the committed
    // document.
    EXPECT_EQ(by_page["_url"], m_server->url("/start.html"));
    EXPECT_EQ(report["_url"], m_server->url("/start.html"));
}

// The built-in commands under the program's own permission table.
TEST_F(ShellTest, built_in_commands_follow_the_permission_table) {
    // The probe calls each built-in with {title: 'x'} and records {ok: value} or {error: text} per
    // name; the same text runs as a local script and inline on the remote page.
    std::string const probe = R"js((async function () {
  var api = window.__ORVA__.core, out = {};
  var names = ['app:version', 'window:title', 'window:is_visible', 'window:set_title', 'window:close',
               'updater:check', 'notification:notify'];
  for (var i = 0; i < names.length; i++) {
    try { out[names[i]] = {ok: await api.invoke(names[i], {title: 'x'})}; }
    catch (e) { out[names[i]] = {error: e}; }
  }
  await api.invoke('report', {outcome: out});
})();)js";
    m_assets = std::make_shared<MemoryAssets>(std::map<std::string, std::string>{
        {"/index.html", "<!doctype html><script src=\"/main.js\"></script>"}, {"/main.js", probe}});
    write_file(m_dir / "pages" / "remote.html", "<!doctype html><script>" + probe + "</script>");
    m_server = std::make_unique<PageServer>(m_dir / "pages");

    window::ApplicationConfig config;
    config.version = ORVA_TEST_VERSION;
    // Splits the key at its first colon, so "window:title" gives "window" and "title"; a key
    // without a colon gives the whole key for both parts, since npos + 1 wraps to 0. The call is
    // allowed only when the manifest's table decides allowed for that caller and origin kind.
    config.permissions = [](window::BuiltinCaller const& caller) {
        std::string_view key = caller.command_key;
        auto colon = key.find(':');
        manifest::CommandKey command{std::string(key.substr(0, colon)), std::string(key.substr(colon + 1))};
        manifest::Caller who{
            caller.window_label, caller.webview_label,
            caller.local_content ? manifest::OriginKind::local : manifest::OriginKind::remote, caller.url};
        return manifest::decide_command(manifest::permission_table(), command, who) ==
               manifest::Access::allowed;
    };
    auto& shell = make_shell(config);

    // The exact rejection text that each refused built-in produces.
    auto refused = [](char const* command) {
        return nlohmann::json{
            {"error", std::string("command \"") + command + "\" not allowed for this window"}};
    };
    struct Case {
        char const* label;
        std::string url;
        bool granted;
    };
    // Only the label "settings" on the local page is granted; another case of the label, a
    // suffixed label, another label, and a remote page under "settings" are all refused.
    Case const cases[] = {
        {"settings", local_url("index.html"), true},        {"Settings", local_url("index.html"), false},
        {"settings-2", local_url("index.html"), false},     {"main", local_url("index.html"), false},
        {"settings", m_server->url("/remote.html"), false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.url);
        auto builder = new_webview_attributes(c.label, c.url);
        builder.title = "Perm";
        ASSERT_TRUE(shell.build_window(std::move(builder)));
        auto report = wait_report("outcome");
        ASSERT_FALSE(report.is_null());
        auto const& out = report["outcome"];
        if (c.granted) {
            EXPECT_EQ(out["app:version"], (nlohmann::json{{"ok", ORVA_TEST_VERSION}}));
            // The title answered is the builder's "Perm", not the probe's 'x'.
            EXPECT_EQ(out["window:title"], (nlohmann::json{{"ok", "Perm"}}));
            EXPECT_EQ(out["window:is_visible"], (nlohmann::json{{"ok", true}}));
        } else {
            EXPECT_EQ(out["app:version"], refused("app:version"));
            EXPECT_EQ(out["window:title"], refused("window:title"));
        }
        // Never granted, to anyone.
        for (char const* command :
             {"window:set_title", "window:close", "updater:check", "notification:notify"}) {
            EXPECT_EQ(out[command], refused(command)) << command;
        }
        auto title = shell.get_window_title(c.label);
        // The title is still "Perm" in every case, so the page's window:set_title changed nothing.
        EXPECT_EQ(title ? *title : title.error(), "Perm");
        ASSERT_TRUE(shell.close_window(c.label));
        // Waits until the window is gone, so the next case can build one under the same label.
        ASSERT_TRUE(pump_until([&] { return !shell.has_window(c.label); }));
    }
}

TEST_F(ShellTest, refused_navigations_keep_the_current_page) {
    m_assets = std::make_shared<MemoryAssets>(std::map<std::string, std::string>{
        {"/index.html", "<!doctype html><script src=\"/main.js\"></script>"},
        {"/other.html", "<!doctype html><script src=\"/main.js\"></script>"},
        {"/main.js", "window.__ORVA__.core.invoke('report', {page: location.href});"},
    });
    write_file(m_dir / "pages" / "remote.html", page("Remote", "remote"));
    m_server = std::make_unique<PageServer>(m_dir / "pages");
    auto& shell = make_shell();
    std::vector<NavigationRequest> asked;
    auto builder = new_webview_attributes("settings", local_url("index.html"));
    // Only the two local pages are allowed; the shell's first load is asked through this policy
    // too.
    builder.on_navigation = [&](NavigationRequest const& request) {
        asked.push_back(request);
        return request.url == local_url("index.html") || request.url == local_url("other.html");
    };
    ASSERT_TRUE(shell.build_window(std::move(builder)));
    ASSERT_FALSE(wait_report("page").is_null());
    // The window's first page is the shell's own load: the main frame's.
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), (NavigationRequest{local_url("index.html"), NavigationFrame::main,
                                                NavigationStage::action, window::NavigationInitiator::user}));

    // A page's script could as well be a frame's: the policy hears it before
    // anything loads, and what it refuses never leaves.
    for (std::string const& target : {local_url("forbidden.html"), m_server->url("/remote.html")}) {
        SCOPED_TRACE(target);
        asked.clear();
        // The target goes into the script as a JSON string, which is also a valid JavaScript
        // string literal.
        ASSERT_TRUE(shell.eval_script("settings", "location.href = " + nlohmann::json(target).dump() + ";"));
        ASSERT_TRUE(pump_until([&] { return !asked.empty(); }));
        pump_for(300ms);
        // Exactly one request per target: refused at the action stage, so no response stage
        // follows.
        EXPECT_EQ(asked, (std::vector<NavigationRequest>{
                             {target, NavigationFrame::maybe_inner, NavigationStage::action}}));
        EXPECT_EQ(wait_committed(shell, "settings", local_url("index.html")), local_url("index.html"));
    }
    // Neither the page server nor the assets saw any request for the refused targets.
    EXPECT_EQ(m_server->requests(), std::vector<std::string>{});
    auto requested = m_assets->requested();
    EXPECT_EQ(std::find(requested.begin(), requested.end(), "/forbidden.html"), requested.end());
    // The page is still alive and answers.
    ASSERT_TRUE(shell.eval_script("settings", "window.__ORVA__.core.invoke('report', {page: 'alive'});"));
    EXPECT_EQ(wait_report("page")["page"], "alive");

    // An allowed target does commit, so the policy is what kept the page before.
    ASSERT_TRUE(shell.eval_script("settings", "location.href = 'orva://localhost/other.html';"));
    EXPECT_EQ(wait_committed(shell, "settings", local_url("other.html")), local_url("other.html"));
}

TEST_F(ShellTest, frames_inside_the_page_are_not_main_frame_navigations) {
    m_assets = std::make_shared<MemoryAssets>(std::map<std::string, std::string>{});
    // Each framed copy posts its own host to the parent; only the two http frames post.
    write_file(m_dir / "pages" / "framed.html",
               "<!doctype html><script>parent.postMessage('framed:' + location.host, '*');</script>");
    m_server = std::make_unique<PageServer>(m_dir / "pages");
    std::string const foreign = m_server->url("/framed.html", "localhost");
    // Five frames: same origin, the same page under localhost, about:blank, srcdoc and data:. The
    // listener reports once two messages have come, with the hosts sorted and whether the
    // initialization marker and the bridge exist in the same-origin frame.
    write_file(
        m_dir / "pages" / "top.html",
        "<!doctype html><iframe id=same src=\"/framed.html\"></iframe><iframe id=foreign src=\"" + foreign +
            "\"></iframe><iframe src=\"about:blank\"></iframe><iframe srcdoc=\"<p>x</p>\"></iframe>"
            "<iframe src=\"data:text/html,<p>d</p>\"></iframe><script>var seen = [];"
            "addEventListener('message', function (e) { seen.push(e.data); if (seen.length < 2) return;"
            "  var same = document.getElementById('same').contentWindow;"
            "  window.__ORVA__.core.invoke('report', {frames: seen.sort(), top_marker: typeof "
            "window.initMarker,"
            "    frame_marker: typeof same.initMarker, frame_api: typeof same.__ORVA__});"
            "});</script>");
    auto& shell = make_shell();
    std::vector<NavigationRequest> asked;
    std::string const top = m_server->url("/top.html");
    auto builder = new_webview_attributes("main", top);
    builder.initialization_script = "window.initMarker = 'top';";
    // Refuses data: only for the main frame, so the data: frame still loads.
    builder.on_navigation = [&](NavigationRequest const& request) {
        asked.push_back(request);
        // As the platform's policy: a frame may hold a data: document, the
        // page itself may not.
        return !(request.frame == NavigationFrame::main && request.url.starts_with("data:"));
    };
    ASSERT_TRUE(shell.build_window(std::move(builder)));
    auto report = wait_report("frames");
    ASSERT_FALSE(report.is_null());
    std::string const port = std::to_string(m_server->port());
    EXPECT_EQ(report["frames"], (nlohmann::json{"framed:127.0.0.1:" + port, "framed:localhost:" + port}));
    EXPECT_EQ(report["top_marker"], "string");
    // The initialization script and the bridge reach the top document only, not even the
    // same-origin frame.
    EXPECT_EQ(report["frame_marker"], "undefined");
    EXPECT_EQ(report["frame_api"], "undefined");
    // The window's page is asked before its request and at its response,
    // as the user's (the program's own load for the user); the frames' loads
    // only before theirs, as frames that may be anything, their about:blank,
    // srcdoc and data: documents included.
    using enum NavigationFrame;
    using enum NavigationStage;
    using enum window::NavigationInitiator;
    std::vector<NavigationRequest> const expected{
        {top, main, action, user},
        {top, main, response},
        {m_server->url("/framed.html"), maybe_inner, action},
        {foreign, maybe_inner, action},
        {"about:blank", maybe_inner, action},
        {"about:srcdoc", maybe_inner, action},
        {"data:text/html,<p>d</p>", maybe_inner, action},
    };
    // A permutation, since the frames' requests may be asked in any order.
    EXPECT_TRUE(std::ranges::is_permutation(asked, expected)) << ::testing::PrintToString(urls_of(asked));

    // The same foreign URL as a page script's navigation: it may be a
    // frame's before its request, and is the main frame's at its response.
    asked.clear();
    ASSERT_TRUE(shell.eval_script("main", "location.href = " + nlohmann::json(foreign).dump() + ";"));
    EXPECT_EQ(wait_committed(shell, "main", foreign), foreign);
    // The same URL is maybe_inner before its request and main at its response, and it commits.
    EXPECT_EQ(asked,
              (std::vector<NavigationRequest>{{foreign, maybe_inner, action}, {foreign, main, response}}));
    // A data: document in the main frame may be a frame's before it loads,
    // and is put to the policy again at its response (here refused).
    asked.clear();
    ASSERT_TRUE(shell.eval_script("main", "location.href = 'data:text/html,<title>d</title>';"));
    // Two requests: maybe_inner at the action, then main at the response, where the policy refuses
    // it.
    ASSERT_TRUE(pump_until([&] { return asked.size() == 2; }));
    EXPECT_EQ(asked, (std::vector<NavigationRequest>{{"data:text/html,<title>d</title>", maybe_inner, action},
                                                     {"data:text/html,<title>d</title>", main, response}}));
    pump_for(300ms);
    // The refused data: document leaves the foreign page committed.
    EXPECT_EQ(wait_committed(shell, "main", foreign), foreign);
}

// A user's click in the page vouches for the page's own navigations before
// their requests leave: a link's, and a click handler's on the page's own
// server. Not for the frames a click handler inserts, whose loads carry the
// click's gesture all the same (measured with WebKitGTK 2.50.6): they may be
// anything, and load.
TEST_F(ShellTest, a_click_vouches_for_the_pages_own_navigations_not_for_frames_it_inserts) {
    m_assets = std::make_shared<MemoryAssets>(std::map<std::string, std::string>{});
    write_file(m_dir / "pages" / "framed.html",
               "<!doctype html><script>parent.postMessage('framed:' + location.host, '*');</script>");
    write_file(m_dir / "pages" / "other.html", page("Other", "other"));
    m_server = std::make_unique<PageServer>(m_dir / "pages");
    std::string const foreign_page = m_server->url("/other.html", "localhost");
    std::string const foreign_frame = m_server->url("/framed.html", "localhost");
    std::string const route = m_server->url("/route.html");
    // The link fills the top-left quarter, the insert button the top-right, the go button the
    // lower half; the click coordinates below aim inside these areas.
    write_file(
        m_dir / "pages" / "clicks.html",
        "<!doctype html><body style=\"margin:0\">"
        "<a href=\"" +
            foreign_page +
            "\" style=\"position:fixed;left:0;top:0;width:50vw;height:50vh\">"
            "link</a>"
            "<button id=insert "
            "style=\"position:fixed;left:50vw;top:0;width:50vw;height:50vh\">frames</button>"
            "<button id=go style=\"position:fixed;left:0;top:50vh;width:100vw;height:50vh\">go</button>"
            "<script>var small = 'position:fixed;right:0;bottom:0;width:10px;height:10px';"
            "document.getElementById('insert').addEventListener('click', function () {"
            "  var f = document.createElement('iframe'); f.src = " +
            nlohmann::json(foreign_frame).dump() +
            ";"
            "  f.style = small; document.body.appendChild(f);"
            "  var s = document.createElement('iframe'); s.srcdoc = '<p>s</p>'; s.style = small;"
            "  document.body.appendChild(s); });"
            "document.getElementById('go').addEventListener('click', function () {"
            "  location.href = " +
            nlohmann::json(route).dump() +
            "; });"
            "addEventListener('message', function (e) {"
            "  window.__ORVA__.core.invoke('report', {framed: e.data}); });</script>" +
            report_on_load("{loaded: true}") + "</body>");
    auto& shell = make_shell();
    std::vector<NavigationRequest> asked;
    auto builder = new_webview_attributes("main", m_server->url("/clicks.html"));
    builder.title = "orva-click-test";
    // Refuses main-frame navigations to any localhost URL or to the route; frames may go anywhere.
    builder.on_navigation = [&](NavigationRequest const& request) {
        asked.push_back(request);
        // As the platform's policy: the page itself goes nowhere else.
        bool const elsewhere = request.url.starts_with("http://localhost:") || request.url == route;
        return !(request.frame == NavigationFrame::main && elsewhere);
    };
    ASSERT_TRUE(shell.build_window(std::move(builder)));
    ASSERT_FALSE(wait_report("loaded").is_null());
    pump_for(300ms);
    unsigned long xid = find_x_window("orva-click-test");
    ASSERT_NE(xid, 0u);
    // Clears asked, clicks inside the window through xdotool, waits for the first request, then
    // 300 ms more so later requests of the same click are caught.
    auto click = [&](int x, int y) {
        asked.clear();
        run_program({"xdotool", "mousemove", "--window", std::to_string(xid), std::to_string(x),
                     std::to_string(y), "click", "1"});
        ASSERT_TRUE(pump_until([&] { return !asked.empty(); }));
        pump_for(300ms);
    };
    using enum NavigationFrame;
    using enum NavigationStage;
    using enum window::NavigationInitiator;

    click(200, 150);
    // The link click: main frame, action stage, the user's; refused, so nothing is fetched.
    EXPECT_EQ(asked, (std::vector<NavigationRequest>{{foreign_page, main, action, user}}));
    click(600, 150);
    // The inserted frames are asked with no initiator, and the foreign frame loads: its host
    // report arrives next.
    EXPECT_EQ(asked, (std::vector<NavigationRequest>{{foreign_frame, maybe_inner, action},
                                                     {"about:srcdoc", maybe_inner, action}}));
    EXPECT_EQ(wait_report("framed")["framed"], "framed:localhost:" + std::to_string(m_server->port()));
    click(400, 450);
    // The handler's navigation to the page's own server is vouched for as the user's, and refused.
    EXPECT_EQ(asked, (std::vector<NavigationRequest>{{route, main, action, user}}));

    auto const requests = m_server->requests();
    // The trailing space after the path matches the request line exactly, so "/other.html?x" would
    // not count.
    for (char const* path : {"GET /other.html ", "GET /route.html "}) {
        EXPECT_EQ(std::ranges::count_if(requests, [&](auto const& line) { return line.starts_with(path); }),
                  0)
            << path;
    }
    // The page that was clicked is still the committed one.
    EXPECT_EQ(wait_committed(shell, "main", m_server->url("/clicks.html")), m_server->url("/clicks.html"));
}

TEST_F(ShellTest, remote_pages_cannot_reach_local_content) {
    m_assets = std::make_shared<MemoryAssets>(
        std::map<std::string, std::string>{{"/index.html", "<!doctype html><title>Local</title>"}});
    write_file(m_dir / "pages" / "hostile.html",
               "<!doctype html><iframe src=\"orva://localhost/index.html\"></iframe>"
               "<a id=link href=\"orva://localhost/index.html\">x</a>" +
                   report_on_load("{loaded: true}"));
    m_server = std::make_unique<PageServer>(m_dir / "pages");
    auto& shell = make_shell();
    std::string const hostile = m_server->url("/hostile.html");
    ASSERT_TRUE(shell.build_window(new_webview_attributes("main", hostile)));
    ASSERT_FALSE(wait_report("loaded").is_null());
    // Both a clicked link and a script assignment aim at local content.
    ASSERT_TRUE(shell.eval_script("main", "document.getElementById('link').click();"));
    ASSERT_TRUE(shell.eval_script("main", "location.href = 'orva://localhost/index.html';"));
    pump_for(1500ms);
    // After 1.5 s the assets have seen no request at all, the frame's included.
    EXPECT_EQ(m_assets->requested(), std::vector<std::string>{});
    EXPECT_EQ(wait_committed(shell, "main", hostile), hostile);
}

// Each request reaches the handler, also the three of one click handler
// (the engine sets the click's gesture on every `window.open` of it): the
// budget is the handler's to keep, on the presses the shell reports. Only
// the user's click on a link that targets a new window vouches for its
// request.
TEST_F(ShellTest, new_window_requests_reach_the_handler_and_open_nothing) {
    m_assets = std::make_shared<MemoryAssets>(std::map<std::string, std::string>{});
    write_file(m_dir / "pages" / "links.html",
               "<!doctype html><body style=\"margin:0\">"
               "<a href=\"/blank-target.html\" target=\"_blank\" "
               "style=\"position:absolute;left:0;top:0;width:300px;height:80px;display:block\">blank</a>"
               "<button onclick=\"for (var i = 0; i < 3; i++) window.open('/opened.html?' + i)\" "
               "style=\"position:absolute;left:0;top:150px;width:300px;height:80px\">open</button>" +
                   report_on_load("{loaded: true}") + "</body>");
    m_server = std::make_unique<PageServer>(m_dir / "pages");
    auto& shell = make_shell();
    std::vector<window::NewWindowRequest> requested;
    int actions = 0;
    auto builder = new_webview_attributes("main", m_server->url("/links.html"));
    builder.title = "orva-new-window-test";
    // Checks that each new-window request reaches the handler on the main thread.
    builder.on_new_window = [&](window::NewWindowRequest const& request) {
        EXPECT_TRUE(shell.is_main_thread());
        requested.push_back(request);
    };
    // Counts what the shell reports as user actions: presses and keys.
    builder.on_user_action = [&] { ++actions; };
    ASSERT_TRUE(shell.build_window(std::move(builder)));
    ASSERT_FALSE(wait_report("loaded").is_null());
    pump_for(300ms);
    unsigned long xid = find_x_window("orva-new-window-test");
    ASSERT_NE(xid, 0u);
    std::string const window = std::to_string(xid);
    // The _blank link: one request, vouched for (true), and one action.
    run_program({"xdotool", "mousemove", "--window", window, "100", "40", "click", "1"});
    ASSERT_TRUE(pump_until([&] { return requested.size() == 1; }));
    EXPECT_EQ(actions, 1);
    // The button's three window.open calls give three unvouched requests, yet one press makes one
    // action.
    run_program({"xdotool", "mousemove", "--window", window, "100", "190", "click", "1"});
    ASSERT_TRUE(pump_until([&] { return requested.size() == 4; }));
    EXPECT_EQ(actions, 2);
    EXPECT_EQ(requested, (std::vector<window::NewWindowRequest>{{m_server->url("/blank-target.html"), true},
                                                                {m_server->url("/opened.html?0"), false},
                                                                {m_server->url("/opened.html?1"), false},
                                                                {m_server->url("/opened.html?2"), false}}));
    // A key pressed in the page is an action of the user's too.
    run_program({"xdotool", "windowactivate", "--sync", window});
    // Tab, once the window is active, is the third action.
    run_program({"xdotool", "key", "Tab"});
    ASSERT_TRUE(pump_until([&] { return actions == 3; }));
    pump_for(300ms);
    // The handler opened nothing, so the shell built no window.
    EXPECT_EQ(shell.list_webview_windows(), std::vector<std::string>{"main"});
}

TEST_F(ShellTest, downloads_go_where_the_handler_says) {
    m_assets = std::make_shared<MemoryAssets>(std::map<std::string, std::string>{});
    write_file(m_dir / "pages" / "index.html", page("Files", "files") + report_on_load("{loaded: true}"));
    write_file(m_dir / "pages" / "report.bin", "payload-123");
    m_server = std::make_unique<PageServer>(m_dir / "pages");
    auto& shell = make_shell();
    std::vector<DownloadEvent> events;
    std::filesystem::path const target = m_dir / "downloads" / "renamed.bin";
    auto builder = new_webview_attributes("main", m_server->url("/index.html"));
    // The event is recorded before the destination is set, so the copy of the started event shows
    // what the shell sent.
    builder.on_download = [&](std::string const& label, DownloadEvent& event) {
        EXPECT_EQ(label, "main");
        events.push_back(event);
        if (event.kind == DownloadEvent::Kind::started) {
            event.destination = target.string();
        }
        return true;
    };
    ASSERT_TRUE(shell.build_window(std::move(builder)));
    ASSERT_FALSE(wait_report("loaded").is_null());
    // A binary file from the server becomes a download: one started and one finished event.
    ASSERT_TRUE(shell.eval_script("main", "location.href = '/report.bin';"));
    ASSERT_TRUE(pump_until([&] { return events.size() == 2; }));
    EXPECT_EQ(events[0].kind, DownloadEvent::Kind::started);
    EXPECT_EQ(events[0].url, m_server->url("/report.bin"));
    EXPECT_EQ(events[0].suggested_name, "report.bin");
    // Empty on the recorded copy: the shell sent no destination of its own.
    EXPECT_EQ(events[0].destination, "");
    EXPECT_EQ(events[1].kind, DownloadEvent::Kind::finished);
    EXPECT_TRUE(events[1].success);
    // The finished event carries the handler's destination, where the file was written.
    EXPECT_EQ(events[1].destination, target.string());
    EXPECT_EQ(read_file(target), "payload-123");
    // The page that started it stays.
    EXPECT_EQ(wait_committed(shell, "main", m_server->url("/index.html")), m_server->url("/index.html"));
}

// A download goes on after the window that started it is gone (measured:
// WebKitGTK 2.50 finishes the transfer and reports it), and its end still
// reaches the handler, which gets back what it kept and hears that the
// window is gone. The handler's destination is a file it made: the engine
// may overwrite it. A download the handler refused is not reported again.
TEST_F(ShellTest, downloads_outlive_their_window_and_end_at_the_handlers_file) {
    // A server that sends half of each file, then the rest once released.
    orva::testing::LoopbackListener const listener;
    std::string const origin = listener.origin("http");
    std::atomic<bool> release{false};
    std::string const k_half(1024, 'x');
    // Serves two connections: the header and 1024 bytes, then waits for release, at most 400 × 25
    // ms = 10 s, sends the other 1024 bytes and closes.
    std::thread server([&] {
        for (int served = 0; served < 2; ++served) {
            int client = accept(listener.fd(), nullptr, nullptr);
            if (client < 0) {
                return;
            }
            char request[4096];
            (void)recv(client, request, sizeof request, 0);
            // Enough of the body for the engine to stop sniffing and decide.
            std::string const head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                     "X-Content-Type-Options: nosniff\r\nContent-Length: " +
                                     std::to_string(2 * k_half.size()) + "\r\nConnection: close\r\n\r\n" +
                                     k_half;
            (void)send(client, head.data(), head.size(), MSG_NOSIGNAL);
            for (int i = 0; i < 400 && !release; ++i) {
                std::this_thread::sleep_for(25ms);
            }
            (void)send(client, k_half.data(), k_half.size(), MSG_NOSIGNAL);
            close(client);
        }
    });

    m_assets = std::make_shared<MemoryAssets>(std::map<std::string, std::string>{});
    write_file(m_dir / "pages" / "index.html", page("Files", "files") + report_on_load("{loaded: true}"));
    m_server = std::make_unique<PageServer>(m_dir / "pages");
    auto& shell = make_shell();
    std::vector<DownloadEvent> events;
    std::filesystem::path const reserved = m_dir / "downloads" / "late.bin";
    auto builder = new_webview_attributes("main", m_server->url("/index.html"));
    builder.on_download = [&](std::string const&, DownloadEvent& event) {
        events.push_back(event);
        if (event.kind == DownloadEvent::Kind::started) {
            // Returning false refuses the download before any destination is set.
            if (event.url.ends_with("/refused.bin")) {
                return false;
            }
            // The handler makes the file first; the engine writes over it.
            write_file(reserved, "");
            event.destination = reserved.string();
            // Opaque to the shell: the same pointer comes back on the finished event.
            event.kept = std::make_shared<std::string>("reserved by the handler");
        }
        return true;
    };
    ASSERT_TRUE(shell.build_window(std::move(builder)));
    ASSERT_FALSE(wait_report("loaded").is_null());

    // The refused download: release lets its connection finish, the 500 ms pump would let a second
    // report appear, and release is reset so the next connection waits again.
    ASSERT_TRUE(shell.eval_script("main", "location.href = '" + origin + "/refused.bin';"));
    ASSERT_TRUE(pump_until([&] { return events.size() == 1; }));
    release = true;
    pump_for(500ms);
    release = false;
    ASSERT_EQ(events.size(), 1u) << "the refused download was reported again";

    ASSERT_TRUE(shell.eval_script("main", "location.href = '" + origin + "/late.bin';"));
    ASSERT_TRUE(pump_until([&] { return events.size() == 2; }));
    EXPECT_EQ(events[1].kind, DownloadEvent::Kind::started);
    // At its start the download's window is still open.
    EXPECT_TRUE(events[1].window_open);
    // Closed while half the file is still held back by the server.
    ASSERT_TRUE(shell.close_window("main"));
    ASSERT_TRUE(pump_until([&] { return !shell.has_window("main"); }));
    release = true;
    // Once released, the finished event arrives although the window is gone.
    ASSERT_TRUE(pump_until([&] { return events.size() == 3; }));
    server.join();
    EXPECT_EQ(events[2].kind, DownloadEvent::Kind::finished);
    EXPECT_EQ(events[2].url, origin + "/late.bin");
    EXPECT_TRUE(events[2].success);
    EXPECT_FALSE(events[2].window_open);
    EXPECT_EQ(events[2].destination, reserved.string());
    ASSERT_NE(events[2].kept, nullptr);
    EXPECT_EQ(*std::static_pointer_cast<std::string>(events[2].kept), "reserved by the handler");
    // Both halves, 2048 bytes, ended up in the handler's file.
    EXPECT_EQ(read_file(reserved), k_half + k_half);
}

TEST_F(ShellTest, title_changes_reach_the_handler) {
    m_assets = std::make_shared<MemoryAssets>(std::map<std::string, std::string>{});
    write_file(m_dir / "pages" / "index.html", page("Accueil", "x"));
    m_server = std::make_unique<PageServer>(m_dir / "pages");
    auto& shell = make_shell();
    std::vector<std::pair<std::string, std::string>> titles;
    auto builder = new_webview_attributes("window-1", m_server->url("/index.html"));
    builder.on_title_changed = [&](std::string const& label, std::string const& title) {
        titles.emplace_back(label, title);
    };
    ASSERT_TRUE(shell.build_window(std::move(builder)));
    // Waits for the page's own title as the latest change; titles is then non-empty for the checks
    // below.
    ASSERT_TRUE(pump_until([&] { return !titles.empty() && titles.back().second == "Accueil"; }));
    ASSERT_TRUE(shell.eval_script("window-1", "document.title = '(3) Accueil';"));
    ASSERT_TRUE(pump_until([&] { return titles.back().second == "(3) Accueil"; }));
    EXPECT_EQ(titles.back().first, "window-1");
}

TEST_F(ShellTest, accelerators_deliver_menu_ids) {
    m_assets = std::make_shared<MemoryAssets>(
        std::map<std::string, std::string>{{"/index.html", "<!doctype html><title>Menu</title><p>menu</p>"}});
    auto& shell = make_shell();
    // CmdOrCtrl is sent as ctrl in this test; "Plus" with Shift is sent as ctrl+shift+plus below.
    window::Submenu go{"Aller à", {}};
    go.add(*window::make_menu_item("go-dashboards", "Tableaux de bord", "CmdOrCtrl+1"));
    go.add(*window::make_menu_item("zoom-in", "Zoom avant", "CmdOrCtrl+Shift+Plus"));
    window::Submenu file{"Fichier", {}};
    file.add(window::PredefinedItem::close_window);
    window::Submenu edit{"Édition", {}};
    edit.add(window::PredefinedItem::copy);
    edit.add(window::PredefinedItem::separator);
    edit.add(window::PredefinedItem::select_all);
    // The bar holds File, Edit and Go in that order; only Go's items carry ids for the handler.
    shell.set_menu(window::MenuBar{{file, edit, go}});
    std::vector<std::string> chosen;
    shell.set_menu_event_handler([&](std::string const& id) { chosen.push_back(id); });
    auto builder = new_webview_attributes("main", local_url("index.html"));
    builder.title = "orva-menu-test";
    ASSERT_TRUE(shell.build_window(std::move(builder)));
    ASSERT_TRUE(shell.focus_window("main"));
    // The keys are sent only once the window holds the focus, so they reach its accelerators.
    ASSERT_TRUE(pump_until([&] {
        auto focused = shell.is_window_focused("main");
        return focused && *focused;
    }));
    pump_for(300ms);
    // --clearmodifiers keeps modifiers still held from changing the chord.
    run_program({"xdotool", "key", "--clearmodifiers", "ctrl+1"});
    ASSERT_TRUE(pump_until([&] { return chosen.size() == 1; }));
    run_program({"xdotool", "key", "--clearmodifiers", "ctrl+shift+plus"});
    ASSERT_TRUE(pump_until([&] { return chosen.size() == 2; }));
    EXPECT_EQ(chosen, (std::vector<std::string>{"go-dashboards", "zoom-in"}));

    // A predefined item acts in the shell: Close Window asks the window's
    // handlers, which may keep it.
    int close_requests = 0;
    // Keeps the window on every close request and counts them.
    ASSERT_TRUE(shell.on_window_event("main", [&](WindowEvent& event) {
        if (event.kind() == WindowEvent::Kind::close_requested) {
            ++close_requests;
            event.prevent_window_close();
        }
    }));
    run_program({"xdotool", "key", "--clearmodifiers", "ctrl+w"});
    ASSERT_TRUE(pump_until([&] { return close_requests == 1; }));
    EXPECT_TRUE(shell.has_window("main"));
    // ctrl+w added nothing to chosen: a predefined item acts in the shell, not through the menu
    // handler.
    EXPECT_EQ(chosen.size(), 2u);
}

// A world of the shell's own shares the page's document but none of its
// scripts' globals, in either direction, and answers after its promise.
TEST_F(ShellTest, isolated_scripts_answer_their_value_apart_from_the_pages_scripts) {
    // The page replaces window.URL and sets pageValue; the isolated world must see neither.
    m_assets = std::make_shared<MemoryAssets>(std::map<std::string, std::string>{
        {"/index.html", "<!doctype html><title>Isolated</title><script>window.pageValue = 'page';"
                        "window.URL = function () { return {pathname: '/hooked'}; };</script>" +
                            report_on_load("{loaded: true}")}});
    auto& shell = make_shell();
    ASSERT_TRUE(shell.build_window(new_webview_attributes("main", local_url("index.html"))));
    ASSERT_FALSE(wait_report("loaded").is_null());
    struct Case {
        char const* body;
        std::string answer;
    };
    // Each answer is the returned value as JSON text: undefined gives "null" and a throw gives an
    // error result, written here as "error".
    Case const cases[] = {
        {"return 40 + 2;", "42"},
        {"return await new Promise(function (r) { setTimeout(function () { r({a: [1, 'é']}); }, 50); });",
         R"({"a":[1,"é"]})"},
        {"window.shellValue = 1; return typeof window.pageValue;", R"("undefined")"},
        {"return new URL('https://x.test/a?b').pathname;", R"("/a")"},
        {"return document.title;", R"("Isolated")"},
        {"return undefined;", "null"},
        {"throw new Error('boom');", "error"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.body);
        // Unset until the callback runs; then it holds the JSON text or the error.
        std::optional<Result<std::string>> answer;
        ASSERT_TRUE(shell.run_isolated_script("main", "orva-test", c.body,
                                              [&](Result<std::string> const& json) { answer = json; }));
        ASSERT_TRUE(pump_until([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer ? **answer : std::string("error"), c.answer);
    }
    ASSERT_TRUE(shell.eval_script(
        "main", "window.__ORVA__.core.invoke('report', {shellValue: typeof window.shellValue});"));
    // The isolated world's global never reached the page.
    EXPECT_EQ(wait_report("shellValue")["shellValue"], "undefined");
}

// Reads the window's WM_HINTS through xprop and looks for the line that reports the urgency bit.
bool is_urgent(unsigned long xid) {
    return run_program({"xprop", "-id", std::to_string(xid), "WM_HINTS"}).find("urgency hint bit is set") !=
           std::string::npos;
}

TEST_F(ShellTest, attention_marks_the_window_until_it_gets_the_focus) {
    m_assets = std::make_shared<MemoryAssets>(
        std::map<std::string, std::string>{{"/index.html", "<!doctype html><title>A</title>"}});
    auto& shell = make_shell();
    // A second window, so the focus can move away from "main" and come back.
    for (char const* label : {"main", "settings"}) {
        auto builder = new_webview_attributes(label, local_url("index.html"));
        builder.title = std::string("orva-attention-") + label;
        ASSERT_TRUE(shell.build_window(std::move(builder)));
    }
    std::vector<bool> focus_events;
    ASSERT_TRUE(shell.on_window_event("main", [&](WindowEvent& event) {
        if (event.kind() == WindowEvent::Kind::focus_changed) {
            focus_events.push_back(event.focused());
        }
    }));
    auto focused = [&](char const* label) {
        return pump_until([&] {
            auto answer = shell.is_window_focused(label);
            return answer && *answer;
        });
    };
    ASSERT_TRUE(shell.focus_window("settings"));
    ASSERT_TRUE(focused("settings"));
    pump_for(100ms);
    focus_events.clear(); // whatever the windows' first mapping did
    unsigned long xid = find_x_window("orva-attention-main");
    ASSERT_NE(xid, 0u);
    EXPECT_FALSE(is_urgent(xid));

    // For both kinds: marked after the request, unmarked once "main" gets the focus, then the
    // focus goes back to "settings".
    for (auto kind : {window::AttentionKind::critical, window::AttentionKind::informational}) {
        ASSERT_TRUE(shell.request_user_attention("main", kind));
        EXPECT_TRUE(pump_until([&] { return is_urgent(xid); }, 3s));
        ASSERT_TRUE(shell.focus_window("main"));
        ASSERT_TRUE(focused("main"));
        EXPECT_TRUE(pump_until([&] { return !is_urgent(xid); }, 3s));
        ASSERT_TRUE(shell.focus_window("settings"));
        ASSERT_TRUE(focused("settings"));
    }
    // Two rounds of gained then lost, from main's own focus events only.
    EXPECT_EQ(focus_events, (std::vector<bool>{true, false, true, false}));
    EXPECT_TRUE(shell.set_badge_count("main", 3));
}

TEST_F(ShellTest, the_loop_ends_when_the_last_window_closes) {
    m_assets = std::make_shared<MemoryAssets>(
        std::map<std::string, std::string>{{"/index.html", "<!doctype html><title>S</title>"}});
    auto& shell = make_shell();
    int setups = 0;
    std::vector<WindowEvent::Kind> events;
    // The hook runs once, inside run(): it builds the window and registers its event handler
    // there.
    shell.set_setup_hook([&](window::WindowShell& s) -> Result<void> {
        ++setups;
        auto builder = new_webview_attributes("settings", local_url("index.html"));
        builder.title = "orva-close-test";
        builder.centered = true;
        builder.inner_size = window::LogicalSize{640, 480};
        if (auto built = s.build_window(std::move(builder)); !built) {
            return built;
        }
        // Focus events are ignored; the first close request is refused by counting those recorded
        // so far.
        return s.on_window_event("settings", [&](WindowEvent& event) {
            if (event.kind() == WindowEvent::Kind::focus_changed) {
                return;
            }
            events.push_back(event.kind());
            // The first close request is refused, as a handler may.
            if (event.kind() == WindowEvent::Kind::close_requested &&
                std::count(events.begin(), events.end(), WindowEvent::Kind::close_requested) == 1) {
                event.prevent_window_close();
            }
        });
    });
    // The user closes the window through the window manager, twice.
    std::thread user([] {
        // Waits up to 200 × 50 ms for the window to show in wmctrl's list, then asks the window
        // manager to close it twice, 700 ms apart.
        for (int i = 0; i < 200 && run_program({"wmctrl", "-l"}).find("orva-close-test") == std::string::npos;
             ++i) {
            std::this_thread::sleep_for(50ms);
        }
        std::this_thread::sleep_for(300ms);
        run_program({"wmctrl", "-c", "orva-close-test"});
        std::this_thread::sleep_for(700ms);
        run_program({"wmctrl", "-c", "orva-close-test"});
    });
    // A watchdog, should the loop never end.
    std::atomic<bool> ended{false};
    // After 300 × 50 ms = 15 s without an end, the window is closed on the main thread so run()
    // returns and the test can fail instead of hanging.
    std::thread watchdog([&] {
        for (int i = 0; i < 300 && !ended; ++i) {
            std::this_thread::sleep_for(50ms);
        }
        if (!ended) {
            shell.dispatch_to_main([&] { (void)shell.close_window("settings"); });
        }
    });
    // Returns once the last window is destroyed, here after the second close request.
    int code = shell.run();
    ended = true;
    user.join();
    watchdog.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(setups, 1);
    EXPECT_EQ(events, (std::vector{WindowEvent::Kind::close_requested, WindowEvent::Kind::close_requested,
                                   WindowEvent::Kind::destroyed}));
    EXPECT_FALSE(shell.has_window("settings"));
}

TEST_F(ShellTest, window_geometry_and_zoom) {
    m_assets = std::make_shared<MemoryAssets>(std::map<std::string, std::string>{
        {"/index.html", "<!doctype html><script src=\"/main.js\"></script>"},
        {"/main.js", "window.__ORVA__.core.invoke('report', {width: innerWidth, height: innerHeight, "
                     "ratio: devicePixelRatio});"},
    });
    window::ApplicationConfig config;
    // A 2 x 1 icon: one red, one half-transparent blue pixel.
    config.window_icon = window::WindowIcon{{255, 0, 0, 255, 0, 0, 255, 128}, 2, 1};
    auto& shell = make_shell(config);
    auto builder = new_webview_attributes("main", local_url("index.html"));
    builder.title = "orva-geometry-test";
    builder.inner_size = window::LogicalSize{700, 500};
    builder.min_inner_size = window::LogicalSize{400, 300};
    ASSERT_TRUE(shell.build_window(std::move(builder)));
    auto report = wait_report("width");
    ASSERT_FALSE(report.is_null());
    auto size = shell.get_inner_size("main");
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 700u);
    EXPECT_EQ(size->height, 500u);
    EXPECT_EQ(shell.get_scale_factor("main"), Result<double>(1.0));
    EXPECT_EQ(shell.is_window_maximized("main"), Result<bool>(false));
    EXPECT_EQ(shell.is_window_minimized("main"), Result<bool>(false));
    // The default icon, as the desktop reads it: width, height, then ARGB.
    unsigned long xid = find_x_window("orva-geometry-test");
    ASSERT_NE(xid, 0u);
    EXPECT_EQ(run_program({"xprop", "-id", std::to_string(xid), "-notype", "-f", "_NET_WM_ICON", "32x",
                           " $0+\\n", "_NET_WM_ICON"}),
              "_NET_WM_ICON 0x2, 0x1, 0xffff0000, 0x800000ff\n");

    // The page runs in WebKit's sandbox: its process was started through bubblewrap.
    bool sandboxed = false;
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        std::string stat = read_file(entry.path() / "stat");
        // The last ')' ends the process name, which may itself hold brackets.
        auto close = stat.rfind(')');
        if (close == std::string::npos || stat.find("(bwrap)") == std::string::npos) {
            continue;
        }
        int parent = std::atoi(stat.c_str() + close + 4); // ") S <ppid>"
        sandboxed = sandboxed || parent == getpid();
    }
    EXPECT_TRUE(sandboxed);

    ASSERT_TRUE(shell.set_window_zoom("main", 2.0));
    ASSERT_TRUE(shell.eval_script("main", "window.__ORVA__.core.invoke('report', {zoomed: innerWidth});"));
    auto zoomed = wait_report("zoomed");
    // At zoom 2 the page's CSS width halves: 700 gives 350, by integer division.
    EXPECT_EQ(zoomed["zoomed"], report["width"].get<int>() / 2);

    ASSERT_TRUE(shell.hide_window("main"));
    EXPECT_EQ(shell.is_window_visible("main"), Result<bool>(false));
    ASSERT_TRUE(shell.show_window("main"));
    EXPECT_EQ(shell.is_window_visible("main"), Result<bool>(true));
}

} // namespace
} // namespace orva::test

namespace orva::test {
namespace {

// Run as a second launch: this same test program, started with
// ORVA_TEST_SECOND_LAUNCH set, hands over before any test runs. It ends with
// 0 once handed over, 4 when it became the first instance (holding the lock
// and listening), 3 when it runs as a complete instance without the lock.
int const k_second_launch_hook = [] {
    // A static initializer: it runs before main in every process of this program; without the
    // variable it returns 0 and the tests run.
    char const* identifier = std::getenv("ORVA_TEST_SECOND_LAUNCH");
    if (!identifier) {
        return 0;
    }
    // The running instance's handler receives "a|b" as the two arguments "a" and "b", as the test
    // below expects.
    auto launch = system::acquire_single_instance(identifier, {"orva-desktop", "--from-test", "a|b"});
    if (std::holds_alternative<system::HandedOver>(launch)) {
        // _Exit ends at once, without exit handlers or static destructors.
        std::_Exit(0);
    }
    // A listening descriptor gives 4; without it, 3.
    std::_Exit(std::get<system::PrimaryInstance>(launch).fd() >= 0 ? 4 : 3);
}();

// A second launch of this program as a real process, with `environment`
// ("NAME=value") added; its exit code is -1 until it ends.
class SecondLaunch {
public:
    SecondLaunch(std::string const& identifier, std::vector<std::string> const& environment = {}) {
        // Removes the startup variables this process may carry, so only those passed in
        // `environment` reach the launch.
        std::vector<std::string> argv = {"env",
                                         "-u",
                                         "DESKTOP_STARTUP_ID",
                                         "-u",
                                         "XDG_ACTIVATION_TOKEN",
                                         "ORVA_TEST_SECOND_LAUNCH=" + identifier};
        argv.insert(argv.end(), environment.begin(), environment.end());
        // The running test binary itself, through its /proc link.
        argv.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
        // run_program stores the child's exit code; status stays -1 until then.
        m_thread = std::thread([this, argv] {
            int code = -1;
            run_program(argv, &code);
            m_status = code;
        });
    }
    // Leaving a SecondLaunch's scope waits for its process to end.
    ~SecondLaunch() { m_thread.join(); }
    [[nodiscard]] int status() const { return m_status.load(); }
    [[nodiscard]] bool ended() const { return m_status.load() != -1; }

private:
    std::atomic<int> m_status{-1};
    std::thread m_thread;
};

TEST_F(ShellTest, a_second_launch_reaches_the_running_instance_with_its_startup_identity) {
    m_assets = std::make_shared<MemoryAssets>(
        std::map<std::string, std::string>{{"/index.html", page("orva-hand-over-test", "")}});
    auto& shell = make_shell();
    auto builder = new_webview_attributes("settings", local_url("index.html"));
    window::set_builder_title(builder, "orva-hand-over-test");
    ASSERT_TRUE(shell.build_window(std::move(builder)));
    unsigned long xid = 0;
    ASSERT_TRUE(pump_until([&] { return (xid = find_x_window("orva-hand-over-test")) != 0; }));

    std::string const identifier = "org.ilvo.desktop-test";
    // The test process takes the lock itself and so becomes the instance the second launch
    // reaches.
    auto launch = system::acquire_single_instance(identifier, {"orva-desktop"});
    ASSERT_TRUE(std::holds_alternative<system::PrimaryInstance>(launch));
    std::vector<std::vector<std::string>> launches;
    std::vector<std::string> folders;
    // Records each launch's arguments and folder on the main thread and focuses "settings", which
    // presents the window with the launch's identity.
    shell.set_second_instance_handler([&](std::vector<std::string> const& args, std::string const& cwd) {
        EXPECT_TRUE(shell.is_main_thread());
        launches.push_back(args);
        folders.push_back(cwd);
        EXPECT_TRUE(shell.focus_window("settings"));
    });
    // The shell takes over the primary instance and answers launches from its loop.
    shell.watch_single_instance(std::move(std::get<system::PrimaryInstance>(launch)));

    {
        // The second launch is a real process that waits for this loop's
        // answer, started by the desktop with a startup id.
        SecondLaunch second(identifier, {"DESKTOP_STARTUP_ID=orva-test-launch-1_TIME4242"});
        EXPECT_TRUE(pump_until([&] { return second.ended(); }));
        EXPECT_EQ(second.status(), 0);
    }
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0], (std::vector<std::string>{"orva-desktop", "--from-test", "a", "b"}));
    // The launch inherits the test's working folder, which reaches the handler unchanged.
    EXPECT_EQ(folders[0], std::filesystem::current_path().string());
    // The window was presented with the launch's identity: the desktop sees
    // the launch's id and its user time.
    pump_for(100ms);
    // The user time, 4242, is the number after "_TIME" in the startup id.
    EXPECT_EQ(run_program({"xprop", "-id", std::to_string(xid), "_NET_STARTUP_ID", "_NET_WM_USER_TIME"}),
              "_NET_STARTUP_ID(UTF8_STRING) = \"orva-test-launch-1_TIME4242\"\n"
              "_NET_WM_USER_TIME(CARDINAL) = 4242\n");
}

TEST_F(ShellTest, held_hand_overs_wait_and_go_to_the_next_instance_when_this_one_ends) {
    m_assets = std::make_shared<MemoryAssets>(std::map<std::string, std::string>{});
    auto& shell = make_shell();
    std::string const identifier = "org.ilvo.desktop-held";
    auto launch = system::acquire_single_instance(identifier, {"orva-desktop"});
    ASSERT_TRUE(std::holds_alternative<system::PrimaryInstance>(launch));
    int handled = 0;
    shell.set_second_instance_handler(
        [&](std::vector<std::string> const&, std::string const&) { ++handled; });
    shell.watch_single_instance(std::move(std::get<system::PrimaryInstance>(launch)));

    // Held, then released: the waiting launch is answered after all.
    shell.hold_hand_overs(true);
    {
        SecondLaunch second(identifier);
        pump_for(500ms);
        EXPECT_FALSE(second.ended()) << "a held instance answered";
        EXPECT_EQ(handled, 0);
        shell.hold_hand_overs(false);
        EXPECT_TRUE(pump_until([&] { return second.ended(); }));
        EXPECT_EQ(second.status(), 0);
        EXPECT_EQ(handled, 1);
    }

    // Held until this instance lets go of the lock and the socket (as the
    // process ends): the waiting launch becomes the first instance.
    shell.hold_hand_overs(true);
    {
        SecondLaunch second(identifier);
        pump_for(300ms);
        EXPECT_FALSE(second.ended()) << "a held instance answered";
        // cleanup lets go of the lock and the socket; the waiting launch then takes them and ends
        // with 4, and the handler is not called again.
        shell.cleanup();
        EXPECT_TRUE(pump_until([&] { return second.ended(); }));
        EXPECT_EQ(second.status(), 4);
        EXPECT_EQ(handled, 1);
    }
}

// What the child "leak" leaks: a block that nothing points to once it is
// dropped.
char* volatile g_leaked = nullptr;

// Run as a child of the process tests below: this same test program,
// started with ORVA_TEST_CHILD set, does one thing and ends.
int run_child(std::string const& mode, std::string const& folder) {
    // Each mode ends with a code of its own: 90 to 96 only on paths that are not meant to be
    // reached.
    window::ApplicationConfig config;
    config.assets = std::make_shared<MemoryAssets>(std::map<std::string, std::string>{
        {"/index.html", "<p>x</p>"},
        {"/leak.html", "<script>window.__ORVA__.core.invoke('leak', {});</script>"}});
    auto made = window::gtk::GtkWindowShell::create(std::move(config));
    if (!made) {
        return 90;
    }
    auto& shell = **made;
    if (mode == "exit") {
        // Exit asked from a worker, with a single instance to clean up.
        auto launch = system::acquire_single_instance("org.ilvo.desktop-exit", {"orva-desktop"});
        if (!std::holds_alternative<system::PrimaryInstance>(launch)) {
            return 91;
        }
        shell.watch_single_instance(std::move(std::get<system::PrimaryInstance>(launch)));
        shell.set_setup_hook([&shell](window::WindowShell& s) -> Result<void> {
            if (auto built = s.build_window(new_webview_attributes("main", local_url("index.html")));
                !built) {
                return built;
            }
            // exit_app runs from a detached worker after the window is built; the child must end
            // with 7.
            std::thread([&shell] { shell.exit_app(7); }).detach();
            return {};
        });
        shell.run();
        // Reached only if run() returns.
        return 92; // exit_app never returns
    }
    if (mode == "restart") {
        // The first start restarts, the second ends with 5.
        std::filesystem::path counter = std::filesystem::path(folder) / "starts";
        // The count is read back as text; with no digits atoi gives 0, so the first start writes 1
        // and the second writes 2.
        int starts = std::atoi(read_file(counter).c_str()) + 1;
        write_file(counter, std::to_string(starts));
        if (starts == 1) {
            (void)shell.build_window(new_webview_attributes("main", local_url("index.html")));
            // If restart_app returns, the child ends with 93 or 94; the test expects 5, from the
            // second start.
            auto restarted = shell.restart_app();
            return restarted ? 93 : 94;
        }
        return 5;
    }
    if (mode == "leak") {
        // The page's command leaks a block of its own, allocated in our
        // handler while WebKit delivers the page's message, then closes the
        // window; the process ends with LeakSanitizer's check.
        shell.set_command_handler([&shell](CommandCall const& call, Responder responder) {
            if (call.command != "leak") {
                return false;
            }
            // Assigning null right away drops the only pointer to the 4242 bytes.
            g_leaked = new char[4242];
            g_leaked = nullptr;
            responder.resolve(nullptr);
            (void)shell.close_window("main");
            return true;
        });
        shell.set_setup_hook([](window::WindowShell& s) -> Result<void> {
            return s.build_window(new_webview_attributes("main", local_url("leak.html")));
        });
        shell.run();
        return 0;
    }
    if (mode == "setup-fails") {
        // The failing hook must end the process with 1 and its message on stderr; 95 only if run()
        // returns.
        shell.set_setup_hook(
            [](window::WindowShell&) -> Result<void> { return fail("no configuration folder"); });
        shell.run();
        return 95;
    }
    return 96;
}

// As the second-launch hook, but std::exit runs the exit handlers that a sanitizer build's
// end-of-process leak check depends on.
int const k_child_hook = [] {
    char const* mode = std::getenv("ORVA_TEST_CHILD");
    if (!mode) {
        return 0;
    }
    char const* folder = std::getenv("ORVA_TEST_CHILD_FOLDER");
    // /tmp when no folder is given.
    std::exit(run_child(mode, folder ? folder : "/tmp"));
}();

struct ChildResult {
    int status = -1;
    std::string error_output;
};

// The variables are set in this process so the child inherits them, and unset once it has ended.
// The shell redirects the child's stderr into the folder, and exec makes its exit code the child's
// own.
ChildResult run_child_process(std::string const& mode, std::filesystem::path const& folder) {
    ChildResult result;
    std::thread child([&] {
        setenv("ORVA_TEST_CHILD", mode.c_str(), 1);
        setenv("ORVA_TEST_CHILD_FOLDER", folder.c_str(), 1);
        std::string command = "'" + std::filesystem::read_symlink("/proc/self/exe").string() + "' 2>'" +
                              (folder / "stderr.txt").string() + "'";
        result.status = -1;
        int code = -1;
        run_program({"sh", "-c", "exec " + command}, &code);
        result.status = code;
    });
    child.join();
    unsetenv("ORVA_TEST_CHILD");
    unsetenv("ORVA_TEST_CHILD_FOLDER");
    result.error_output = read_file(folder / "stderr.txt");
    return result;
}

TEST_F(ShellTest, exit_from_a_worker_cleans_up_and_ends_with_its_code) {
    // Brings up the X server and window manager before the child, which builds a shell of its own,
    // is started.
    environment();
    auto result = run_child_process("exit", m_dir);
    // The code given to exit_app from the worker.
    EXPECT_EQ(result.status, 7);
    // The clean-up released the single instance: its socket is gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) /
                                         "org.ilvo.desktop-exit-sic"));
}

TEST_F(ShellTest, restart_starts_the_program_again) {
    environment();
    auto result = run_child_process("restart", m_dir);
    EXPECT_EQ(result.status, 5);
    // Two starts: the first restarted the program, the second returned 5.
    EXPECT_EQ(read_file(m_dir / "starts"), "2");
}

TEST_F(ShellTest, a_failing_setup_hook_ends_the_process) {
    environment();
    auto result = run_child_process("setup-fails", m_dir);
    // The failed setup hook ends the child with 1.
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.error_output.find("error while running the setup hook: no configuration folder"),
              std::string::npos);
}

// The sanitizer presets' suppressions (tests/sanitizers/lsan.supp) name
// libraries; a leak of ours, made in a handler that WebKit's message runs,
// is still reported, and nothing else is.
TEST_F(ShellTest, leak_checks_still_see_leaks_of_ours_under_the_suppressions) {
#if !defined(__SANITIZE_ADDRESS__)
    // Only a sanitizer build checks leaks at exit.
    GTEST_SKIP() << "a sanitizer build's check";
#endif
    environment();
    auto result = run_child_process("leak", m_dir);
    EXPECT_NE(result.status, 0) << result.error_output;
    EXPECT_NE(result.error_output.find("SUMMARY: AddressSanitizer: 4242 byte(s) leaked in 1 allocation(s)."),
              std::string::npos)
        << result.error_output;
    // The report's stack names run_child, where the block was allocated.
    EXPECT_NE(result.error_output.find("run_child"), std::string::npos) << result.error_output;
}

#if defined(__SANITIZE_ADDRESS__)
// GTK's print dialog takes GLib past 2,048 quarks: GLib then moves its quark
// table to a larger block and keeps the old one on purpose (its readers take
// no lock). LeakSanitizer reports that 16 KiB block as allocated by g_malloc
// and nothing more (a tiny GLib program registering 2,100 quarks shows the
// same), a stack that no suppression can tell from a g_malloc of ours. A
// process that opened the dialog skips the end-of-process leak check.
std::atomic<bool> g_print_dialog_opened{false};
#endif

} // namespace
} // namespace orva::test

#if defined(__SANITIZE_ADDRESS__)
// LeakSanitizer asks this at exit; 1 turns its check off once the print dialog has opened.
extern "C" int __lsan_is_turned_off() {
    return orva::test::g_print_dialog_opened ? 1 : 0;
}
#endif

namespace orva::test {
namespace {

TEST_F(ShellTest, printing_opens_the_print_dialog) {
    m_assets = std::make_shared<MemoryAssets>(std::map<std::string, std::string>{
        {"/index.html", "<!doctype html><title>P</title><p>print me</p>"}});
    auto& shell = make_shell();
    ASSERT_TRUE(shell.build_window(new_webview_attributes("main", local_url("index.html"))));
    pump_for(300ms);
    // The dialog is modal and runs its own loop inside the call: the user
    // closes it from outside.
    std::atomic<bool> seen{false};
    // The dialog's loop blocks this thread inside the call, so a helper polls wmctrl up to 200 ×
    // 50 ms for a "Print" window, then closes it.
    std::thread user([&seen] {
        for (int i = 0; i < 200 && !seen; ++i) {
            seen = run_program({"wmctrl", "-l"}).find("Print") != std::string::npos;
            if (!seen) {
                std::this_thread::sleep_for(50ms);
            }
        }
        run_program({"wmctrl", "-c", "Print"});
    });
#if defined(__SANITIZE_ADDRESS__)
    // Set before the call, since the dialog's quarks are registered during it.
    g_print_dialog_opened = true;
#endif
    // Returns only after the dialog is closed; its answer must be a success.
    auto printed = shell.print_webview("main");
    user.join();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(printed);
}

} // namespace
} // namespace orva::test
