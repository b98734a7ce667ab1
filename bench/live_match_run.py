"""The real client in the live match of testing/game-server, for the measurements beside the
benchmarks (client_soak.py, client_match_frames.py): the local lobby service hands the game
server over, a scripted player walks the road from sign-in to flight with keyboard and mouse
(xdotool) and then keeps flying and firing. Runs under testing/with-xvfb (software GL).

    with LiveMatch(args, minutes=1) as match:
        match.into_game()
        while ...: match.pilot.step()
"""
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "testing" / "e2e"))
sys.path.insert(0, str(ROOT / "testing" / "lobby-service"))
from e2e_player import Player  # noqa: E402
from game_road import GameServer, Road  # noqa: E402
from lobby_peer import LobbyPeer  # noqa: E402

USER, PASSWORD, TOKEN = "pilot", "pilot-pw-3", "soak-token"
# Only what the measurements read: state changes, the keys taken, the transport's datagram
# counts and the frame times; nothing at trace level.
LOG_FILTER = ("info,client::lib=debug,client::ecs::input=debug,engine::net::quic=debug,"
              "engine::diagnostics=debug")


def add_arguments(parser):
    parser.add_argument("--client", default=str(ROOT / "build" / "client" / "client"))
    parser.add_argument("--game-server", default=str(ROOT / "build" / "testing" / "game-server" / "game-server"))
    parser.add_argument("--seed", type=int, default=11)
    parser.add_argument("--work", type=Path, help="folder for the records and logs (default: a new temporary one)")


class LiveMatch:
    """The peers and the client; `server_close_after` seconds after the client connects, the
    game server closes the connection (the end of a measured stretch)."""

    def __init__(self, args, server_close_after, time_limit):
        self.work = Path(args.work or tempfile.mkdtemp(prefix="vorna-match-"))
        self.work.mkdir(parents=True, exist_ok=True)
        certs = self.work / "certs"
        subprocess.run(["/bin/sh", str(ROOT / "testing" / "tls" / "make-certs"), str(certs)], check=True,
                       stdout=subprocess.DEVNULL)
        scenario = f"end-on-close off\nat {server_close_after:.0f} close code=0\n"
        self.server = GameServer(args.game_server, certs, self.work, scenario, live=True, seed=args.seed,
                                 record_sent=True, time_limit=time_limit)
        self.peer = LobbyPeer(certs, self.work, ["--user", f"{USER}:{PASSWORD}",
                                                 "--game-server", f"127.0.0.1:{self.server.port}",
                                                 "--game-token", TOKEN], time_limit=time_limit)
        self.player = Player(args.client, ROOT, self.work, USER, self.peer.base_url, certs / "ca.pem",
                             extra_env={"VORNA_LOG": LOG_FILTER})
        self.road = Road(self.player)
        self.pilot = Pilot(self.player, self.road)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        (self.work / "client.log").write_text(self.player.output())
        self.player.kill()
        self.server.stop()
        self.peer.stop()

    def into_game(self):
        p, road = self.player, self.road
        p.wait_state("PreAuthentication")
        road.sign_in(USER, PASSWORD)
        since = road.create_and_start("Soak")
        mark = road.pick_faction(0, since)
        self.pilot.game_mark = road.pick_ship(0, mark)

    @property
    def pid(self):
        return self.player.client.proc.pid


# Course points around the window's centre (the own ship), as fractions of the window.
COURSE = [(0.75, 0.3), (0.3, 0.25), (0.25, 0.7), (0.7, 0.75), (0.5, 0.15), (0.85, 0.5)]
SPEEDS = ["4", "7", "9", "5", "shift+1", "6"]


class Pilot:
    """Keeps the own ship flying and firing: a speed, a course by right click, a phaser by left
    click, now and then a torpedo; after a destruction it takes the next class."""

    def __init__(self, player, road):
        self.player, self.road = player, road
        self.turn = 0
        self.game_mark = 0
        self.ships_taken = 1
        self.destroyed = 0

    def step(self):
        p = self.player
        state = p.state_after(self.game_mark)
        if state in ("ShipSelection", "ShipSelected", "AwaitShip"):
            self.destroyed += 1
            self.game_mark = self.road.pick_ship(self.ships_taken % 3, self.game_mark)
            self.ships_taken += 1
            return
        if state not in (None, "Game"):
            return  # leaving the match (the server closed it): the caller sees it
        i = self.turn
        self.turn += 1
        w, h = p.w, p.h
        fx, fy = COURSE[i % len(COURSE)]
        p.key(SPEEDS[i % len(SPEEDS)])
        p.click((int(w * fx), int(h * fy)), 3)
        tx, ty = COURSE[(i + 2) % len(COURSE)]
        p.click((int(w * tx), int(h * ty)), 1)
        if i % 4 == 0:
            p.move(int(w * tx), int(h * ty))
            p.key("shift+f")


def proc_status(pid):
    """(resident set in KiB, thread count) of a running process."""
    rss = threads = None
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
            elif line.startswith("Threads:"):
                threads = int(line.split()[1])
    return rss, threads


def env_summary():
    return f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores"
