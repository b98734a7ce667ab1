"""The generator's own elementary functions: close to the C library's over the ranges the
generator uses, NumPy's answers at the special values, and NumPy's result types."""
import math
import os
import sys

import numpy as np
import pytest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import exact as xm  # noqa: E402

GRID = np.linspace(-1.0, 1.0, 20001)


@pytest.mark.parametrize("name,ours,reference,points,rel", [
    ("exp", xm.exp, math.exp, GRID * 700, 1e-15),
    ("log", xm.log, math.log, np.abs(GRID) * 1e6 + 1e-300, 1e-15),
    ("log10", xm.log10, math.log10, np.abs(GRID) * 1e6 + 1e-12, 1e-15),
    # phases of minute-long sweeps at audio rates reach about 1e6 radians
    ("sin", xm.sin, math.sin, GRID * 2e6, 1e-9),
    ("cos", xm.cos, math.cos, GRID * 2e6, 1e-9),
    ("sin small", xm.sin, math.sin, GRID * 10, 1e-15),
    ("tan", xm.tan, math.tan, GRID * 1.5, 1e-15),
    ("tanh", xm.tanh, math.tanh, GRID * 30, 1e-10),
])
def test_close_to_the_c_library(name, ours, reference, points, rel):
    got = ours(points)
    want = np.array([reference(float(p)) for p in points])
    err = np.abs(got - want) / np.maximum(np.abs(want), 1e-300)
    # sin and cos near their zeros: absolute error instead
    if name.startswith(("sin", "cos")):
        err = np.minimum(err, np.abs(got - want))
    assert err.max() <= rel, f"{name}: worst at {points[err.argmax()]}"


def test_arctan2_in_every_quadrant_and_on_the_axes():
    ys, xs = np.meshgrid(np.linspace(-3, 3, 121), np.linspace(-3, 3, 121))
    np.testing.assert_allclose(xm.arctan2(ys, xs), np.arctan2(ys, xs), rtol=1e-15, atol=1e-15)
    for y, x in [(0.0, 0.0), (1.0, 0.0), (-1.0, 0.0), (0.0, -1.0), (2.0, -2.0), (1e300, 1e-300)]:
        assert xm.arctan2(y, x) == pytest.approx(math.atan2(y, x), rel=1e-15, abs=1e-300)


@pytest.mark.parametrize("base,exponent", [(0.3, 1.6), (0.999, 40), (2.0, -3), (10.0, 0.05), (7.5, 0.0), (-2.0, 3)])
def test_power_scalars(base, exponent):
    assert xm.power(base, exponent) == pytest.approx(math.pow(base, exponent), rel=1e-14)


def test_special_values_follow_numpy():
    with np.errstate(all="ignore"):
        for fn, np_fn, xs in [
            (xm.exp, np.exp, [-1000.0, 710.0, np.inf, -np.inf, np.nan, 0.0]),
            (xm.log, np.log, [0.0, -1.0, np.inf, np.nan, 1.0]),
            (xm.sin, np.sin, [np.inf, np.nan, 0.0]),
            (xm.tanh, np.tanh, [np.inf, -np.inf, np.nan, 0.0]),
        ]:
            np.testing.assert_array_equal(fn(np.array(xs)), np_fn(np.array(xs)), err_msg=fn.__name__)
        np.testing.assert_array_equal(xm.power(np.array([0.0, 0.0, 0.0, -1.0]), 0.5), [0.0, 0.0, 0.0, np.nan])
        assert xm.power(0.0, -1.5) == np.inf and xm.power(0.0, 0.0) == 1.0


def test_result_types_follow_numpy():
    f32 = np.linspace(0, 1, 5, dtype=np.float32)
    assert xm.exp(f32).dtype == np.float32
    assert xm.power(f32, 1.6).dtype == np.float32
    assert xm.sin(np.arange(4)).dtype == np.float64
    assert isinstance(xm.cos(0.5), float) and np.ndim(xm.cos(0.5)) == 0
    assert xm.sin([0.0, 1.0]).shape == (2,)
