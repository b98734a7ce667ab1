"""One player: the real client binary in the Xvfb display, pointed at a loopback lobby service,
driven by keyboard and mouse (xdotool) and looked at through screenshots of its window.

    player = Player(exe, source_dir, work, "ann", base_url, ca_file)
    player.wait_state("PreAuthentication")
    player.key("Tab"); player.type("ann"); player.key("Return")
    image = player.screenshot()          # H x W x 3 RGB of the window
"""
import json
import subprocess
import sys
import time
from pathlib import Path

import numpy as np
from PIL import Image, ImageFont

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "client" / "tests" / "screen"))
from client_run import Client, asset_tree, hex_rgb  # noqa: E402

WAIT = 60.0  # generous bound for a loaded machine; nothing depends on being faster


class Theme:
    def __init__(self, theme_file: Path):
        values = json.loads(theme_file.read_text())
        for name, text in values.items():
            setattr(self, name, hex_rgb(text))


class Player:
    def __init__(self, exe, source_dir, work: Path, name, base_url, ca_file, extra_env=None, assets=None):
        self.name = name
        self.work = Path(work) / name
        self.work.mkdir(parents=True, exist_ok=True)
        assets = assets or asset_tree(Path(source_dir), self.work)
        self.theme = Theme(Path(assets) / "themes" / "default.json")
        self.font_file = Path(assets) / "fonts" / "Orbitron-VariableFont_wght.ttf"
        config = self.work / "config.yml"
        config.write_text(f"lobby:\n  base_url: \"{base_url}\"\n")
        env = {"SSL_CERT_FILE": str(ca_file), "VORNA_LOG": "trace"}
        env.update(extra_env or {})
        self.client = Client(exe, assets, extra_env=env, args=["-c", str(config)])
        self.shots = 0
        if self.client.find_window() is None:
            self.fail("no window")
        self.x, self.y, self.w, self.h = self.client.display.geometry(self.client.window)

    # --- lines ---

    def mark(self):
        """A position in the output; later waits can look only at what comes after it."""
        return len(self.client.lines)

    def wait_line(self, text, since=0, timeout=WAIT):
        """Index of the first line from `since` on that contains `text`."""
        deadline = time.monotonic() + timeout
        while True:
            lines = self.client.lines
            for i in range(since, len(lines)):
                if text in lines[i][1]:
                    return i
            if time.monotonic() >= deadline or self.client.proc.poll() is not None:
                self.fail(f"no line with '{text}'")
            time.sleep(0.02)

    def wait_state(self, state, since=0, timeout=WAIT):
        return self.wait_line(f"Entered state {state}", since, timeout)

    def lines_with(self, text, since=0):
        return [line for _, line in self.client.lines[since:] if text in line]

    def state_after(self, since):
        """The last state entered after `since`, or None."""
        entered = [line.rsplit("Entered state ", 1)[1] for line in self.lines_with("Entered state ", since)]
        return entered[-1] if entered else None

    def font(self, size, file="Orbitron-VariableFont_wght.ttf"):
        """A font of the asset pack (the first font by default) at `size` px, to tell which text
        a screenshot shows."""
        return ImageFont.truetype(str(self.font_file.parent / file), size)

    # --- input ---

    def focus(self):
        subprocess.run(["xdotool", "windowraise", str(self.client.window)], check=False)
        subprocess.run(["xdotool", "windowfocus", "--sync", str(self.client.window)], check=False)

    def key(self, *keys):
        self.focus()
        for key in keys:
            subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True)
            time.sleep(0.05)  # one key per frame or so, as a person types

    def type(self, text):
        self.focus()
        subprocess.run(["xdotool", "type", "--clearmodifiers", "--delay", "60", text], check=True)

    def move(self, x, y):
        subprocess.run(["xdotool", "mousemove", "--sync", str(self.x + x), str(self.y + y)], check=True)

    def click(self, point, button=1):
        """A click at a point of the window: the pointer rests there a moment first, so the
        picking has seen it, as it would under a person's hand."""
        self.focus()
        self.move(*point)
        time.sleep(0.15)
        subprocess.run(["xdotool", "click", str(button)], check=True)

    def drag(self, start, end):
        self.focus()
        self.move(*start)
        time.sleep(0.15)
        subprocess.run(["xdotool", "mousedown", "1"], check=True)
        steps = 8
        for i in range(1, steps + 1):
            self.move(start[0] + (end[0] - start[0]) * i // steps, start[1] + (end[1] - start[1]) * i // steps)
            time.sleep(0.05)
        time.sleep(0.15)
        subprocess.run(["xdotool", "mouseup", "1"], check=True)

    def move_window(self, x, y):
        subprocess.run(["xdotool", "windowmove", "--sync", str(self.client.window), str(x), str(y)], check=False)
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            self.x, self.y, self.w, self.h = self.client.display.geometry(self.client.window)
            if (self.x, self.y) == (x, y):
                return
            time.sleep(0.02)
        self.fail(f"the window did not move to {x}, {y}")

    # --- the screen ---

    def screenshot(self, save=None):
        """The window's pixels as an H x W x 3 RGB array (the window raised first)."""
        self.focus()
        got = self.client.display.raw_pixels(self.x, self.y, self.w, self.h)
        if got is None:
            self.fail("the window could not be read")
        raw, stride, bpp, width = got
        image = Image.frombuffer("RGB", (width, len(raw) // stride), raw, "raw",
                                 "BGRX" if bpp == 4 else "BGR", stride, 1)
        if save:
            image.save(self.work / f"{save}.png")
        return np.array(image)

    def wait_screen(self, predicate, what, timeout=WAIT):
        """The first screenshot for which `predicate(image)` holds; fails after `timeout`."""
        deadline = time.monotonic() + timeout
        while True:
            image = self.screenshot()
            result = predicate(image)
            if result:
                return image
            if time.monotonic() >= deadline or self.client.proc.poll() is not None:
                self.shots += 1
                path = self.work / f"failed-{self.shots}.png"
                Image.fromarray(image).save(path)
                self.fail(f"the screen never showed {what} (last screenshot: {path})")
            time.sleep(0.05)

    # --- end ---

    def output(self):
        return self.client.output()

    def fail(self, message):
        shown = [line for _, line in self.client.lines if " trace " not in line][-200:]
        raise AssertionError(f"{self.name}: {message}\n---- {self.name}'s output (last 200 lines "
                             "above trace level) ----\n" + "\n".join(shown))

    def close(self):
        if self.client.window is not None and self.client.proc.poll() is None:
            self.client.close_window()
            status = self.client.wait()
            return status
        return self.client.proc.poll()

    def kill(self):
        self.client.kill()
