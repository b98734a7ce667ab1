"""Fixtures: a throwaway test CA, and lobby services started as processes on ephemeral ports."""
import subprocess
import sys
import time
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
from lobby_peer import SERVICE, WAIT, LobbyPeer  # noqa: E402,F401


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
        running.append(LobbyPeer(certs, work, args, time_limit=120))
        return running[-1]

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
