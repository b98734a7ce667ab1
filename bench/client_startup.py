#!/usr/bin/python3
"""Start-up time of the real client: process start to the first frame that shows "Loading..."
and to the entry into PreAuthentication, over several runs, from the asset folder and from a zip.

Usage: testing/with-xvfb bench/client_startup.py [--client build/client/client] [--runs 5]
       [--assets DIR]   (default: the repository's assets/ when complete, else a generated tree)
The first frame is seen by reading the window's pixels until the theme's text colour appears
(one look takes about a millisecond, so the figure is late by about that much);
PreAuthentication by the client's log line.
"""
import argparse
import statistics
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "client" / "tests" / "screen"))
from client_run import Client, asset_tree, theme_colors, zip_tree  # noqa: E402


def one_run(exe, source, fmt, text, env):
    client = Client(exe, source, fmt, extra_env=env)
    try:
        client.find_window()
        first = client.wait_for_color(text, timeout=30)
        preauth = client.wait_for_line("Entered state PreAuthentication", timeout=60)
        client.close_window()
        client.wait()
        return first, preauth
    finally:
        client.kill()


def summary(values):
    got = [v * 1000 for v in values if v is not None]
    if not got:
        return "not seen"
    missed = len(values) - len(got)
    text = f"median {statistics.median(got):7.1f} ms  min {min(got):7.1f}  max {max(got):7.1f}"
    return text + (f"  ({missed} runs not seen)" if missed else "")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", default=str(ROOT / "build" / "client" / "client"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--assets", type=Path)
    args = parser.parse_args()

    work = Path(tempfile.mkdtemp(prefix="vorna-bench-"))
    tree = args.assets or asset_tree(ROOT, work)
    print(f"assets: {tree}")
    zip_path = work / "assets.zip"
    zip_tree(tree, zip_path)
    _, text = theme_colors(tree / "themes" / "default.json")

    # SDL's "dummy" audio driver as in the screen tests, and the system's default driver (an
    # empty SDL_AUDIODRIVER), whose device may be slow to open or missing.
    cases = (("folder", tree, "dummy"), ("zip", zip_path, "dummy"), ("folder", tree, ""))
    for fmt, source, driver in cases:
        env = {"SDL_AUDIODRIVER": driver}
        runs = [one_run(args.client, source, fmt, text, env) for _ in range(args.runs)]
        name = f"{fmt} {driver or 'default'} audio"
        print(f"{name:20}  first frame of Loading...: {summary([r[0] for r in runs])}")
        print(f"{name:20}  PreAuthentication:         {summary([r[1] for r in runs])}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
