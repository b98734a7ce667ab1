"""Drives the shell harness with xdotool and checks its window, its lines and its files."""
import os
import queue
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

WAIT = 60.0  # a bound for slow machines; no check depends on being faster


class Harness:
    def __init__(self, exe, state, *args, env=None):
        self.proc = subprocess.Popen([exe, state, *args], stdout=subprocess.PIPE, text=True, env=env)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.window = None
        self.backlog = []

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.split())

    def expect(self, word, predicate=lambda fields: True):
        """The first line, seen or still to come, that starts with `word` and passes `predicate`."""
        match = lambda fields: fields and fields[0] == word and predicate(fields)
        for i, fields in enumerate(self.backlog):
            if match(fields):
                return self.backlog.pop(i)
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            try:
                fields = self.lines.get(timeout=deadline - time.monotonic())
            except queue.Empty:
                break
            if match(fields):
                return fields
            self.backlog.append(fields)
        raise AssertionError(f"no line '{word}' from the harness")

    def find_window(self):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            out = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(self.proc.pid)],
                                 capture_output=True, text=True, timeout=WAIT)
            ids = out.stdout.split()
            if ids:
                self.window = ids[0]
                subprocess.run(["xdotool", "windowfocus", "--sync", self.window], check=False)
                return self.window
        raise AssertionError("the harness window did not appear")

    def chord(self, modifier, key, names, wait_release=True):
        """Holds the modifier, then the key, each until the harness has seen it held, then lets go."""
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window], check=False)
        subprocess.run(["xdotool", "keydown", modifier], check=True)
        self.expect("held", lambda f: names[0] in f[1:])
        subprocess.run(["xdotool", "keydown", key], check=True)
        self.expect("held", lambda f: names[1] in f[1:])
        subprocess.run(["xdotool", "keyup", key], check=True)
        subprocess.run(["xdotool", "keyup", modifier], check=True)
        if wait_release:
            self.expect("held", lambda f: names[0] not in f[1:])

    def key(self, *keys):
        subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)

    def pixel(self, x, y):
        out = subprocess.run(["import", "-window", self.window, "-crop", f"1x1+{x}+{y}", "-depth", "8", "rgb:-"],
                             capture_output=True, check=True).stdout
        return tuple(out[:3])

    def wait_exit(self):
        return self.proc.wait(timeout=WAIT)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def near(a, b, tol=40):
    return all(abs(x - y) <= tol for x, y in zip(a, b))


def wait_pixel(h, x, y, colour):
    deadline = time.monotonic() + WAIT
    last = None
    while time.monotonic() < deadline:
        last = h.pixel(x, y)
        if near(last, colour):
            return
        time.sleep(0.05)
    raise AssertionError(f"pixel ({x}, {y}) is {last}, expected about {colour}")


def focus_and_slider(exe):
    with tempfile.TemporaryDirectory() as tmp:
        settings = Path(tmp) / "settings.yml"
        env = dict(os.environ, VORNA_SETTINGS_FILE=str(settings))
        h = Harness(exe, "Settings", env=env)
        try:
            h.expect("ready")
            h.find_window()
            # The back button's left border (10 px in, 1 px wide) is blue before the focus, red after.
            wait_pixel(h, 10, 22, (0, 0, 255))
            h.key("Tab")
            h.expect("focus", lambda f: f[1] == "255")
            wait_pixel(h, 10, 22, (255, 0, 0))
            h.key("Tab")
            h.expect("focus", lambda f: f[1] == "255")  # the only focusable element: focused again
        finally:
            h.close()
        # The effects knob, dragged from the right end by half its travel.
        h = Harness(exe, "Settings", env=env)
        try:
            h.expect("ready")
            _, _, x, y = h.expect("knob", lambda f: f[1] == "effects")
            h.find_window()
            x, y = int(float(x)), int(float(y))
            travel = int(round(0.2 * 640 - 24))
            subprocess.run(["xdotool", "mousemove", "--window", h.window, str(x), str(y)], check=True)
            subprocess.run(["xdotool", "mousedown", "1"], check=True)
            h.expect("mouse", lambda f: f[1] == "down")
            subprocess.run(["xdotool", "mousemove", "--window", h.window, str(x - travel // 2), str(y)], check=True)
            h.expect("slider", lambda f: f[1] == "effects" and float(f[2]) == 0.5)
            assert not settings.exists(), "nothing is saved while dragging"
            subprocess.run(["xdotool", "mouseup", "1"], check=True)
            h.expect("mouse", lambda f: f[1] == "up")
            assert settings.exists(), "the release saves"
            text = settings.read_bytes()
            assert text == b"audio:\n  music: 1.00\n  effects: 0.50\n", text
        finally:
            h.close()


def window_mode(exe):
    h = Harness(exe, "Settings")
    try:
        h.expect("ready")
        h.find_window()
        h.chord("alt", "Return", ("AltLeft", "Enter"))
        h.expect("mode", lambda f: f[1] == "Fullscreen")
        h.chord("alt", "Return", ("AltLeft", "Enter"))
        h.expect("mode", lambda f: f[1] == "Windowed")
    finally:
        h.close()


def quit(exe):
    h = Harness(exe, "PreAuthentication")
    try:
        h.expect("ready")
        h.find_window()
        h.chord("ctrl", "q", ("ControlLeft", "KeyQ"), wait_release=False)
        status = h.wait_exit()
        assert status == 0, status
    finally:
        h.close()


def notification(exe):
    h = Harness(exe, "PreAuthentication", "--notify", "Connection lost")
    try:
        shown = h.expect("notifications", lambda f: f[1] == "1")
        gone = h.expect("notifications", lambda f: f[1] == "0")
        # The lifetime starts counting in the frame that shows the entry, so that frame's step
        # belongs to its 3 s.
        lived = float(gone[2]) - float(shown[2]) + float(shown[3])
        assert 3.0 <= lived < 3.5, lived
    finally:
        h.close()


if __name__ == "__main__":
    exe, case = sys.argv[1], sys.argv[2]
    globals()[case](exe)
    print(f"{case}: passed")
