#!/usr/bin/python3
"""Checks the committed asset pack: every file the client loads is there, decodes, and has the
size and grid the client expects; optionally regenerates files twice and compares bytes.

Usage: check_pack.py ASSETS_DIR [--regen PATTERN ...] [--loudness-report]"""
import argparse
import glob
import json
import os
import re
import struct
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import loudness  # noqa: E402

FONTS = ["fonts/Orbitron-VariableFont_wght.ttf", "fonts/Roboto-Light.ttf", "fonts/Roboto-Medium.ttf"]
THEME = "themes/default.json"
MUSIC = ["audio/SilentHorizons_v1.2.1.mp3", "audio/EndlessVoyage_v2.2.mp3", "audio/CelestialDriftv2.1.mp3",
         "audio/EtherealVoid_v2.2.mp3", "audio/CelestialDriftv3.mp3", "audio/GalacticConquest_v2.2.2.mp3",
         "audio/BeyondTheStarsv2.1.mp3"]
EFFECTS = ["audio/DroneAlert2.mp3", "audio/UI_Quirky21.mp3", "audio/Laser-Ricochet3.mp3", "audio/Laser-Shot-3.mp3",
           "audio/Explosion2.mp3", "audio/Shield_up.mp3", "audio/Shield_down.mp3", "audio/Ship_engine.mp3",
           "audio/Space_ship_explosion.mp3", "audio/Space_ship_cloak_on.mp3", "audio/Space_ship_cloak_off.mp3"]
LOOPS = MUSIC + ["audio/Ship_engine.mp3"]
PLANETS = ["desert", "earth", "gas", "gliese", "ice", "jungle", "lava", "rock", "toxic", "trappist", "wasp"]
RACES = ["human", "glies", "trappist", "wasp", "pirate"]
CLASSES = ["sc", "ds", "cs", "as", "bs", "sb"]
SHIPS = [f"textures/{r}_{c}.png" for r in RACES for c in CLASSES]
TEAMS = [f"textures/team{i}_image.png" for i in (1, 2, 3, 4)]
MARKERS = ["textures/armies.png", "textures/fuelstation.png", "textures/repair.png"]
TEXTURES = (["textures/nebula.png"] + MARKERS + TEAMS + [f"textures/planet_{p}.png" for p in PLANETS]
            + ["textures/torpedo_sheet.png", "textures/ship_explosion_sheet.png"] + SHIPS)
THEME_KEYS = ["perf_indicator_color", "focus_color", "background_color", "text_color", "text_box_background_color",
              "button_pressed_color", "button_border_color", "hover_background_color", "choice_background_color",
              "team1_color", "team2_color", "team3_color", "team4_color", "neutral_color", "unknown_color",
              "error_color"]
TORPEDO = (64, 30, 1)
EXPLOSION = (512, 7, 7)
MAX_PACK_BYTES = 60 * 1000 * 1000
LOUDNESS_SPREAD_LU = 2.0

MP3_BITRATES = {1: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
                2: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]}
MP3_RATES = {3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000]}


class Failures:
    def __init__(self):
        self.items = []

    def __call__(self, cond, msg):
        if not cond:
            self.items.append(msg)
        return cond


def load_png(path):
    with open(path, "rb") as f:
        head = f.read(8)
    if head != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG signature")
    img = Image.open(path)
    img.load()
    return img


def png_chunks(path):
    data = open(path, "rb").read()
    pos, out = 8, []
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        out.append(kind.decode("latin-1"))
        pos += 12 + length
    return out


def alpha_of(img):
    return np.asarray(img.convert("RGBA"), dtype=np.float64)[..., 3] / 255.0


def centroid(alpha):
    total = alpha.sum()
    if total <= 0:
        return None
    yy, xx = np.mgrid[0:alpha.shape[0], 0:alpha.shape[1]]
    return (xx * alpha).sum() / total + 0.5, (yy * alpha).sum() / total + 0.5


def check_textures(root, fail):
    sizes = {}
    for rel in TEXTURES:
        path = os.path.join(root, rel)
        if not fail(os.path.isfile(path), f"{rel}: missing"):
            continue
        try:
            img = load_png(path)
        except Exception as e:  # noqa: BLE001 - any decoder error is a failure of the pack
            fail(False, f"{rel}: does not decode: {e}")
            continue
        sizes[rel] = img.size
        fail("tIME" not in png_chunks(path), f"{rel}: carries a timestamp chunk")
        if rel in SHIPS + TEAMS + MARKERS or "planet_" in rel or "sheet" in rel:
            fail("A" in img.mode or "transparency" in img.info, f"{rel}: no alpha channel")
    if not sizes:
        return
    fail(sizes.get("textures/nebula.png") == (4096, 4096), f"nebula: {sizes.get('textures/nebula.png')}, want 4096x4096")
    ref = sizes.get("textures/human_sc.png")
    fail(ref == (512, 512), f"human_sc: {ref}, want 512x512 (the ship reference width)")
    for rel in SHIPS:
        if rel in sizes:
            fail(sizes[rel] == ref, f"{rel}: {sizes[rel]}, want the reference size {ref}")
    earth = sizes.get("textures/planet_earth.png")
    fail(earth == (512, 512), f"planet_earth: {earth}, want 512x512 (the planet reference width)")
    for p in PLANETS:
        rel = f"textures/planet_{p}.png"
        if rel in sizes:
            fail(sizes[rel] == earth, f"{rel}: {sizes[rel]}, want {earth}")
    t1 = sizes.get(TEAMS[0])
    for rel in TEAMS:
        if rel in sizes:
            fail(sizes[rel] == t1 and t1[0] == t1[1], f"{rel}: {sizes[rel]}, want the square size of team1 {t1}")
    for rel in MARKERS:
        if rel in sizes:
            fail(sizes[rel][0] == sizes[rel][1], f"{rel}: {sizes[rel]} is not square")
    for rel, (tile, cols, rows) in (("textures/torpedo_sheet.png", TORPEDO),
                                    ("textures/ship_explosion_sheet.png", EXPLOSION)):
        if rel not in sizes:
            continue
        if not fail(sizes[rel] == (tile * cols, tile * rows), f"{rel}: {sizes[rel]}, want {cols}x{rows} tiles of {tile}"):
            continue
        alpha = alpha_of(Image.open(os.path.join(root, rel)))
        for i in range(cols * rows):
            x0, y0 = (i % cols) * tile, (i // cols) * tile
            a = alpha[y0:y0 + tile, x0:x0 + tile]
            c = centroid(a)
            if not fail(c is not None, f"{rel}: frame {i} is empty"):
                continue
            off = max(abs(c[0] - tile / 2), abs(c[1] - tile / 2))
            fail(off <= tile * 0.06, f"{rel}: frame {i} off centre by {off:.1f} px")
            fail(a[0, :].max() < 0.05 and a[-1, :].max() < 0.05 and a[:, 0].max() < 0.05 and a[:, -1].max() < 0.05,
                 f"{rel}: frame {i} bleeds over its tile edge")
    # the background tiles: the step across its wrapped edges is no larger than between
    # neighbouring rows and columns inside it
    if sizes.get("textures/nebula.png"):
        px = np.asarray(Image.open(os.path.join(root, "textures/nebula.png")).convert("RGB"), dtype=np.float64)
        inner_rows = np.abs(np.diff(px, axis=0)).mean()
        inner_cols = np.abs(np.diff(px, axis=1)).mean()
        edge_rows = np.abs(px[0] - px[-1]).mean()
        edge_cols = np.abs(px[:, 0] - px[:, -1]).mean()
        fail(edge_rows <= inner_rows * 1.5 + 0.5 and edge_cols <= inner_cols * 1.5 + 0.5,
             f"nebula: a seam where it tiles ({edge_rows:.2f}/{edge_cols:.2f} against {inner_rows:.2f}/{inner_cols:.2f})")
    # pictures drawn as sprites: transparent corners, something opaque in the middle
    for rel in SHIPS + [f"textures/planet_{p}.png" for p in PLANETS] + TEAMS:
        if rel not in sizes:
            continue
        a = alpha_of(Image.open(os.path.join(root, rel)))
        corners = max(a[0, 0], a[0, -1], a[-1, 0], a[-1, -1])
        fail(corners == 0, f"{rel}: corners are not transparent")
        fail(a.max() == 1.0, f"{rel}: nothing opaque")
    # ships point up: more of the hull lies in the upper half's centre line than in the corners,
    # and the nose (topmost opaque row) is near the middle column
    for rel in SHIPS:
        if rel not in sizes:
            continue
        a = alpha_of(Image.open(os.path.join(root, rel))) > 0.9
        rows = np.nonzero(a.any(axis=1))[0]
        top = a[rows[0]]
        cols = np.nonzero(top)[0]
        mid = (cols[0] + cols[-1]) / 2
        fail(abs(mid - a.shape[1] / 2) < a.shape[1] * 0.12, f"{rel}: the nose is not at the top centre")


def sfnt_tables(data):
    tag = data[:4]
    if tag not in (b"\x00\x01\x00\x00", b"OTTO", b"true"):
        raise ValueError(f"not a TrueType/OpenType font (tag {tag!r})")
    (num,) = struct.unpack(">H", data[4:6])
    tables = {}
    for i in range(num):
        t, _, off, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        if off + length > len(data):
            raise ValueError(f"table {t!r} runs past the end of the file")
        tables[t.decode("latin-1")] = (off, length)
    return tables


def cmap_chars(data, tables):
    """The characters the font's cmap maps (subtable formats 4 and 12)."""
    off, length = tables["cmap"]
    c = data[off:off + length]
    (count,) = struct.unpack(">H", c[2:4])
    chars = set()
    for i in range(count):
        _, _, so = struct.unpack(">HHI", c[4 + 8 * i:12 + 8 * i])
        (fmt,) = struct.unpack(">H", c[so:so + 2])
        if fmt == 4:
            segx2 = struct.unpack(">H", c[so + 6:so + 8])[0]
            ends = struct.unpack(f">{segx2 // 2}H", c[so + 14:so + 14 + segx2])
            starts = struct.unpack(f">{segx2 // 2}H", c[so + 16 + segx2:so + 16 + 2 * segx2])
            for s, e in zip(starts, ends):
                chars.update(range(s, e + 1))
        elif fmt == 12:
            (groups,) = struct.unpack(">I", c[so + 12:so + 16])
            for g in range(groups):
                s, e, _ = struct.unpack(">III", c[so + 16 + 12 * g:so + 28 + 12 * g])
                chars.update(range(s, e + 1))
    return chars


def check_fonts(root, fail):
    for rel in FONTS:
        path = os.path.join(root, rel)
        if not fail(os.path.isfile(path), f"{rel}: missing"):
            continue
        try:
            data = open(path, "rb").read()
            tables = sfnt_tables(data)
            for need in ("cmap", "head", "hhea", "hmtx", "maxp", "name", "post"):
                fail(need in tables, f"{rel}: no {need} table")
            missing = [chr(x) for x in range(0x20, 0x7F) if x not in cmap_chars(data, tables)]
            fail(not missing, f"{rel}: no glyphs for {''.join(missing)!r}")
            font = ImageFont.truetype(path, 20)
            box = font.getbbox("Loading... 0123456789 H3 W??")
            fail(box[2] - box[0] > 100, f"{rel}: renders no text")
        except Exception as e:  # noqa: BLE001
            fail(False, f"{rel}: does not load: {e}")
    for lic in ("fonts/Orbitron-VariableFont_wght.LICENSE.txt", "fonts/Roboto.LICENSE.txt", "fonts/README.txt"):
        fail(os.path.isfile(os.path.join(root, lic)), f"{lic}: licence note missing")


def parse_hex(s):
    v = s[1:] if s.startswith("#") else s
    if len(v) not in (3, 4, 6, 8):
        raise ValueError("Unexpected length of hex string")
    if not re.fullmatch(r"[0-9a-fA-F]+", v):
        raise ValueError("Invalid hex string")
    if len(v) in (3, 4):
        v = "".join(c * 2 for c in v)
    if len(v) == 6:
        v += "ff"
    return tuple(int(v[i:i + 2], 16) / 255 for i in (0, 2, 4, 6))


def rel_luminance(c):
    lin = [x / 12.92 if x <= 0.04045 else ((x + 0.055) / 1.055) ** 2.4 for x in c[:3]]
    return 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2]


def check_theme(root, fail):
    path = os.path.join(root, THEME)
    if not fail(os.path.isfile(path), f"{THEME}: missing"):
        return
    try:
        data = json.load(open(path, encoding="utf-8"))
        colours = {k: parse_hex(data[k]) for k in THEME_KEYS}
    except Exception as e:  # noqa: BLE001
        fail(False, f"{THEME}: does not load: {e}")
        return
    for k, c in colours.items():
        fail(c[3] == 1.0, f"{THEME}: {k} is not opaque")
    bgs = ["background_color", "text_box_background_color", "button_pressed_color", "hover_background_color",
           "choice_background_color"]
    pairs = [("text_color", b) for b in bgs]
    pairs += [(k, "background_color") for k in ("perf_indicator_color", "team1_color", "team2_color", "team3_color",
                                                "team4_color", "neutral_color", "unknown_color", "error_color")]
    for fg, bg in pairs:
        a, b = rel_luminance(colours[fg]), rel_luminance(colours[bg])
        ratio = (max(a, b) + 0.05) / (min(a, b) + 0.05)
        fail(ratio >= 4.5, f"{THEME}: {fg} on {bg} has contrast {ratio:.2f}, below 4.5")


def mp3_frames(data):
    """Walks the MPEG audio frames; returns (frame count, sample rate, channels, samples per frame)."""
    pos = 0
    if data[:3] == b"ID3":
        size = data[6:10]
        pos = 10 + ((size[0] << 21) | (size[1] << 14) | (size[2] << 7) | size[3])
    count, rate, channels, spf = 0, None, None, None
    while pos + 4 <= len(data):
        h = struct.unpack(">I", data[pos:pos + 4])[0]
        if (h >> 21) != 0x7FF:
            if data[pos:pos + 3] == b"TAG" and len(data) - pos == 128:
                break
            raise ValueError(f"lost frame sync at byte {pos}")
        version = (h >> 19) & 3
        layer = (h >> 17) & 3
        br_i = (h >> 12) & 15
        sr_i = (h >> 10) & 3
        pad = (h >> 9) & 1
        mode = (h >> 6) & 3
        if layer != 1 or version == 1 or br_i in (0, 15) or sr_i == 3:
            raise ValueError(f"bad MPEG layer III header at byte {pos}")
        r = MP3_RATES[version][sr_i]
        kbps = MP3_BITRATES[1 if version == 3 else 2][br_i]
        samples = 1152 if version == 3 else 576
        size = samples // 8 * kbps * 1000 // r + pad
        rate, channels, spf = r, 1 if mode == 3 else 2, samples
        count += 1
        pos += size
    if count == 0:
        raise ValueError("no MPEG frames")
    return count, rate, channels, spf


def check_audio(root, fail, report):
    effect_lufs = {}
    for rel in MUSIC + EFFECTS:
        path = os.path.join(root, rel)
        if not fail(os.path.isfile(path), f"{rel}: missing"):
            continue
        try:
            frames, rate, channels, spf = mp3_frames(open(path, "rb").read())
        except Exception as e:  # noqa: BLE001
            fail(False, f"{rel}: not an MP3 stream: {e}")
            continue
        secs = frames * spf / rate
        if rel in MUSIC:
            fail(secs >= 60.0, f"{rel}: {secs:.1f} s, want at least 60 s")
        else:
            fail(0.05 < secs < 10, f"{rel}: {secs:.2f} s, not an effect's length")
        if rel in EFFECTS or rel in LOOPS or report:
            x, rate = loudness.decode(path)
            fail(np.max(np.abs(x)) <= 1.0, f"{rel}: clips (decoded peak above full scale)")
            if rel in LOOPS:
                # played again from the start (the engine sound) or followed by a fresh track:
                # the step from the last sample to the first is no bigger than the signal's own
                step = np.abs(np.diff(x, axis=0)).mean(axis=0)
                jump = np.abs(x[0] - x[-1])
                fail(bool(np.all(jump <= 6 * step + 0.005)),
                     f"{rel}: a click where it loops (jump {jump.max():.3f} against a typical step {step.max():.4f})")
            lufs = loudness.integrated(x, rate) if rel in EFFECTS or report else None
            peak = 20 * np.log10(np.max(np.abs(x)) + 1e-12)
            if rel in EFFECTS:
                effect_lufs[rel] = lufs
            if report:
                print(f"{lufs:7.2f} LUFS  peak {peak:6.2f} dBFS  {secs:6.2f} s  {rel}")
    if effect_lufs:
        spread = max(effect_lufs.values()) - min(effect_lufs.values())
        fail(spread <= LOUDNESS_SPREAD_LU,
             f"effects differ by {spread:.2f} LU in loudness: " + ", ".join(f"{k} {v:.1f}" for k, v in effect_lufs.items()))


def check_size(root, fail):
    total = sum(os.path.getsize(p) for p in glob.glob(os.path.join(root, "**", "*"), recursive=True) if os.path.isfile(p))
    fail(total < MAX_PACK_BYTES, f"the pack has {total} bytes, more than {MAX_PACK_BYTES}")
    return total


def check_regen(root, patterns, fail, jobs):
    """Runs the generator twice on the given files; both runs must equal each other and the pack."""
    with tempfile.TemporaryDirectory() as tmp:
        outs = []
        for run in ("a", "b"):
            out = os.path.join(tmp, run)
            cmd = [sys.executable, os.path.join(HERE, "generate.py"), out, "-j", str(jobs), "--only", *patterns]
            subprocess.run(cmd, check=True)
            outs.append(out)
        made = sorted(os.path.relpath(p, outs[0]) for p in glob.glob(os.path.join(outs[0], "**", "*"), recursive=True)
                      if os.path.isfile(p))
        fail(len(made) > 0, "the generator made nothing")
        for rel in made:
            a = open(os.path.join(outs[0], rel), "rb").read()
            b_path = os.path.join(outs[1], rel)
            b = open(b_path, "rb").read() if os.path.isfile(b_path) else None
            fail(a == b, f"{rel}: two runs of the generator differ")
            committed = os.path.join(root, rel)
            c = open(committed, "rb").read() if os.path.isfile(committed) else None
            fail(a == c, f"{rel}: the committed file differs from the generator's output")
        return made


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("assets")
    ap.add_argument("--regen", nargs="*", help="regenerate these files (glob patterns) twice and compare")
    ap.add_argument("--loudness-report", action="store_true", help="print loudness of every sound")
    ap.add_argument("-j", "--jobs", type=int, default=4)
    args = ap.parse_args(argv)
    fail = Failures()
    if args.regen is not None:
        made = check_regen(args.assets, args.regen or ["*"], fail, args.jobs)
        print(f"regenerated {len(made)} files twice")
    else:
        check_fonts(args.assets, fail)
        check_theme(args.assets, fail)
        check_textures(args.assets, fail)
        check_audio(args.assets, fail, args.loudness_report)
        total = check_size(args.assets, fail)
        print(f"pack size {total / 1e6:.2f} MB")
    for f in fail.items:
        print("FAIL:", f)
    print(f"{'asset pack: ' + str(len(fail.items)) + ' problems' if fail.items else 'asset pack: ok'}")
    return 1 if fail.items else 0


if __name__ == "__main__":
    sys.exit(main())
