"""Flat pictures drawn with shapes: the planet markers (armies, fuel station, repair) and the four
faction emblems of the faction selection screen."""
import math

import numpy as np
from PIL import Image, ImageDraw

import exact as xm
from common import blur, downsample, save_png, to_image

SUPER = 4


class Canvas:
    """An RGBA float canvas drawn with Pillow shapes at SUPER times the final size."""

    def __init__(self, size):
        self.size = size
        self.n = size * SUPER
        self.rgb = np.zeros((self.n, self.n, 3), np.float32)
        self.a = np.zeros((self.n, self.n), np.float32)

    def shape(self, fn):
        img = Image.new("L", (self.n, self.n), 0)
        fn(ImageDraw.Draw(img), self.n / 2, self.n)
        return np.asarray(img, np.float32) / 255.0

    def paint(self, m, colour, opacity=1.0):
        c = np.asarray(colour, np.float32)
        m = m * opacity
        self.rgb = self.rgb * (1 - m[..., None]) + c * m[..., None]
        self.a = self.a + m * (1 - self.a)

    def paint_field(self, m, field):
        self.rgb = self.rgb * (1 - m[..., None]) + field * m[..., None]
        self.a = self.a + m * (1 - self.a)

    def image(self):
        col = downsample(self.rgb * self.a[..., None], SUPER)
        a = downsample(self.a, SUPER)
        out = np.where(a[..., None] > 1e-4, col / np.maximum(a[..., None], 1e-4), 0)
        return to_image(np.clip(out, 0, 1), a)


def radial(n, cx, cy):
    yy, xx = np.mgrid[0:n, 0:n].astype(np.float32)
    return np.sqrt((xx - cx) ** 2 + (yy - cy) ** 2), xm.arctan2(yy - cy, xx - cx)


def outline(c, m, width, colour=(0.03, 0.04, 0.07), opacity=0.85):
    """A dark rim around shape m, so the marker reads on light planets and dark space alike."""
    halo = np.clip(blur(m, width * SUPER) * 3.0, 0, 1)
    c.paint(halo, colour, opacity)


def badge(rim_colour):
    """A 256-pixel canvas with a dark round badge and a coloured rim, outlined for contrast."""
    c = Canvas(256)
    disc = c.shape(lambda d, h, n: d.ellipse([n * 0.08, n * 0.08, n * 0.92, n * 0.92], fill=255))
    outline(c, disc, 3)
    c.paint(disc, (0.16, 0.20, 0.28))
    inner = c.shape(lambda d, h, n: d.ellipse([n * 0.13, n * 0.13, n * 0.87, n * 0.87], fill=255))
    c.paint(disc - inner, rim_colour)
    return c


def armies(path):
    """Three stacked chevrons on a round badge: troops."""
    c = badge((0.90, 0.78, 0.40))

    def chevrons(d, h, n):
        for i in range(3):
            y = n * (0.30 + 0.15 * i)
            t = n * 0.07
            d.polygon([(n * 0.25, y + t), (h, y - n * 0.05), (n * 0.75, y + t), (n * 0.75, y + t * 2.2),
                       (h, y + t * 2.2 - n * 0.12), (n * 0.25, y + t * 2.2)], fill=255)
    c.paint(c.shape(chevrons), (0.98, 0.88, 0.50))
    save_png(c.image(), path)


def fuelstation(path):
    """A fuel drop on a round badge."""
    c = badge((1.00, 0.62, 0.18))

    def drop(d, h, n):
        pts = []
        for i in range(60):
            t = math.pi * 2 * i / 60
            # a teardrop: circle below, pointed top
            rr = n * 0.20
            x = h + rr * xm.sin(t) * xm.power(abs(xm.sin(t / 2)), 0.9) * 1.15
            y = n * 0.56 - rr * xm.cos(t) * 1.25
            pts.append((x, y))
        d.polygon(pts, fill=255)
    dm = c.shape(drop)
    yy = np.linspace(0, 1, c.n, dtype=np.float32)[:, None, None]
    grad = np.array([1.0, 0.80, 0.30], np.float32) * (1.1 - 0.5 * yy) * np.ones((1, c.n, 1), np.float32)
    c.paint_field(dm, np.clip(grad, 0, 1))
    hl = c.shape(lambda d, h, n: d.ellipse([h - n * 0.09, n * 0.50, h - n * 0.03, n * 0.62], fill=255))
    c.paint(hl, (1, 1, 0.9), 0.7)
    save_png(c.image(), path)


def repair(path):
    """A ring of segments with four crosses: shown turning around a repairing ship, and small on
    planets with a repair facility."""
    c = Canvas(512)
    n = c.n
    dist, ang = radial(n, n / 2, n / 2)
    r0, r1 = n * 0.40, n * 0.46
    seg = (xm.cos(ang * 12) > -0.55).astype(np.float32)
    ring = ((dist > r0) & (dist < r1)).astype(np.float32)
    ring = blur(ring * seg, 1.2 * SUPER / 2)
    outline(c, ring, 2, opacity=0.6)
    c.paint(ring, (0.35, 1.00, 0.55))
    glow = xm.exp(-((dist - (r0 + r1) / 2) / (n * 0.05)) ** 2) * 0.35
    c.paint(glow, (0.35, 1.00, 0.55), 1.0)

    def crosses(d, h, nn):
        for k in range(4):
            t = math.pi / 4 + k * math.pi / 2
            cx, cy = h + xm.cos(t) * nn * 0.43, h + xm.sin(t) * nn * 0.43
            s, w = nn * 0.045, nn * 0.014
            d.rectangle([cx - s, cy - w, cx + s, cy + w], fill=255)
            d.rectangle([cx - w, cy - s, cx + w, cy + s], fill=255)
    cm = c.shape(crosses)
    disc = c.shape(lambda d, h, nn: [d.ellipse([h + xm.cos(math.pi / 4 + k * math.pi / 2) * nn * 0.43 - nn * 0.065,
                                                h + xm.sin(math.pi / 4 + k * math.pi / 2) * nn * 0.43 - nn * 0.065,
                                                h + xm.cos(math.pi / 4 + k * math.pi / 2) * nn * 0.43 + nn * 0.065,
                                                h + xm.sin(math.pi / 4 + k * math.pi / 2) * nn * 0.43 + nn * 0.065],
                                               fill=255) for k in range(4)])
    c.paint(disc, (0.05, 0.25, 0.12))
    c.paint(cm, (0.85, 1.00, 0.88))
    save_png(c.image(), path)


TEAM = {
    1: ((0.22, 0.52, 1.00), (0.80, 0.82, 0.86)),   # Humans: blue on silver
    2: ((0.40, 0.92, 0.52), (0.20, 0.50, 0.44)),   # Gliesenians: green on teal
    3: ((1.00, 0.50, 0.20), (0.62, 0.45, 0.32)),   # Trappists: orange on copper
    4: ((1.00, 0.82, 0.12), (0.16, 0.15, 0.14)),   # Waspians: yellow on black
}


def team_image(path, team):
    """A round badge with the faction's emblem in its colours."""
    accent, metal = TEAM[team]
    c = Canvas(512)
    n = c.n
    dist, ang = radial(n, n / 2, n / 2)
    disc = np.clip((n * 0.47 - dist) / SUPER, 0, 1)
    yy = np.linspace(0, 1, n, dtype=np.float32)[:, None]
    bg = np.array([0.06, 0.08, 0.14], np.float32) + np.array(accent, np.float32) * 0.18 * (1 - yy)[..., None]
    c.paint_field(disc, np.broadcast_to(bg, (n, n, 3)).copy())
    rim = np.clip((n * 0.47 - dist) / SUPER, 0, 1) * np.clip((dist - n * 0.43) / SUPER, 0, 1)
    c.paint(rim, accent)
    inner_rim = np.clip((n * 0.415 - dist) / SUPER, 0, 1) * np.clip((dist - n * 0.405) / SUPER, 0, 1)
    c.paint(inner_rim, metal)

    def emblem(d, h, nn):
        if team == 1:  # a winged chevron pointing up
            d.polygon([(h, nn * 0.20), (nn * 0.70, nn * 0.62), (h, nn * 0.50), (nn * 0.30, nn * 0.62)], fill=255)
            d.polygon([(h, nn * 0.56), (nn * 0.78, nn * 0.74), (h, nn * 0.66), (nn * 0.22, nn * 0.74)], fill=255)
        elif team == 2:  # three orbs around a core
            for k in range(3):
                t = -math.pi / 2 + k * 2 * math.pi / 3
                cx, cy = h + xm.cos(t) * nn * 0.16, h + xm.sin(t) * nn * 0.16
                d.ellipse([cx - nn * 0.11, cy - nn * 0.11, cx + nn * 0.11, cy + nn * 0.11], fill=255)
            d.ellipse([h - nn * 0.07, h - nn * 0.07, h + nn * 0.07, h + nn * 0.07], fill=0)
        elif team == 3:  # a cog around a hexagon
            pts = []
            for k in range(48):
                t = k * 2 * math.pi / 48
                rr = nn * (0.27 if (k // 3) % 2 == 0 else 0.22)
                pts.append((h + xm.cos(t) * rr, h + xm.sin(t) * rr))
            d.polygon(pts, fill=255)
            d.polygon([(h + xm.cos(t) * nn * 0.12, h + xm.sin(t) * nn * 0.12)
                       for t in np.arange(6) * math.pi / 3 + math.pi / 6], fill=0)
        else:  # a stinger and two wings
            d.polygon([(h, nn * 0.78), (nn * 0.58, nn * 0.40), (h, nn * 0.22), (nn * 0.42, nn * 0.40)], fill=255)
            d.ellipse([nn * 0.16, nn * 0.30, nn * 0.44, nn * 0.44], fill=255)
            d.ellipse([nn * 0.56, nn * 0.30, nn * 0.84, nn * 0.44], fill=255)
            d.rectangle([nn * 0.44, nn * 0.44, nn * 0.56, nn * 0.48], fill=0)
            d.rectangle([nn * 0.44, nn * 0.54, nn * 0.56, nn * 0.58], fill=0)
    em = c.shape(emblem)
    shadow = np.roll(blur(em, 3 * SUPER), (3 * SUPER, 3 * SUPER), axis=(0, 1)) * disc
    c.paint(shadow, (0, 0, 0), 0.6)
    shade = (1.15 - 0.45 * yy)[..., None] * np.array(accent, np.float32)
    c.paint_field(em, np.clip(np.broadcast_to(shade, (n, n, 3)), 0, 1).copy())
    save_png(c.image(), path)


def jobs():
    out = [("textures/armies.png", (armies,)), ("textures/fuelstation.png", (fuelstation,)),
           ("textures/repair.png", (repair,))]
    out += [(f"textures/team{t}_image.png", (team_image, t)) for t in (1, 2, 3, 4)]
    return out
