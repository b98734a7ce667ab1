#!/usr/bin/env python3
"""Loopback HTTP(S) test peer. Binds 127.0.0.1 port 0 and prints the port on the first line.

Paths: /status/N answers status N with body "status N"; /echo answers 200 with the raw request
(request line, headers as received, blank line, body); /big/N answers N bytes; /hang never answers.
Usage: http-test-server.py [CERT KEY]   (with CERT and KEY: HTTPS)
"""
import http.server
import socketserver
import ssl
import sys
import threading


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        if self.path.startswith("/status/"):
            code = int(self.path[len("/status/"):])
            self.answer(code, f"status {code}".encode())
        elif self.path == "/echo":
            head = self.requestline + "\r\n"
            head += "".join(f"{k}: {v}\r\n" for k, v in self.headers.items())
            self.answer(200, head.encode() + b"\r\n" + body)
        elif self.path.startswith("/big/"):
            self.answer_big(int(self.path[len("/big/"):]))
        elif self.path == "/hang":
            threading.Event().wait(60)
        else:
            self.answer(404, b"no such path")

    def answer(self, code, body):
        self.send_response_only(code, "Whatever")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("X-Test", "yes")
        self.end_headers()
        self.wfile.write(body)

    def answer_big(self, size):
        """A body of `size` bytes, written in pieces."""
        self.send_response_only(200, "OK")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        piece = b"x" * 65536
        try:
            while size > 0:
                self.wfile.write(piece[:size])
                size -= min(size, len(piece))
        except OSError:
            pass  # the client stopped reading

    do_GET = do_POST = do_PUT = do_DELETE = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    if len(sys.argv) == 3:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(sys.argv[1], sys.argv[2])
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
