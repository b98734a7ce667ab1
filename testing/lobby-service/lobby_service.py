#!/usr/bin/python3
"""Loopback HTTPS lobby service for tests and local play (Python standard library only).

    lobby_service.py --certs DIR [--port 0] [--host 127.0.0.1] [--control-port 0]
                     [--time-limit 600] [--record FILE.jsonl] [--port-file FILE.json]
                     [--user NAME:PASSWORD]... [--game-server HOST:PORT --game-token TOKEN
                     [--assign-delay SECONDS]] [--script RULES.json]

It serves the lobby API (lobby_store.py) over HTTPS on HOST:PORT, with DIR/server.pem and
DIR/server.key (made there by testing/tls/make-certs when missing; clients trust DIR/ca.pem).
Started lobbies get the game server of --game-server once --assign-delay seconds have passed.

Output: the first line on stdout is the HTTPS port, the second the control port; --port-file
gets {"port", "control_port", "ca"} as JSON (written whole, by renaming). Only loopback addresses
are accepted. The service ends by itself after --time-limit seconds, on SIGTERM or SIGINT, or on
POST /shutdown of the control endpoint; it then exits with status 0.

Scripting and inspection: rules (lobby_script.py) come from --script and from the control
endpoint, plain HTTP on 127.0.0.1:CONTROL_PORT, JSON in and out:
    POST   /script                    add a rule or an array of rules -> {"ids": [...]}
    DELETE /script                    drop every rule
    GET    /requests?since=N          the records after sequence number N (lobby_script.Recorder)
    GET    /state                     users (name, id) and lobbies (as the lobby list shows them)
    POST   /users                     {"username", "password"} -> {"user_id"}
    POST   /lobbies                   {"owner", "name", "password"?, "players"?: [names],
                                       "settings"?: {...}} -> the lobby
    PUT    /lobbies/ID/password       {"password": text or null}
    POST   /lobbies/ID/game-server    {"host", "port", "game_token"}: assign it now
    DELETE /lobbies/ID                close the lobby
    PUT    /game-server               {"host", "port", "game_token", "delay"?} or null
    POST   /shutdown                  end the service
"""
import argparse
import ipaddress
import json
import os
import select
import signal
import socket
import ssl
import subprocess
import sys
import threading
import uuid
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import parse_qs, urlsplit

from lobby_script import Recorder, RuleError, Script
from lobby_store import BadBody, Store, parse_object, parse_settings

HERE = Path(__file__).resolve().parent
MAKE_CERTS = HERE.parent / "tls" / "make-certs"
HANDSHAKE_TIMEOUT = 10.0
READ_TIMEOUT = 60.0
POLL = 0.05  # how often the servers look for a stop request, in seconds


class Service:
    """The parts the two servers share."""

    def __init__(self, store, script, recorder):
        self.store, self.script, self.recorder = store, script, recorder
        self.stopping = threading.Event()


class LobbyHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = READ_TIMEOUT
    server_version = "LobbyService/1"
    sys_version = ""

    def log_message(self, *args):
        pass

    def setup(self):
        self.connection = self.request
        try:
            self.request.settimeout(HANDSHAKE_TIMEOUT)
            self.request.do_handshake()
            self.handshake_ok = True
        except (OSError, ssl.SSLError):
            self.handshake_ok = False
        super().setup()

    def handle(self):
        if self.handshake_ok:
            try:
                super().handle()
            except (OSError, ssl.SSLError):
                pass

    def finish(self):
        try:
            super().finish()
        except (OSError, ssl.SSLError):
            pass

    def handle_any(self):
        service = self.server.service
        length = self.headers.get("Content-Length")
        try:
            body = self.rfile.read(int(length)) if length else b""
        except ValueError:
            self.send_error(400, "bad Content-Length")
            return
        headers = list(self.headers.items())
        taken = service.script.take(self.command, self.path)
        rule_id, rule = taken if taken else (None, {})
        service.recorder.add(self.command, self.path, headers, body, rule_id)
        self.close_connection = True

        if rule.get("delay") and service.stopping.wait(rule["delay"]):
            return
        if rule.get("close"):
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if rule.get("silent"):
            self.hold_silently()
            return
        if "status" in rule or "body" in rule or "json" in rule:
            status = rule.get("status", 200)
            if "json" in rule:
                payload, kind = json.dumps(rule["json"], separators=(",", ":")).encode(), "application/json"
            else:
                payload, kind = rule.get("body", "").encode(), None
            answer_headers = {"Content-Type": kind} if kind else {}
        else:
            answer = service.store.handle(self.command, self.path, headers, body)
            status, payload, answer_headers = answer.status, answer.body, dict(answer.headers)
        answer_headers.update(rule.get("headers", {}))
        self.send_response(status)
        for name, value in answer_headers.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(payload)))
        self.send_header("Connection", "close")
        self.end_headers()
        if "truncate" in rule:
            self.wfile.write(payload[:rule["truncate"]])
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        self.wfile.write(payload)

    def hold_silently(self):
        """Keeps the connection open without a byte until the peer closes it or the service ends."""
        while not self.server.service.stopping.wait(0.2):
            try:
                readable, _, _ = select.select([self.connection], [], [], 0)
                if readable:
                    self.connection.settimeout(0.5)
                    if not self.connection.recv(1):
                        return
            except socket.timeout:
                continue
            except (OSError, ssl.SSLError, ValueError):
                return

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = handle_any


class ControlHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = READ_TIMEOUT

    def log_message(self, *args):
        pass

    def reply(self, status, value=None):
        payload = b"" if value is None else json.dumps(value, separators=(",", ":")).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        url = urlsplit(self.path)
        parts = [p for p in url.path.split("/") if p]
        try:
            value = json.loads(body) if body else None
            self.route(self.command, parts, parse_qs(url.query), value)
        except (RuleError, BadBody, ValueError, KeyError, TypeError) as e:
            self.reply(400, {"error": str(e)})

    def route(self, method, parts, query, value):
        service = self.server.service
        store = service.store
        if parts == ["script"] and method == "POST":
            return self.reply(200, {"ids": service.script.add(value)})
        if parts == ["script"] and method == "DELETE":
            service.script.clear()
            return self.reply(204)
        if parts == ["requests"] and method == "GET":
            return self.reply(200, service.recorder.since(int(query.get("since", ["0"])[0])))
        if parts == ["shutdown"] and method == "POST":
            self.reply(204)
            threading.Thread(target=self.server.stop_service, daemon=True).start()
            return None
        if parts == ["game-server"] and method == "PUT":
            with store.lock:
                store.assignment = None if value is None else server_assignment(value)
            return self.reply(204)
        with store.lock:
            return self.route_state(method, parts, value, store)

    def route_state(self, method, parts, value, store):
        if parts == ["state"] and method == "GET":
            return self.reply(200, {
                "users": [{"username": u.username, "user_id": u.user_id} for u in store.users.values()],
                "lobbies": [store.lobby_json(lb) for lb in store.lobbies.values()]})
        if parts == ["users"] and method == "POST":
            if not isinstance(value["username"], str) or not isinstance(value["password"], str):
                raise TypeError("username and password are texts")
            user = store._add_user(value["username"], value["password"])
            if user is None:
                return self.reply(409, {"error": "user name taken"})
            return self.reply(201, {"user_id": user.user_id})
        if parts == ["lobbies"] and method == "POST":
            return self.create_lobby(store, value)
        if len(parts) >= 2 and parts[0] == "lobbies":
            lobby = store.lobbies.get(str(uuid.UUID(parts[1])))
            if lobby is None:
                return self.reply(404, {"error": "no such lobby"})
            if parts[2:] == [] and method == "DELETE":
                del store.lobbies[lobby.lobby_id]
                return self.reply(204)
            if parts[2:] == ["password"] and method == "PUT":
                password = value["password"]
                if password is not None and not isinstance(password, str):
                    raise TypeError("the password is a text or null")
                lobby.password = password
                return self.reply(204)
            if parts[2:] == ["game-server"] and method == "POST":
                a = server_assignment(value)
                lobby.game_server = {k: a[k] for k in ("host", "port", "game_token")}
                return self.reply(204)
        return self.reply(404, {"error": "no such control route"})

    def create_lobby(self, store, value):
        users = [store.users[name] for name in [value["owner"]] + value.get("players", [])]
        password = value.get("password")
        if password is not None and not isinstance(password, str):
            raise TypeError("the password is a text or null")
        lobby = store.new_lobby(users[0].user_id, str(value["name"]), password)
        for user in users[1:]:
            if user.user_id not in lobby.players:
                lobby.players.append(user.user_id)
        if "settings" in value:
            lobby.settings = parse_settings(value["settings"])
        return self.reply(201, store.lobby_json(lobby))

    do_GET = do_POST = do_PUT = do_DELETE = handle_any


def server_assignment(value):
    host, port, token = value["host"], value["port"], value["game_token"]
    if not isinstance(host, str) or not isinstance(token, str) or not isinstance(port, int) \
            or isinstance(port, bool) or not 0 <= port <= 65535:
        raise TypeError("host and game_token are texts, port a number from 0 to 65535")
    delay = value.get("delay", 0.0)
    if not isinstance(delay, (int, float)) or delay < 0:
        raise TypeError("delay is a number of seconds")
    return {"host": host, "port": port, "game_token": token, "delay": float(delay)}


def parse_address(text):
    """HOST:PORT, with an IPv6 host in brackets."""
    host, sep, port = text.rpartition(":")
    if not sep or not host:
        raise argparse.ArgumentTypeError(f"'{text}' is not HOST:PORT")
    host = host[1:-1] if host.startswith("[") and host.endswith("]") else host
    return host, int(port)


def parse_user(text):
    name, sep, password = text.partition(":")
    if not sep or not name:
        raise argparse.ArgumentTypeError(f"'{text}' is not NAME:PASSWORD")
    return name, password


def loopback(text):
    try:
        if ipaddress.ip_address(text).is_loopback:
            return text
    except ValueError:
        pass
    raise argparse.ArgumentTypeError(f"'{text}' is not a loopback address literal")


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, handler, service):
        self.address_family = socket.AF_INET6 if ":" in address[0] else socket.AF_INET
        super().__init__(address, handler)
        self.service = service
        self.stop_service = None


def ensure_certs(folder: Path):
    if not ((folder / "server.pem").exists() and (folder / "server.key").exists()
            and (folder / "ca.pem").exists()):
        subprocess.run(["/bin/sh", str(MAKE_CERTS), str(folder)], check=True)
    return folder / "server.pem", folder / "server.key", folder / "ca.pem"


def write_port_file(path: Path, content):
    temporary = path.with_name(path.name + ".tmp")
    temporary.write_text(json.dumps(content))
    os.replace(temporary, path)


def main(argv=None):
    parser = argparse.ArgumentParser(description="Loopback HTTPS lobby service for tests.")
    parser.add_argument("--certs", required=True, type=Path)
    parser.add_argument("--host", default="127.0.0.1", type=loopback)
    parser.add_argument("--port", default=0, type=int)
    parser.add_argument("--control-port", default=0, type=int)
    parser.add_argument("--time-limit", default=600.0, type=float)
    parser.add_argument("--record", type=Path)
    parser.add_argument("--port-file", type=Path)
    parser.add_argument("--user", action="append", default=[], type=parse_user)
    parser.add_argument("--game-server", type=parse_address)
    parser.add_argument("--game-token", default="")
    parser.add_argument("--assign-delay", default=0.0, type=float)
    parser.add_argument("--script", type=Path)
    args = parser.parse_args(argv)
    if args.time_limit <= 0:
        parser.error("--time-limit must be above zero")

    store = Store()
    for name, password in args.user:
        if store.add_user(name, password) is None:
            parser.error(f"user {name} given twice")
    if args.game_server:
        store.assignment = {"host": args.game_server[0], "port": args.game_server[1],
                            "game_token": args.game_token, "delay": args.assign_delay}
    script = Script()
    try:
        if args.script:
            script.add(json.loads(args.script.read_text()))
    except (OSError, ValueError) as e:
        parser.error(f"--script: {e}")
    service = Service(store, script, Recorder(args.record))

    cert, key, ca = ensure_certs(args.certs)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    try:
        lobby = Server((args.host, args.port), LobbyHandler, service)
        control = Server(("127.0.0.1", args.control_port), ControlHandler, service)
    except OSError as e:
        print(f"lobby service: cannot listen: {e}", file=sys.stderr)
        return 1
    lobby.socket = context.wrap_socket(lobby.socket, server_side=True, do_handshake_on_connect=False)

    def stop():
        service.stopping.set()
        lobby.shutdown()
        control.shutdown()

    lobby.stop_service = control.stop_service = stop
    port, control_port = lobby.server_address[1], control.server_address[1]
    if args.port_file:
        write_port_file(args.port_file, {"port": port, "control_port": control_port, "ca": str(ca)})
    print(port, flush=True)
    print(control_port, flush=True)

    for signum in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signum, lambda *_: threading.Thread(target=stop, daemon=True).start())
    timer = threading.Timer(args.time_limit, stop)
    timer.daemon = True
    timer.start()
    control_thread = threading.Thread(target=control.serve_forever, args=(POLL,), daemon=True)
    control_thread.start()
    lobby.serve_forever(POLL)
    control_thread.join()
    timer.cancel()
    return 0


if __name__ == "__main__":
    sys.exit(main())
