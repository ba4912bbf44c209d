#!/usr/bin/env python3
"""Loopback HTTP(S) server for download tests.

Serves the files under --root on 127.0.0.1 (a free port, written once listening to
--port-file, or as one line to the inherited descriptor --ready-fd, which is closed then) and
plays network faults chosen by the first path segment:

  /stall/<path>        full Content-Length, half the body, then silence (socket kept open)
  /truncate/<path>     full Content-Length, half the body, connection closed
  /corrupt/<path>      whole body with the middle byte flipped
  /status/<code>/<path> answers <code> with a short body
  /redirect/<path>     302 to /<path>
  /loop/<anything>     302 to itself forever
  /tohttp/<port>/<path> 302 to http://127.0.0.1:<port>/<path> (plain http, another port)
  /nolength/<path>     body without Content-Length, connection close ends it

One log line per request goes to stderr. --tls CERT KEY serves HTTPS instead.
Standard library only.
"""

import argparse
import http.server
import os
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."

    def log_message(self, format, *args):  # noqa: A002 - base class signature
        sys.stderr.write("loopback_http: %s %s\n" % (self.address_string(), format % args))
        sys.stderr.flush()

    def _file(self, rel):
        rel = urllib.parse.unquote(rel).lstrip("/")
        full = os.path.realpath(os.path.join(self.root, rel))
        root = os.path.realpath(self.root)
        if full != root and not full.startswith(root + os.sep):
            return None
        if not os.path.isfile(full):
            return None
        with open(full, "rb") as f:
            return f.read()

    def _short(self, code, text, close=False):
        body = (text + "\n").encode()
        self.send_response(code)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        if close:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _redirect(self, target):
        self.send_response(302)
        self.send_header("Location", target)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def _body(self, data, length=True, close=False):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if length:
            self.send_header("Content-Length", str(len(data)))
        if close or not length:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        head, _, rest = path.lstrip("/").partition("/")
        head_only = self.command == "HEAD"

        if head == "loop":
            self._redirect(path)
            return
        if head == "tohttp":
            port, _, target = rest.partition("/")
            self._redirect("http://127.0.0.1:%s/%s" % (port, target))
            return
        if head == "redirect":
            self._redirect("/" + rest)
            return
        if head == "status":
            code_text, _, _rest = rest.partition("/")
            try:
                code = int(code_text)
            except ValueError:
                self._short(400, "bad status code")
                return
            self._short(code, "status %d" % code)
            return

        fault = head if head in ("stall", "truncate", "corrupt", "nolength") else None
        data = self._file(rest if fault else path)
        if data is None:
            self._short(404, "not found")
            return

        if fault is None:
            self._body(data)
            if not head_only:
                self.wfile.write(data)
        elif fault == "corrupt":
            flipped = bytearray(data)
            if flipped:
                flipped[len(flipped) // 2] ^= 0xFF
            self._body(bytes(flipped))
            if not head_only:
                self.wfile.write(bytes(flipped))
        elif fault == "nolength":
            self._body(data, length=False)
            if not head_only:
                self.wfile.write(data)
        elif fault == "truncate":
            self._body(data, close=True)
            if not head_only:
                self.wfile.write(data[: len(data) // 2])
                self.wfile.flush()
        elif fault == "stall":
            self._body(data)
            if not head_only:
                self.wfile.write(data[: len(data) // 2])
                self.wfile.flush()
                # Keep the socket open without sending more, until the client gives up
                # or the server is stopped.
                while not self.server.stopping.wait(1.0):
                    try:
                        self.connection.getpeername()
                    except OSError:
                        break
                self.close_connection = True


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, *args, **kwargs):
        self.stopping = threading.Event()
        super().__init__(*args, **kwargs)


def main():
    parser = argparse.ArgumentParser(description="loopback HTTP(S) test server")
    parser.add_argument("--root", required=True)
    parser.add_argument("--port-file")
    parser.add_argument("--ready-fd", type=int)
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    args = parser.parse_args()

    Handler.root = args.root
    server = Server(("127.0.0.1", 0), Handler)
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls[0], args.tls[1])
        server.socket = context.wrap_socket(server.socket, server_side=True)

    port = server.server_address[1]
    if args.port_file:
        # Write the port file whole in one step so a reader never sees a partial number.
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % port)
        os.replace(tmp, args.port_file)
    if args.ready_fd is not None:
        with os.fdopen(args.ready_fd, "w") as ready:
            ready.write("%d\n" % port)
    sys.stderr.write("loopback_http: listening on 127.0.0.1:%d\n" % port)
    sys.stderr.flush()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.stopping.set()
        server.server_close()


if __name__ == "__main__":
    main()
