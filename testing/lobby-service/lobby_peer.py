"""Starts the lobby service for a test and talks to it: its API over HTTPS, its control endpoint.

    peer = LobbyPeer(certs_dir, work_dir, ["--user", "ann:pw"])
    status, body = peer.request("GET", "/game-client/v1/lobbies", token=token)
    peer.control("POST", "/script", {"path": "/oidc/v1/authorize", "status": 401})
    peer.records()          # every request the service received, in order
    peer.stop()
"""
import http.client
import json
import ssl
import subprocess
import sys
from pathlib import Path

SERVICE = Path(__file__).resolve().parent / "lobby_service.py"
WAIT = 30.0  # generous bound for a loaded machine


class LobbyPeer:
    """One lobby service process on an ephemeral port, with its record file in `work`."""

    def __init__(self, certs: Path, work: Path, args=(), time_limit=300):
        self.certs = Path(certs)
        self.record = Path(work) / "record.jsonl"
        self.proc = subprocess.Popen(
            [sys.executable, str(SERVICE), "--certs", str(certs), "--record", str(self.record),
             "--time-limit", str(time_limit), *args],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        first = self.proc.stdout.readline()
        if not first:
            raise RuntimeError("the lobby service did not start: " + self.proc.stderr.read())
        self.port = int(first)
        self.control_port = int(self.proc.stdout.readline())
        self.ca = self.certs / "ca.pem"
        self.context = ssl.create_default_context(cafile=str(self.ca))

    @property
    def base_url(self):
        return f"https://127.0.0.1:{self.port}"

    def request(self, method, path, body=None, token=None, headers=None, timeout=WAIT):
        """(status, body bytes) of one exchange over its own HTTPS connection."""
        head = dict(headers or {})
        if token is not None:
            head["Authorization"] = "Bearer " + token
        if isinstance(body, (dict, list)):
            body = json.dumps(body, separators=(",", ":"))
            head.setdefault("Content-Type", "application/json")
        conn = http.client.HTTPSConnection("127.0.0.1", self.port, context=self.context,
                                           timeout=timeout)
        try:
            conn.request(method, path, body=body, headers=head)
            response = conn.getresponse()
            return response.status, response.read()
        finally:
            conn.close()

    def json(self, method, path, body=None, token=None, expect=200):
        status, data = self.request(method, path, body, token)
        assert status == expect, (status, data)
        return json.loads(data) if data else None

    def control(self, method, path, value=None, expect=None):
        """(status, JSON answer) of one control request; asserts the status when `expect` is given."""
        conn = http.client.HTTPConnection("127.0.0.1", self.control_port, timeout=WAIT)
        try:
            conn.request(method, path, body=None if value is None else json.dumps(value))
            response = conn.getresponse()
            data = response.read()
            if expect is not None:
                assert response.status == expect, (response.status, data)
            return response.status, (json.loads(data) if data else None)
        finally:
            conn.close()

    def sign_in(self, name, password="secret"):
        """Registers `name` and signs in: (token, user id)."""
        self.json("POST", "/oidc/v1/register", {"username": name, "password": password}, expect=201)
        answer = self.json("POST", "/oidc/v1/authorize", {"username": name, "password": password})
        return answer["token"], answer["user_id"]

    def records(self, since=0):
        return self.control("GET", f"/requests?since={since}")[1]

    def state(self):
        return self.control("GET", "/state")[1]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()
