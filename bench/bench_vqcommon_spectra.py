"""Benchmark: crsspct and dsssim of vqcommon.utilities beside SciPy counterparts.

crsspct against the same lag-window estimate from scipy.signal.correlate (FFT method) and a
NumPy transform to the grid; dsssim against scipy.signal.dlsim. Prints the times, the ratio
SciPy / ours (above 1: ours faster) and the largest difference.
Run: .venv/bin/python bench/bench_vqcommon_spectra.py
"""

import numpy as np
from scipy import signal

from vqcommon.utilities import armax2ss, crsspct, dsssim, tt_ac, tt_bd

from references import crsspct_scipy
from timing import best_of


def report(name, ours, ref, repeat=5):
    t_ours, r_ours = best_of(ours, repeat)
    t_ref, r_ref = best_of(ref, repeat)
    diff = np.max(np.abs(r_ours - r_ref))
    print(f"{name:34s} ours {t_ours * 1e3:9.2f} ms  scipy {t_ref * 1e3:9.2f} ms  "
          f"ratio {t_ref / t_ours:7.1f}  max diff {diff:.2e}")


def main():
    rng = np.random.default_rng(0)
    N = 100_000
    w = np.r_[np.pi * np.linspace(0.0001, 100, 100, endpoint=False) / 100, 3.14 * np.logspace(-4, 0, 75)]
    for m in (2, 4, 7):
        X = rng.standard_normal((N, m))
        report(f"crsspct N=1e5, {m} signals, M=300", lambda: crsspct(X, 300, w, "P"),
               lambda: crsspct_scipy(X, 300, w))

    # a stacked model as the identification builds it: 3 outputs of order 10, 4 inputs
    blocks = []
    for _ in range(3):
        half = np.poly(0.9 * np.exp(1j * rng.uniform(0.1, np.pi - 0.1, 5)))
        a = np.real(np.convolve(half, np.conj(half)))  # conjugate pairs: real, stable, order 10
        blocks.append(armax2ss(a / a[0], rng.standard_normal((4, 11)))[:4])
    A, B, C, D = blocks[0]
    for af, bf, cf, df in blocks[1:]:
        A, C, B, D = tt_ac(A, af), tt_ac(C, cf), tt_bd(B, bf), tt_bd(D, df)
    u = rng.standard_normal((N, 4))
    report("dsssim N=1e5, 30 states, 4 in", lambda: dsssim(A, B, C, D, u)[0],
           lambda: signal.dlsim((A, B, C, D, 1.0), u)[1], repeat=3)


if __name__ == "__main__":
    main()
