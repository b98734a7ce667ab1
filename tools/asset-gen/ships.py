"""Ship pictures: five faction styles times six classes, top-down, nose up, on a transparent canvas.

Each design is a list of flat parts (hull, second plating, accent, glass, engine) drawn into a
material map at twice the final size; the hull is then given relief from a blurred height map,
lit from the top left, and engines get an additive glow behind them."""
import math

import numpy as np
from PIL import Image, ImageDraw

import exact as xm
from common import blur, downsample, rng, save_png, to_image

SIZE = 512
SUPER = 2
CLASSES = ["sc", "ds", "cs", "as", "bs", "sb"]
RACES = ["human", "glies", "trappist", "wasp", "pirate"]
# Half-extent of each class's design relative to the canvas: scouts are small, starbases fill it.
CLASS_SCALE = {"sc": 0.50, "ds": 0.60, "cs": 0.69, "as": 0.76, "bs": 0.87, "sb": 0.97}

HULL, PLATE, ACCENT, GLASS, ENGINE, DARK, BONE = 1, 2, 3, 4, 5, 6, 7

PALETTES = {
    "human": {HULL: (0.80, 0.82, 0.86), PLATE: (0.52, 0.56, 0.63), ACCENT: (0.22, 0.52, 1.00),
              GLASS: (0.55, 0.85, 1.00), ENGINE: (0.55, 0.80, 1.00), DARK: (0.20, 0.22, 0.27),
              "glow": (0.35, 0.65, 1.00)},
    "glies": {HULL: (0.30, 0.64, 0.54), PLATE: (0.17, 0.40, 0.37), ACCENT: (0.50, 0.98, 0.55),
              GLASS: (0.85, 1.00, 0.60), ENGINE: (0.60, 1.00, 0.70), DARK: (0.08, 0.20, 0.18),
              "glow": (0.40, 1.00, 0.55)},
    "trappist": {HULL: (0.66, 0.47, 0.33), PLATE: (0.40, 0.31, 0.26), ACCENT: (1.00, 0.50, 0.20),
                 GLASS: (1.00, 0.82, 0.45), ENGINE: (1.00, 0.65, 0.30), DARK: (0.20, 0.15, 0.12),
                 "glow": (1.00, 0.50, 0.15)},
    "wasp": {HULL: (0.17, 0.16, 0.15), PLATE: (0.32, 0.29, 0.22), ACCENT: (1.00, 0.82, 0.12),
             GLASS: (1.00, 0.35, 0.18), ENGINE: (1.00, 0.90, 0.40), DARK: (0.06, 0.06, 0.05),
             "glow": (1.00, 0.80, 0.20)},
    "pirate": {HULL: (0.38, 0.37, 0.39), PLATE: (0.52, 0.40, 0.31), ACCENT: (0.86, 0.14, 0.14),
               GLASS: (0.95, 0.35, 0.30), ENGINE: (1.00, 0.40, 0.30), DARK: (0.12, 0.11, 0.12),
               BONE: (0.90, 0.87, 0.78), "glow": (1.00, 0.28, 0.20)},
}


class Design:
    """Collects parts in ship space: x to the right, y towards the tail, both in -1..1."""

    def __init__(self, scale):
        self.c = SIZE * SUPER
        self.f = scale
        self.mat = Image.new("L", (self.c, self.c), 0)
        self.draw = ImageDraw.Draw(self.mat)
        self.engines = []

    def p(self, x, y):
        h = self.c / 2
        return (h + x * self.f * h, h + y * self.f * h)

    def poly(self, pts, mat, mirror="join"):
        """mirror "join": pts is the right half from nose to tail, closed through its mirror;
        "copy": the polygon and its mirror image; None: as given."""
        if mirror == "join":
            full = list(pts) + [(-x, y) for x, y in reversed(pts)]
            self.draw.polygon([self.p(*q) for q in full], fill=mat)
        else:
            self.draw.polygon([self.p(*q) for q in pts], fill=mat)
            if mirror == "copy":
                self.draw.polygon([self.p(-x, y) for x, y in pts], fill=mat)

    def ellipse(self, cx, cy, rx, ry, mat, angle=0.0, mirror=False, n=48):
        a = math.radians(angle)
        pts = []
        for i in range(n):
            t = 2 * math.pi * i / n
            ex, ey = rx * xm.cos(t), ry * xm.sin(t)
            pts.append((cx + ex * xm.cos(a) - ey * xm.sin(a), cy + ex * xm.sin(a) + ey * xm.cos(a)))
        self.poly(pts, mat, "copy" if mirror else None)

    def rect(self, x0, y0, x1, y1, mat, mirror=False):
        self.poly([(x0, y0), (x1, y0), (x1, y1), (x0, y1)], mat, "copy" if mirror else None)

    def ngon(self, cx, cy, r, n, mat, rot=0.0, mirror=False):
        pts = [(cx + r * xm.cos(rot + 2 * math.pi * i / n), cy + r * xm.sin(rot + 2 * math.pi * i / n))
               for i in range(n)]
        self.poly(pts, mat, "copy" if mirror else None)

    def ring(self, cx, cy, r0, r1, mat):
        self.ellipse(cx, cy, r1, r1, mat)
        self.ellipse(cx, cy, r0, r0, 0)

    def line(self, pts, width, mat, mirror=False):
        w = max(1, int(width * self.f * self.c / 2))
        self.draw.line([self.p(*q) for q in pts], fill=mat, width=w)
        if mirror:
            self.draw.line([self.p(-x, y) for x, y in pts], fill=mat, width=w)

    def engine(self, x, y, r, mirror=False):
        """A nozzle at (x, y) with its exhaust glow pointing to the tail."""
        self.ellipse(x, y, r, r * 0.55, ENGINE)
        self.engines.append((x, y, r))
        if mirror:
            self.ellipse(-x, y, r, r * 0.55, ENGINE)
            self.engines.append((-x, y, r))


def skull(d, x, y, s):
    """The pirates' mark, painted on the hull."""
    d.ellipse(x, y, s, s * 0.9, BONE)
    d.rect(x - s * 0.55, y + s * 0.5, x + s * 0.55, y + s * 1.15, BONE)
    d.ellipse(x - s * 0.42, y + s * 0.05, s * 0.28, s * 0.3, DARK)
    d.ellipse(x + s * 0.42, y + s * 0.05, s * 0.28, s * 0.3, DARK)
    d.poly([(x, y + s * 0.35), (x + s * 0.14, y + s * 0.62), (x - s * 0.14, y + s * 0.62)], DARK, None)
    for k in (-1, 0, 1):
        d.rect(x + k * s * 0.3 - s * 0.04, y + s * 0.8, x + k * s * 0.3 + s * 0.04, y + s * 1.15, DARK)


def human(d, cls):
    if cls == "sb":
        d.ring(0, 0.05, 0.62, 0.86, HULL)
        for a in range(4):
            t = math.pi / 4 + a * math.pi / 2
            d.poly([(0.12 * xm.cos(t + 1.2), 0.05 + 0.12 * xm.sin(t + 1.2)),
                    (0.70 * xm.cos(t + 0.12), 0.05 + 0.70 * xm.sin(t + 0.12)),
                    (0.70 * xm.cos(t - 0.12), 0.05 + 0.70 * xm.sin(t - 0.12)),
                    (0.12 * xm.cos(t - 1.2), 0.05 + 0.12 * xm.sin(t - 1.2))], PLATE, None)
        d.ring(0, 0.05, 0.70, 0.78, PLATE)
        d.ngon(0, 0.05, 0.34, 8, HULL, rot=math.pi / 8)
        d.ngon(0, 0.05, 0.20, 8, ACCENT, rot=math.pi / 8)
        d.ellipse(0, 0.05, 0.10, 0.10, GLASS)
        d.poly([(0.10, -0.30), (0.16, -0.84), (0.06, -0.99)], HULL)
        d.ellipse(0, -0.78, 0.05, 0.10, GLASS)
        for a in range(12):
            t = a * math.pi / 6
            d.ellipse(0.74 * xm.cos(t), 0.05 + 0.74 * xm.sin(t), 0.03, 0.03, ACCENT)
        d.engine(0.0, 0.95, 0.10)
        return
    wing = {"sc": 0.55, "ds": 0.72, "cs": 0.62, "as": 0.85, "bs": 0.80}[cls]
    body = {"sc": 0.20, "ds": 0.20, "cs": 0.22, "as": 0.30, "bs": 0.28}[cls]
    d.poly([(0.0, -1.0), (body * 0.55, -0.65), (body, -0.15), (body, 0.70), (body * 0.8, 0.95), (0.0, 0.92)], HULL)
    d.poly([(body * 0.9, -0.05), (wing, 0.55), (wing, 0.78), (body * 0.9, 0.62)], PLATE, "copy")
    d.poly([(body * 0.9, 0.05), (wing * 0.9, 0.58), (wing * 0.9, 0.64), (body * 0.9, 0.30)], ACCENT, "copy")
    if cls in ("cs", "bs"):
        d.poly([(body * 0.7, -0.55), (body + 0.22, -0.25), (body + 0.22, -0.15), (body * 0.9, -0.2)], PLATE, "copy")
    if cls == "as":
        d.rect(body + 0.02, -0.25, body + 0.20, 0.45, HULL, mirror=True)
        d.rect(body + 0.06, -0.15, body + 0.16, 0.35, ACCENT, mirror=True)
    if cls == "bs":
        d.rect(wing - 0.12, 0.10, wing + 0.04, 0.92, HULL, mirror=True)
        d.engine(wing - 0.04, 0.92, 0.07, mirror=True)
        for y in (-0.45, 0.05):
            d.ellipse(0, y, 0.09, 0.09, DARK)
            d.rect(-0.025, y - 0.22, 0.025, y, DARK)
    d.poly([(0.0, -0.80), (body * 0.35, -0.55), (body * 0.35, -0.30), (0.0, -0.25)], GLASS)
    d.line([(0.0, -0.15), (0.0, 0.80)], 0.012, PLATE)
    d.rect(body * 0.35, -0.05, body * 0.75, 0.55, PLATE, mirror=True)
    if cls in ("cs", "as", "bs"):
        for k in range(6):
            d.ellipse(body * 0.55, 0.02 + k * 0.09, 0.02, 0.026, GLASS, mirror=True)
    if cls == "sc":
        d.engine(0.0, 0.93, 0.12)
    elif cls == "as":
        d.engine(0.0, 0.93, 0.10)
        d.engine(body * 0.62, 0.93, 0.09, mirror=True)
    else:
        d.engine(body * 0.5, 0.93, 0.10, mirror=True)


def glies(d, cls):
    if cls == "sb":
        for a in range(6):
            t = -math.pi / 2 + a * math.pi / 3
            d.ellipse(0.55 * xm.cos(t), 0.55 * xm.sin(t), 0.40, 0.24, PLATE, angle=math.degrees(t))
            d.ellipse(0.62 * xm.cos(t), 0.62 * xm.sin(t), 0.22, 0.11, ACCENT, angle=math.degrees(t))
        d.ellipse(0, 0, 0.55, 0.55, HULL)
        d.ring(0, 0, 0.30, 0.38, PLATE)
        d.ellipse(0, 0, 0.18, 0.18, GLASS)
        d.ellipse(0, -0.93, 0.08, 0.06, GLASS)
        for a in range(6):
            t = a * math.pi / 3
            d.ellipse(0.46 * xm.cos(t), 0.46 * xm.sin(t), 0.04, 0.04, ACCENT)
        d.engine(0, 0.92, 0.08)
        return
    body_r = {"sc": 0.28, "ds": 0.26, "cs": 0.30, "as": 0.38, "bs": 0.34}[cls]
    lobes = {"sc": 1, "ds": 1, "cs": 2, "as": 2, "bs": 3}[cls]
    d.ellipse(0, -0.05, body_r, 0.92, HULL)
    for i in range(lobes):
        y = 0.15 + i * 0.28 - (lobes - 1) * 0.10
        span = 0.45 + 0.12 * i + (0.12 if cls in ("as", "bs") else 0)
        d.ellipse(span, y, 0.30, 0.13, PLATE, angle=-25 + 12 * i, mirror=True)
        d.ellipse(span + 0.05, y, 0.15, 0.05, ACCENT, angle=-25 + 12 * i, mirror=True)
    if cls in ("ds", "cs", "bs"):
        # crescent wings sweeping forward
        pts = [(body_r * 0.8, 0.2)] + [(0.25 + 0.6 * xm.sin(t), 0.3 - 0.8 * xm.cos(t) * 0.9)
                                       for t in np.linspace(0.2, 1.4, 12)] + [(body_r * 0.8, 0.45)]
        d.poly(pts, PLATE, "copy")
    d.ellipse(0, -0.05, body_r * 0.55, 0.75, PLATE)
    vein = [(body_r * 0.45 * xm.sin(a) + body_r * 0.1, -0.55 + a / math.pi * 1.2) for a in np.linspace(0.1, 3.0, 12)]
    d.line(vein, 0.015, ACCENT, mirror=True)
    d.ellipse(0, -0.60, body_r * 0.45, 0.20, GLASS)
    for i in range(3 + lobes):
        d.ellipse(0, -0.2 + i * 0.18, body_r * 0.18, 0.05, ACCENT)
    d.engine(0, 0.88, 0.10)
    if cls in ("as", "bs"):
        d.engine(body_r * 0.7, 0.80, 0.08, mirror=True)


def trappist(d, cls):
    if cls == "sb":
        d.ngon(0, 0, 0.90, 6, PLATE, rot=math.pi / 6)
        d.ngon(0, 0, 0.78, 6, HULL, rot=math.pi / 6)
        for a in range(6):
            t = a * math.pi / 3
            d.ngon(0.62 * xm.cos(t), 0.62 * xm.sin(t), 0.20, 6, PLATE, rot=math.pi / 6)
            d.ngon(0.62 * xm.cos(t), 0.62 * xm.sin(t), 0.11, 6, ACCENT, rot=math.pi / 6)
        d.ngon(0, 0, 0.34, 6, PLATE, rot=math.pi / 6)
        d.ngon(0, 0, 0.22, 6, GLASS, rot=math.pi / 6)
        d.rect(-0.10, -0.99, 0.10, -0.72, HULL)
        d.rect(-0.05, -0.95, 0.05, -0.80, ACCENT)
        d.engine(0.0, 0.86, 0.10)
        return
    w = {"sc": 0.30, "ds": 0.34, "cs": 0.40, "as": 0.55, "bs": 0.50}[cls]
    d.poly([(0.0, -1.0), (w * 0.6, -0.85), (w * 0.6, -0.45), (w, -0.35), (w, 0.85), (w * 0.7, 0.95), (0.0, 0.95)], HULL)
    blocks = {"sc": 2, "ds": 3, "cs": 4, "as": 4, "bs": 5}[cls]
    for i in range(blocks):
        y0 = -0.30 + i * (1.15 / blocks)
        d.rect(w * 0.15, y0 + 0.03, w * 0.85, y0 + 1.15 / blocks - 0.03, PLATE, mirror=True)
    if cls in ("ds", "cs", "bs", "as"):
        span = {"ds": 0.62, "cs": 0.72, "as": 0.80, "bs": 0.88}[cls]
        d.poly([(w, 0.0), (span, 0.15), (span, 0.75), (w, 0.80)], PLATE, "copy")
        d.rect(span - 0.08, 0.10, span, 0.80, ACCENT, mirror=True)
    if cls in ("cs", "bs"):
        for y in (-0.15, 0.30) if cls == "cs" else (-0.25, 0.10, 0.45):
            d.ngon(0, y, 0.11, 6, DARK, rot=math.pi / 6)
            d.rect(-0.03, y - 0.28, 0.03, y, DARK)
    if cls == "as":
        for y in (0.0, 0.35):
            d.ngon(w + 0.08, y, 0.12, 6, HULL, mirror=True)
    for k in range(8):
        d.ellipse(w * 0.92, -0.25 + k * 0.14, 0.016, 0.016, DARK, mirror=True)
    d.rect(-w * 0.3, -0.78, w * 0.3, -0.52, GLASS)
    d.rect(w * 0.62, -0.30, w * 0.85, 0.85, ACCENT, mirror=True)
    n = 1 if cls == "sc" else 2
    if n == 1:
        d.engine(0.0, 0.94, 0.15)
    else:
        d.engine(w * 0.45, 0.94, 0.12, mirror=True)
    if cls == "bs":
        d.engine(0.0, 0.94, 0.12)


def wasp(d, cls):
    if cls == "sb":
        # a honeycomb hive: pointy-top hexagons on a hex grid, 19 cells
        cell = 0.21
        for q in range(-2, 3):
            for rr in range(-2, 3):
                if abs(q + rr) > 2:
                    continue
                x, y = cell * math.sqrt(3) * (q + rr / 2), cell * 1.5 * rr
                ring_n = max(abs(q), abs(rr), abs(q + rr))
                d.ngon(x, y, cell * 0.98, 6, PLATE if ring_n == 2 else HULL, rot=math.pi / 6)
                d.ngon(x, y, cell * 0.62, 6, ACCENT if (q - rr) % 3 == 0 else DARK, rot=math.pi / 6)
        d.ngon(0, 0, 0.12, 6, GLASS)
        d.poly([(0.06, -0.80), (0.10, -0.99), (0.0, -0.93)], ACCENT)
        d.engine(0.0, 0.88, 0.08)
        return
    seg = {"sc": 2, "ds": 3, "cs": 3, "as": 4, "bs": 5}[cls]
    wing = {"sc": 0.55, "ds": 0.75, "cs": 0.70, "as": 0.80, "bs": 0.95}[cls]
    thick = {"sc": 0.16, "ds": 0.16, "cs": 0.20, "as": 0.26, "bs": 0.24}[cls]
    # translucent-looking long wings from the thorax
    d.ellipse(wing * 0.55, -0.10, wing * 0.55, 0.12, PLATE, angle=18, mirror=True)
    if cls in ("cs", "as", "bs"):
        d.ellipse(wing * 0.45, 0.12, wing * 0.45, 0.09, PLATE, angle=32, mirror=True)
    # head with mandibles, thorax, striped abdomen
    d.ellipse(0, -0.72, thick * 0.9, 0.16, HULL)
    d.poly([(0.04, -0.84), (thick * 1.1, -0.98), (thick * 0.6, -0.80)], ACCENT, "copy")
    d.ellipse(thick * 0.5, -0.76, thick * 0.35, 0.07, GLASS, angle=20, mirror=True)
    d.ellipse(0, -0.30, thick * 1.25, 0.30, HULL)
    d.ellipse(0, -0.30, thick * 0.5, 0.20, PLATE)
    seg_len = 1.05 / seg
    for i in range(seg):
        y = 0.05 + seg_len * (i + 0.5)
        r = thick * (1.5 - 0.6 * i / max(1, seg - 1))
        d.ellipse(0, y, r, seg_len * 0.62, ACCENT if i % 2 == 0 else HULL)
        d.rect(-r * 0.9, y - 0.012, r * 0.9, y + 0.012, DARK)
    if cls in ("ds", "bs", "as"):
        d.line([(thick * 1.1, -0.35), (thick * 2.2, -0.55), (thick * 2.4, -0.75)], 0.03, HULL, mirror=True)
    d.poly([(0.03, 1.00), (0.0, 1.1), (-0.03, 1.00)], DARK, None)
    d.engine(thick * 0.8, -0.02, 0.06, mirror=True)


def pirate(d, cls, r):
    """Cobbled-together and lopsided: an old hull with bolted-on modules on one side."""
    if cls == "sb":
        pts = []
        for i in range(14):
            t = 2 * math.pi * i / 14
            rad = 0.72 + 0.14 * r.random()
            pts.append((rad * xm.cos(t), rad * xm.sin(t)))
        d.poly(pts, PLATE, None)
        d.ellipse(0.05, 0.05, 0.55, 0.50, HULL)
        d.rect(-0.95, -0.12, -0.40, 0.12, HULL)
        d.rect(0.30, -0.60, 0.60, -0.20, HULL)
        d.rect(0.10, 0.35, 0.80, 0.55, HULL)
        d.ngon(-0.25, -0.25, 0.18, 5, DARK)
        d.ellipse(0.1, 0.05, 0.18, 0.18, ACCENT)
        d.ellipse(0.1, 0.05, 0.09, 0.09, GLASS)
        skull(d, -0.55, 0.30, 0.13)
        d.poly([(0.0, -0.55), (0.08, -0.98), (-0.10, -0.90)], HULL, None)
        d.engine(0.45, 0.78, 0.09)
        d.engine(-0.35, 0.82, 0.07)
        return
    w = {"sc": 0.22, "ds": 0.26, "cs": 0.30, "as": 0.38, "bs": 0.36}[cls]
    d.poly([(0.0, -0.95), (w * 0.7, -0.6), (w, 0.0), (w * 0.9, 0.85), (0.0, 0.90)], HULL)
    # one wing longer than the other, a scrap plate bolted on
    span_r = {"sc": 0.55, "ds": 0.78, "cs": 0.70, "as": 0.80, "bs": 0.92}[cls]
    span_l = span_r * 0.7
    d.poly([(w * 0.9, 0.0), (span_r, 0.35), (span_r, 0.70), (w * 0.9, 0.55)], PLATE, None)
    d.poly([(-w * 0.9, 0.10), (-span_l, 0.50), (-span_l, 0.75), (-w * 0.9, 0.60)], HULL, None)
    d.rect(-w * 0.8, -0.35, -w * 0.1, -0.05, PLATE)
    d.rect(w * 0.2, 0.15, w * 0.8, 0.45, DARK)
    if cls in ("cs", "as", "bs"):
        d.rect(span_r - 0.14, 0.10, span_r, 0.85, HULL)
        d.engine(span_r - 0.07, 0.85, 0.06)
    if cls in ("as", "bs"):
        d.ellipse(-w - 0.15, -0.2, 0.14, 0.30, PLATE)
        d.ellipse(-w - 0.15, -0.2, 0.06, 0.18, ACCENT)
    if cls == "bs":
        d.ellipse(0.0, -0.3, 0.10, 0.10, DARK)
        d.rect(-0.03, -0.62, 0.03, -0.3, DARK)
    d.poly([(0.0, -0.75), (w * 0.4, -0.5), (0.0, -0.4), (-w * 0.3, -0.55)], GLASS, None)
    d.line([(-w * 0.9, 0.5), (span_r * 0.9, 0.45)], 0.03, ACCENT)
    if cls != "sc":
        skull(d, -w * 0.05, -0.05 if cls != "bs" else 0.05, w * 0.42)
    d.engine(w * 0.4, 0.90, 0.09)
    d.engine(-w * 0.45, 0.88, 0.07)


def render(race, cls):
    r = rng(f"ship-{race}-{cls}")
    d = Design(CLASS_SCALE[cls])
    if race == "pirate":
        pirate(d, cls, r)
    else:
        {"human": human, "glies": glies, "trappist": trappist, "wasp": wasp}[race](d, cls)
    mat = np.asarray(d.mat, dtype=np.uint8)
    pal = PALETTES[race]
    c = d.c
    mask = (mat > 0).astype(np.float32)

    # relief: a rounded bevel at every edge plus a gentle dome over the whole hull
    raised = np.zeros_like(mask)
    for m, hgt in ((HULL, 1.0), (PLATE, 0.7), (ACCENT, 1.15), (GLASS, 1.3), (ENGINE, 0.5), (DARK, 0.6), (BONE, 1.2)):
        raised[mat == m] = hgt
    px = c / 512.0
    height = blur(raised, 3 * px) * 0.6 + blur(mask, 14 * px) * 0.8 + blur(mask, 40 * px) * 0.6
    gy, gx = np.gradient(height)
    k = 28.0 / px
    nx, ny, nz = -gx * k, -gy * k, np.ones_like(gx)
    norm = np.sqrt(nx * nx + ny * ny + nz * nz)
    lx, ly, lz = -0.5, -0.65, 0.58
    ln = math.sqrt(lx * lx + ly * ly + lz * lz)
    lam = np.clip((nx * lx + ny * ly + nz * lz) / (norm * ln), 0, 1)
    hx, hy, hz = lx / ln, ly / ln, lz / ln + 1.0
    hn = math.sqrt(hx * hx + hy * hy + hz * hz)
    spec = xm.power(np.clip((nx * hx + ny * hy + nz * hz) / (norm * hn), 0, 1), 24)

    base = np.zeros((c, c, 3), dtype=np.float32)
    for m in (HULL, PLATE, ACCENT, GLASS, ENGINE, DARK, BONE):
        if m in pal:
            base[mat == m] = pal[m]
    # plating: faint random panels modulate the brightness inside the hull
    panels = Image.new("L", (c, c), 128)
    pd = ImageDraw.Draw(panels)
    for _ in range(int(260 * CLASS_SCALE[cls])):
        x, y = r.integers(0, c, 2)
        w, h = r.integers(int(8 * px), int(40 * px), 2)
        pd.rectangle([x, y, x + w, y + h], fill=int(r.integers(108, 150)))
    panel = np.asarray(panels, dtype=np.float32) / 128.0
    metal = (mat == HULL) | (mat == PLATE)
    base[metal] *= panel[metal][:, None]
    # seams between parts of different material
    seam = np.zeros_like(mask, dtype=bool)
    for sh in ((0, 2), (2, 0)):
        s = np.roll(mat, sh, axis=(0, 1))
        seam |= (s != mat)
    seam &= mat > 0
    shade = 0.30 + 0.85 * lam
    rgb = base * shade[..., None] + spec[..., None] * 0.45 * (metal | (mat == GLASS))[..., None]
    rgb[seam] *= 0.45
    rgb[mat == ENGINE] = np.array(pal[ENGINE]) * 0.6 + 0.4
    rgb[mat == GLASS] = rgb[mat == GLASS] * 0.5 + np.array(pal[GLASS]) * 0.55
    # darken the outline slightly so the shape stays readable on bright nebula patches
    edge = mask - blur(mask, 2 * px)
    rgb *= (1.0 - np.clip(edge * 2.0, 0, 0.5))[..., None]

    # engine glow behind each nozzle
    yy, xx = np.mgrid[0:c, 0:c].astype(np.float32)
    glow = np.zeros((c, c), dtype=np.float32)
    for (ex, ey, er) in d.engines:
        gx0, gy0 = d.p(ex, ey)
        rr = er * d.f * c / 2
        dx = (xx - gx0) / (rr * 1.1)
        dy = (yy - gy0) / (rr * 3.2)
        g = xm.exp(-(dx * dx + np.maximum(dy, -dy * 4) ** 2 * 1.0) * 1.6) * (yy > gy0 - rr * 0.3)
        glow = np.maximum(glow, g)
    glow *= 1.0 - mask * 0.9
    gcol = np.array(pal["glow"], dtype=np.float32)
    alpha = np.clip(mask + glow * 0.85, 0, 1)
    col = rgb * mask[..., None] + (gcol * 0.7 + 0.3 * glow[..., None]) * (glow * 0.85)[..., None]
    # premultiplied reduction to the final size
    col_s = downsample(np.clip(col, 0, 1), SUPER)
    a_s = downsample(alpha, SUPER)
    out = np.where(a_s[..., None] > 1e-4, col_s / np.maximum(a_s[..., None], 1e-4), 0)
    return to_image(np.clip(out, 0, 1), a_s)


def jobs():
    out = []
    for race in RACES:
        for cls in CLASSES:
            out.append((f"textures/{race}_{cls}.png", (render_job, race, cls)))
    return out


def render_job(path, race, cls):
    save_png(render(race, cls), path)
