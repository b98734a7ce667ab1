"""Runs the real client in a private folder and follows its log lines and its window."""
import json
import os
import queue
import subprocess
import tempfile
import threading
import time
from pathlib import Path

import xwindow

HERE = Path(__file__).resolve().parent
WAIT = 60.0  # generous bound for slow machines; nothing depends on being faster


def hex_rgb(text):
    text = text.lstrip("#")
    if len(text) in (3, 4):
        text = "".join(c * 2 for c in text)
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def theme_colors(theme_file: Path):
    theme = json.loads(theme_file.read_text())
    if isinstance(theme, list):
        return hex_rgb(theme[2]), hex_rgb(theme[3])
    return hex_rgb(theme["background_color"]), hex_rgb(theme["text_color"])


def make_assets(out: Path, omit=(), zip_path=None):
    cmd = ["/usr/bin/python3", str(HERE / "make_assets.py"), str(out)]
    for rel in omit:
        cmd += ["--omit", rel]
    if zip_path:
        cmd += ["--zip", str(zip_path)]
    subprocess.run(cmd, check=True)


def zip_tree(tree: Path, out: Path, prefix="assets/"):
    import zipfile
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for file in sorted(p for p in tree.rglob("*") if p.is_file()):
            z.write(file, prefix + file.relative_to(tree).as_posix())


def asset_tree(source_dir: Path, work: Path, omit=()):
    """The repository's asset pack (as links, without `omit`), or a generated tree without it."""
    pack = source_dir / "assets"
    if not (pack / "themes" / "default.json").exists():
        tree = work / "generated"
        make_assets(tree, omit=omit)
        return tree
    if not omit:
        return pack
    tree = work / "linked"
    for file in pack.rglob("*"):
        rel = file.relative_to(pack).as_posix()
        if file.is_file() and rel not in omit:
            (tree / rel).parent.mkdir(parents=True, exist_ok=True)
            (tree / rel).symlink_to(file)
    return tree


class Client:
    """The client as a child process; its merged output is read line by line with arrival times."""

    def __init__(self, exe, assets_path, asset_format="folder", extra_env=None, cwd=None, args=()):
        self.home = tempfile.mkdtemp(prefix="vorna-screen-")
        env = {
            "PATH": "/usr/bin:/bin",
            "HOME": self.home,
            "DISPLAY": os.environ["DISPLAY"],
            "LIBGL_ALWAYS_SOFTWARE": "1",
            "SDL_AUDIODRIVER": "dummy",
            "VORNA_SETTINGS_FILE": str(Path(self.home) / "settings.yml"),
            "VORNA_ASSETS_PATH": str(assets_path),
            "VORNA_ASSETS_FORMAT": asset_format,
            "VORNA_LOG": "info,client=debug",
        }
        # A sanitizer build's options (leak suppressions and the like) reach the client too.
        env.update({k: v for k, v in os.environ.items() if k.endswith("SAN_OPTIONS")})
        env.update(extra_env or {})
        self.started = time.monotonic()
        self.proc = subprocess.Popen([str(exe), *args], env=env, cwd=cwd or self.home,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.lines = []  # (seconds since start, text)
        self._new = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.display = xwindow.Display()
        self.window = None

    def _read(self):
        for line in self.proc.stdout:
            entry = (time.monotonic() - self.started, line.rstrip("\n"))
            self.lines.append(entry)
            self._new.put(entry)
        self._new.put(None)

    def wait_for_line(self, text, timeout=WAIT):
        """Seconds from start to the first line containing `text`; None if the client ended first."""
        for at, line in list(self.lines):
            if text in line:
                return at
        deadline = time.monotonic() + timeout
        while True:
            try:
                entry = self._new.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                return None
            if entry is None:
                return None
            if text in entry[1]:
                return entry[0]

    def find_window(self, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while self.window is None and time.monotonic() < deadline and self.proc.poll() is None:
            self.window = self.display.window_of(self.proc.pid)
            if self.window is None:
                time.sleep(0.005)
        return self.window

    def window_pixels(self, margin=0.0):
        x, y, w, h = self.display.geometry(self.window)
        mx, my = int(w * margin), int(h * margin)
        return self.display.pixels(x + mx, y + my, w - 2 * mx, h - 2 * my)

    def wait_for_pixels(self, predicate, timeout=WAIT, region=0.3):
        """Seconds from start until the window's central region satisfies `predicate`."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.proc.poll() is None:
            if predicate(self.window_pixels(region)):
                return time.monotonic() - self.started
            time.sleep(0.002)
        return None

    def wait_for_color(self, rgb, tolerance=3, timeout=WAIT, region=0.3):
        """Seconds from start until a pixel near `rgb` shows in the window's central region. Each
        look is a fast capture, so the figure is late by at most about one look (~1-2 ms)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.proc.poll() is None:
            x, y, w, h = self.display.geometry(self.window)
            mx, my = int(w * region), int(h * region)
            if self.display.has_color(x + mx, y + my, w - 2 * mx, h - 2 * my, rgb, tolerance):
                return time.monotonic() - self.started
            time.sleep(0.001)
        return None

    def close_window(self):
        self.display.close(self.window)

    def wait(self, timeout=WAIT):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def output(self):
        return "\n".join(line for _, line in self.lines)


def near(a, b, tolerance=3):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))
