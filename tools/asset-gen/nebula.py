"""The 4096 x 4096 background: coloured nebula clouds and stars, tileable in both directions
(periodic noise, stars wrapped around the edges), stored as a dithered 256-colour palette PNG."""
import numpy as np

import exact as xm
from common import periodic_noise, ramp, rng, save_png, to_image, upscale_periodic

SIZE = 4096
BASE = 1024  # the clouds are made at this size and enlarged; the stars are drawn at full size


def render():
    r = rng("nebula")
    f = SIZE // BASE
    a = periodic_noise(r, BASE, 2.3, lowcut=2.0)
    b = periodic_noise(r, BASE, 2.0, lowcut=3.0)
    c = periodic_noise(r, BASE, 1.6, lowcut=4.0)
    dens = xm.power(np.clip(a * 0.45 + c * 0.25 + 0.15, 0, None), 1.6)
    dens2 = xm.power(np.clip(b * 0.5 + c * 0.2 - 0.1, 0, None), 1.8)
    hue = np.clip(b * 0.35 + 0.5, 0, 1)
    col1 = ramp(hue, [(0, (0.18, 0.10, 0.42)), (0.5, (0.08, 0.22, 0.48)), (1, (0.05, 0.38, 0.45))])
    col2 = ramp(np.clip(a * 0.3 + 0.5, 0, 1), [(0, (0.45, 0.10, 0.30)), (1, (0.60, 0.25, 0.15))])
    sky = np.array([0.012, 0.016, 0.035], np.float32)
    rgb_small = sky + col1 * (dens * 0.40)[..., None] + col2 * (dens2 * 0.28)[..., None]
    rgb = np.dstack([upscale_periodic(rgb_small[..., k], f) for k in range(3)])
    # stars: many faint ones, fewer bright ones with a soft glow, all wrapped around the edges
    n = SIZE
    for count, bright, spread in ((60000, 0.35, 0), (5000, 0.75, 1), (500, 1.0, 2)):
        xs = r.integers(0, n, count)
        ys = r.integers(0, n, count)
        lum = bright * (0.4 + 0.6 * r.random(count))
        tint = ramp(r.random(count), [(0, (0.75, 0.82, 1.0)), (0.7, (1.0, 1.0, 1.0)), (1, (1.0, 0.85, 0.65))])
        for oy in range(-spread, spread + 1):
            for ox in range(-spread, spread + 1):
                w = xm.exp(-(ox * ox + oy * oy) / (0.6 * max(spread, 0.5) * max(spread, 0.5))) if spread else 1.0
                np.add.at(rgb, ((ys + oy) % n, (xs + ox) % n), tint * (lum * w)[:, None])
    return to_image(np.clip(rgb, 0, 1))


def render_job(path):
    save_png(render(), path, palette_colors=256, dither=True)


render_job.cost = 40


def jobs():
    return [("textures/nebula.png", (render_job,))]
