"""Web server for the download and viewer tests: plain HTTP, HTTPS with a good,
a self-signed and a wrong-host certificate, and an HTTP proxy, each on a free
port of 127.0.0.1.  Prints one JSON line with the ports, then serves until it
its standard input closes.  Every request is appended to the log file as one
line of TAB-separated fields: listener, method, path, proxy credentials (or
"-") and user agent.

Paths:
  /files/<name>         the file from --root (404 when missing)
  /status/<code>        that status with a short body
  /silent               never answers
  /cut/<n>              announces 2n bytes, sends n, closes
  /slow/<n>             n bytes in 1 KiB pieces, 20 ms apart
  /big/<n>              n bytes
  /unannounced/<n>      n bytes without a length, ended by closing
  /redirect?to=<url>    302 to the (percent-encoded) url
  /redirects/<n>        a chain of n redirects ending in "end"
  POST /echo            the request's content type, a line feed and its body
The proxy answers requests for absolute addresses itself (it forwards
nothing), after asking for credentials when --proxy-auth user:password is set.
"""

import argparse
import base64
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

log_lock = threading.Lock()


def make_handler(name, args):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def log_request_line(self):
            fields = [name, self.command, self.path, self.headers.get("Proxy-Authorization", "-"),
                      self.headers.get("User-Agent", "-")]
            with log_lock, open(args.log, "a", encoding="utf-8") as log:
                log.write("\t".join(fields) + "\n")

        def send_body(self, code, body, content_type="application/octet-stream", length=None):
            self.send_response(code)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body) if length is None else length))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()
            self.close_connection = True

        def do_GET(self):
            self.log_request_line()
            path = self.path
            if name == "proxy":
                if args.proxy_auth:
                    expected = "Basic " + base64.b64encode(args.proxy_auth.encode()).decode()
                    if self.headers.get("Proxy-Authorization") != expected:
                        self.send_response(407)
                        self.send_header("Proxy-Authenticate", 'Basic realm="test"')
                        self.send_header("Content-Length", "0")
                        self.end_headers()
                        return
                if not path.startswith("http://"):
                    self.send_body(400, b"not a proxy request")
                    return
                parts = urllib.parse.urlsplit(path)
                path = parts.path + ("?" + parts.query if parts.query else "")
            elif path.startswith("http://"):
                self.send_body(400, b"not a proxy")
                return
            self.serve(path)

        def do_POST(self):
            self.log_request_line()
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            if urllib.parse.urlsplit(self.path).path == "/echo":
                self.send_body(200, self.headers.get("Content-Type", "-").encode() + b"\n" + body)
            else:
                self.send_body(404, b"unknown")

        def serve(self, path):
            parts = urllib.parse.urlsplit(path)
            segments = parts.path.strip("/").split("/", 1)
            head, rest = segments[0], (segments[1] if len(segments) > 1 else "")
            if head == "files":
                target = os.path.realpath(os.path.join(args.root, urllib.parse.unquote(rest)))
                if not target.startswith(os.path.realpath(args.root) + os.sep) or not os.path.isfile(target):
                    self.send_body(404, b"not found")
                    return
                with open(target, "rb") as f:
                    body = f.read()
                types = {".html": "text/html", ".gif": "image/gif", ".png": "image/png"}
                self.send_body(200, body, types.get(os.path.splitext(target)[1], "application/octet-stream"))
            elif head == "status":
                self.send_body(int(rest), b"status " + rest.encode())
            elif head == "silent":
                time.sleep(3600)
            elif head == "cut":
                n = int(rest)
                self.send_body(200, b"c" * n, length=2 * n)
            elif head == "slow":
                n = int(rest)
                self.send_response(200)
                self.send_header("Content-Length", str(n))
                self.send_header("Connection", "close")
                self.end_headers()
                sent = 0
                while sent < n:
                    piece = min(1024, n - sent)
                    self.wfile.write(b"s" * piece)
                    self.wfile.flush()
                    sent += piece
                    time.sleep(0.02)
                self.close_connection = True
            elif head == "big":
                self.send_body(200, b"b" * int(rest))
            elif head == "unannounced":
                self.send_response(200)
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(b"u" * int(rest))
                self.close_connection = True
            elif head == "redirect":
                target = urllib.parse.parse_qs(parts.query)["to"][0]
                self.send_response(302)
                self.send_header("Location", target)
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif head == "redirects":
                n = int(rest)
                if n == 0:
                    self.send_body(200, b"end")
                    return
                self.send_response(302)
                self.send_header("Location", f"/redirects/{n - 1}")
                self.send_header("Content-Length", "0")
                self.end_headers()
            else:
                self.send_body(404, b"unknown")

    return Handler


def start(name, args, cert=None, key=None):
    server = ThreadingHTTPServer(("127.0.0.1", 0), make_handler(name, args))
    server.daemon_threads = True
    server.handle_error = lambda request, address: None  # clients that hang up are expected
    if cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--certs", required=True)
    parser.add_argument("--proxy-auth", default="")
    args = parser.parse_args()
    certs = args.certs
    ports = {
        "http": start("http", args),
        "https": start("https", args, f"{certs}/server.crt", f"{certs}/server.key"),
        "selfsigned": start("selfsigned", args, f"{certs}/self.crt", f"{certs}/self.key"),
        "wronghost": start("wronghost", args, f"{certs}/wrong.crt", f"{certs}/wrong.key"),
        "proxy": start("proxy", args),
    }
    print(json.dumps(ports), flush=True)
    # Ends when the test closes our standard input (or kills us).
    sys.stdin.read()


if __name__ == "__main__":
    main()
