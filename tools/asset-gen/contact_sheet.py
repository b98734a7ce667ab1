#!/usr/bin/python3
"""Draws a contact sheet of the pack's ship, team, marker and planet pictures on the nebula.
Usage: contact_sheet.py ASSETS_DIR OUT.png"""
import os
import sys

from PIL import Image, ImageDraw, ImageFont

CELL = 160


def main(assets, out):
    races = ["human", "glies", "trappist", "wasp", "pirate"]
    classes = ["sc", "ds", "cs", "as", "bs", "sb"]
    planets = ["desert", "earth", "gas", "gliese", "ice", "jungle", "lava", "rock", "toxic", "trappist", "wasp"]
    extra = ["team1_image", "team2_image", "team3_image", "team4_image", "armies", "fuelstation", "repair"]
    rows = len(races) + 2 + 2
    w, h = CELL * 6 + 20, CELL * rows + 20
    neb = Image.open(os.path.join(assets, "textures/nebula.png")).convert("RGBA")
    sheet = neb.crop((0, 0, w, h))
    font = ImageFont.truetype(os.path.join(assets, "fonts/Roboto-Medium.ttf"), 14)
    d = ImageDraw.Draw(sheet)

    def put(name, col, row):
        img = Image.open(os.path.join(assets, "textures", name + ".png")).convert("RGBA")
        img = img.resize((CELL - 20, CELL - 20), Image.LANCZOS)
        x, y = 10 + col * CELL + 10, 10 + row * CELL + 4
        sheet.alpha_composite(img, (x, y))
        d.text((x, y + CELL - 24), name, font=font, fill=(220, 225, 235, 255))

    for r, race in enumerate(races):
        for c, cls in enumerate(classes):
            put(f"{race}_{cls}", c, r)
    for i, p in enumerate(planets):
        put(f"planet_{p}", i % 6, len(races) + i // 6)
    for i, e in enumerate(extra):
        put(e, i % 6, len(races) + 2 + i // 6)
    sheet.convert("RGB").save(out, optimize=True)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
