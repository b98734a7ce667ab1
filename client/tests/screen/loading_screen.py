#!/usr/bin/python3
"""Screen tests of the real client: the loading passes, the "Loading..." screen, closing the window.

Usage (under testing/with-xvfb): loading_screen.py --client EXE --source-dir DIR --case CASE
Cases: folder, zip (both passes end in PreAuthentication), missing-sound (stays in the second
pass showing "Loading..." in the theme's colours), flat-zip (entries outside "assets/": stays in
the first pass), missing-zip (a fatal stop, status 101). The other cases end by closing the window,
which must end the client with status 0. perf-indicator: the first screen shows the frame rate and round-trip
lines in the theme's indicator colour in the top right corner.
"""
import argparse
import json
import subprocess
import sys
import tempfile
import time
from collections import Counter
from pathlib import Path

from PIL import Image

from client_run import WAIT, Client, asset_tree, hex_rgb, near, theme_colors, zip_tree

ENTERED = "Entered state "


def fail(client, message):
    client.kill()
    print("FAIL:", message)
    print("---- client output ----")
    print(client.output())
    sys.exit(1)


def close_and_expect_success(client):
    client.close_window()
    status = client.wait()
    if status != 0:
        fail(client, f"closing the window ended the client with status {status}")


def dominant(pixels):
    return Counter(pixels).most_common(1)[0][0]


def check_loading_screen(client, background, text, shot: Path):
    """Waits until the text colour shows, then checks a root-window screenshot."""
    has_text = lambda pixels: any(near(p, text) for p in pixels)
    if client.wait_for_pixels(has_text) is None:
        fail(client, "the loading text never appeared in the theme's text colour")
    subprocess.run(["import", "-window", "root", str(shot)], check=True)
    x, y, w, h = client.display.geometry(client.window)
    image = Image.open(shot).convert("RGB").crop((x, y, x + w, y + h))
    pixels = list(image.getdata())
    if not near(dominant(pixels), background):
        fail(client, f"window background {dominant(pixels)} is not the theme's {background}")
    text_pixels = [i for i, p in enumerate(pixels) if near(p, text)]
    if not text_pixels:
        fail(client, "no pixel of the theme's text colour in the screenshot")
    # The label sits in the middle of the window.
    xs = [i % w for i in text_pixels]
    ys = [i // w for i in text_pixels]
    cx, cy = (min(xs) + max(xs)) / 2, (min(ys) + max(ys)) / 2
    if abs(cx - w / 2) > w * 0.1 or abs(cy - h / 2) > h * 0.1:
        fail(client, f"the text is centred at ({cx}, {cy}), not in the middle of {w}x{h}")
    if max(xs) - min(xs) < 40 or max(xs) - min(xs) > 300:
        fail(client, f"the text is {max(xs) - min(xs)} px wide, not one short label")


def check_perf_indicator(client, colour):
    """The two indicator lines in the theme's indicator colour, in the top right corner: their
    right edge 10 px from the window's, the first line from 10 px below its top, the second below it."""
    x, y, w, h = client.display.geometry(client.window)
    corner_w, corner_h = min(260, w), min(60, h)
    deadline = time.monotonic() + WAIT
    found = []
    while time.monotonic() < deadline and client.proc.poll() is None and not found:
        pixels = client.display.pixels(x + w - corner_w, y, corner_w, corner_h)
        found = [i for i, p in enumerate(pixels) if near(p, colour, 6)]
        if not found:
            time.sleep(0.01)
    if not found:
        fail(client, f"no pixel of the indicator colour {colour} in the top right corner")
    xs = [w - corner_w + i % corner_w for i in found]
    ys = [i // corner_w for i in found]
    if not (w - 22 <= max(xs) <= w - 9):
        fail(client, f"the indicator ends at x {max(xs)}, not 10 px from the right edge of {w}")
    if not (8 <= min(ys) <= 16) or max(ys) < 30:
        fail(client, f"the indicator spans y {min(ys)}..{max(ys)}: not two lines from 10 px below the top")
    if max(xs) - min(xs) < 30:
        fail(client, f"the indicator is {max(xs) - min(xs)} px wide, too narrow for its captions")
    # and nowhere else: the rest of the window has no pixel of that colour
    rest = client.display.pixels(x, y + corner_h, w, h - corner_h)
    if any(near(p, colour, 6) for p in rest):
        fail(client, "the indicator colour shows outside the top right corner")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--source-dir", required=True, type=Path)
    parser.add_argument("--case", required=True)
    args = parser.parse_args()

    work = Path(tempfile.mkdtemp(prefix="vorna-loading-"))
    omit = ["audio/Explosion2.mp3"] if args.case == "missing-sound" else []
    tree = asset_tree(args.source_dir, work, omit)
    zip_path = work / "assets.zip"
    if args.case == "zip":
        zip_tree(tree, zip_path)
    background, text = theme_colors(tree / "themes" / "default.json")
    indicator = hex_rgb(json.loads((tree / "themes" / "default.json").read_text())["perf_indicator_color"])

    if args.case == "perf-indicator":
        client = Client(args.client, tree, "folder")
        if client.find_window() is None:
            fail(client, "no window")
        if client.wait_for_line(ENTERED + "PreAuthentication") is None:
            fail(client, "PreAuthentication was never reached")
        check_perf_indicator(client, indicator)
        close_and_expect_success(client)
    elif args.case in ("folder", "zip", "missing-sound"):
        source, fmt = (zip_path, "zip") if args.case == "zip" else (tree, "folder")
        client = Client(args.client, source, fmt)
        if client.find_window() is None:
            fail(client, "no window")
        if args.case == "missing-sound":
            if client.wait_for_line(ENTERED + "LoadingPass2") is None:
                fail(client, "the second loading pass never began")
            check_loading_screen(client, background, text, work / "loading.png")
            if client.wait_for_line("audio/Explosion2.mp3", timeout=30) is None:
                fail(client, "the failed load of the missing sound was not logged")
            if client.proc.poll() is not None or ENTERED + "PreAuthentication" in client.output():
                fail(client, "the client left the loading screen although a sound is missing")
        elif client.wait_for_line(ENTERED + "PreAuthentication") is None:
            fail(client, "PreAuthentication was never reached")
        close_and_expect_success(client)
    elif args.case == "flat-zip":
        flat = work / "flat.zip"
        zip_tree(tree, flat, prefix="")
        client = Client(args.client, flat, "zip")
        if client.find_window() is None:
            fail(client, "no window")
        if client.wait_for_line("assets/themes/default.json", timeout=30) is None:
            fail(client, "the missing theme entry was not reported")
        if ENTERED + "LoadingPass2" in client.output():
            fail(client, "the first pass ended without its files")
        close_and_expect_success(client)
    elif args.case == "missing-zip":
        missing = work / "none.zip"
        client = Client(args.client, missing, "zip")
        status = client.wait()
        if status != 101 or f"Failed to read asset for path {missing}" not in client.output():
            fail(client, f"a missing archive ended with status {status}, not the fatal stop")
    else:
        print("unknown case", args.case)
        return 2
    print("ok:", args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
