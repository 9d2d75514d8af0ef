#!/usr/bin/env python3
"""A stand-in for an institution's platform, over HTTPS on 127.0.0.1 (standard
library only).

Usage: platform_server.py PKI_DIR LOG_FILE [DISCOVERY_DELAY_SECONDS]

Prints "PORT <n>" once it listens. Serves, with the test authority's
certificate for 127.0.0.1:
  /mobile/setup/   the discovery answer of a reachable platform, after the
                   optional delay (so that a test can watch the splash view)
  /report          204; the page's report is its query, percent-encoded
  /title           the text of the file "title.txt" beside LOG_FILE (empty
                   when there is none): the title the test asks pages to take
  /favicon.ico     404
  any other path   a small page that asks the shell for "desktop_state"
                   through the page interface and reports the outcome to
                   /report; it reports what its alert component is asked to
                   show ("alert:<kind>:<message>") and its zoom on load and on
                   each change ("zoom:<factor> <page id>"), and takes the
                   title that /title gives
Every request line is appended to LOG_FILE, one per line, as it arrives.
Ends by itself after a while, so a crashed test leaves nothing running for
long.
"""

import http.server
import os
import socket
import ssl
import sys
import threading
import time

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
  window.OrvaAlerts = {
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


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def do_GET(self):
        with log_lock, open(self.server.log_file, "a", encoding="utf-8") as log:
            log.write(self.requestline + "\n")
        path = self.path.split("?", 1)[0]
        if path == "/mobile/setup/":
            time.sleep(self.server.discovery_delay)
            self.answer(200, "application/json", DISCOVERY)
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
        else:
            self.answer(200, "text/html; charset=utf-8", PAGE)

    def answer(self, status, content_type, body):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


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


def main():
    pki, log_file = sys.argv[1], sys.argv[2]
    server = Server(("127.0.0.1", 0), Handler)
    server.log_file = log_file
    server.discovery_delay = float(sys.argv[3]) if len(sys.argv) > 3 else 0.0
    server.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    server.context.load_cert_chain(os.path.join(pki, "server.pem"), os.path.join(pki, "server.key"))
    open(log_file, "w").close()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    time.sleep(LIFETIME_SECONDS)


if __name__ == "__main__":
    main()
