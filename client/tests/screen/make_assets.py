#!/usr/bin/python3
"""Writes a small asset tree with every file the client loads, for tests without the asset pack.

Usage: make_assets.py OUT_DIR [--zip ZIP] [--omit RELATIVE_PATH ...]
The fonts come from Debian's fonts-roboto-unhinted; pictures are 8x8 single-colour PNGs; every
sound is the same short silent MP3. The theme's background and text colours are THEME_BACKGROUND
and THEME_TEXT, so screen tests can look for them.
"""
import argparse
import json
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path

from PIL import Image

THEME_BACKGROUND = "#203848"
THEME_TEXT = "#F0E060"

ROBOTO = Path("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF")
FONTS = {
    "fonts/Orbitron-VariableFont_wght.ttf": ROBOTO / "Roboto-Medium.ttf",
    "fonts/Roboto-Light.ttf": ROBOTO / "Roboto-Light.ttf",
    "fonts/Roboto-Medium.ttf": ROBOTO / "Roboto-Medium.ttf",
}
SOUNDS = [
    "SilentHorizons_v1.2.1", "EndlessVoyage_v2.2", "CelestialDriftv2.1", "EtherealVoid_v2.2",
    "CelestialDriftv3", "GalacticConquest_v2.2.2", "BeyondTheStarsv2.1", "DroneAlert2",
    "UI_Quirky21", "Laser-Ricochet3", "Laser-Shot-3", "Explosion2", "Shield_up", "Shield_down",
    "Ship_engine", "Space_ship_explosion", "Space_ship_cloak_on", "Space_ship_cloak_off",
]
TEXTURES = (
    ["nebula", "armies", "fuelstation", "repair"]
    + [f"team{i}_image" for i in range(1, 5)]
    + [f"planet_{p}" for p in ["desert", "earth", "gas", "gliese", "ice", "jungle", "lava", "rock",
                                 "toxic", "trappist", "wasp"]]
    + ["torpedo_sheet", "ship_explosion_sheet"]
    + [f"{race}_{cls}" for race in ["human", "glies", "trappist", "wasp", "pirate"]
       for cls in ["sc", "ds", "cs", "as", "bs", "sb"]]
)
THEME_KEYS = [
    "perf_indicator_color", "focus_color", "background_color", "text_color",
    "text_box_background_color", "button_pressed_color", "button_border_color",
    "hover_background_color", "choice_background_color", "team1_color", "team2_color",
    "team3_color", "team4_color", "neutral_color", "unknown_color", "error_color",
]


def all_files():
    return (list(FONTS) + ["themes/default.json"] + [f"audio/{s}.mp3" for s in SOUNDS]
            + [f"textures/{t}.png" for t in TEXTURES])


def write_tree(out: Path, omit: set):
    out.mkdir(parents=True, exist_ok=True)
    silent = out / ".silent.mp3"
    subprocess.run(["sox", "-n", "-r", "22050", "-c", "1", "-t", "wav", str(out / ".silent.wav"),
                    "trim", "0", "0.05"], check=True)
    subprocess.run(["lame", "--silent", str(out / ".silent.wav"), str(silent)], check=True)
    (out / ".silent.wav").unlink()
    theme = {key: "#808080" for key in THEME_KEYS}
    theme["background_color"] = THEME_BACKGROUND
    theme["text_color"] = THEME_TEXT
    for i, rel in enumerate(all_files()):
        if rel in omit:
            continue
        target = out / rel
        target.parent.mkdir(parents=True, exist_ok=True)
        if rel in FONTS:
            shutil.copyfile(FONTS[rel], target)
        elif rel.endswith(".json"):
            target.write_text(json.dumps(theme, indent=2) + "\n")
        elif rel.endswith(".mp3"):
            shutil.copyfile(silent, target)
        else:
            Image.new("RGBA", (8, 8), (i * 5 % 256, 100, 200, 255)).save(target)
    silent.unlink()


def write_zip(tree: Path, zip_path: Path):
    with zipfile.ZipFile(zip_path, "w", zipfile.ZIP_DEFLATED) as z:
        for file in sorted(p for p in tree.rglob("*") if p.is_file()):
            z.write(file, "assets/" + file.relative_to(tree).as_posix())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out", type=Path)
    parser.add_argument("--zip", type=Path)
    parser.add_argument("--omit", action="append", default=[])
    args = parser.parse_args()
    write_tree(args.out, set(args.omit))
    if args.zip:
        write_zip(args.out, args.zip)
    return 0


if __name__ == "__main__":
    sys.exit(main())
