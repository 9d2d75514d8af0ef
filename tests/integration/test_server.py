#!/usr/bin/env python3
"""Loopback servers for the HTTPS client and probe tests (standard library only).

  test_server.py origin PKI_DIR STATS_FILE CONFIG_JSON
      An HTTPS listener and a plain HTTP listener on 127.0.0.1; prints
      "PORTS <https> <http>" once both listen.
  test_server.py proxy STATS_FILE CONFIG_JSON
      An HTTP proxy (CONNECT tunnels and absolute-form requests) on 127.0.0.1;
      prints "PORTS <port>".

Whatever the servers see is written to STATS_FILE as JSON after every event
(connections, TLS handshakes, offered ALPN lists, SNI names, TLS versions,
session reuse, request lines and headers, proxy requests). Each server ends by
itself after a while, so a crashed test leaves nothing running for long.

Origin configuration (all optional):
  cert          "server" (default), "wronghost", "expired" or "rogue"
  tls_min, tls_max   "1.1", "1.2" or "1.3"
  behaviour     "answer" (default); "no_handshake" (accept, never start TLS);
                "silent" (read the request, never answer); "close_before_head";
                "close_after_head" (head announcing 100 bytes, then close)
  status, body, content_type   the final answer (200, "", "application/json")
  body_size     a body of this many "x" instead of `body`
  pad           this many spaces after `body` (a command line cannot carry 1 MiB)
  head_delay    seconds before the final head
  byte_delay    seconds between the body's bytes
  redirects     how many redirects lead to the final answer (default 0)
  redirect_status    301, 302 (default), 303, 307 or 308
  redirect_to_http   the last redirect leads to the plain HTTP listener
  set_cookie    redirects carry "Set-Cookie: session=1"
  record        false: write no statistics and read no ClientHello (benchmarks)
"""

import json
import os
import socket
import socketserver
import ssl
import sys
import threading
import time

LIFETIME_SECONDS = 180

lock = threading.Lock()
stats = {
    "connections": 0,
    "handshakes": 0,
    "handshake_failures": 0,
    "max_concurrent": 0,
    "alpn": [],
    "sni": [],
    "tls_versions": [],
    "session_reused": [],
    "requests": [],
    "proxy": [],
}
concurrent = 0
stats_path = None
recording = True


def write_stats():
    tmp = stats_path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(stats, f)
    os.replace(tmp, stats_path)


def record(update):
    if not recording:
        return
    with lock:
        update(stats)
        write_stats()


def read_head(sock):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(4096)
        if not chunk:
            return None, b""
        data += chunk
        if len(data) > 65536:
            return None, b""
    head, rest = data.split(b"\r\n\r\n", 1)
    return head.decode("latin-1"), rest


def parse_head(head):
    lines = head.split("\r\n")
    headers = []
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers.append([name, value.strip()])
    return lines[0], headers


def hold_open(sock):
    """Keeps the connection until the peer gives up."""
    try:
        while sock.recv(4096):
            pass
    except OSError:
        pass


def client_hello_alpn(sock):
    """The ALPN protocols offered in the ClientHello, read without consuming it."""
    data = b""
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        data = sock.recv(65536, socket.MSG_PEEK)
        if len(data) >= 5 and len(data) >= 5 + int.from_bytes(data[3:5], "big"):
            break
        if not data:
            return None
        time.sleep(0.001)
    try:
        body = data[5:]
        if body[0] != 1:  # handshake type ClientHello
            return None
        pos = 4 + 2 + 32  # handshake header, version, random
        pos += 1 + body[pos]  # session id
        pos += 2 + int.from_bytes(body[pos : pos + 2], "big")  # cipher suites
        pos += 1 + body[pos]  # compression methods
        end = pos + 2 + int.from_bytes(body[pos : pos + 2], "big")
        pos += 2
        while pos < end:
            ext_type = int.from_bytes(body[pos : pos + 2], "big")
            ext_len = int.from_bytes(body[pos + 2 : pos + 4], "big")
            ext = body[pos + 4 : pos + 4 + ext_len]
            pos += 4 + ext_len
            if ext_type == 16:
                protocols = []
                i = 2
                while i < len(ext):
                    n = ext[i]
                    protocols.append(ext[i + 1 : i + 1 + n].decode("latin-1"))
                    i += 1 + n
                return protocols
        return []
    except IndexError:
        return None


TLS_VERSIONS = {
    "1.1": ssl.TLSVersion.TLSv1_1,
    "1.2": ssl.TLSVersion.TLSv1_2,
    "1.3": ssl.TLSVersion.TLSv1_3,
}


def make_context(pki, config):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    name = config.get("cert", "server")
    ctx.load_cert_chain(os.path.join(pki, name + ".pem"), os.path.join(pki, name + ".key"))
    if "tls_min" in config or "tls_max" in config:
        if config.get("tls_min") == "1.1" or config.get("tls_max") == "1.1":
            ctx.set_ciphers("DEFAULT:@SECLEVEL=0")
        ctx.minimum_version = TLS_VERSIONS[config.get("tls_min", "1.1")]
        ctx.maximum_version = TLS_VERSIONS[config.get("tls_max", "1.3")]
    ctx.set_alpn_protocols(["http/1.1"])

    def on_sni(_sock, server_name, _ctx):
        record(lambda s: s["sni"].append(server_name))

    ctx.sni_callback = on_sni
    return ctx


class Origin:
    def __init__(self, pki, config):
        self.config = config
        self.context = make_context(pki, config)
        self.tls_port = 0
        self.plain_port = 0

    def serve(self, sock, listener):
        global concurrent
        with lock:
            concurrent += 1
            if listener == "https":
                stats["connections"] += 1
            stats["max_concurrent"] = max(stats["max_concurrent"], concurrent)
            if recording:
                write_stats()
        try:
            self.serve_connection(sock, listener)
        except OSError:
            pass
        finally:
            with lock:
                concurrent -= 1
            try:
                sock.close()
            except OSError:
                pass

    def serve_connection(self, sock, listener):
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        config = self.config
        if listener == "https":
            if config.get("behaviour") == "no_handshake":
                hold_open(sock)
                return
            if recording:
                offered = client_hello_alpn(sock)
                record(lambda s: s["alpn"].append(offered))
            try:
                sock = self.context.wrap_socket(sock, server_side=True)
            except (ssl.SSLError, OSError):
                record(lambda s: s.__setitem__("handshake_failures", s["handshake_failures"] + 1))
                return
            version = sock.version()
            reused = sock.session_reused

            def on_handshake(s):
                s["handshakes"] += 1
                s["tls_versions"].append(version)
                s["session_reused"].append(reused)

            record(on_handshake)

        head, _ = read_head(sock)
        if head is None:
            return
        line, headers = parse_head(head)
        record(lambda s: s["requests"].append({"listener": listener, "line": line, "headers": headers}))
        target = line.split(" ")[1] if line.count(" ") >= 2 else "/"

        hop = 0
        if target.startswith("/r/"):
            hop = int(target[3:])
        redirects = config.get("redirects", 0)
        if hop < redirects:
            following = hop + 1
            if config.get("redirect_to_http") and following == redirects:
                location = "http://127.0.0.1:%d/r/%d" % (self.plain_port, following)
            else:
                location = "/r/%d" % following
            status = config.get("redirect_status", 302)
            cookie = "Set-Cookie: session=1; Path=/\r\n" if config.get("set_cookie") else ""
            sock.sendall(
                (
                    "HTTP/1.1 %d Moved\r\nLocation: %s\r\n%sContent-Length: 0\r\nConnection: close\r\n\r\n"
                    % (status, location, cookie)
                ).encode()
            )
            return
        self.answer(sock)

    def answer(self, sock):
        config = self.config
        behaviour = config.get("behaviour", "answer")
        if behaviour == "silent":
            hold_open(sock)
            return
        if behaviour == "close_before_head":
            return
        time.sleep(config.get("head_delay", 0))
        if "body_size" in config:
            body = b"x" * config["body_size"]
        else:
            body = config.get("body", "").encode("utf-8") + b" " * config.get("pad", 0)
        length = 100 if behaviour == "close_after_head" else len(body)
        head = "HTTP/1.1 %d Answer\r\nContent-Type: %s\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % (
            config.get("status", 200),
            config.get("content_type", "application/json"),
            length,
        )
        sock.sendall(head.encode())
        if behaviour == "close_after_head":
            return
        delay = config.get("byte_delay", 0)
        if delay:
            for i in range(len(body)):
                time.sleep(delay)
                sock.sendall(body[i : i + 1])
        else:
            sock.sendall(body)
        # Let the client read everything before the connection closes.
        try:
            sock.shutdown(socket.SHUT_WR)
            sock.settimeout(5)
            hold_open(sock)
        except OSError:
            pass


class Proxy:
    def __init__(self, config):
        self.config = config

    def serve(self, sock, _listener):
        try:
            self.serve_connection(sock)
        except OSError:
            pass
        finally:
            sock.close()

    def serve_connection(self, sock):
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        head, rest = read_head(sock)
        if head is None:
            return
        line, _ = parse_head(head)
        method, target, _version = line.split(" ", 2)
        record(lambda s: s["proxy"].append({"method": method, "target": target}))
        if self.config.get("refuse"):
            sock.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        if method == "CONNECT":
            host, _, port = target.rpartition(":")
            upstream = socket.create_connection((host.strip("[]"), int(port)))
            sock.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            first = rest
        else:
            # Absolute form: http://host:port/path
            without_scheme = target.split("://", 1)[1]
            authority, _, path = without_scheme.partition("/")
            host, _, port = authority.rpartition(":")
            upstream = socket.create_connection((host, int(port or 80)))
            first = (" ".join([method, "/" + path, _version]) + head[len(line) :] + "\r\n\r\n").encode("latin-1") + rest
        upstream.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if first:
            upstream.sendall(first)

        def pump(src, dst):
            try:
                while True:
                    data = src.recv(65536)
                    if not data:
                        break
                    dst.sendall(data)
            except OSError:
                pass
            try:
                dst.shutdown(socket.SHUT_WR)
            except OSError:
                pass

        back = threading.Thread(target=pump, args=(upstream, sock), daemon=True)
        back.start()
        pump(sock, upstream)
        back.join(timeout=30)
        upstream.close()


class Listener(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, app, name):
        self.app = app
        self.name = name
        super().__init__(("127.0.0.1", 0), Handler)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        self.server.app.serve(self.request, self.server.name)


def start(listener):
    threading.Thread(target=listener.serve_forever, daemon=True).start()
    return listener.server_address[1]


def main():
    global stats_path, recording
    mode = sys.argv[1]
    if mode == "origin":
        pki, stats_path, config = sys.argv[2], sys.argv[3], json.loads(sys.argv[4])
        recording = config.get("record", True)
        app = Origin(pki, config)
        app.tls_port = start(Listener(app, "https"))
        app.plain_port = start(Listener(app, "http"))
        ports = "PORTS %d %d" % (app.tls_port, app.plain_port)
    elif mode == "proxy":
        stats_path, config = sys.argv[2], json.loads(sys.argv[3])
        ports = "PORTS %d" % start(Listener(Proxy(config), "proxy"))
    else:
        sys.exit("unknown mode " + mode)
    with lock:
        write_stats()
    print(ports, flush=True)
    time.sleep(LIFETIME_SECONDS)


if __name__ == "__main__":
    main()
