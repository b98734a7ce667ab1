#!/usr/bin/python3
"""Screen tests of the game screen: the real client under Xvfb, brought from the lobby into a
match, draws a world that the test game server sends over QUIC; its window is read back and
checked at the pixels that the drawing rules give (zoom view and minimap).

Usage (under testing/with-xvfb): world_e2e.py --client EXE --game-server EXE --source-dir DIR
                                              --case CASE [--shots DIR]

The world is made of solid single-colour pictures of the test's own (generated below), so each
picture is recognised by its colour. Samples lie in the interior of shapes, away from edges that
multisampling softens; blended colours are worked out in linear light with a tolerance.
"""
import argparse
from datetime import datetime
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
from PIL import Image

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "lobby-service"))
from e2e_player import WAIT, Player, Theme  # noqa: E402
from game_road import GameServer, Road  # noqa: E402
from lobby_peer import LobbyPeer  # noqa: E402

TOKEN = "world-token-3"
USER, PASSWORD = "ann", "ann-pw-1"

# --- the world, in world units -------------------------------------------------------------

OWN = (20000.0, 10000.0)       # the own ship; the zoom view is centred on it
OWN_ID = 100
SHIP_SCALE = 700.0 / 512       # ship pictures are 512 pixels wide
SCAN, CLOAK_SCAN = 8000, 3000
SHIELD = 60                    # the own ship's shield percent

# Status bits of a ship.
REPAIRING, CLOAKED, SHIELD_UP, BEAM, DESTROYED = 0x01, 0x02, 0x04, 0x10, 0x100

FACTIONS = ["Team1", "Team2", "Team3", "Team4", "Neutral"]
LETTERS = {"Team1": "H", "Team2": "G", "Team3": "T", "Team4": "W", "Neutral": "N"}
RACES = {"Team1": "human", "Team2": "glies", "Team3": "trappist", "Team4": "wasp", "Neutral": "pirate"}
CLASSES = [("Scout", "sc"), ("Destroyer", "ds"), ("Cruiser", "cs"), ("Assault", "as"),
           ("Battleship", "bs"), ("Starbase", "sb")]
# One other user per faction (the own user is in Team1 too).
USERS = {"Team1": 45, "Team2": 41, "Team3": 42, "Team4": 43, "Neutral": 44}


def rel(dx, dy):
    return (OWN[0] + dx, OWN[1] + dy)


def ship_grid(row, column):
    return rel(-13500 + column * 1800, -1800 - row * 1300)


# Planets of each picture rule: (name, flags, picture); a name picks the picture before the flags.
PLANETS = [("Wasp", 0x00, "planet_wasp"), ("Earth", 0x00, "planet_earth"), ("Gliese", 0x18, "planet_gliese"),
           ("Trappist", 0x00, "planet_trappist"), ("Jun", 0x10, "planet_jungle"), ("Ice", 0x09, "planet_ice"),
           ("Des", 0x05, "planet_desert"), ("Gas", 0x04, "planet_gas"), ("Lav", 0x08, "planet_lava"),
           ("Roc", 0x20, "planet_rock"), ("Tox", 0x00, "planet_toxic")]


def planet_at(i):
    return rel(-13000 + i * 2100, 5500)


def planet_faction(i):
    return FACTIONS[i % 5]


FAR_PLANET = (-40000.0, -40000.0)   # shown on the minimap only
FAR_SHIP = (-30000.0, 30000.0)      # a ship far outside the zoom view: on the minimap only
# A planet of the zoom view that lies under the minimap in a wide window, beside it in a tall one.
CORNER_PLANET = rel(12000, 6000)
STARBASE = rel(6000, 2500)
# Docked ships reported beside the starbase (heading 0); the docking rule moves them into their
# slots 600 units away: slot 1 to its right, slot 3 to its left. Each entry: the ship, where it
# is reported, its slot's point, and a point of its picture (from the slot's point) that it
# covers only in its slot.
DOCKED = [(60, (STARBASE[0] + 640, STARBASE[1] + 250), (STARBASE[0] + 600, STARBASE[1]), (0, -150)),
          (61, (STARBASE[0] - 640, STARBASE[1] - 250), (STARBASE[0] - 600, STARBASE[1]), (0, 150))]
TORPEDOES = [(300 + i, FACTIONS[i], rel(-13000 + i * 2000, 3500)) for i in range(5)]
# Team2 torpedoes in a row that the server reports exploded one after the other on D (`CommandD`),
# so that one of their short explosions is always under way for a while.
BLASTS = [(310 + k, rel(-13000 + k * 300, 2000)) for k in range(8)]
BLAST_STAGGER = 0.3
EXPLODING = (54, rel(11000, -5000))            # a Neutral cruiser destroyed on the test's word
SHOOTER = (55, rel(6000, -3500))               # a Team4 destroyer firing a phaser downwards
SHOOTER_TARGET = rel(6000, -7500)
OWN_PHASER_TARGET = rel(3000, -6000)
TRACTOR_POINT, PRESSURE_POINT = rel(-9000, 0), rel(9000, 0)

# --- the pictures ----------------------------------------------------------------------------

NEBULA = (34, 44, 76)
TORPEDO_BLAST = (255, 64, 255)   # the torpedo sheet's explosion frames (its flight frames are white)
REPAIR_RING = (0.45, 0.8)      # the repair picture: a ring between these fractions of its half-width
SHIP_FILL = 0.6                # ship pictures: an opaque square of this fraction of their width
TEXTURES = (["armies", "fuelstation", "repair", "team1_image", "team2_image", "team3_image", "team4_image"]
            + [p[2] for p in PLANETS]
            + [f"{race}_{code}" for race in RACES.values() for _, code in CLASSES]
            + ["ship_explosion_sheet"])


def palette(avoid, count):
    """`count` colours at least 45 apart (in some channel) from each other and from `avoid`."""
    levels = [40, 90, 140, 190, 240]
    out = []
    for r in levels:
        for g in levels[::-1]:
            for b in levels[1::2] + levels[0::2]:
                c = (r, g, b)
                if all(max(abs(x - y) for x, y in zip(c, o)) >= 45 for o in out + avoid):
                    out.append(c)
    assert len(out) >= count, len(out)
    # Spread the picks over the whole cube.
    step = len(out) / count
    return [out[int(i * step)] for i in range(count)]


def make_assets(source_dir: Path, out: Path, theme):
    """The pack's fonts, theme and sounds, with pictures of the test's own."""
    pack = source_dir.resolve() / "assets"
    for folder in ("fonts", "audio", "themes"):
        (out / folder).mkdir(parents=True, exist_ok=True)
        for file in (pack / folder).iterdir():
            (out / folder / file.name).symlink_to(file)
    tex = out / "textures"
    tex.mkdir(parents=True)
    avoid = [NEBULA, (255, 255, 255), (0, 0, 0), (128, 128, 128), theme.background_color,
             theme.button_border_color] + [getattr(theme, f"team{i}_color") for i in range(1, 5)] + \
        [theme.neutral_color, theme.unknown_color]
    colors = dict(zip(TEXTURES, palette(avoid, len(TEXTURES))))

    def solid(name, size, color):
        Image.new("RGBA", size, color + (255,)).save(tex / f"{name}.png")

    solid("nebula", (64, 64), NEBULA)
    for name in ("armies", "fuelstation"):
        solid(name, (256, 256), colors[name])
    for i in range(1, 5):  # apart on the selection screen, which finds them by their gaps
        image = Image.new("RGBA", (512, 512), (0, 0, 0, 0))
        image.paste(colors[f"team{i}_image"] + (255,), (64, 64, 448, 448))
        image.save(tex / f"team{i}_image.png")
    for _, _, picture in PLANETS:
        solid(picture, (512, 512), colors[picture])
    margin = int(512 * (1 - SHIP_FILL) / 2)
    for race in RACES.values():
        for _, code in CLASSES:
            image = Image.new("RGBA", (512, 512), (0, 0, 0, 0))
            image.paste(colors[f"{race}_{code}"] + (255,), (margin, margin, 512 - margin, 512 - margin))
            image.save(tex / f"{race}_{code}.png")
    yy, xx = np.mgrid[0:512, 0:512]
    r = np.hypot(xx - 255.5, yy - 255.5) / 256
    ring = np.zeros((512, 512, 4), np.uint8)
    ring[(r >= REPAIR_RING[0]) & (r <= REPAIR_RING[1])] = colors["repair"] + (255,)
    Image.fromarray(ring, "RGBA").save(tex / "repair.png")
    # Torpedoes: 20 white flight frames, then 10 explosion frames.
    sheet = Image.new("RGBA", (1920, 64), (255, 255, 255, 255))
    sheet.paste(TORPEDO_BLAST + (255,), (20 * 64, 0, 1920, 64))
    sheet.save(tex / "torpedo_sheet.png")
    solid("ship_explosion_sheet", (3584, 3584), colors["ship_explosion_sheet"])
    return colors


# --- the scenario ----------------------------------------------------------------------------

def scenario():
    """What the game server sends: the users at the log-in, the world once a ship is chosen.
    The own ship takes the cloak on C (its `Cloak` packet) and is destroyed on B (`CommandB`);
    the Neutral cruiser is destroyed on O (`Orbit`), a row of torpedoes explodes on D (`CommandD`),
    and the Team4 shooter becomes a hidden ship (no position) on S (`Shield`)."""
    lines = ["tick-rate 32", "time-limit 900", "end-on-close off", "at 0 every tick metadata",
             "once Login every 1 player id=$user receiver=$user name=$name faction=$faction",
             "on JoinTeam player id=$user receiver=$user name=$name faction=$faction"]
    for faction, user in USERS.items():
        lines.append(f"once Login every 1 player id={user} receiver=$user name=u{user} faction={faction}")
    own = (f"own-ship id={OWN_ID} user=$user type=$ship x={OWN[0]:g} y={OWN[1]:g} hull=100 shield={SHIELD} "
           f"energy=100 max-velocity=12 scan={SCAN} cloak-scan={CLOAK_SCAN}")
    live = SHIELD_UP | REPAIRING | BEAM
    lines += [f"on Refit every 0.1 until Cloak {own} status={live:#x}",
              f"on Cloak every 0.1 until CommandB {own} status={live | CLOAKED:#x}",
              f"on CommandB every 0.1 times 10 {own} status={DESTROYED:#x}"]
    ship_id = 10
    for row, faction in enumerate(FACTIONS):
        for column, (kind, _) in enumerate(CLASSES):
            x, y = ship_grid(row, column)
            lines.append(f"on Refit every 0.2 other-ship id={ship_id} user={USERS[faction]} type={kind} "
                         f"x={x:g} y={y:g} shield=100")
            ship_id += 1
    lines.append(f"on Refit every 0.2 other-ship id=52 user={USERS['Team3']} type=Starbase "
                 f"x={STARBASE[0]:g} y={STARBASE[1]:g}")
    for ship, (x, y), _, _ in DOCKED:
        lines.append(f"on Refit every 0.2 other-ship id={ship} user={USERS['Team3']} type=Destroyer "
                     f"x={x:g} y={y:g} status=0x200")
    ship, (x, y) = EXPLODING
    body = f"other-ship id={ship} user={USERS['Neutral']} type=Cruiser x={x:g} y={y:g}"
    lines += [f"on Refit every 0.2 until Orbit {body}", f"on Orbit every 0.1 times 10 {body} status={DESTROYED:#x}"]
    lines.append(f"on Refit every 0.2 other-ship id=57 user={USERS['Team1']} type=Scout "
                 f"x={FAR_SHIP[0]:g} y={FAR_SHIP[1]:g}")
    ship, (x, y) = SHOOTER
    lines += [f"on Refit every 0.2 until Shield other-ship id={ship} user={USERS['Team4']} type=Destroyer "
              f"x={x:g} y={y:g} status={BEAM:#x}",
              f"on Shield every 0.2 hidden-ship id={ship} user={USERS['Team4']} type=Destroyer status={BEAM:#x}"]
    for i, (name, flags, _) in enumerate(PLANETS):
        x, y = planet_at(i)
        lines.append(f"on Refit every 1 planet id={200 + i} name={name} x={x:g} y={y:g} flags={flags:#x} "
                     f"faction={planet_faction(i)} armies={7 * i}")
    lines.append(f"on Refit every 1 planet id=298 name=Hid x={CORNER_PLANET[0]:g} y={CORNER_PLANET[1]:g} "
                 "flags=0x00 faction=Team1 armies=1")
    lines.append(f"on Refit every 1 planet id=299 name=Far x={FAR_PLANET[0]:g} y={FAR_PLANET[1]:g} "
                 "flags=0x20 faction=Team2 armies=3")
    hour = 3_600_000
    for torpedo, faction, (x, y) in TORPEDOES:
        lines.append(f"on Refit every 0.5 torpedo id={torpedo} lifetime={hour} faction={faction} owner={OWN_ID} "
                     f"x={x:g} y={y:g}")
    for torpedo, (x, y) in BLASTS:
        body = f"torpedo id={torpedo} lifetime={hour} faction=Team2 owner=52 x={x:g} y={y:g}"
        lines += [f"on Refit every 0.5 until CommandD {body}",
                  f"on CommandD after {(torpedo - BLASTS[0][0]) * BLAST_STAGGER:g} every 0.1 times 5 {body} "
                  "status=Exploded"]
    lines += [f"on Refit every 0.5 phaser id=400 lifetime={hour} owner={OWN_ID} "
              f"x={OWN_PHASER_TARGET[0]:g} y={OWN_PHASER_TARGET[1]:g}",
              f"on Refit every 0.5 phaser id=401 lifetime={hour} owner={SHOOTER[0]} "
              f"x={SHOOTER_TARGET[0]:g} y={SHOOTER_TARGET[1]:g}",
              f"on Refit every 0.5 beam id=500 lifetime={hour} owner={OWN_ID} kind=Tractor "
              f"x={TRACTOR_POINT[0]:g} y={TRACTOR_POINT[1]:g}",
              f"on Refit every 0.5 beam id=501 lifetime={hour} owner={OWN_ID} kind=Pressure "
              f"x={PRESSURE_POINT[0]:g} y={PRESSURE_POINT[1]:g}"]
    return "\n".join(lines) + "\n"


# --- colours -------------------------------------------------------------------------------

def lin(c):
    c = np.asarray(c, float) / 255
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def srgb(l):
    l = np.clip(np.asarray(l, float), 0, 1)
    return tuple(int(round(v)) for v in 255 * np.where(l <= 0.0031308, l * 12.92, 1.055 * l ** (1 / 2.4) - 0.055))


def over(top_lin, alpha, bottom_lin):
    return np.asarray(top_lin) * alpha + np.asarray(bottom_lin) * (1 - alpha)


GREY = ((0.5 + 0.055) / 1.055) ** 2.4   # sRGB 0.5 in linear light: the scanner circles
SHIELD_VERTEX = 0.5                      # the shield disc's vertex colour, in linear light


class View:
    """Window pixels of world points: the zoom view centred on the own ship, 30000 units wide;
    the minimap in the top-right corner, 20 % of the width, the universe 100000 units across."""

    def __init__(self, w, h, ui=1.0):
        self.w, self.h, self.ui = w, h, ui
        self.side = int(w * 20 / 100)

    def zoom(self, p):
        k = self.w / 30000
        return (self.w / 2 + (p[0] - OWN[0]) * k, self.h / 2 - (p[1] - OWN[1]) * k)

    def units(self, n):
        return n * self.w / 30000

    def minimap(self, p):
        s = self.side
        cx = self.w / 2 + (self.w // 2 - s // 2)
        cy = self.h / 2 - (self.h // 2 - s // 2)
        return (cx + p[0] / 100000 * s, cy - p[1] / 100000 * s)


def pixel(image, at):
    x, y = int(np.floor(at[0])), int(np.floor(at[1]))
    h, w = image.shape[:2]
    if not (0 <= x < w and 0 <= y < h):
        return None
    return tuple(int(v) for v in image[y, x])


def dist(a, b):
    return max(abs(int(x) - int(y)) for x, y in zip(a, b))


class Checks:
    """Named checks of one screenshot; `failed` lists what did not hold."""

    def __init__(self, image):
        self.image = image
        self.failed = []

    def expect(self, ok, name, detail=""):
        if not ok:
            self.failed.append(f"{name}: {detail}")

    def color(self, name, at, expected, tolerance=8):
        got = pixel(self.image, at)
        self.expect(got is not None and dist(got, expected) <= tolerance, name,
                    f"at {int(at[0])},{int(at[1])} expected {expected} got {got}")

    def box(self, at, half):
        x, y = int(at[0]), int(at[1])
        h, w = self.image.shape[:2]
        return self.image[max(0, y - half[1]):min(h, y + half[1] + 1), max(0, x - half[0]):min(w, x + half[0] + 1)]

    def count_near(self, at, half, expected, tolerance):
        region = self.box(at, half).astype(int)
        return int((np.abs(region - np.array(expected)).max(axis=2) <= tolerance).sum())

    def somewhere(self, name, at, half, expected, tolerance, least=1):
        n = self.count_near(at, half, expected, tolerance)
        self.expect(n >= least, name, f"{n} pixels near {expected} around {int(at[0])},{int(at[1])}")

    def toward_mask(self, at, half, color, background, least_share):
        """Which pixels of the box lie on the way from `background` to `color`, at least
        `least_share` of it (anti-aliased text and lines cover a pixel partly), and the box's
        top-left corner."""
        x0, y0 = max(0, int(at[0]) - half[0]), max(0, int(at[1]) - half[1])
        region = self.box(at, half).astype(float)
        bg, way = np.array(background, float), np.array(color, float) - np.array(background, float)
        share = (region - bg) @ way / (way @ way)
        off = np.abs(region - bg - share[..., None] * way).max(axis=2)
        return (share >= least_share) & (off <= 25), (x0, y0)

    def count_toward(self, at, half, color, background, least_share):
        return int(self.toward_mask(at, half, color, background, least_share)[0].sum())

    def centred(self, name, at, half, color, background, tolerance):
        """The pixels of a text in `color` (searched in a box around `at`) are centred on `at`."""
        mask, (x0, y0) = self.toward_mask(at, half, color, background, 0.5)
        ys, xs = np.nonzero(mask)
        if not len(xs):
            self.expect(False, name, f"no pixels towards {color} around {int(at[0])},{int(at[1])}")
            return
        cx, cy = x0 + xs.mean() + 0.5, y0 + ys.mean() + 0.5
        self.expect(abs(cx - at[0]) <= tolerance and abs(cy - at[1]) <= tolerance, name,
                    f"centred at {cx:.1f},{cy:.1f} instead of {at[0]:.1f},{at[1]:.1f}")

    def toward(self, name, at, half, color, background, least=1, least_share=0.35):
        n = self.count_toward(at, half, color, background, least_share)
        self.expect(n >= least, name, f"{n} pixels towards {color} around {int(at[0])},{int(at[1])}")

    def nowhere(self, name, at, half, expected, tolerance):
        n = self.count_near(at, half, expected, tolerance)
        self.expect(n == 0, name, f"{n} pixels near {expected} around {int(at[0])},{int(at[1])}")


class World:
    """One run: the lobby service, the game server with the world scenario, the player."""

    def __init__(self, args):
        self.args = args
        self.work = Path(tempfile.mkdtemp(prefix="vorna-world-e2e-"))
        certs = self.work / "certs"
        subprocess.run(["/bin/sh", str(HERE.parent / "tls" / "make-certs"), str(certs)], check=True)
        self.theme_rgb = Theme(args.source_dir / "assets" / "themes" / "default.json")
        self.colors = make_assets(args.source_dir, self.work / "assets", self.theme_rgb)
        self.server = GameServer(args.game_server, certs, self.work, scenario(), name="world")
        self.peer = LobbyPeer(certs, self.work, ["--user", f"{USER}:{PASSWORD}",
                                                 "--game-server", f"127.0.0.1:{self.server.port}",
                                                 "--game-token", TOKEN], time_limit=1200)
        self.player = Player(args.client, args.source_dir, self.work, USER, self.peer.base_url, certs / "ca.pem",
                             assets=self.work / "assets")
        shots = Path(args.shots) / args.case if args.shots else None
        self.road = Road(self.player, shots)

    def faction(self, name):
        return self.theme_rgb.__dict__[{"Neutral": "neutral_color"}.get(name, f"team{name[-1]}_color")]

    def into_game(self):
        p, road = self.player, self.road
        p.move_window(0, 0)
        p.wait_state("PreAuthentication")
        road.sign_in(USER, PASSWORD)
        since = road.create_and_start("World")
        mark = road.pick_faction(0, since)           # Team1
        self.game_mark = road.pick_ship(0, mark)     # a scout
        # Tab hides the team list and the message box, which lie over the zoom view.
        self.road.press("Tab")

    def resize(self, w, h):
        p = self.player
        subprocess.run(["xdotool", "windowsize", str(p.client.window), str(w), str(h)], check=True)
        deadline = time.monotonic() + WAIT
        while (p.w, p.h) != (w, h):
            if time.monotonic() >= deadline:
                p.fail(f"the window never became {w} x {h}")
            time.sleep(0.05)
            p.x, p.y, p.w, p.h = p.client.display.geometry(p.client.window)

    def expect(self, what, checks_of, timeout=WAIT * 2):
        """Waits until every check of `checks_of(image)` holds on one screenshot; the frames of a
        loaded machine may take a while to show a new state."""
        p = self.player
        last = []
        deadline = time.monotonic() + timeout
        while True:
            image = p.screenshot()
            checks = checks_of(image)
            if not checks.failed:
                if self.road.shots_dir:
                    self.road.shot(what)
                return checks
            last = checks.failed
            if time.monotonic() >= deadline or p.client.proc.poll() is not None:
                path = p.work / f"failed-{what}.png"
                Image.fromarray(image).save(path)
                p.fail(f"{what}: {len(last)} checks failed (screenshot {path}):\n  " + "\n  ".join(last))
            time.sleep(0.1)

    def end(self):
        logs = Path(self.args.shots) / self.args.case if self.args.shots else self.work
        logs.mkdir(parents=True, exist_ok=True)
        (logs / "client.log").write_text(self.player.output())
        self.player.kill()
        self.server.stop()
        self.peer.stop()


# --- what the screen must show --------------------------------------------------------------

def world_checks(world, image, view, cloaked=False, detonate=False, cruiser_gone=False, blasted=False,
                 shooter_hidden=False):
    """The world as the scenario sends it: every picture at its point in the zoom view, the own
    ship's displays, the weapons, the labels, and the minimap. With `cruiser_gone` the
    Neutral cruiser has exploded and gone, with `blasted` the row of torpedoes; with
    `shooter_hidden` the Team4 shooter is a hidden ship."""
    c, col, fac = Checks(image), world.colors, world.faction
    z, ui = view.zoom, view.ui
    nebula = lin(NEBULA)
    cloak_disc = lambda under: over(GREY, 0.02, under)  # the own cloak-scanner circle, radius 3000

    c.color("zoom view background", z(rel(-14000, -8000)), NEBULA)
    for i, (name, flags, picture) in enumerate(PLANETS):
        x, y = planet_at(i)
        c.color(f"planet {name}: {picture}", z((x, y)), col[picture])
        c.toward(f"planet {name}: its name in the faction colour", z((x, y - 1250)),
                 (int(view.units(600)), int(view.units(250))), fac(planet_faction(i)), NEBULA, 3, 0.7)
        c.color(f"planet {name}: armies icon", z((x - 1250, y)), col["armies"])
        c.toward(f"planet {name}: armies count in the faction colour", z((x - 1250, y - 625)),
                 (int(view.units(300)), int(view.units(150))), fac(planet_faction(i)), NEBULA, 2, 0.5)
        c.color(f"planet {name}: fuel station {'shown' if flags & 0x08 else 'absent'}", z((x + 1250, y)),
                col["fuelstation"] if flags & 0x08 else NEBULA)
        ring = z((x, y + 1250 + 150))
        if flags & 0x04:
            c.somewhere(f"planet {name}: repair marker", ring, (1, 1), col["repair"], 10)
        else:
            c.color(f"planet {name}: no repair marker", ring, NEBULA)

    label_box = (int(14 * ui), int(6 * ui))
    for row, faction in enumerate(FACTIONS):
        for column, (kind, code) in enumerate(CLASSES):
            at = z(ship_grid(row, column))
            c.color(f"{faction} {kind}", at, col[f"{RACES[faction]}_{code}"])
            c.toward(f"{faction} {kind}: zoom label", (at[0] + 22, at[1] - 22), label_box, fac(faction), NEBULA, 2,
                     0.6)
    c.color("starbase", z(STARBASE), col["trappist_sb"])
    for ship, _, slot, probe in DOCKED:
        c.color(f"docked ship {ship} in its slot", z((slot[0] + probe[0], slot[1] + probe[1])), col["trappist_ds"])
    for torpedo, faction, at in TORPEDOES:
        c.color(f"{faction} torpedo in its faction colour", z(at), fac(faction), 10)
    if not blasted:
        for torpedo, at in BLASTS:
            c.color(f"torpedo {torpedo} in flight", z(at), fac("Team2"), 10)
    else:
        for torpedo, at in BLASTS:
            c.color(f"torpedo {torpedo} gone after its explosion", z(at), NEBULA)

    # The own ship in the centre, with its shield, repair ring and cloak-scanner circle.
    o = z(OWN)
    c.expect(abs(o[0] - view.w / 2) < 1 and abs(o[1] - view.h / 2) < 1, "own ship in the centre")
    ship = lin(col["human_sc"])
    centre = over(ship, 0.2, nebula) if cloaked else ship
    area = lin((0, 0, 128)) if detonate else None
    with_area = (lambda under: over(area, 0.1, under)) if detonate else (lambda under: under)
    shield = lin(fac("Team1")) * SHIELD_VERTEX
    t = SHIELD / 100

    def shield_alpha(r):  # the shield disc's vertex alpha rises to 1/3 at its rim, times its strength
        return t * (r / SHIP_SCALE) / 350 / 3
    # Beside the centre: the phaser and the beams start at the centre, under the ship.
    c.color(f"own ship{' cloaked' if cloaked else ''}", z(rel(-100, 100)),
            srgb(with_area(cloak_disc(over(shield, shield_alpha(100 * 2 ** 0.5), centre)))), 8)
    c.color("own shield over the nebula", z(rel(0, 430)),
            srgb(with_area(cloak_disc(over(shield, shield_alpha(430), nebula)))), 10)
    c.color("own repair ring under the shield", z(rel(0, -285)),
            srgb(with_area(cloak_disc(over(shield, shield_alpha(285), lin(col["repair"]))))), 10)
    c.color("own cloak-scanner circle", z(rel(-2000, -1500)), srgb(cloak_disc(nebula)), 4)
    c.color("outside the own cloak-scanner circle", z(rel(-2500, -2500)), NEBULA, 4)
    probe = rel(-1000, 1000)
    c.color(f"own detonation area {'shown' if detonate else 'hidden'}", z(probe),
            srgb(with_area(cloak_disc(nebula))), 4)
    c.toward("own zoom label in white", (o[0] + 22, o[1] - 22), label_box, (255, 255, 255), NEBULA, 2, 0.6)
    c.centred("own zoom label 22 pixels right of and above the centre", (o[0] + 22, o[1] - 22),
              (int(20 * ui), int(12 * ui)), (255, 255, 255), NEBULA, 3 * ui)

    # Phasers: a line from the shooter to its target point in the shooter's faction colour.
    mid = lambda a, b: ((a[0] + b[0]) / 2, (a[1] + b[1]) / 2)
    c.toward("own phaser", z(mid(OWN, OWN_PHASER_TARGET)), (2, 2), fac("Team1"), NEBULA)
    shooter, shooter_label = z(SHOOTER[1]), view.minimap(SHOOTER[1])
    if not shooter_hidden:
        c.toward("Team4 phaser", z(mid(SHOOTER[1], SHOOTER_TARGET)), (2, 2), fac("Team4"), NEBULA)
        c.color("Team4 shooter", shooter, col["wasp_ds"])
        c.toward("Team4 shooter: zoom label", (shooter[0] + 22, shooter[1] - 22), label_box, fac("Team4"), NEBULA,
                 2, 0.6)
        c.toward("minimap: the Team4 shooter's label", shooter_label, (int(4 * ui), int(4 * ui)), fac("Team4"),
                 NEBULA, 2, 0.6)
    else:
        # Without a position the ship is not drawn, nor its labels, and its phaser shrinks to
        # its target point.
        c.color("hidden shooter: its phaser gone", z(mid(SHOOTER[1], SHOOTER_TARGET)), NEBULA)
        c.color("hidden shooter: not drawn", shooter, NEBULA)
        c.nowhere("hidden shooter: no zoom label", (shooter[0] + 22, shooter[1] - 22), label_box, fac("Team4"), 30)
        c.nowhere("hidden shooter: no minimap label", shooter_label, (int(4 * ui), int(4 * ui)), fac("Team4"), 30)
    c.color("nothing beside the phaser", z((SHOOTER_TARGET[0] + 600, (SHOOTER[1][1] + SHOOTER_TARGET[1]) / 2)), NEBULA)
    # Beams: lines from the own ship to 350 units either side of their point. Their two ends
    # pulse in turn, so half-way along they always show a quarter of the faction colour.
    quarter = srgb(lin(fac("Team1")) * 0.25)
    for name, point in (("tractor", TRACTOR_POINT), ("pressure", PRESSURE_POINT)):
        dx = (point[0] - OWN[0]) * 0.5
        for side in (1, -1):
            c.toward(f"{name} beam edge {'above' if side > 0 else 'below'}", z(rel(dx, side * 350 * 0.5)), (3, 3),
                     quarter, NEBULA, 1, 0.35)
        c.color(f"{name} beam: nothing far off it", z(rel(dx, 1200)), NEBULA)

    # The cruiser's minimap label, right of its point (the Team4 shooter's lies left of it).
    cruiser_label = view.minimap(EXPLODING[1])
    cruiser_label = (cruiser_label[0] + 4 * ui, cruiser_label[1])
    if not cruiser_gone:
        c.color("the cruiser before its explosion", z(EXPLODING[1]), col["pirate_cs"])
        c.toward("minimap: the cruiser's label", cruiser_label, (int(4 * ui), int(4 * ui)), fac("Neutral"), NEBULA,
                 2, 0.6)
    else:
        c.nowhere("minimap: the cruiser's label gone", cruiser_label, (int(4 * ui), int(4 * ui)), fac("Neutral"), 30)
        c.color("the cruiser gone after its explosion", z(EXPLODING[1]), NEBULA)
        c.nowhere("the cruiser's label gone", (z(EXPLODING[1])[0] + 22, z(EXPLODING[1])[1] - 22), label_box,
                  fac("Neutral"), 30)

    # The minimap in the top-right corner: the universe, 100000 units across its side.
    m = view.minimap
    corner = z(CORNER_PLANET)
    if corner[0] >= view.w - view.side and corner[1] < view.side:
        c.color("minimap over a planet of the zoom view", corner, NEBULA)
    else:
        c.color("a planet of the zoom view beside the minimap", corner, col["planet_toxic"])
    c.color("minimap: nebula in its corner", m((-47000, 47000)), NEBULA)
    c.color("minimap: the far planet", m(FAR_PLANET), col["planet_rock"], 12)
    far = m(FAR_PLANET)
    c.toward("minimap: the far planet's label below it", (far[0], far[1] + 10),
             (int(12 * ui), int(5 * ui)), fac("Team2"), NEBULA, 2, 0.6)
    c.centred("minimap: the far planet's label 10 pixels below it", (far[0], far[1] + 10),
              (int(20 * ui), int(10 * ui)), fac("Team2"), NEBULA, 3 * ui)
    c.toward("minimap: a far ship's label", m(FAR_SHIP), (int(8 * ui), int(5 * ui)), fac("Team1"), NEBULA, 2, 0.6)
    c.toward("minimap: the own ship's label", m(OWN), (int(8 * ui), int(5 * ui)), (255, 255, 255), NEBULA, 2, 0.6)
    inside, outside = pixel(image, m(rel(0, -0.7 * SCAN))), pixel(image, m(rel(0, -1.5 * SCAN)))
    c.expect(outside is not None and dist(outside, NEBULA) <= 4, "minimap: nebula outside the scanner circle",
             f"{outside}")
    c.expect(inside is not None and outside is not None and sum(inside) - sum(outside) >= 4,
             "minimap: the scanner circle lightens the nebula", f"{inside} against {outside}")
    return c


def explosion_checks(world, image, view):
    """The cruiser's explosion: the sheet's tile at four times the ship's scale, 2800 units
    across, in the cruiser's place. Only these few checks, so that a screenshot is judged well
    within the explosion's 2.4 s."""
    c, z, blast = Checks(image), view.zoom, world.colors["ship_explosion_sheet"]
    x, y = EXPLODING[1]
    c.color("the cruiser's explosion", z((x + 900, y)), blast)
    c.color("the cruiser's explosion near its edge", z((x - 1250, y + 1250)), blast)
    c.color("nothing past the explosion's edge", z((x - 1600, y)), NEBULA)
    return c


def beam_levels(world, image, view):
    """The grey levels (0 to 0.5) of the tractor's and the pressure beam's far ends, measured
    against their middles, where the level is always a quarter: the two edges' blue light above
    the nebula, summed over a box, grows with the level times the lines' coverage of the box."""
    blue = lambda at: float((lin(Checks(image).box(view.zoom(at), (4, 4)).reshape(-1, 3))[:, 2] - lin(NEBULA)[2]).sum())
    team1 = lin(world.faction("Team1"))[2]
    levels = []
    for point in (TRACTOR_POINT, PRESSURE_POINT):
        dx = point[0] - OWN[0]
        light = lambda f: sum(blue(rel(dx * f, side * 350 * f)) for side in (1, -1))
        middle = light(0.5)
        coverage = middle / (0.25 * team1 - lin(NEBULA)[2])
        levels.append((light(0.9) / coverage + lin(NEBULA)[2]) / team1 if coverage > 0 else float("nan"))
    return levels


def label_pixels(image, view):
    """Pixels of the own ship's white zoom label."""
    o = view.zoom(OWN)
    return Checks(image).count_near((o[0] + 22, o[1] - 22), (40, 20), (255, 255, 255), 50)


def log_time(line):
    """Seconds of the client's own time stamp at the head of a log line."""
    stamp = line.split(" ", 1)[0].rstrip("Z")
    return datetime.fromisoformat(stamp).timestamp()


def case_world(world):
    """At the window's first size: the whole world; then the own ship's and the cruiser's
    displays as the player's keys change them; then the own ship's explosion and the road back
    to the ship selection."""
    p, road = world.player, world.road
    world.into_game()
    view = View(p.w, p.h)
    world.expect("world", lambda im: world_checks(world, im, view))

    # The tractor and the pressure beam pulse in opposite phase: while their far ends differ,
    # their levels add up to a half.
    def opposite(image):
        c = Checks(image)
        tractor, pressure = beam_levels(world, image, view)
        c.expect(abs(tractor - pressure) > 0.2 and abs(tractor + pressure - 0.5) < 0.08, "beams in opposite phase",
                 f"far ends at {tractor:.2f} and {pressure:.2f}")
        return c
    world.expect("beams-in-opposite-phase", opposite)

    # The detonation area follows the held Space key.
    p.focus()
    subprocess.run(["xdotool", "keydown", "space"], check=True)
    try:
        world.expect("detonation-area", lambda im: world_checks(world, im, view, detonate=True))
    finally:
        subprocess.run(["xdotool", "keyup", "space"], check=True)
    world.expect("detonation-area-gone", lambda im: world_checks(world, im, view))

    # O: the server reports the cruiser destroyed.
    road.press("o")
    world.expect("cruiser-explosion", lambda im: explosion_checks(world, im, view))
    world.expect("cruiser-gone", lambda im: world_checks(world, im, view, cruiser_gone=True))

    # D: the server reports the row of torpedoes exploded, one after the other; each shows the
    # sheet's explosion frames in its faction's colour, then goes.
    road.press("d")
    blast = srgb(lin(TORPEDO_BLAST) * lin(world.faction("Team2")))

    def some_blast(image):
        c = Checks(image)
        c.expect(any(dist(pixel(image, view.zoom(at)) or (0, 0, 0), blast) <= 10 for _, at in BLASTS),
                 "a torpedo explosion", f"none of {[pixel(image, view.zoom(at)) for _, at in BLASTS]} like {blast}")
        return c
    world.expect("torpedo-explosion", some_blast)
    world.expect("torpedoes-gone", lambda im: world_checks(world, im, view, cruiser_gone=True, blasted=True))

    # C: the own ship cloaks and fades to a fifth.
    road.press("c")
    world.expect("cloaked", lambda im: world_checks(world, im, view, cloaked=True, cruiser_gone=True, blasted=True))

    # S: the server hides the Team4 shooter.
    road.press("s")
    world.expect("shooter-hidden", lambda im: world_checks(world, im, view, cloaked=True, cruiser_gone=True,
                                                           blasted=True, shooter_hidden=True))

    # B: the server reports the own ship destroyed; its explosion plays in the centre, and after
    # it and the delay the client returns to the ship selection.
    mark = p.mark()
    road.press("b")
    key_at = log_time(p.client.lines[p.wait_line("just_pressed: [KeyB]", mark)][1])

    def own_explosion(image):
        c = Checks(image)
        c.color("own ship's explosion in the centre", view.zoom(OWN), world.colors["ship_explosion_sheet"])
        return c
    world.expect("own-explosion", own_explosion)
    p.wait_state("ShipSelection", mark, timeout=WAIT * 2)
    lines = p.client.lines[mark:]
    removed = [log_time(line) for _, line in lines if f"removing entity (Ship {OWN_ID})" in line]
    switched = [log_time(line) for _, line in lines if "Game state timer, switching to ShipSelection" in line]
    assert removed and switched, "the own ship's end or the timed switch was not logged"
    # The client's game clock runs no faster than its log's clock: the switch comes no sooner than
    # the explosion's 2.4 s and the 3 s after it (less a frame).
    assert switched[0] - key_at >= 5.4 - 0.05, (key_at, switched)
    assert switched[0] - removed[0] >= 3.0 - 0.25, (removed, switched)
    p.wait_screen(lambda im: len(road.pictures(im, min_fill=30, min_width=16)) >= 6, "the six ship classes")
    road.shot("ship-selection-again")


def case_resized(world):
    """The window resized in the match: the zoom view and the minimap follow it, and at a window
    2160 pixels high every label is drawn at twice its size. The client opens its window at
    1280 x 720 (its maximize request does nothing without a window manager) and takes its UI
    factor from the window's logical height (1 up to 1080 pixels, 2 at 2160), so the test resizes
    the window through the X server, whose screen is made tall enough for it."""
    p = world.player
    world.into_game()
    first = world.expect("world", lambda im: world_checks(world, im, View(p.w, p.h)))
    small = label_pixels(first.image, View(p.w, p.h))
    for w, h, ui in ((1600, 900, 1.0), (1920, 2160, 2.0)):
        world.resize(w, h)
        view = View(w, h, ui)
        checks = world.expect(f"world-{w}x{h}", lambda im: world_checks(world, im, view)
                              if im.shape[:2] == (h, w) else Checks(im))
    big = label_pixels(checks.image, view)
    assert big >= 2.5 * small, f"the own label has {big} pixels at UI factor 2 against {small} at 1"


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--game-server", required=True)
    parser.add_argument("--source-dir", required=True, type=Path)
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    parser.add_argument("--shots", help="keep each step's screenshot in this folder")
    args = parser.parse_args()
    world = World(args)
    try:
        CASES[args.case](world)
    finally:
        world.end()
    print(f"{args.case}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
