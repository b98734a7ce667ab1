"""Fixtures: a throwaway test CA, and lobby services started as processes on ephemeral ports."""
import http.client
import json
import ssl
import subprocess
import sys
import time
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
SERVICE = HERE.parent / "lobby_service.py"
WAIT = 30.0  # generous bound for a loaded machine


class Running:
    """One lobby service process, its HTTPS port and its control port."""

    def __init__(self, certs: Path, work: Path, args=()):
        self.record = work / "record.jsonl"
        self.proc = subprocess.Popen(
            [sys.executable, str(SERVICE), "--certs", str(certs), "--record", str(self.record),
             "--time-limit", "120", *args],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline())
        self.control_port = int(self.proc.stdout.readline())
        self.context = ssl.create_default_context(cafile=str(certs / "ca.pem"))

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
        conn = http.client.HTTPConnection("127.0.0.1", self.control_port, timeout=WAIT)
        try:
            body = None if value is None else json.dumps(value)
            conn.request(method, path, body=body)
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

    def records(self):
        return self.control("GET", "/requests")[1]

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


@pytest.fixture(scope="session")
def certs(tmp_path_factory):
    folder = tmp_path_factory.mktemp("certs")
    subprocess.run(["/bin/sh", str(HERE.parent.parent / "tls" / "make-certs"), str(folder)], check=True)
    return folder


@pytest.fixture
def start(certs, tmp_path):
    """start(*args) runs a lobby service with extra options; all end with the test."""
    running = []

    def run(*args):
        work = tmp_path / f"service{len(running)}"
        work.mkdir()
        service = Running(certs, work, args)
        running.append(service)
        return service

    yield run
    for service in running:
        service.stop()


@pytest.fixture
def service(start):
    return start()


def wait_for_exit(proc, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while proc.poll() is None and time.monotonic() < deadline:
        time.sleep(0.05)
    return proc.poll()
