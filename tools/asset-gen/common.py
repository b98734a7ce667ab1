"""Shared helpers of the asset generator: seeded randomness, noise, drawing and PNG output."""
import io
import zlib

import numpy as np
from PIL import Image, ImageDraw

import exact as xm


def rng(name):
    """A random generator whose seed depends only on the asset's name."""
    return np.random.default_rng(zlib.crc32(name.encode()) + 1000003)


def save_png(img, path, palette_colors=None, dither=False):
    """Writes a PNG without time or text chunks; optionally quantised to a palette to keep it small
    (median cut for opaque pictures, octree where the palette must carry alpha). Dithering, for
    opaque pictures only, hides the steps of smooth gradients."""
    if palette_colors:
        method = Image.Quantize.MEDIANCUT if img.mode == "RGB" else Image.Quantize.FASTOCTREE
        quantised = img.quantize(colors=palette_colors, method=method)
        img = img.quantize(palette=quantised, dither=Image.Dither.FLOYDSTEINBERG) if dither else quantised
    buf = io.BytesIO()
    img.save(buf, format="PNG", optimize=True)
    with open(path, "wb") as f:
        f.write(buf.getvalue())


def to_image(rgb, alpha=None):
    """Float arrays in 0..1 (h, w, 3) and optional (h, w) alpha to an 8-bit Pillow image."""
    rgb8 = np.clip(np.rint(rgb * 255.0), 0, 255).astype(np.uint8)
    if alpha is None:
        return Image.fromarray(rgb8, "RGB")
    a8 = np.clip(np.rint(alpha * 255.0), 0, 255).astype(np.uint8)
    return Image.fromarray(np.dstack([rgb8, a8]), "RGBA")


def periodic_noise(r, size, beta, lowcut=1.0, highcut=None):
    """Tileable fractal noise by spectral synthesis: white noise shaped to a 1/f^beta spectrum.
    Returns values normalised to zero mean and unit deviation."""
    white = r.standard_normal((size, size)).astype(np.float32)
    spec = np.fft.rfft2(white)
    fy = np.fft.fftfreq(size)[:, None] * size
    fx = np.fft.rfftfreq(size)[None, :] * size
    f = np.sqrt(fx * fx + fy * fy)
    f[0, 0] = 1.0
    shape = 1.0 / xm.power(np.maximum(f, lowcut), beta / 1.0)
    if highcut:
        shape *= xm.exp(-(f / highcut) ** 2)
    shape[0, 0] = 0.0
    out = np.fft.irfft2(spec * shape, s=(size, size)).astype(np.float32)
    out -= out.mean()
    out /= out.std() + 1e-9
    return out


def upscale_periodic(a, factor):
    """Bicubic enlargement of a tileable float field that keeps it tileable."""
    n = a.shape[0]
    pad = 4
    big = np.pad(a, pad, mode="wrap")
    img = Image.fromarray(big.astype(np.float32), "F")
    m = (n + 2 * pad) * factor
    img = img.resize((m, m), Image.BICUBIC)
    out = np.asarray(img)[pad * factor:pad * factor + n * factor, pad * factor:pad * factor + n * factor]
    return np.ascontiguousarray(out)


class ValueNoise3:
    """Smooth 3D value noise on a periodic lattice, for textures wrapped on spheres."""

    def __init__(self, r, period=64):
        self.p = period
        self.v = r.random((period, period, period)).astype(np.float32) * 2.0 - 1.0

    def __call__(self, x, y, z):
        p = self.p
        xi, yi, zi = np.floor(x), np.floor(y), np.floor(z)
        fx, fy, fz = x - xi, y - yi, z - zi
        ux, uy, uz = (f * f * (3 - 2 * f) for f in (fx, fy, fz))
        xi = xi.astype(np.int64) % p
        yi = yi.astype(np.int64) % p
        zi = zi.astype(np.int64) % p
        x1, y1, z1 = (xi + 1) % p, (yi + 1) % p, (zi + 1) % p
        v = self.v

        def lerp(a, b, t):
            return a + (b - a) * t

        c00 = lerp(v[xi, yi, zi], v[x1, yi, zi], ux)
        c10 = lerp(v[xi, y1, zi], v[x1, y1, zi], ux)
        c01 = lerp(v[xi, yi, z1], v[x1, yi, z1], ux)
        c11 = lerp(v[xi, y1, z1], v[x1, y1, z1], ux)
        return lerp(lerp(c00, c10, uy), lerp(c01, c11, uy), uz)

    def fbm(self, x, y, z, octaves=5, lacunarity=2.0, gain=0.5):
        total = np.zeros_like(x, dtype=np.float32)
        amp, freq, norm = 1.0, 1.0, 0.0
        for o in range(octaves):
            total += amp * self(x * freq + o * 17.3, y * freq + o * 5.1, z * freq + o * 11.7)
            norm += amp
            amp *= gain
            freq *= lacunarity
        return total / norm


def ramp(t, stops):
    """Colour ramp: t in 0..1 (any shape) mapped through [(pos, (r, g, b)), ...] stops."""
    t = np.clip(t, 0.0, 1.0)
    pos = np.array([s[0] for s in stops], dtype=np.float32)
    cols = np.array([s[1] for s in stops], dtype=np.float32)
    out = np.empty(t.shape + (3,), dtype=np.float32)
    for c in range(3):
        out[..., c] = np.interp(t, pos, cols[:, c])
    return out


def blur(a, radius, wrap=False):
    """Gaussian blur of a float field (sigma = radius), by FFT; zero outside unless wrap."""
    a = np.asarray(a, dtype=np.float32)
    pad = 0 if wrap else int(3 * radius) + 1
    b = np.pad(a, pad) if pad else a
    h, w = b.shape
    fy = np.fft.fftfreq(h)[:, None]
    fx = np.fft.rfftfreq(w)[None, :]
    tf = xm.exp(-2 * ((np.pi * radius) * (np.pi * radius)) * (fx * fx + fy * fy))
    out = np.fft.irfft2(np.fft.rfft2(b) * tf, s=(h, w)).astype(np.float32)
    return out[pad:pad + a.shape[0], pad:pad + a.shape[1]] if pad else out


def mask_from(draw_fn, size):
    """Draws with draw_fn(ImageDraw) on a blank greyscale canvas and returns it as 0..1 floats."""
    img = Image.new("L", (size, size), 0)
    draw_fn(ImageDraw.Draw(img))
    return np.asarray(img, dtype=np.float32) / 255.0


def downsample(a, factor):
    """Box-filter reduction by an integer factor, for supersampled drawings."""
    h, w = a.shape[:2]
    return a.reshape(h // factor, factor, w // factor, factor, *a.shape[2:]).mean(axis=(1, 3))
