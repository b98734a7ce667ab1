"""Elementary functions built only from operations that IEEE 754 rounds exactly (+, -, *, /,
sqrt, floor, rint, ldexp, frexp), so they give the same bits on every x86-64 machine.

NumPy picks its exp, log, sin, cos, power, tanh and arctan2 loops by the CPU it runs on
(AVX2, AVX-512, or the C library's scalar code, which itself has FMA variants), and these differ in
the last bits. A generated picture or sound must not depend on that, so every generator module
takes its transcendental functions from here. The results are accurate to a few units in the last
place over the ranges the generator uses (tanh near 0: to 1e-11), which is all a picture or a sound
needs.

Each function takes NumPy arrays or Python numbers and follows NumPy's casting: a float32 array in
gives a float32 array out, Python numbers give a NumPy float64 scalar."""
import math

import numpy as np

# ln 2 split so that k * LN2_HI is exact for |k| < 2^20 (the upper 32 bits of ln 2)
LN2_HI = 6.93147180369123816490e-01
LN2_LO = 1.90821492927058770002e-10
INV_LN2 = 1.44269504088896338700e+00
# pi / 2 in three 33-bit parts, so that k * part is exact for |k| < 2^20
PIO2_1 = 1.57079632673412561417e+00
PIO2_2 = 6.07710050630396597660e-11
PIO2_3 = 2.02226624871116645580e-21
TWO_OVER_PI = 6.36619772367581382433e-01
PI = math.pi  # the double nearest pi: a literal, not a computed value
SQRT_HALF = 0.70710678118654752440
INV_LN10 = 0.43429448190325182765

# Taylor coefficients as correctly rounded quotients of exact integers
_EXP_C = [1.0 / math.factorial(n) for n in range(14)]
_SIN_C = [(-1.0) ** k / math.factorial(2 * k + 1) for k in range(9)]   # r, r^3, ... r^17
_COS_C = [(-1.0) ** k / math.factorial(2 * k) for k in range(10)]      # 1, r^2, ... r^18
_ATANH_C = [1.0 / (2 * k + 1) for k in range(12)]                       # s, s^3/3, ... s^23/23
_ATAN_C = [(-1.0) ** k / (2 * k + 1) for k in range(14)]                # c, -c^3/3, ...


def _args(*xs):
    """The inputs as float64 arrays, and the dtype NumPy would give their result."""
    xs = [x if np.isscalar(x) or isinstance(x, np.ndarray) else np.asarray(x) for x in xs]
    dtype = np.result_type(*xs, 1.0)
    return [np.asarray(x, dtype=np.float64) for x in xs], dtype, all(np.ndim(x) == 0 for x in xs)


def _out(v, dtype, scalar):
    v = np.asarray(v, dtype=np.float64)
    if dtype != np.float64:
        v = v.astype(dtype)
    return v[()] if scalar else v


def _horner(z, coeffs):
    p = np.full_like(z, coeffs[-1])
    for c in reversed(coeffs[:-1]):
        p = p * z + c
    return p


def _exp(x):
    finite = np.isfinite(x)
    xc = np.where(finite, np.clip(x, -708.0, 709.0), 0.0)
    k = np.rint(xc * INV_LN2)
    r = (xc - k * LN2_HI) - k * LN2_LO  # |r| <= 0.35
    v = np.ldexp(_horner(r, _EXP_C), k.astype(np.int64))
    v = np.where(x < -708.0, 0.0, v)
    v = np.where(np.isnan(x), np.nan, v)
    return np.where(x > 709.782712893384, np.inf, v)


def _log(x):
    with np.errstate(invalid="ignore", divide="ignore"):
        ok = np.isfinite(x) & (x > 0)
        m, e = np.frexp(np.where(ok, x, 1.0))  # x = m * 2^e, m in [0.5, 1)
        small = m < SQRT_HALF
        m = np.where(small, m * 2.0, m)
        e = (e - small).astype(np.float64)
        f = m - 1.0  # exact
        s = f / (2.0 + f)  # |s| <= 0.172; log(1 + f) = 2 atanh(s)
        series = 2.0 * s * _horner(s * s, _ATANH_C)
        v = e * LN2_HI + (e * LN2_LO + series)
        v = np.where(x == 0, -np.inf, v)
        v = np.where(x == np.inf, np.inf, v)
        return np.where((x < 0) | np.isnan(x), np.nan, v)


def _sin_cos(x):
    """(sin x, cos x) by reduction to |r| <= pi/4 and the quadrant."""
    finite = np.isfinite(x)
    xc = np.where(finite, x, 0.0)
    k = np.rint(xc * TWO_OVER_PI)
    r = ((xc - k * PIO2_1) - k * PIO2_2) - k * PIO2_3
    z = r * r
    s = r * _horner(z, _SIN_C)
    c = _horner(z, _COS_C)
    q = np.mod(k.astype(np.int64), 4)
    sin = np.select([q == 0, q == 1, q == 2], [s, c, -s], -c)
    cos = np.select([q == 0, q == 1, q == 2], [c, -s, -c], s)
    bad = ~finite
    return np.where(bad, np.nan, sin), np.where(bad, np.nan, cos)


def _atan(t):
    a = np.abs(t)
    inv = a > 1.0
    with np.errstate(divide="ignore"):
        a = np.where(inv, 1.0 / np.where(a == 0, 1.0, a), a)  # now in [0, 1]
    # two half-angle steps, atan(a) = 2 atan(a / (1 + sqrt(1 + a^2))): |c| <= tan(pi/16)
    b = a / (1.0 + np.sqrt(1.0 + a * a))
    c = b / (1.0 + np.sqrt(1.0 + b * b))
    v = 4.0 * (c * _horner(c * c, _ATAN_C))
    v = np.where(inv, PI / 2 - v, v)
    v = np.where(np.isnan(t), np.nan, v)
    return np.where(t < 0, -v, v)


def exp(x):
    (x,), dtype, scalar = _args(x)
    return _out(_exp(x), dtype, scalar)


def log(x):
    (x,), dtype, scalar = _args(x)
    return _out(_log(x), dtype, scalar)


def log10(x):
    (x,), dtype, scalar = _args(x)
    return _out(_log(x) * INV_LN10, dtype, scalar)


def sin(x):
    (x,), dtype, scalar = _args(x)
    return _out(_sin_cos(x)[0], dtype, scalar)


def cos(x):
    (x,), dtype, scalar = _args(x)
    return _out(_sin_cos(x)[1], dtype, scalar)


def tan(x):
    (x,), dtype, scalar = _args(x)
    s, c = _sin_cos(x)
    return _out(s / c, dtype, scalar)


def tanh(x):
    (x,), dtype, scalar = _args(x)
    a = np.minimum(np.abs(x), 40.0)  # tanh is 1 to the last bit well before 40
    v = 1.0 - 2.0 / (_exp(2.0 * a) + 1.0)
    v = np.where(np.isnan(x), np.nan, v)
    return _out(np.where(x < 0, -v, v), dtype, scalar)


def arctan2(y, x):
    (y, x), dtype, scalar = _args(y, x)
    ax, ay = np.abs(x), np.abs(y)
    with np.errstate(divide="ignore", invalid="ignore", over="ignore"):
        base = _atan(np.where(ax == 0, np.inf, ay / np.where(ax == 0, 1.0, ax)))
    base = np.where((ax == 0) & (ay == 0), 0.0, base)
    v = np.where(x < 0, PI - base, base)
    v = np.where(np.isnan(x) | np.isnan(y), np.nan, v)
    return _out(np.where(y < 0, -v, v), dtype, scalar)


def power(x, y):
    """x ** y. Integer exponents by repeated multiplication (any sign of x); otherwise
    exp(y log x) for x >= 0, and NaN for a negative x, as NumPy gives."""
    (xa, ya), dtype, scalar = _args(x, y)
    if ya.ndim == 0 and float(ya) == int(ya) and abs(int(ya)) <= 64:
        n = abs(int(ya))
        result, base = np.ones_like(xa), xa
        while n:
            if n & 1:
                result = result * base
            n >>= 1
            if n:
                base = base * base
        if int(ya) < 0:
            with np.errstate(divide="ignore"):
                result = 1.0 / result
        return _out(result, dtype, scalar)
    with np.errstate(invalid="ignore"):
        v = _exp(ya * _log(np.where(xa > 0, xa, 1.0)))
        v = np.where(xa == 0, np.where(ya > 0, 0.0, np.where(ya == 0, 1.0, np.inf)), v)
        v = np.where(xa < 0, np.nan, v)
    return _out(v, dtype, scalar)
