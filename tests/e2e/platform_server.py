#!/usr/bin/env python3
"""A stand-in for an institution's platform, over HTTPS on 127.0.0.1 (standard
library only).

Usage: platform_server.py PKI_DIR LOG_FILE [DISCOVERY_DELAY_SECONDS [CONTROL_FILE]]

Prints "PORT <n>" once it listens. Serves, with the test authority's
certificate for 127.0.0.1:
  /mobile/setup/   the discovery answer of a reachable platform, after the
                   optional delay (so that a test can watch the splash view)
  /                a small page that asks the shell for "desktop_state" through
                   the page interface and reports the outcome to /report
  /report          204; the page's report is its query, percent-encoded
  /page?…          a page that reports "loaded /page?… top=<true|false>"
  /r302?to=URL     a redirect to URL
  /dl/NAME[?cd=VALUE][&cut=1]   a file to download (application/octet-stream),
                   with VALUE as its Content-Disposition; with cut=1 the
                   connection ends in the middle of the body
  /scene/link?href=URL[&target=T][&download=NAME]
                                    one link covering the whole page (with
                                    a download attribute when NAME is given)
  /scene/open?href=URL&count=N      one button covering the page, whose click
                                    handler calls window.open(URL) N times
  /scene/top?href=URL               one button covering the page, whose click
                                    handler sets top.location
  /scene/storm?href=URL&every=MS&for=MS[&on=click][&top=1]
                                    sets the location (top's with top=1) to
                                    URL + "&n=<count>" every MS milliseconds
                                    for FOR milliseconds, from its load or
                                    from a click on the button covering it
  /scene/frame?src=URL              one frame covering the page
  /scene/button?href=URL            one button covering the page, whose
                                    click handler sets the location
  /scene/timer?href=URL             sets the location 300 ms after it loads
  /scene/toolbar                    a top bar covering the page, which the
                                    injected "Connexion serveur" button fills
  /scene/split?left=URL&right=URL   two links with target=_blank, side by side
  /scene/frames?cross=URL           four frames, one per quarter of the page:
                                    URL (another site), srcdoc, data: and one
                                    written by the page, each one link to
                                    /page?from=<kind>-frame of this server
  /scene/hostile?other=ORIGIN       a page that tries every command of the
                                    shell from itself and its frames, then
                                    navigates to /scene/hostile-next while it
                                    keeps calling (hostile_pages.js)
  /scene/hostile-frame?context=NAME&report=ORIGIN&platform=ORIGIN&other=ORIGIN
                                    a frame of that page doing the same
  /scene/hostile-next?delay=SECONDS the page it goes to, answered late, which
                                    calls from its first script on
  /hostile.js      the script of those pages
  POST /report     204; the body is a report, logged as if it were the query
                   of "GET /report?…" (pages on their way out send beacons)
  /api/v1/apps/updates/…   the update endpoint: 204, or an update on offer
                   when the test asks (see "An update on offer" below)
With a CONTROL_FILE, every top-level page (/ and /scene/…) also defines the
page's alert component "OrvaAlerts" (each message is reported as
"alert <kind> <message>"), reports "loaded <path and query>", and goes
wherever the test sends it:
  /control         the URL written into CONTROL_FILE, once (then empty); the
                   pages ask every 150 ms and go to it
  /title           the text of the file "title.txt" beside LOG_FILE (empty
                   when there is none): the title the test asks pages to take
  /favicon.ico     404
Any other path gets the page of "/": it asks the shell for "desktop_state"
through the page interface and reports the outcome to /report; it reports
what its alert component is asked to show ("alert:<kind>:<message>", unless
the control file's component above is there) and its zoom on load and on
each change ("zoom:<factor> <page id>"), and takes the title that /title
gives. Every request line is appended to LOG_FILE, one per
line, as it arrives. Ends by itself after a while, so a crashed test leaves
nothing running for long.
"""

import html
import http.server
import json
import os
import shlex
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

LIFETIME_SECONDS = 300

DISCOVERY = b'{"service":"orva-web","reachable":true,"backend_reachable":true}'

# The outcome comes back as a request, so that the test reads it in the log
# whatever the shell does with the page's title.
PAGE = """<!doctype html>
<html lang="fr"><head><meta charset="utf-8"><title>Plateforme de test</title></head>
<body><h1>Plateforme de test</h1><p id="query"></p>
<script>
document.getElementById("query").textContent = location.search;
(function () {
  function send(text) {
    fetch("/report?" + encodeURIComponent(text), { cache: "no-store" });
  }
  function report(outcome) {
    if (!asked) { document.title = outcome; }
    send(outcome);
  }
  // What the platform's alert component would show, and the page zoom (the
  // window's width over the page's, in CSS pixels).
  window.OrvaAlerts = window.OrvaAlerts || {
    info: function (m) { send("alert:info:" + m); },
    success: function (m) { send("alert:success:" + m); },
  };
  var id = Math.random().toString(36).slice(2, 8);
  function zoom() { send("zoom:" + (outerWidth / innerWidth).toFixed(1) + " " + id); }
  addEventListener("load", zoom);
  addEventListener("resize", zoom);
  var asked = "";
  setInterval(function () {
    fetch("/title", { cache: "no-store" }).then(function (r) { return r.text(); }).then(function (title) {
      if (title && title !== asked) { asked = title; document.title = title; }
    });
  }, 200);
  var api = window.__ORVA__, core = api && api.core;
  if (!core || typeof core.invoke !== "function") {
    report("desktop_state: no invoke");
    return;
  }
  core.invoke("desktop_state", {}).then(function () {
    report("desktop_state: answered");
  }, function (error) {
    report("desktop_state: refused: " + (typeof error === "string" ? error : String(error && error.message)));
  });
})();
</script></body></html>
""".encode("utf-8")

log_lock = threading.Lock()

HOSTILE_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hostile_pages.js")


control_lock = threading.Lock()

# Reports go out as image loads: they reach the server from a frame of any
# origin, without CORS.
COMMON = """<script>
function report(text) { new Image().src = ORIGIN + '/report?' + encodeURIComponent(text); }
</script>"""

CONTROLLED = """<script>
window.OrvaAlerts = {
  info: function (m) { report('alert info ' + m); },
  success: function (m) { report('alert success ' + m); },
  error: function (m) { report('alert error ' + m); }
};
if (window.top === window) {
  report('loaded ' + location.pathname + location.search);
  setInterval(function () {
    fetch('/control', {cache: 'no-store'}).then(function (r) { return r.text(); })
      .then(function (url) { if (url) location.href = url; }, function () {});
  }, 150);
}
</script>"""

FULL = "position:fixed;left:0;top:0;width:100vw;height:100vh;margin:0;border:0;display:block"


def head(origin, controlled):
    return "<script>var ORIGIN = %s;</script>" % json.dumps(origin) + COMMON + (
        CONTROLLED + UPDATE_BANNER_WATCH if controlled else "")


def page(title, body, origin, controlled):
    return ("<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>%s</title>%s</head>"
            "<body style=\"margin:0\">%s</body></html>" % (html.escape(title), head(origin, controlled), body))


def link(href, target="", style=FULL, text="Lien", download=None):
    t = ' target="%s"' % html.escape(target) if target else ""
    d = ' download="%s"' % html.escape(download) if download is not None else ""
    return '<a href="%s"%s%s style="%s;background:#dde">%s</a>' % (html.escape(href), t, d, style, text)


def button(handler):
    """One button covering the page, whose click runs `handler` (JavaScript)."""
    return ("<button id=\"go\" style=\"%s\">Aller</button><script>"
            "document.getElementById('go').addEventListener('click', function () { %s });</script>"
            % (FULL, handler))


def frame_document(origin, kind):
    """A frame's whole document: it reports its load and holds one link."""
    return ("<!doctype html><meta charset=\"utf-8\">%s<body style=\"margin:0\">"
            "<script>report('frame %s loaded');</script>%s</body>"
            % (head(origin, False), kind, link(origin + "/page?from=" + kind + "-frame")))


def hostile(kind, q, origin, controlled):
    """The pages of hostile_pages.js, or None."""
    config = "<script>window.ORVA_HOSTILE_REPORT = %s; window.ORVA_HOSTILE_PLATFORM = %s; " \
             "window.ORVA_HOSTILE_OTHER = %s;</script><script src=\"/hostile.js\"></script>" % (
                 json.dumps(q.get("report", origin)), json.dumps(q.get("platform", origin)),
                 json.dumps(q.get("other", "")))
    if kind == "hostile":
        start = "window.orvaHostile.top(%s);" % json.dumps(origin + "/scene/hostile-next?delay=1.5")
        return page("Hostile", config + "<script>addEventListener('load', function () { %s });</script>" % start,
                    origin, controlled)
    if kind == "hostile-frame":
        return page("Cadre", config + "<script>window.orvaHostile.frame(%s);</script>" % json.dumps(q["context"]),
                    origin, False)
    if kind == "hostile-next":
        time.sleep(float(q.get("delay", "0")))
        return page("Suite", config + "<script>window.orvaHostile.arrived();</script>", origin, controlled)
    return None


def scene(kind, query, origin, controlled):
    q = dict(urllib.parse.parse_qsl(query, keep_blank_values=True))
    if kind.startswith("hostile"):
        return hostile(kind, q, origin, controlled)
    if kind.startswith("update-"):
        return update_scene(kind, q, origin, controlled)
    if kind == "link":
        return page("Lien", link(q["href"], q.get("target", ""), download=q.get("download")), origin, controlled)
    if kind == "button":
        return page("Bouton", button("location.href = %s;" % json.dumps(q["href"])), origin, controlled)
    if kind == "open":
        return page("Fenêtres", button("for (var i = 0; i < %d; i++) window.open(%s);"
                                       % (int(q["count"]), json.dumps(q["href"]))), origin, controlled)
    if kind == "top":
        return page("Haut", button("top.location = %s;" % json.dumps(q["href"])), origin, controlled)
    if kind == "storm":
        target = "top.location" if q.get("top") == "1" else "location.href"
        start = ("function storm() { var n = 0, started = Date.now(); var t = setInterval(function () {"
                 " if (Date.now() - started > %d) { clearInterval(t); return; }"
                 " %s = %s + '&n=' + (n++); }, %d); }"
                 % (int(q["for"]), target, json.dumps(q["href"]), int(q["every"])))
        if q.get("on") == "click":
            return page("Orage", "<script>%s</script>" % start + button("storm();"), origin, controlled)
        return page("Orage", "<p>orage</p><script>%s addEventListener('load', storm);</script>" % start,
                    origin, controlled)
    if kind == "frame":
        return page("Cadre", '<iframe style="%s" src="%s"></iframe>' % (FULL, html.escape(q["src"])), origin,
                    controlled)
    if kind == "timer":
        return page("Minuterie", "<p>minuterie</p><script>setTimeout(function () { location.href = %s; }, 300);"
                    "</script>" % json.dumps(q["href"]), origin, controlled)
    if kind == "toolbar":
        return page("Barre", "<style>#orva-desktop-server{position:fixed!important;left:0;top:0;width:100vw;"
                    "height:100vh;margin:0!important}</style><div class=\"navbar-top\"></div>", origin, controlled)
    if kind == "split":
        half = "position:fixed;top:0;width:50vw;height:100vh;display:block"
        return page("Fenêtres", link(q["left"], "_blank", half + ";left:0", "Gauche") +
                    link(q["right"], "_blank", half + ";left:50vw", "Droite"), origin, controlled)
    if kind == "frames":
        quarter = "position:fixed;width:50vw;height:50vh;border:0;margin:0"
        srcdoc = html.escape(frame_document(origin, "srcdoc"))
        data = "data:text/html;charset=utf-8," + urllib.parse.quote(frame_document(origin, "data"))
        written = json.dumps(frame_document(origin, "blank")).replace("</", "<\\/")
        return page("Cadres", (
            '<iframe style="%s;left:0;top:0" src="%s"></iframe>'
            '<iframe style="%s;left:50vw;top:0" srcdoc="%s"></iframe>'
            '<iframe style="%s;left:0;top:50vh" src="%s"></iframe>'
            '<iframe id="blank" style="%s;left:50vw;top:50vh" src="about:blank"></iframe>'
            '<script>var d = document.getElementById("blank").contentDocument; d.open(); d.write(%s); d.close();'
            '</script>') % (quarter, html.escape(q["cross"]), quarter, srcdoc, quarter, html.escape(data), quarter,
                            written), origin, controlled)
    return None


class Plain(http.server.BaseHTTPRequestHandler):
    """What the handlers of the loopback stand-ins share (the benchmarks'
    platform too): kept-alive connections that send at once, whole answers
    that nothing caches, and no request log."""

    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        # Without it TLS 1.3 replies stall ~40 ms on loopback.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def answer(self, status, content_type, body):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Handler(Plain):
    def do_GET(self):
        with log_lock, open(self.server.log_file, "a", encoding="utf-8") as log:
            log.write(self.requestline + "\n")
        path, _, query = self.path.partition("?")
        origin = "https://127.0.0.1:%d" % self.server.server_address[1]
        controlled = self.server.control_file is not None
        if path == "/mobile/setup/":
            time.sleep(self.server.discovery_delay)
            self.answer(200, "application/json", DISCOVERY)
        elif path == "/":
            body = PAGE.replace(b"<head>", b"<head>" + head(origin, True).encode("utf-8")) if controlled else PAGE
            self.answer(200, "text/html; charset=utf-8", body)
        elif path == "/report":
            self.answer(204, "text/plain", b"")
        elif path == "/title":
            try:
                with open(os.path.join(os.path.dirname(self.server.log_file), "title.txt"), "rb") as f:
                    title = f.read()
            except OSError:
                title = b""
            self.answer(200, "text/plain; charset=utf-8", title)
        elif path == "/favicon.ico":
            self.answer(404, "text/plain", b"not found")
        elif path == "/control" and controlled:
            with control_lock, open(self.server.control_file, "r+", encoding="utf-8") as control:
                url = control.read().strip()
                control.seek(0)
                control.truncate()
            self.answer(200, "text/plain; charset=utf-8", url.encode("utf-8"))
        elif path == "/hostile.js":
            with open(HOSTILE_SCRIPT, "rb") as script:
                self.answer(200, "text/javascript; charset=utf-8", script.read())
        elif path.startswith("/scene/") and (body := scene(path[7:], query, origin, controlled)) is not None:
            self.answer(200, "text/html; charset=utf-8", body.encode("utf-8"))
        elif path == "/page":
            self.answer(200, "text/html; charset=utf-8", page(
                "Page", "<p>page</p><script>report('loaded /page?' + %s + ' top=' + (window.top === window));"
                "</script>" % json.dumps(query), origin, False).encode("utf-8"))
        elif path == "/r302":
            self.send_response(302)
            self.send_header("Location", dict(urllib.parse.parse_qsl(query)).get("to", "/"))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path.startswith("/dl/"):
            self.download(urllib.parse.unquote(path[4:]), dict(urllib.parse.parse_qsl(query)))
        elif path.startswith(UPDATE_ENDPOINT) or path == UPDATE_PACKAGE:
            answer_update(self, path, origin)
        else:
            body = PAGE.replace(b"<head>", b"<head>" + head(origin, True).encode("utf-8")) if controlled else PAGE
            self.answer(200, "text/html; charset=utf-8", body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        path = self.path.partition("?")[0]
        with log_lock, open(self.server.log_file, "a", encoding="utf-8") as log:
            if path == "/report":
                log.write("POST /report?%s HTTP/1.1\n" % urllib.parse.quote(body, safe=""))
            else:
                log.write(self.requestline + "\n")
        self.answer(204 if path == "/report" else 404, "text/plain", b"")

    def download(self, name, q):
        body = ("contents of %s\n" % name).encode("utf-8") * 200
        cut = q.get("cut") == "1"
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("X-Content-Type-Options", "nosniff")
        self.send_header("Cache-Control", "no-store")
        if "cd" in q:
            self.send_header("Content-Disposition", q["cd"])
        self.send_header("Content-Length", str(len(body) * (50 if cut else 1)))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
        if cut:
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)



class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def get_request(self):
        sock, address = super().get_request()
        # The handshake happens on the first read, in the request's own
        # thread, so that a stalled client never holds up the others.
        return self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        # Handshakes that a client gives up are part of the tests' life.
        pass


# --- An update on offer ----------------------------------------------------
#
# The update endpoint answers 204 (no update) until the file
# "<LOG_FILE without its extension>.update" exists beside LOG_FILE
# (PlatformServer::offer_update); from then on it offers version 9.9.9, whose
# package is UPDATE_PACKAGE on this server, signed with PKI_DIR/update.key,
# the key pair whose public half the test build of the program trusts. The
# package is a small installer: each start appends one line
# "argc=N [arg1] [arg2]…" to "<LOG_FILE without its extension>.installed"
# and exits 0.
#
# Scenes for the installation's route (/scene/…):
#   update-frame?src=URL             a page filled by one frame showing URL
#   update-button?do=open|top&url=URL   a button covering the page (a frame's
#                                    document); its click reports
#                                    "clicked <do>" (a beacon, which the
#                                    navigation cannot cut short), then calls
#                                    window.open(URL) (open) or sets
#                                    top.location to URL (top)
# Controlled pages also report each update banner that the shell draws into
# them: "banner {title, text, buttons, right, bottom}" in JSON, the last
# two being the centre of the banner's last button (its accept button when
# it has one) in CSS pixels from the page's right and bottom edges.

UPDATE_ENDPOINT = "/api/v1/apps/updates/"
UPDATE_VERSION = "9.9.9"
UPDATE_PACKAGE = "/updates/orva-desktop-9.9.9-installer"
UPDATE_NOTES = "Corrections de test."

UPDATE_BANNER_WATCH = """<script>
if (window.top === window) {
  var seen = new WeakSet();
  new MutationObserver(function () {
    var box = document.getElementById('orva-update-banner');
    if (!box || seen.has(box)) return;
    seen.add(box);
    requestAnimationFrame(function () {
      var buttons = Array.prototype.slice.call(box.querySelectorAll('button'));
      var r = buttons[buttons.length - 1].getBoundingClientRect();
      report('banner ' + JSON.stringify({
        title: box.children[0].textContent, text: box.children[1].textContent,
        buttons: buttons.map(function (b) { return b.textContent; }),
        right: Math.round(innerWidth - (r.left + r.right) / 2),
        bottom: Math.round(innerHeight - (r.top + r.bottom) / 2)
      }));
    });
  }).observe(document.documentElement, {childList: true, subtree: true});
}
</script>"""

update_lock = threading.Lock()


def update_files(log_file):
    """The test's request for an offer, and the installer's record."""
    base = os.path.splitext(log_file)[0]
    return base + ".update", base + ".installed"


def update_package(server):
    """The package and the text of its .minisig file, made once."""
    with update_lock:
        if getattr(server, "update_package", None) is None:
            record = update_files(server.log_file)[1]
            package = ("#!/bin/sh\n"
                       "{ printf 'argc=%%s' \"$#\"; for a in \"$@\"; do printf ' [%%s]' \"$a\"; done; "
                       "printf '\\n'; } >> %s\nexit 0\n" % shlex.quote(record)).encode("utf-8")
            with tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "orva-desktop-%s-installer" % UPDATE_VERSION)
                with open(path, "wb") as f:
                    f.write(package)
                subprocess.run(["minisign", "-S", "-s", os.path.join(server.pki, "update.key"), "-m", path],
                               check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
                with open(path + ".minisig", encoding="utf-8") as f:
                    signature = f.read()
            server.update_package = (package, signature)
        return server.update_package


def answer_update(handler, path, origin):
    offered = os.path.exists(update_files(handler.server.log_file)[0])
    if path == UPDATE_PACKAGE:
        if not offered:
            handler.answer(404, "text/plain", b"not found")
            return
        handler.answer(200, "application/octet-stream", update_package(handler.server)[0])
        return
    if not offered:
        handler.answer(204, "application/json", b"")
        return
    offer = {"version": UPDATE_VERSION, "notes": UPDATE_NOTES, "url": origin + UPDATE_PACKAGE,
             "signature": update_package(handler.server)[1]}
    handler.answer(200, "application/json", json.dumps(offer).encode("utf-8"))


def update_scene(kind, q, origin, controlled):
    if kind == "update-frame":
        return page("Cadre", '<iframe style="%s" src="%s"></iframe>' % (FULL, html.escape(q["src"])), origin,
                    controlled)
    if kind == "update-button":
        act = "window.open(url);" if q["do"] == "open" else "top.location = url;"
        return page("Bouton", "<button id=\"go\" style=\"%s\">Installer</button><script>"
                    "var url = %s; report('loaded update-button');"
                    "document.getElementById('go').addEventListener('click', function () {"
                    " navigator.sendBeacon(ORIGIN + '/report', %s); %s });</script>"
                    % (FULL, json.dumps(q["url"]), json.dumps("clicked " + q["do"]), act), origin, controlled)
    return None


def main():
    pki, log_file = sys.argv[1], sys.argv[2]
    server = Server(("127.0.0.1", 0), Handler)
    server.log_file = log_file
    server.pki = pki
    server.discovery_delay = float(sys.argv[3]) if len(sys.argv) > 3 else 0.0
    server.control_file = sys.argv[4] if len(sys.argv) > 4 else None
    if server.control_file:
        open(server.control_file, "w").close()
    server.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    server.context.load_cert_chain(os.path.join(pki, "server.pem"), os.path.join(pki, "server.key"))
    open(log_file, "w").close()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    time.sleep(LIFETIME_SECONDS)


if __name__ == "__main__":
    main()
