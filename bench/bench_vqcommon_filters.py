"""Timings of vqcommon.utilities filters, ZOH and frequency responses beside SciPy.

Run with the project's interpreter: .venv/bin/python bench/bench_vqcommon_filters.py
Prints, per routine, our time, SciPy's time, their ratio (SciPy / ours: above 1 means
ours is faster) and the largest difference of the results.
"""
import timeit

import numpy as np
import scipy.signal as ss

from velmorapid._core import vqcommon_filters as core
from vqcommon.utilities import buttfilthi, c2dm2, hipass, misofrq, misosim


def best(fn, number):
    return min(timeit.repeat(fn, number=number, repeat=7)) / number


def row(name, ours, theirs, number, diff):
    t1, t2 = best(ours, number), best(theirs, number)
    print(f"{name:<34} {t1 * 1e6:10.1f} us {t2 * 1e6:10.1f} us {t2 / t1:8.2f}x   max|diff| {diff:.1e}")


def main():
    rng = np.random.default_rng(0)
    print(f"{'routine':<34} {'ours':>13} {'SciPy':>13} {'ratio':>9}")

    num, den = [1.0, 2.0, 3.0], [1.0, 0.5, 2.0, 0.1]
    d = np.max(np.abs(c2dm2(num, den, 1.0)[1] - ss.cont2discrete((num, den), 1.0, "zoh")[1]))
    row("c2dm2 (3rd order) / cont2discrete", lambda: c2dm2(num, den, 1.0, "zoh"),
        lambda: ss.cont2discrete((num, den), 1.0, method="zoh"), 2000, d)

    x = np.cumsum(rng.standard_normal(100_000))
    b, a = buttfilthi(4, 0.002)
    d = np.max(np.abs(hipass(x, 0.002) - ss.lfilter(b, a, x)))
    row("hipass 1e5 / lfilter(butter 4)", lambda: hipass(x, 0.002), lambda: ss.lfilter(b, a, x), 50, d)

    X = np.ascontiguousarray(np.column_stack([x, x[::-1]]))
    d = np.max(np.abs(core.lfilter(b, a, X) - ss.lfilter(b, a, X, axis=0)))
    row("lfilter 1e5 x 2, axis 0", lambda: core.lfilter(b, a, X), lambda: ss.lfilter(b, a, X, axis=0), 50, d)

    A = np.poly([0.9, 0.6 + 0.3j, 0.6 - 0.3j]).real
    B = rng.standard_normal((3, 13))
    U = rng.standard_normal((100_000, 3))
    ref = lambda: sum(ss.lfilter(B[j], A, U[:, j]) for j in range(3))  # noqa: E731
    d = np.max(np.abs(misosim(A, B, U)[:, 0] - ref()))
    row("misosim 1e5 x 3 / sum of lfilter", lambda: misosim(A, B, U), ref, 20, d)

    w = np.concatenate([np.linspace(0.001, 0.1, 100), np.logspace(np.log10(0.11), np.log10(np.pi), 75)])
    A = np.poly(0.8 * np.exp(1j * np.linspace(0.1, 3.0, 12))).real
    Bv = rng.standard_normal(13)
    d = np.max(np.abs(misofrq(A, Bv, w)[:, 0] - ss.freqz(Bv, A, worN=w)[1]))
    row("misofrq 175 points / freqz", lambda: misofrq(A, Bv, w), lambda: ss.freqz(Bv, A, worN=w), 2000, d)


if __name__ == "__main__":
    main()
