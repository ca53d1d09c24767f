"""reduce_siso beside the same reduction written directly in NumPy/SciPy.

    .venv/bin/python bench/bench_reduce_siso.py

The reference (tests/tools/outerr_oracle.py) runs the pair steps with scipy.signal.lfilter and convolve,
the output-error fit in NumPy and the binary signal in Python, calling the utility layer's get_sub and
ss2armax as the steps do.  Both reduce a 3 x 3 model (three blocks of orders 4, 3 and 5, dead times up
to 6 samples) to orders 1 and 2; printed: the time of each, their ratio and the largest difference of
the ten tables.
"""
import pathlib
import sys
import warnings

import numpy as np
import scipy.linalg
import scipy.signal

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from tests.tools.outerr_oracle import reduce_siso_ref  # noqa: E402
from velmorapid.tools.reduce_siso import reduce_siso  # noqa: E402
from timing import best_of  # noqa: E402


def block(poles, nums):
    """One output's block of sum_j nums[j] / A(q) u_j, A with the given poles (SciPy's realisation, dual)."""
    den = np.real(np.poly(poles))
    n = len(den)
    num = np.array([np.r_[b, np.zeros(n - len(b))] for b in nums])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", scipy.signal.BadCoefficients)
        A, B, C, D = scipy.signal.tf2ss(num, den)
    return A.T, C.T, B.T, D.T


def model():
    blocks = [
        block([0.9, 0.7, 0.5 + 0.2j, 0.5 - 0.2j], [[0, 0, 0.05, 0.02], [0, 0.1, -0.03], [0, 0, 0, 0, -0.04]]),
        block([0.85, 0.6, 0.3], [[0, 0.2, 0.1], [0, 0, 0, -0.05], [0.01, 0.03]]),
        block([0.95, 0.8, 0.6 + 0.3j, 0.6 - 0.3j, 0.2], [[0, 0, 0, 0, 0, 0.02], [0, 0.01, 0.01], [0, 0, -0.02, 0.01]]),
    ]
    A = scipy.linalg.block_diag(*(b[0] for b in blocks))
    C = scipy.linalg.block_diag(*(b[2] for b in blocks))
    B = np.vstack([b[1] for b in blocks])
    D = np.vstack([b[3] for b in blocks])
    return A, B, C, D, [b[0].shape[0] for b in blocks]


def main():
    m = model()
    print(f"{'Order':>5} {'ours [ms]':>10} {'NumPy [ms]':>11} {'ratio':>6} {'max |diff|':>11}")
    for Order in (1, 2):
        t_ours, ours = best_of(lambda: reduce_siso(*m, Order), 5)
        t_ref, ref = best_of(lambda: reduce_siso_ref(*m, Order), 2)
        diff = max(np.nanmax(np.abs(a - b)) for a, b in zip(ours, ref))
        print(f"{Order:>5} {1e3 * t_ours:>10.2f} {1e3 * t_ref:>11.1f} {t_ref / t_ours:>6.1f} {diff:>11.2e}")


if __name__ == "__main__":
    main()
