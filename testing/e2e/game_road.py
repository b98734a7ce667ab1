"""The road from the lobby into a match, as a player walks it with keyboard and mouse, and the
game server's record (one JSON object a line, see testing/game-server/record.hpp).

    road = Road(player)
    road.register_and_sign_in("ann", "pw")
    road.create_and_start("Arena")          # up to ConnectGameServer
    road.pick_faction(); road.pick_ship()   # up to Game
"""
import json
import subprocess
import time
from pathlib import Path

from e2e_player import WAIT
import screen_shapes as shapes

GAME_SERVER_LIMIT = 1800


class GameServer:
    """The test game server on an ephemeral loopback port, recording what each client sends."""

    def __init__(self, exe, certs: Path, work: Path, scenario_text=None, live=False, seed=None,
                 record_sent=False, name="game", time_limit=GAME_SERVER_LIMIT):
        self.record_file = Path(work) / f"{name}-record.jsonl"
        args = [str(exe), "--certs", str(certs), "--record", str(self.record_file),
                "--time-limit", str(time_limit)]
        if scenario_text is not None:
            scenario = Path(work) / f"{name}.scenario"
            scenario.write_text(scenario_text)
            args += ["--scenario", str(scenario)]
        if live:
            args.append("--live")
        if seed is not None:
            args += ["--seed", str(seed)]
        if record_sent:
            args.append("--record-sent")
        self.log = open(Path(work) / f"{name}-server.log", "w")
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=self.log, text=True)
        first = self.proc.stdout.readline()
        if not first:
            raise RuntimeError("the game server did not start: " + (Path(work) / f"{name}-server.log").read_text())
        self.port = int(first)

    def records(self):
        if not self.record_file.exists():
            return []
        out = []
        for line in self.record_file.read_text().splitlines():
            try:
                out.append(json.loads(line))
            except ValueError:
                break   # a line still being written
        return out

    def datagrams(self, kind=None, conn=None):
        return [r for r in self.records() if r.get("event") == "datagram"
                and (kind is None or r.get("kind") == kind) and (conn is None or r["conn"] == conn)]

    def wait(self, predicate, what, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while True:
            records = self.records()
            got = predicate(records)
            if got:
                return got
            if time.monotonic() >= deadline:
                raise AssertionError(f"the game server never saw {what}; its record:\n"
                                     + "\n".join(json.dumps(r) for r in records[-60:]))
            time.sleep(0.05)

    def wait_kind(self, kind, since=0, count=1, timeout=WAIT):
        """The datagrams of `kind` after record index `since`, once there are `count` of them."""
        def got(records):
            found = [r for r in records[since:] if r.get("event") == "datagram" and r.get("kind") == kind]
            return found if len(found) >= count else None
        return self.wait(got, f"{count} x {kind}", timeout)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


class Road:
    """One player's walk from the first screen into flight."""

    def __init__(self, player, shots_dir=None):
        self.player = player
        self.shots_dir = Path(shots_dir) if shots_dir else None
        self.step = 0

    def shot(self, name):
        """A screenshot of this step, kept in the shots folder (when there is one)."""
        image = self.player.screenshot()
        if self.shots_dir:
            from PIL import Image
            self.shots_dir.mkdir(parents=True, exist_ok=True)
            self.step += 1
            Image.fromarray(image).save(self.shots_dir / f"{self.step:02d}-{name}.png")
        return image

    def settled(self, least=2):
        """Waits until the screen shows button borders, so keys reach a screen that is there
        (a loaded machine draws a new screen a few frames late)."""
        p = self.player
        theme = p.theme
        p.wait_screen(lambda im: int(shapes.near(im, theme.button_border_color, 40).sum()) >= 40 * least,
                      "the screen's buttons")

    def press(self, *keys, typing=False):
        """Each key once the client has taken the one before: a slow frame would otherwise take
        two presses of one key as one. With `typing`, the keys are characters to type."""
        p = self.player
        for key in keys:
            if not typing and "+" in key:
                self.chord(key)
                continue
            mark = p.mark()
            p.type(key) if typing else p.key(key)
            deadline = time.monotonic() + WAIT
            while not any("Key input" in line and "just_pressed: []" not in line
                          for line in p.lines_with("Key input", mark)):
                if time.monotonic() >= deadline:
                    p.fail(f"the client never took the key {key}")
                time.sleep(0.02)

    def register_and_sign_in(self, name, password):
        p = self.player
        since = p.mark()
        p.wait_state("PreAuthentication")
        self.settled()
        self.press("Tab", "Tab", "Return")        # "Register" has focus order 2
        p.wait_state("RegisterCredentials", since)
        self.settled()
        self._credentials(name, password, repeat=True)
        self.shot("register")
        since = p.mark()
        self.press("Return")
        p.wait_state("AwaitRegister", since)
        p.wait_state("PreAuthentication", since)
        self.sign_in(name, password)

    def sign_in(self, name, password, attempts=2):
        """Signs in; a second attempt when the service refused what arrived (a key the loaded
        machine's window system dropped shows as a refused password, which the field hides)."""
        p = self.player
        for attempt in range(attempts):
            self.settled()
            since = p.mark()
            self.press("Tab", "Return")           # "Sign in" has focus order 1
            p.wait_state("SignInCredentials", since)
            self.settled()
            self._credentials(name, password)
            self.shot("sign-in")
            since = p.mark()
            self.press("Return")
            p.wait_state("AwaitSignIn", since)
            deadline = time.monotonic() + WAIT
            while p.state_after(since) in ("SignIn", "AwaitSignIn") and time.monotonic() < deadline:
                time.sleep(0.05)
            if p.state_after(since) == "ShowLobbies" or attempt + 1 == attempts:
                break
        p.wait_state("ShowLobbies", since)
        self.settled(1)
        self.shot("lobby-list")

    def chord(self, keys):
        """Modifiers held down the way a hand holds them: down first, taken by the client,
        then the key, then up."""
        p = self.player
        *mods, key = keys.split("+")
        p.focus()
        mark = p.mark()
        subprocess.run(["xdotool", "keydown", *mods], check=True)
        p.wait_line("pressed: [", mark)
        deadline = time.monotonic() + WAIT
        while not any("Shift" in l or "Control" in l or "Alt" in l for l in p.lines_with("Key input", mark)):
            if time.monotonic() >= deadline:
                p.fail(f"the client never took {mods}")
            time.sleep(0.02)
        mark = p.mark()
        subprocess.run(["xdotool", "key", key], check=True)
        p.wait_line("Key input", mark)
        time.sleep(0.2)
        subprocess.run(["xdotool", "keyup", *mods], check=True)

    def type(self, text):
        self.press(*text, typing=True)

    def _credentials(self, name, password, repeat=False):
        self.press("Tab")
        self.type(name)
        self.press("Tab")
        self.type(password)
        if repeat:
            self.press("Tab")
            self.type(password)

    def create_and_start(self, lobby):
        """From the lobby list: "New Lobby", its name, "Create", then "Start"; returns the mark
        before the start, once the client connects to the game server it was handed."""
        p = self.player
        since = p.mark()
        self.press("Tab", "Return")               # "New Lobby" has focus order 1
        p.wait_state("CreateLobby", since)
        self.settled()
        self.press("Tab")
        self.type(lobby)
        self.press("Tab", "Return")               # "Create" has focus order 2
        p.wait_state("InLobby", since)
        self.settled()
        self.shot("in-lobby")
        since = p.mark()
        self.press("Tab", "Return")               # "Start" has focus order 1
        p.wait_state("ConnectGameServer", since)
        return since

    def pictures(self, image, min_fill=60, min_width=40):
        """The picture buttons of a selection screen: (left, right, top, bottom) boxes of the
        columns that differ from the background, left to right."""
        import numpy as np
        background = np.array(self.player.theme.background_color, dtype=int)
        differs = np.abs(image.astype(int) - background).sum(axis=2) > 90
        h, w = differs.shape
        body = differs[int(h * 0.1):, :]
        # Texts (the title, names, counts) are a few short strokes per column; a picture fills a
        # longer stretch of it (`min_fill` pixels: less for the small ship pictures).
        cols = body.sum(axis=0) > min_fill
        # A picture's narrow parts (a thin hull between its wings) keep it one column run.
        cols = np.convolve(cols.astype(int), np.ones(9, dtype=int), mode="same") > 0
        boxes, start = [], None
        for x in range(w + 1):
            on = x < w and cols[x]
            if on and start is None:
                start = x
            elif not on and start is not None:
                if x - start > min_width:
                    # Top and bottom of the longest unbroken stretch of the run's middle column:
                    # the picture itself, not the texts above and below it.
                    column = body[:, (start + x) // 2]
                    best, top, run_start = (0, 0), None, None
                    for y in range(len(column) + 1):
                        if y < len(column) and column[y]:
                            if run_start is None:
                                run_start = y
                        elif run_start is not None:
                            if y - run_start > best[1] - best[0]:
                                best = (run_start, y)
                            run_start = None
                    boxes.append((start, x - 1, int(h * 0.1) + best[0], int(h * 0.1) + best[1] - 1))
                start = None
        return boxes

    def click_picture(self, index, count, what, **shape):
        """Clicks the `index`-th of `count` picture buttons, once the screen shows them."""
        p = self.player
        found = []

        def shown(image):
            found[:] = self.pictures(image, **shape)
            return len(found) >= count
        p.wait_screen(shown, f"{count} pictures of {what}")
        left, right, top, bottom = found[index]
        p.click(((left + right) // 2, (top + bottom) // 2))

    def pick_faction(self, index=0, since=0):
        """Faction selection: a click on the `index`-th team picture (of four)."""
        p = self.player
        p.wait_state("FactionSelection", since)
        mark = p.mark()
        self.click_picture(index, 4, "teams")
        self.shot("faction-selection")
        p.wait_state("ShipSelection", mark)
        return mark

    def leave_to_lobby_list(self, since=0):
        """From the faction or ship selection: "Back" (top left) to the lobby list."""
        p = self.player
        mark = p.mark()
        p.click((70, 28))
        p.wait_state("ShowLobbies", mark)
        self.settled(1)
        self.shot("lobby-list-again")
        return mark

    def pick_ship(self, index=0, since=0, count=None):
        """Ship selection: a click on the `index`-th class picture; returns once the own ship flies."""
        p = self.player
        p.wait_state("ShipSelection", since)
        mark = p.mark()
        self.click_picture(index, count or 6, "ship classes", min_fill=30, min_width=16)
        self.shot("ship-selection")
        p.wait_state("Game", mark)
        return mark
