#!/usr/bin/env python3
"""HTTPS server for the update service's integration tests, on 127.0.0.1.

Usage: update_server.py CERT KEY ROUTES LOG

ROUTES is a JSON file, read again for every request, that maps a path to
{"status": int, "file": path, "body": text, "location": URL,
"mode": "normal" | "hang" | "stall"} ("location" is sent as the Location header):
"hang" reads the request and never answers; "stall" sends the head and half
of the body, then nothing. An unknown path is answered 404. Each request is
appended to LOG as a JSON line (path, Accept, User-Agent). The port is printed
on the first line of standard output once the server listens. The server
ends when its standard input ends (the test process is gone).
"""

import http.server
import os
import json
import socket
import ssl
import sys
import threading
import time

CERT, KEY, ROUTES, LOG = sys.argv[1:5]
log_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        # Without it, TLS 1.3 answers stall some 40 ms on loopback.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def handle(self):
        try:
            self.connection.do_handshake()
            super().handle()
        except (ssl.SSLError, OSError):
            pass  # a client that refuses the certificate or goes away

    def log_message(self, *args):
        pass

    def do_GET(self):
        with log_lock, open(LOG, "a") as log:
            log.write(json.dumps({
                "path": self.path,
                "accept": self.headers.get("Accept"),
                "user_agent": self.headers.get("User-Agent"),
            }) + "\n")
        with open(ROUTES) as f:
            route = json.load(f).get(self.path)
        if route is None:
            route = {"status": 404, "body": "not found"}
        mode = route.get("mode", "normal")
        if mode == "hang":
            time.sleep(3600)
            return
        if "file" in route:
            with open(route["file"], "rb") as f:
                body = f.read()
        else:
            body = route.get("body", "").encode()
        status = route.get("status", 200)
        self.send_response(status)
        if "location" in route:
            self.send_header("Location", route["location"])
        if status != 204:
            self.send_header("Content-Type", route.get("content_type", "application/octet-stream"))
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if mode == "stall":
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            time.sleep(3600)
            return
        if status != 204:
            self.wfile.write(body)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(CERT, KEY)
    # The handshake happens in the request's thread, so a slow client holds
    # up no other.
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.buffer.read()
    os._exit(0)


if __name__ == "__main__":
    main()
