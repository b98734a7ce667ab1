"""Planet pictures: lit spheres whose surface comes from 3D noise on the sphere, with a thin
atmosphere at the limb, on a transparent canvas."""
import math

import numpy as np

import exact as xm
from common import ValueNoise3, downsample, ramp, rng, save_png, to_image

SIZE = 512
SUPER = 2
RADIUS = 0.90  # sphere radius relative to the canvas half-size; the rest holds the atmosphere glow

KINDS = ["desert", "earth", "gas", "gliese", "ice", "jungle", "lava", "rock", "toxic", "trappist", "wasp"]


def sphere(n):
    """Unit-sphere coordinates of each pixel of an n x n canvas (a slight tilt shows the poles)."""
    v = (np.arange(n, dtype=np.float32) + 0.5) / n * 2 - 1
    x, y = np.meshgrid(v / RADIUS, v / RADIUS)
    rr = x * x + y * y
    inside = rr < 1
    z = np.sqrt(np.clip(1 - rr, 0, 1))
    tilt = math.radians(18)
    # rotate about the x axis so the north pole leans towards the viewer
    y2 = y * xm.cos(tilt) - z * xm.sin(tilt)
    z2 = y * xm.sin(tilt) + z * xm.cos(tilt)
    return x, y, z, x, y2, z2, rr, inside


def surface(kind, r, px, py, pz):
    """(albedo rgb, emissive rgb, specular weight, atmosphere rgb) for the points on the sphere."""
    noise = ValueNoise3(r)
    lat = py  # -1 north .. 1 south in picture terms
    zero = np.zeros(px.shape + (3,), np.float32)

    def fbm(s, octaves=6, gain=0.5, off=0.0):
        return noise.fbm(px * s + off, py * s + off * 0.7, pz * s - off * 0.3, octaves=octaves, gain=gain)

    if kind in ("earth", "gliese", "jungle"):
        h = fbm(2.2, 7)
        clouds = np.clip(fbm(3.5, 6, off=40.0) * 2.2 - 0.1, 0, 1)
        if kind == "earth":
            sea, land = 0.02, [(0, (0.20, 0.45, 0.18)), (0.35, (0.42, 0.55, 0.25)), (0.7, (0.55, 0.45, 0.30)),
                               (1.0, (0.85, 0.85, 0.85))]
            ocean = ramp((h + 0.6) / 0.62, [(0, (0.02, 0.08, 0.28)), (1, (0.08, 0.30, 0.60))])
            atmo = (0.45, 0.70, 1.00)
        elif kind == "gliese":
            sea, land = 0.12, [(0, (0.10, 0.55, 0.45)), (0.5, (0.30, 0.75, 0.40)), (1.0, (0.80, 0.95, 0.70))]
            ocean = ramp((h + 0.6) / 0.72, [(0, (0.02, 0.18, 0.22)), (1, (0.05, 0.45, 0.45))])
            atmo = (0.50, 1.00, 0.75)
        else:
            sea, land = -0.18, [(0, (0.05, 0.28, 0.08)), (0.5, (0.12, 0.42, 0.10)), (1.0, (0.30, 0.50, 0.15))]
            ocean = ramp((h + 0.6) / 0.42, [(0, (0.04, 0.18, 0.20)), (1, (0.10, 0.32, 0.30))])
            clouds = np.clip(fbm(5.0, 6, off=40.0) * 2.6 + 0.1, 0, 1)
            atmo = (0.55, 0.90, 0.55)
        is_land = h > sea
        lcol = ramp((h - sea) / 0.35, land)
        alb = np.where(is_land[..., None], lcol, ocean)
        if kind == "earth":
            cap = np.clip((np.abs(lat) - 0.80 + fbm(6, 3) * 0.08) * 12, 0, 1)
            alb = alb * (1 - cap[..., None]) + cap[..., None] * 0.92
        alb = alb * (1 - clouds[..., None] * 0.85) + clouds[..., None] * 0.93
        spec = np.where(is_land, 0.0, 0.5) * (1 - clouds)
        return alb, zero, spec, atmo
    if kind == "ice":
        h = fbm(2.5, 7)
        cracks = xm.exp(-np.abs(fbm(6.0, 4, off=9.0)) * 40)
        alb = ramp((h + 0.5), [(0, (0.55, 0.70, 0.85)), (0.5, (0.80, 0.90, 0.97)), (1, (0.97, 0.99, 1.0))])
        alb = alb * (1 - 0.45 * cracks[..., None]) + cracks[..., None] * np.array([0.15, 0.35, 0.55]) * 0.45
        return alb, zero, 0.35 * np.ones_like(h), (0.70, 0.85, 1.00)
    if kind == "desert":
        h = fbm(2.5, 6)
        dunes = xm.sin((py * 22 + fbm(4.0, 4, off=3.0) * 6)) * 0.5 + 0.5
        alb = ramp(h * 0.8 + 0.5 + dunes * 0.12, [(0, (0.55, 0.35, 0.18)), (0.5, (0.82, 0.62, 0.36)),
                                                   (1, (0.95, 0.84, 0.62))])
        return alb, zero, np.zeros_like(h), (1.00, 0.80, 0.55)
    if kind in ("gas", "wasp"):
        warp = fbm(3.0, 5, off=12.0)
        band = py * 7.5 + warp * 1.4
        b = xm.sin(band * math.pi) * 0.5 + 0.5
        fine = xm.sin(band * math.pi * 3.3 + warp * 3) * 0.5 + 0.5
        if kind == "gas":
            stops = [(0, (0.55, 0.38, 0.25)), (0.4, (0.80, 0.62, 0.42)), (0.7, (0.93, 0.85, 0.70)), (1, (0.70, 0.50, 0.35))]
            atmo = (1.00, 0.85, 0.65)
        else:
            stops = [(0, (0.20, 0.16, 0.08)), (0.45, (0.85, 0.66, 0.12)), (0.75, (1.0, 0.85, 0.30)), (1, (0.35, 0.25, 0.08))]
            atmo = (1.00, 0.85, 0.30)
        alb = ramp(b * 0.75 + fine * 0.25, stops)
        # a great storm
        sx, sy, sz = 0.45, 0.25, math.sqrt(1 - 0.45 * 0.45 - 0.25 * 0.25)
        dstorm = np.sqrt(((px - sx) / 1.6) ** 2 + ((py - sy) / 0.9) ** 2 + (pz - sz) ** 2) * 6
        storm = xm.exp(-dstorm * dstorm)
        alb = alb * (1 - storm[..., None] * 0.6) + storm[..., None] * np.array(stops[-1][1]) * 0.8
        return alb, zero, np.zeros_like(b), atmo
    if kind == "lava":
        h = fbm(2.5, 6)
        ridge = 1 - np.abs(fbm(4.0, 5, off=21.0))
        glow = xm.power(np.clip((ridge - 0.82) * 7, 0, 1), 1.5)
        alb = ramp(h + 0.5, [(0, (0.06, 0.04, 0.04)), (1, (0.25, 0.16, 0.12))])
        emis = ramp(glow, [(0, (0, 0, 0)), (0.4, (0.8, 0.15, 0.02)), (1, (1.0, 0.75, 0.25))]) * glow[..., None]
        return alb, emis, np.zeros_like(h), (1.00, 0.35, 0.10)
    if kind == "rock":
        h = fbm(3.0, 7)
        alb = ramp(h + 0.5, [(0, (0.25, 0.23, 0.22)), (0.6, (0.50, 0.47, 0.44)), (1, (0.66, 0.63, 0.60))])
        shade = np.zeros_like(h)
        for _ in range(38):
            c = r.standard_normal(3)
            c /= math.sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2])
            rad = 0.05 + 0.18 * xm.power(r.random(), 2)
            d = np.sqrt((px - c[0]) ** 2 + (py - c[1]) ** 2 + (pz - c[2]) ** 2) / rad
            bowl = np.where(d < 1, -0.35 * (1 - d * d), 0) + np.where((d > 0.85) & (d < 1.15), 0.25 * (1 - np.abs(d - 1) / 0.15), 0)
            shade += bowl
        alb = alb * (1 + shade[..., None])
        return alb, zero, np.zeros_like(h), (0.70, 0.70, 0.72)
    if kind == "toxic":
        swirl = fbm(2.0, 5, off=5.0)
        h = noise.fbm(px * 3 + swirl * 2, py * 3 + swirl, pz * 3, octaves=6)
        alb = ramp(h + 0.5, [(0, (0.30, 0.38, 0.06)), (0.5, (0.62, 0.72, 0.18)), (0.8, (0.85, 0.88, 0.40)),
                             (1, (0.55, 0.45, 0.10))])
        return alb, zero, 0.15 * np.ones_like(h), (0.75, 1.00, 0.30)
    if kind == "trappist":
        h = fbm(2.4, 7)
        sea = -0.05
        ocean = ramp((h + 0.6) / 0.55, [(0, (0.20, 0.05, 0.08)), (1, (0.45, 0.12, 0.12))])
        land = ramp((h - sea) / 0.45, [(0, (0.55, 0.25, 0.10)), (0.5, (0.80, 0.45, 0.18)), (1, (0.95, 0.75, 0.45))])
        alb = np.where((h > sea)[..., None], land, ocean)
        clouds = np.clip(fbm(3.5, 5, off=31.0) * 2.0 - 0.2, 0, 1)
        alb = alb * (1 - clouds[..., None] * 0.6) + clouds[..., None] * np.array([0.95, 0.80, 0.65]) * 0.6
        return alb, zero, np.where(h > sea, 0.0, 0.35), (1.00, 0.55, 0.30)
    raise ValueError(kind)


def render(kind):
    r = rng(f"planet-{kind}")
    n = SIZE * SUPER
    x, y, z, px, py, pz, rr, inside = sphere(n)
    alb, emis, spec_w, atmo = surface(kind, r, px, py, pz)
    lx, ly, lz = -0.55, -0.45, 0.70
    ln = math.sqrt(lx * lx + ly * ly + lz * lz)
    lx, ly, lz = lx / ln, ly / ln, lz / ln
    ndl = x * lx + y * ly + z * lz
    diffuse = xm.power(np.clip(ndl, 0, 1), 0.9)
    hz = lz + 1.0
    hn = math.sqrt(lx * lx + ly * ly + hz * hz)
    spec = xm.power(np.clip((x * lx + y * ly + z * hz) / hn, 0, 1), 40) * np.asarray(spec_w)
    atmo = np.array(atmo, np.float32)
    rim = xm.power(1 - z, 3)
    col = alb * (0.04 + 0.96 * diffuse[..., None]) + spec[..., None] * 0.6 + emis
    col += atmo * (rim * np.clip(ndl + 0.35, 0, 1) * 0.55)[..., None]
    # atmosphere halo just outside the limb, lit on the sun side
    dist = np.sqrt(rr)
    halo = np.clip(1 - (dist - 1) / 0.07, 0, 1) ** 2 * (dist >= 1)
    side = np.clip((x * lx + y * ly) / np.maximum(dist, 1e-6) + 0.4, 0, 1)
    alpha = np.where(inside, 1.0, halo * side * 0.8)
    col = np.where(inside[..., None], col, atmo * 1.1)
    col_p = np.clip(col, 0, 1) * alpha[..., None]
    col_s = downsample(col_p, SUPER)
    a_s = downsample(alpha.astype(np.float32), SUPER)
    out = np.where(a_s[..., None] > 1e-4, col_s / np.maximum(a_s[..., None], 1e-4), 0)
    return to_image(np.clip(out, 0, 1), a_s)


def render_job(path, kind):
    save_png(render(kind), path)


def jobs():
    return [(f"textures/planet_{k}.png", (render_job, k)) for k in KINDS]
