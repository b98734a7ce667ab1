#!/usr/bin/python3
"""End-to-end tests of the real client from the lobby into the game server, under Xvfb.

Usage (under testing/with-xvfb): game_e2e.py --client EXE --game-server EXE --source-dir DIR
                                             --case CASE [--shots DIR]

The lobby service hands a loopback game server over at the start of a lobby; the game server
plays a scenario (or the live match) and records every datagram the client sends, which the
cases compare byte for byte with what a player's action must send.
"""
import argparse
import math
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "lobby-service"))
from e2e_player import WAIT, Player  # noqa: E402
from game_road import GameServer, Road  # noqa: E402
from lobby_peer import LobbyPeer  # noqa: E402

TOKEN = "game-token-7"
USER, PASSWORD = "ann", "ann-pw-1"
FACTIONS = ["Team1", "Team2", "Team3", "Team4", "Neutral", "Unknown"]
SHIPS = ["Scout", "Destroyer", "Assault", "Cruiser", "Battleship", "Starbase"]

# A match of fixed pictures: the own user from its log-in, two others in Team2, the own ship
# standing at (500, 500) once a class is chosen.
ROAD_SCENARIO = """\
tick-rate 16
at 0 every tick metadata
once Login every 1 player id=$user receiver=$user name=$name faction=$faction
once Login every 1 player id=41 receiver=$user name=bo faction=Team2
once Login every 1 player id=42 receiver=$user name=cy faction=Team2
on JoinTeam player id=$user receiver=$user name=$name faction=$faction
on Refit every 0.1 own-ship id=100 user=$user type=$ship x=500 y=500 hull=100 shield=100 energy=100 max-velocity=12
"""


def text_bytes(text):
    data = text.encode()
    assert len(data) < 128
    return bytes([len(data)]) + data


def login_bytes(name, token, version=(0, 4, 0)):
    return bytes([6]) + text_bytes(name) + text_bytes(token) + bytes(version)


def f32(value):
    return struct.pack("<f", value)


class Run:
    def __init__(self, args):
        self.args = args
        self.work = Path(tempfile.mkdtemp(prefix="vorna-game-e2e-"))
        self.certs = self.work / "certs"
        subprocess.run(["/bin/sh", str(HERE.parent / "tls" / "make-certs"), str(self.certs)], check=True)
        self.servers, self.peers, self.players = [], [], []

    def game_server(self, scenario=None, live=False, certs=None, name="game", **kw):
        server = GameServer(self.args.game_server, certs or self.certs, self.work, scenario, live=live,
                            name=name, **kw)
        self.servers.append(server)
        return server

    def lobby(self, game_port):
        peer = LobbyPeer(self.certs, self.work, ["--user", f"{USER}:{PASSWORD}",
                                                 "--game-server", f"127.0.0.1:{game_port}",
                                                 "--game-token", TOKEN], time_limit=1200)
        self.peers.append(peer)
        return peer

    def player(self, peer):
        player = Player(self.args.client, self.args.source_dir, self.work, USER, peer.base_url,
                        self.certs / "ca.pem")
        self.players.append(player)
        return player

    def road(self, player):
        shots = Path(self.args.shots) / self.args.case if self.args.shots else None
        return Road(player, shots)

    def to_game_server(self, server):
        """Signs in, creates and starts a lobby: returns (player, road, mark before the start)."""
        peer = self.lobby(server.port)
        player = self.player(peer)
        road = self.road(player)
        player.wait_state("PreAuthentication")
        road.sign_in(USER, PASSWORD)
        since = road.create_and_start("Arena")
        return player, road, since

    def end(self):
        for p in self.players:
            p.kill()
        for s in self.servers:
            s.stop()
        for p in self.peers:
            p.stop()


def single_conn(server):
    conns = {r["conn"] for r in server.records() if r.get("event") == "connected"}
    assert len(conns) == 1, conns
    return conns.pop()


# --- the road in ---

def case_login_faction_ship(run):
    server = run.game_server(ROAD_SCENARIO)
    player, road, since = run.to_game_server(server)
    logins = server.wait_kind("Login")
    assert bytes.fromhex(logins[0]["bytes"]) == login_bytes(USER, TOKEN), logins[0]
    mark = road.pick_faction(0, since)
    joins = server.wait_kind("JoinTeam")
    assert bytes.fromhex(joins[0]["bytes"]) == bytes([2, FACTIONS.index("Team1")]), joins[0]
    road.pick_ship(1, mark)            # the destroyer, second of the classes
    refits = server.wait_kind("Refit")
    assert bytes.fromhex(refits[-1]["bytes"]) == bytes([9, SHIPS.index("Destroyer")]), refits[-1]
    road.shot("game")
    # One log-in only, and every packet after it decodes.
    records = server.records()
    assert [r["kind"] for r in records if r.get("kind") == "Login"] == ["Login"]
    assert not [r for r in records if r.get("error")], [r for r in records if r.get("error")]
    # Pings follow the server's tick rate: over a stretch of the match, never more than one a
    # tick (with slack for a frame that catches up), and they keep coming.
    first = server.wait_kind("Ping")[0]["t"]
    pings = server.wait_kind("Ping", count=40, timeout=WAIT * 2)
    span = pings[-1]["t"] - first
    assert len(pings) <= 16 * span * 1.5 + 4, (len(pings), span)
    assert all(len(bytes.fromhex(p["bytes"])) == 9 and p["bytes"].startswith("00") for p in pings), pings[:3]
    assert player.close() == 0


# --- what a player's keys and clicks send ---

def point_packet(code, x, y):
    return bytes([code]) + f32(x) + f32(y)


# (key or action, expected packet kind, expected bytes or None when they carry a cursor point)
KEYS = [
    ("5", "SetSpeed", bytes([13]) + f32(5.0)),
    ("shift+2", "SetSpeed", bytes([13]) + f32(11.0)),
    ("0", "SetSpeed", bytes([13]) + f32(0.0)),
    ("s", "Shield", bytes([21])),
    ("c", "Cloak", bytes([19])),
    ("r", "Repair", bytes([10])),
    ("o", "Orbit", bytes([8])),
    ("space", "Detonate", bytes([3])),
    ("d", "CommandD", bytes([4])),
    ("b", "CommandB", bytes([1])),
    ("Up", "CommandUp", bytes([18])),
    ("Down", "CommandDown", bytes([17])),
    ("t", "SpatialForce", None),
    ("p", "SpatialForce", None),
]


def case_keys_and_clicks(run):
    server = run.game_server(ROAD_SCENARIO)
    player, road, since = run.to_game_server(server)
    mark = road.pick_faction(0, since)
    road.pick_ship(0, mark)
    w, h = player.w, player.h
    # The cursor right of the ship's centre (the camera follows the own ship).
    target = (w // 2 + 150, h // 3)
    player.move(*target)
    time.sleep(0.3)
    for key, kind, expected in KEYS:
        at = len(server.records())
        road.press(key)
        got = server.wait_kind(kind, since=at)[0]
        data = bytes.fromhex(got["bytes"])
        if expected is not None:
            assert data == expected, (key, got)
        else:
            x, y = struct.unpack("<ff", data[1:9])
            beam = data[9]
            assert data[0] == 22 and beam == (0 if key == "t" else 1), (key, got)
            # At the cursor, right of the ship.
            assert x > 500, (key, x, y)

    # A left click fires the phaser at the cursor, a right click sets a course towards it.
    at = len(server.records())
    player.click(target, 1)
    shot = server.wait_kind("FirePhaser", since=at)[0]
    x, y = struct.unpack("<ff", bytes.fromhex(shot["bytes"])[1:9])
    assert x > 500, shot
    at = len(server.records())
    player.click(target, 3)
    course = server.wait_kind("SetCourse", since=at)[0]
    (heading,) = struct.unpack("<f", bytes.fromhex(course["bytes"])[1:5])
    assert 0 <= heading < 360 and math.isfinite(heading), course

    # The wheel asks for another speed.
    at = len(server.records())
    player.click(target, 4)
    server.wait_kind("SetSpeed", since=at)

    # Clicks on a HUD panel (the team list, shown from the start at the bottom left) send nothing.
    road.shot("team-list")
    at = len(server.records())
    player.click((w // 10, h * 3 // 4), 1)
    player.click((w // 10, h * 3 // 4), 3)
    time.sleep(1.0)
    sent = [r["kind"] for r in server.records()[at:] if r.get("kind") not in (None, "Ping")]
    assert "FirePhaser" not in sent and "SetCourse" not in sent, sent
    road.shot("after-input")
    assert player.close() == 0


# --- failure roads: each ends back in the lobby with its notification ---

def back_in_lobby(player, since, log):
    player.wait_line(log, since, timeout=WAIT * 2)
    player.wait_state("InLobby", since, timeout=WAIT * 2)


def case_no_listener(run):
    """A game server that never answers: a UDP socket that reads what arrives and says nothing.
    The attempt times out with "Connection timeout", the lobby hands the server over again, and
    the next attempt starts only after the first has ended: the socket sees the attempts' packets
    (each from its own port) one attempt after the other, never two at once."""
    silent = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    silent.bind(("127.0.0.1", 0))
    seen = []          # (arrival, source port)
    stop = threading.Event()

    def listen():
        silent.settimeout(0.2)
        while not stop.is_set():
            try:
                _, source = silent.recvfrom(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            seen.append((time.monotonic(), source[1]))

    listener = threading.Thread(target=listen, daemon=True)
    listener.start()
    try:
        peer = run.lobby(silent.getsockname()[1])
        player = run.player(peer)
        road = run.road(player)
        player.wait_state("PreAuthentication")
        road.sign_in(USER, PASSWORD)
        since = road.create_and_start("Arena")
        back_in_lobby(player, since, "Connection timeout")
        assert not player.lines_with("Connection failed", since), player.lines_with("Connection failed", since)
        road.shot("back-in-lobby")
        # The started lobby hands the server over again: a second attempt.
        again = player.mark()
        player.wait_line("connecting", again, timeout=WAIT * 2)
        deadline = time.monotonic() + WAIT
        while len({port for _, port in seen}) < 2 and time.monotonic() < deadline:
            time.sleep(0.1)
        ports = [port for _, port in seen]
        assert len(set(ports)) == 2, ports
        first, second = ports[0], next(p for p in ports if p != ports[0])
        last_of_first = max(at for at, p in seen if p == first)
        first_of_second = min(at for at, p in seen if p == second)
        assert last_of_first < first_of_second, "two attempts were live at once"
    finally:
        stop.set()
        silent.close()


def case_untrusted_certificate(run):
    other = run.work / "other-ca"
    subprocess.run(["/bin/sh", str(HERE.parent / "tls" / "make-certs"), str(other), "Other CA"], check=True)
    server = run.game_server(ROAD_SCENARIO, certs=other)
    player, road, since = run.to_game_server(server)
    back_in_lobby(player, since, "Connection failed")
    assert not server.datagrams(), "the client sent packets over an untrusted connection"


def case_server_version_refused(run):
    server = run.game_server("once Login server-version 0.9.0\n")
    player, road, since = run.to_game_server(server)
    server.wait_kind("Login")
    player.wait_line("is incompatible with this client", since, timeout=WAIT * 2)
    player.wait_state("ShowLobbies", since, timeout=WAIT * 2)
    assert player.state_after(since) == "ShowLobbies"


def case_closed_in_game(run):
    # The first connection is closed by the server a while into the match; the next one is not.
    scenario = ROAD_SCENARIO + "end-on-close off\nonce Refit after 2 close code=0\n"
    server = run.game_server(scenario)
    player, road, since = run.to_game_server(server)
    mark = road.pick_faction(0, since)
    road.pick_ship(0, mark)
    lost = player.mark()
    player.wait_line("lost connection in state Game", lost, timeout=WAIT * 2)
    player.wait_state("InLobby", lost)
    road.shot("connection-lost")
    # The started lobby hands the server over again: the client logs in again.
    logins = server.wait_kind("Login", count=2, timeout=WAIT * 2)
    assert logins[0]["conn"] != logins[1]["conn"], logins
    assert bytes.fromhex(logins[1]["bytes"]) == login_bytes(USER, TOKEN), logins[1]


# --- the whole road against the live match ---

def until_destroyed(run, player, road, since, name, timeout=400):
    """Waits, standing still, until the match destroys the own ship and the client returns to
    the ship selection; keeps the screenshots of the last seconds before (the explosion)."""
    from PIL import Image
    recent = []
    deadline = time.monotonic() + timeout
    while player.state_after(since) != "ShipSelection":
        if time.monotonic() >= deadline or player.client.proc.poll() is not None:
            player.fail("the own ship was never destroyed")
        recent = (recent + [player.screenshot()])[-6:]
        time.sleep(0.3)
    if road.shots_dir:
        for i, image in enumerate(recent):
            road.step += 1
            Image.fromarray(image).save(road.shots_dir / f"{road.step:02d}-{name}-{i}.png")


def case_whole_road(run):
    server = run.game_server("end-on-close off\n", live=True, seed=7)
    peer = run.lobby(server.port)
    player = run.player(peer)
    road = run.road(player)
    road.register_and_sign_in(USER + "2", "road-pw-9")
    since = road.create_and_start("The road")
    mark = road.pick_faction(0, since)
    mark = road.pick_ship(0, mark)               # a scout
    login = server.wait_kind("Login")[0]
    assert bytes.fromhex(login["bytes"]) == login_bytes(USER + "2", TOKEN), login
    w, h = player.w, player.h
    at = len(server.records())
    road.press("4")
    assert bytes.fromhex(server.wait_kind("SetSpeed", since=at)[0]["bytes"]) == bytes([13]) + f32(4.0)
    at = len(server.records())
    player.click((w // 2 + 120, h // 2 - 160), 3)
    server.wait_kind("SetCourse", since=at)
    road.shot("flying")
    at = len(server.records())
    player.click((w // 2 - 100, h // 2 - 100), 1)
    server.wait_kind("FirePhaser", since=at)
    road.shot("fired")
    road.press("0")                              # standing still, the hunter finds the ship
    until_destroyed(run, player, road, mark, "destroyed")
    mark = road.pick_ship(1, mark)               # another class: the destroyer
    refits = server.wait_kind("Refit")
    assert bytes.fromhex(refits[-1]["bytes"]) == bytes([9, SHIPS.index("Destroyer")]), refits[-1]
    road.shot("second-ship")
    until_destroyed(run, player, road, mark, "destroyed-again")
    # "Back" (top left) leaves the ship selection for the lobby list, and the client closes its
    # connection: the server records the close, having taken every datagram the client sent.
    road.leave_to_lobby_list(mark)
    closed = server.wait(lambda rs: [r for r in rs if r.get("event") == "closed"], "the connection closed")
    assert [r["conn"] for r in closed] == [login["conn"]], closed
    records = server.records()
    sent_by_client = [r for r in records if r.get("event") == "datagram" and r["conn"] == login["conn"]]
    assert closed[0]["datagrams_received"] == len(sent_by_client), (closed[0], len(sent_by_client))
    assert not [r for r in records if r.get("error")], "the client sent packets that do not decode"
    assert [r["kind"] for r in records if r.get("kind") in ("Login", "JoinTeam")] == ["Login", "JoinTeam"]
    assert player.close() == 0


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--game-server", required=True)
    parser.add_argument("--source-dir", required=True, type=Path)
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    parser.add_argument("--shots", help="keep each step's screenshot in this folder")
    args = parser.parse_args()
    run = Run(args)
    try:
        CASES[args.case](run)
    finally:
        logs = Path(args.shots) / args.case if args.shots else run.work
        logs.mkdir(parents=True, exist_ok=True)
        for player in run.players:
            (logs / f"{player.name}-client.log").write_text(player.output())
        run.end()
    print(f"{args.case}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
