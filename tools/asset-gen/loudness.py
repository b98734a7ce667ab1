"""Integrated loudness after ITU-R BS.1770 (K-weighting, 400 ms blocks with 75 % overlap,
absolute gate at -70 LUFS, relative gate 10 LU below), in numpy only."""
import ctypes
import math
import os
from functools import lru_cache

import numpy as np

import exact as xm

# The two K-weighting stages (a high shelf for the head, then the RLB high-pass), given by their
# analogue parameters so they can be built for any sample rate.
SHELF_GAIN_DB, SHELF_Q, SHELF_FC = 3.999843853973347, 0.7071752369554196, 1681.974450955533
HPF_Q, HPF_FC = 0.5003270373238773, 38.13547087602444
IMPULSE = 1 << 15
# libmpg123's constants (mpg123.h, fmt123.h)
MPG123_ADD_FLAGS, MPG123_GAPLESS, MPG123_FORCE_FLOAT = 2, 0x40, 0x400
MPG123_ENC_FLOAT_32, MPG123_DONE, MPG123_NEW_FORMAT = 0x200, -12, -11


def k_coefficients(fs):
    """((b, a) of the shelf, (b, a) of the high-pass) for sample rate fs, by the bilinear
    transform of the analogue prototypes; at 48 kHz they equal the published coefficients."""
    k = xm.tan(math.pi * SHELF_FC / fs)
    vh = xm.power(10.0, SHELF_GAIN_DB / 20)
    vb = xm.power(vh, 0.4996667741545416)
    a0 = 1 + k / SHELF_Q + k * k
    shelf = ([(vh + vb * k / SHELF_Q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / SHELF_Q + k * k) / a0],
             [1.0, 2 * (k * k - 1) / a0, (1 - k / SHELF_Q + k * k) / a0])
    k = xm.tan(math.pi * HPF_FC / fs)
    a0 = 1 + k / HPF_Q + k * k
    hpf = ([1.0, -2.0, 1.0], [1.0, 2 * (k * k - 1) / a0, (1 - k / HPF_Q + k * k) / a0])
    return shelf, hpf


def _impulse(b, a, n):
    x1 = x2 = y1 = y2 = 0.0
    out = np.empty(n)
    for i in range(n):
        x0 = 1.0 if i == 0 else 0.0
        y0 = b[0] * x0 + b[1] * x1 + b[2] * x2 - a[1] * y1 - a[2] * y2
        out[i] = y0
        x2, x1, y2, y1 = x1, x0, y1, y0
    return out


@lru_cache(maxsize=4)
def k_impulse(fs):
    """Impulse response of the whole K-weighting filter; both stages decay far below the 16-bit
    floor within it, so convolving with it equals running the recursive filters."""
    shelf, hpf = k_coefficients(fs)
    # the convolution as shifted sums, not np.convolve, whose dot product may come from a BLAS
    # that sums in a CPU-dependent order
    a, b = _impulse(*shelf, IMPULSE), _impulse(*hpf, IMPULSE)
    h = np.zeros(IMPULSE)
    for i in range(IMPULSE):
        h[i:] += a[i] * b[:IMPULSE - i]
    return h


def k_weight(x, fs):
    h = k_impulse(fs)
    n = len(x) + len(h)
    size = 1 << (n - 1).bit_length()
    y = np.fft.irfft(np.fft.rfft(x, size) * np.fft.rfft(h, size), size)
    return y[:len(x)]


def integrated(samples, fs):
    """Integrated loudness in LUFS of samples (n,) or (n, channels), channel weights 1.
    A sound shorter than one 400 ms block is measured as that block, padded with silence."""
    x = np.asarray(samples, dtype=np.float64)
    if x.ndim == 1:
        x = x[:, None]
    block, hop = int(round(0.4 * fs)), int(round(0.1 * fs))
    if len(x) < block:
        x = np.vstack([x, np.zeros((block - len(x), x.shape[1]))])
    power = np.zeros(len(x))
    for ch in range(x.shape[1]):
        power += k_weight(x[:, ch], fs) ** 2
    cum = np.concatenate([[0.0], np.cumsum(power)])
    starts = np.arange(0, len(x) - block + 1, hop)
    z = (cum[starts + block] - cum[starts]) / block
    with np.errstate(divide="ignore"):
        lj = -0.691 + 10 * xm.log10(z)
    z_abs = z[lj > -70]
    if len(z_abs) == 0:
        return float("-inf")
    gamma_r = -0.691 + 10 * xm.log10(z_abs.mean()) - 10
    z_rel = z[(lj > -70) & (lj > gamma_r)]
    return -0.691 + 10 * xm.log10(z_rel.mean())



def decode(path):
    """Decodes an MP3 file with libmpg123, as the client's mixer does: gapless, so the encoder's
    delay and padding are trimmed. Returns (samples (n, channels) as floats, sample rate)."""
    lib = ctypes.CDLL("libmpg123.so.0")
    lib.mpg123_new.restype = ctypes.c_void_p
    lib.mpg123_new.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]
    lib.mpg123_param.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_long, ctypes.c_double]
    lib.mpg123_init()
    err = ctypes.c_int(0)
    # the portable C decoder, not the one picked for this CPU (SSE, AVX), whose float output
    # differs in the last bits: the generator adjusts gains by what it measures here
    h = ctypes.c_void_p(lib.mpg123_new(b"generic", ctypes.byref(err)))
    if not h.value:
        raise RuntimeError(f"libmpg123: no decoder handle ({err.value})")
    try:
        lib.mpg123_param(h, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_FORCE_FLOAT, 0.0)
        if lib.mpg123_open(h, os.fsencode(path)) != 0:
            raise ValueError(f"{path}: libmpg123 cannot open it")
        rate, channels, enc = ctypes.c_long(0), ctypes.c_int(0), ctypes.c_int(0)
        if lib.mpg123_getformat(h, ctypes.byref(rate), ctypes.byref(channels), ctypes.byref(enc)) != 0:
            raise ValueError(f"{path}: libmpg123 finds no audio format")
        if enc.value != MPG123_ENC_FLOAT_32:
            raise RuntimeError(f"libmpg123 decodes to encoding {enc.value:#x}, not 32-bit floats")
        chunks = []
        buf = ctypes.create_string_buffer(1 << 16)
        done = ctypes.c_size_t(0)
        while True:
            rc = lib.mpg123_read(h, buf, ctypes.c_size_t(len(buf)), ctypes.byref(done))
            chunks.append(buf.raw[:done.value])
            if rc == MPG123_DONE:
                break
            if rc not in (0, MPG123_NEW_FORMAT):
                raise ValueError(f"{path}: libmpg123 stops with code {rc}")
        lib.mpg123_close(h)
    finally:
        lib.mpg123_delete(h)
    x = np.frombuffer(b"".join(chunks), dtype="<f4").reshape(-1, channels.value)
    return x.astype(np.float64), int(rate.value)
