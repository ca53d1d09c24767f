"""outerr_fit beside the same fit written directly in NumPy/SciPy.

    .venv/bin/python bench/bench_outerr_fit.py

The reference (tests/tools/outerr_oracle.py) builds the regressors by slicing, filters with
scipy.signal.lfilter and solves every pass and step with numpy.linalg.lstsq, calling the utility layer's
stabpoly and filtini as the steps do.  Both fit a second-order plant with dead time 4 and coloured output
noise, with [2, 2] and [4, 4] coefficients and ten Gauss-Newton steps; printed: the time of each, their
ratio and the largest coefficient difference.
"""
import pathlib
import sys

import numpy as np
from scipy.signal import lfilter

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from tests.tools.outerr_oracle import outerr_fit_ref  # noqa: E402
from velmorapid.tools.outerr_fit import outerr_fit  # noqa: E402
from timing import best_of  # noqa: E402


def record(N, seed):
    rng = np.random.default_rng(seed)
    u = np.sign(rng.standard_normal(N))
    y = lfilter([0.5, 0.3], [1.0, -1.5, 0.7], np.r_[np.zeros(4), u[:-4]])
    return u, y + 0.2 * lfilter([1.0], [1.0, -0.8], rng.standard_normal(N))


def main():
    print(f"{'N':>6} {'nn':>7} {'ours [ms]':>10} {'NumPy [ms]':>11} {'ratio':>6} {'max |diff|':>11}")
    for N in (3000, 30000):
        u, y = record(N, N)
        for n in (2, 4):
            t_ours, (Ap, Bp) = best_of(lambda: outerr_fit(u, y, [n, n], 4, 10), 7)
            t_ref, (Ap_r, Bp_r) = best_of(lambda: outerr_fit_ref(u, y, [n, n], 4, 10), 3)
            diff = max(np.abs(Ap - Ap_r).max(), np.abs(Bp - Bp_r).max())
            print(f"{N:>6} {str([n, n]):>7} {1e3 * t_ours:>10.2f} {1e3 * t_ref:>11.2f} {t_ref / t_ours:>6.1f} {diff:>11.2e}")


if __name__ == "__main__":
    main()
