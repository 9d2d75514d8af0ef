#!/usr/bin/env python3
"""The platform stand-in of the session benchmarks: HTTPS on 127.0.0.1 with a
certificate of the test authority (standard library only).

usage: bench_server.py PKI_DIR PLAN_JSON

Prints "PORT <n>" once it listens, then serves until it is killed:
  /mobile/setup/      the discovery answer of a reachable platform (probes)
  /api/v1/apps/updates/…   204: no update (update checks)
  /popup              the page that a pop-up shows
  /dl/NAME            a file to download (PLAN "download_kib" KiB), as an
                      attachment
  /favicon.ico        404
  any other path      the platform page: the platform's top bar
                      (".navbar-top", where the program's injected script puts
                      its button), a link to /popup (target=_blank) filling
                      the rest of the window, the page's alert component, and
                      the PLAN's title changes and downloads (below)
PLAN_JSON (an object; 0 or a missing key turns a part off):
  title_ms            one new title every so many milliseconds
  rise_ms             the unread count in the title rises by one every so
                      many milliseconds, from 0 to 5, then starts again at 0
  call_every_ms, call_ms   the title carries the call marker for call_ms
                      out of every call_every_ms
  storm_every_ms, storm_size   a storm: storm_size titles in one go
  download_every_ms   the page downloads /dl/bench-<n>.bin that often
  download_kib        size of each download
Request counts go to the standard error stream when the server ends.
"""

import json
import os
import signal
import ssl
import sys
import threading

# The TLS server and the plain handler of the tests' platform stand-in.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                "tests", "e2e"))
from platform_server import Plain, Server  # noqa: E402

PAGE = """<!doctype html>
<html lang="fr"><head><meta charset="utf-8"><title>Plateforme</title>
<style>
body { margin: 0; font: 14px sans-serif; }
.navbar-top { display: flex; align-items: center; height: 48px; padding: 0 16px; background: #0b2854; color: #fff; }
#popup { display: block; height: calc(100vh - 48px); background: #eef; }
#alerts { margin: 0; }
</style></head>
<body><div class="navbar-top"><strong>Plateforme</strong><ul id="alerts"></ul></div>
<a id="popup" href="/popup" target="_blank">Nouvelle fenêtre</a>
<script>
(function () {
  var plan = %s;
  // The platform's alert component: the last few messages, no more.
  var list = document.getElementById("alerts");
  function alert(kind) {
    return function (message) {
      var item = document.createElement("li");
      item.textContent = kind + ": " + message;
      list.appendChild(item);
      while (list.children.length > 5) { list.removeChild(list.firstChild); }
    };
  }
  window.OrvaAlerts = { info: alert("info"), success: alert("success"), error: alert("error") };
  var start = Date.now(), n = 0, downloads = 0;
  function title() {
    var t = Date.now() - start;
    var count = plan.rise_ms ? Math.floor(t / plan.rise_ms) %% 6 : 0;
    var calling = plan.call_every_ms && (t %% plan.call_every_ms) < plan.call_ms;
    n += 1;
    document.title = (calling ? "\\u{1F4DE} R\\u00e9union budget \\u00b7 " : "") + "(" + count + ") Accueil " + n;
  }
  if (plan.title_ms) { setInterval(title, plan.title_ms); }
  if (plan.storm_every_ms) {
    setInterval(function () { for (var i = 0; i < plan.storm_size; i += 1) { title(); } }, plan.storm_every_ms);
  }
  if (plan.download_every_ms) {
    setInterval(function () { downloads += 1; location.href = "/dl/bench-" + downloads + ".bin"; },
                plan.download_every_ms);
  }
})();
</script></body></html>
"""

POPUP = b"""<!doctype html>
<html lang="fr"><head><meta charset="utf-8"><title>Fen\xc3\xaatre</title></head>
<body><p>Une fen\xc3\xaatre de la plateforme.</p></body></html>
"""

DISCOVERY = b'{"service":"orva-web","reachable":true,"backend_reachable":true}'

counts = {}
counts_lock = threading.Lock()


def count(kind):
    with counts_lock:
        counts[kind] = counts.get(kind, 0) + 1


class Handler(Plain):
    def do_GET(self):
        path = self.path.partition("?")[0]
        if path == "/mobile/setup/":
            count("discovery")
            self.answer(200, "application/json", DISCOVERY)
        elif path.startswith("/api/v1/apps/updates/"):
            count("update")
            self.answer(204, "text/plain", b"")
        elif path == "/popup":
            count("popup")
            self.answer(200, "text/html; charset=utf-8", POPUP)
        elif path.startswith("/dl/"):
            count("download")
            body = b"0123456789abcdef" * (64 * self.server.plan.get("download_kib", 64))
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Disposition", "attachment")
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(body)
        elif path == "/favicon.ico":
            self.answer(404, "text/plain", b"")
        else:
            count("page")
            self.answer(200, "text/html; charset=utf-8", self.server.page)


def main():
    pki, plan = sys.argv[1], json.loads(sys.argv[2])
    server = Server(("127.0.0.1", 0), Handler)
    server.plan = plan
    server.page = (PAGE % json.dumps(plan)).encode("utf-8")
    server.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    server.context.load_cert_chain(os.path.join(pki, "server.pem"), os.path.join(pki, "server.key"))
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    done.wait()
    with counts_lock:
        print(json.dumps(counts), file=sys.stderr, flush=True)


if __name__ == "__main__":
    main()
