#!/usr/bin/python3
"""Screen tests of the real client: the loading passes, the "Loading..." screen, closing the window.

Usage (under testing/with-xvfb): loading_screen.py --client EXE --source-dir DIR --case CASE
Cases: folder, zip (both passes end in PreAuthentication), missing-sound (stays in the second
pass showing "Loading..." in the theme's colours), flat-zip (entries outside "assets/": stays in
the first pass), missing-zip (a fatal stop, status 101). The other cases end by closing the window,
which must end the client with status 0.
"""
import argparse
import subprocess
import sys
import tempfile
from collections import Counter
from pathlib import Path

from PIL import Image

from client_run import Client, asset_tree, near, theme_colors, zip_tree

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

    if args.case in ("folder", "zip", "missing-sound"):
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
