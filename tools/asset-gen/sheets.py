"""Sprite sheets: the torpedo (20 pulsing flight frames, then 10 burst frames, 64 x 64 each, in one
row; drawn in white so the faction tint colours it) and the ship explosion (49 frames of 512 x 512
on a 7 x 7 grid: flash, fireball, debris, smoke, fade). Every frame is centred on its tile."""
import math

import numpy as np
from PIL import Image

import exact as xm
from common import downsample, periodic_noise, ramp, rng, save_png, to_image

TORPEDO_TILE, TORPEDO_FLIGHT, TORPEDO_BURST = 64, 20, 10
EXPLOSION_TILE, EXPLOSION_GRID = 512, 7


def torpedo_frame(i, r_sparks):
    s = 4
    n = TORPEDO_TILE * s
    yy, xx = np.mgrid[0:n, 0:n].astype(np.float32)
    dx, dy = (xx - n / 2 + 0.5) / n, (yy - n / 2 + 0.5) / n
    d = np.sqrt(dx * dx + dy * dy)
    ang = xm.arctan2(dy, dx)
    if i < TORPEDO_FLIGHT:
        ph = 2 * math.pi * i / TORPEDO_FLIGHT
        pulse = 0.5 + 0.5 * xm.sin(ph)
        core_r = 0.07 + 0.025 * pulse
        core = xm.exp(-(d / core_r) ** 2 * 1.5)
        halo = xm.exp(-(d / (0.20 + 0.06 * pulse)) ** 2) * (0.45 + 0.25 * pulse)
        rays = (xm.power(xm.cos(ang * 4 + ph), 16) + xm.power(xm.cos(ang * 4 - ph + 0.8), 16)) * xm.exp(-d / 0.16) * 0.6
        a = np.clip(core + halo + rays * (d > 0.02), 0, 1)
        white = np.clip(core * 1.2, 0, 1)
    else:
        t = (i - TORPEDO_FLIGHT + 1) / (TORPEDO_BURST + 1)
        rad = 0.08 + 0.36 * xm.power(t, 0.7)
        ring = xm.exp(-((d - rad) / (0.03 + 0.04 * t)) ** 2) * xm.power(1 - t, 0.8)
        flash = xm.exp(-(d / (0.12 * (1 - t) + 0.02)) ** 2) * ((1 - t) * (1 - t))
        sparks = np.zeros_like(d)
        for (a0, v) in r_sparks:
            sx, sy = xm.cos(a0) * v * rad * 1.1, xm.sin(a0) * v * rad * 1.1
            sparks += xm.exp(-(((dx - sx) ** 2 + (dy - sy) ** 2) / 0.0004)) * (1 - t)
        a = np.clip(ring + flash + sparks, 0, 1)
        white = np.clip(flash * 1.5 + sparks, 0, 1)
    a *= np.clip((0.47 - d) / 0.10, 0, 1)  # nothing reaches the tile's edge
    # near white in the core, a light grey glow outside: the sprite colour tints the glow most
    grey = 0.72 + 0.28 * white
    rgb = np.repeat(grey[..., None], 3, axis=2)
    return downsample(rgb * a[..., None], s), downsample(a, s)


def torpedo(path):
    r = rng("torpedo")
    sparks = [(r.random() * 2 * math.pi, 0.7 + 0.5 * r.random()) for _ in range(10)]
    w = TORPEDO_TILE * (TORPEDO_FLIGHT + TORPEDO_BURST)
    col = np.zeros((TORPEDO_TILE, w, 3), np.float32)
    alpha = np.zeros((TORPEDO_TILE, w), np.float32)
    for i in range(TORPEDO_FLIGHT + TORPEDO_BURST):
        c, a = torpedo_frame(i, sparks)
        col[:, i * TORPEDO_TILE:(i + 1) * TORPEDO_TILE] = c
        alpha[:, i * TORPEDO_TILE:(i + 1) * TORPEDO_TILE] = a
    out = np.where(alpha[..., None] > 1e-4, col / np.maximum(alpha[..., None], 1e-4), 0)
    save_png(to_image(np.clip(out, 0, 1), alpha), path)


FIRE = [(0.0, (0.10, 0.02, 0.01)), (0.25, (0.55, 0.08, 0.02)), (0.5, (0.95, 0.35, 0.05)),
        (0.75, (1.00, 0.72, 0.25)), (1.0, (1.00, 0.97, 0.85))]


def explosion(path):
    r = rng("ship-explosion")
    n = EXPLOSION_TILE
    frames = EXPLOSION_GRID * EXPLOSION_GRID
    # one tileable turbulence field, sampled at a growing scale for every frame
    turb = periodic_noise(r, 256, 2.2) * 0.7 + periodic_noise(r, 256, 1.5) * 0.3
    yy, xx = np.mgrid[0:n, 0:n].astype(np.float32)
    dx, dy = (xx - n / 2 + 0.5) / (n / 2), (yy - n / 2 + 0.5) / (n / 2)
    d = np.sqrt(dx * dx + dy * dy)
    ang = xm.arctan2(dy, dx)
    edge_noise = periodic_noise(r, 256, 1.8)
    window = np.clip((0.97 - d) / 0.12, 0, 1)  # nothing reaches the tile's edge
    debris = [(r.random() * 2 * math.pi, 0.5 + 0.6 * r.random(), 0.5 + r.random()) for _ in range(36)]
    sheet = Image.new("RGBA", (n * EXPLOSION_GRID, n * EXPLOSION_GRID), (0, 0, 0, 0))
    def sample(field, x, y):
        """Bilinear look-up in a tileable field at fractional pixel coordinates."""
        m = field.shape[0]
        x0, y0 = np.floor(x), np.floor(y)
        fx, fy = x - x0, y - y0
        x0 = x0.astype(np.int64) % m
        y0 = y0.astype(np.int64) % m
        x1, y1 = (x0 + 1) % m, (y0 + 1) % m
        top = field[y0, x0] * (1 - fx) + field[y0, x1] * fx
        bot = field[y1, x0] * (1 - fx) + field[y1, x1] * fx
        return top * (1 - fy) + bot * fy

    for i in range(frames):
        t = i / (frames - 1)
        radius = 0.16 + 0.56 * (1 - xm.power(1 - t, 2.5))
        # the pattern grows with the cloud and drifts slowly, so the billows roll outwards
        k = 60.0 / (0.5 + radius)
        tn = sample(turb, dx * k + 40 * t, dy * k - 25 * t) * 0.7 + sample(turb, dx * k * 2.3 + 91, dy * k * 2.3 + 13) * 0.3
        # the outline: lobes from noise around a circle, without the first harmonic that would
        # push the cloud off its tile's centre
        around = np.linspace(-math.pi, math.pi, 1024, endpoint=False)
        rim1 = sample(edge_noise, xm.cos(around) * 40 + 128, xm.sin(around) * 40 + 128 + 20 * t)
        spec = np.fft.rfft(rim1)
        spec[:2] = 0
        spec[14:] *= 0.25
        rim1 = np.fft.irfft(spec, 1024)
        rim1 /= rim1.std() + 1e-9
        rim = rim1[((ang + math.pi) / (2 * math.pi) * 1024).astype(np.int64) % 1024] * 0.7
        edge = radius * (1 + 0.16 * rim + 0.06 * tn)
        body = np.clip((edge - d) / (0.05 + 0.20 * t), 0, 1)
        heat = np.clip((1 - t * 1.35) * (1.25 - d / (edge + 1e-3)) * 1.5 + tn * 0.15, 0, 1)
        fire = ramp(heat, FIRE)
        smoke_level = np.clip((t - 0.15) * 1.8, 0, 1)
        smoke = np.array([0.30, 0.27, 0.25], np.float32) * (0.75 + 0.35 * (tn[..., None] * 0.5 + 0.5))
        mix = np.clip(smoke_level * (1.2 - heat * 1.6), 0, 1)[..., None]
        rgb = fire * (1 - mix) + smoke * mix
        fade = 1 - 0.93 * xm.power(np.clip((t - 0.70) / 0.30, 0, 1), 1.3)
        a = body * (0.85 + 0.15 * np.clip(tn, -1, 1)) * fade
        # the smoke opens up from the middle late on
        a *= 1 - np.clip((t - 0.55) * 1.6, 0, 0.75) * xm.power(np.clip(1 - d / (radius + 1e-3), 0, 1), 0.7)
        # the first frames: a white flash
        if t < 0.12:
            fl = xm.exp(-(d / (0.15 + 1.6 * t)) ** 2) * (1 - t / 0.12)
            rgb = rgb * (1 - fl[..., None]) + fl[..., None]
            a = np.maximum(a, fl)
        # glowing debris flying out and cooling
        if t < 0.75:
            for (a0, v0, ln) in debris:
                dist = v0 * (0.12 + 0.95 * xm.power(t, 0.6))
                if dist > 0.9:
                    continue
                px, py = xm.cos(a0) * dist, xm.sin(a0) * dist
                along = (dx - px) * xm.cos(a0) + (dy - py) * xm.sin(a0)
                across = -(dx - px) * xm.sin(a0) + (dy - py) * xm.cos(a0)
                streak = xm.exp(-(across / 0.008) ** 2 - (np.maximum(along, -along * 3) / (0.03 * ln)) ** 2)
                k = (1 - t / 0.75) * streak
                rgb = rgb * (1 - k[..., None]) + np.array([1.0, 0.8, 0.45], np.float32) * k[..., None]
                a = np.maximum(a, k)
        img = to_image(np.clip(rgb, 0, 1), np.clip(a * window, 0, 1))
        sheet.paste(img, ((i % EXPLOSION_GRID) * n, (i // EXPLOSION_GRID) * n))
    save_png(sheet, path, palette_colors=256)


explosion.cost = 30
torpedo.cost = 2


def jobs():
    return [("textures/torpedo_sheet.png", (torpedo,)), ("textures/ship_explosion_sheet.png", (explosion,))]
