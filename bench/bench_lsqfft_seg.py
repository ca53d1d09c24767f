"""lsqfft_seg beside the same estimator written directly in NumPy/SciPy.

    .venv/bin/python bench/bench_lsqfft_seg.py

The reference builds the explicit matrix of circularly lagged regressors of every segment (output,
delayed inputs, pad and start pulses), weights each segment's rows by the square root of its FFT length
and solves with scipy.linalg.lstsq.  Both fit order 22 over two segments of a simulated plant; printed:
time of each, their ratio, ours per N log2 N (flat when the cost grows as N log N), and the largest
coefficient difference.
"""
import pathlib
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from tests.tools.lsqfft_oracle import arx_output, lsqfft_seg_ref  # noqa: E402
from velmorapid.tools.lsqfft_seg import lsqfft_seg  # noqa: E402
from timing import best_of  # noqa: E402


def main():
    n = 22
    A = np.real(np.poly([0.95, 0.7 + 0.2j, 0.7 - 0.2j]))
    B = np.array([[0.2, 0.1, -0.05, 0.0], [-0.1, 0.05, 0.02, 0.0], [0.05, 0.02, 0.0, 0.01]])
    print(f"{'N':>7} {'nu':>3} {'ours [ms]':>10} {'NumPy [ms]':>11} {'ratio':>7} {'ours/NlogN [ns]':>16} {'max |diff|':>11}")
    for N in (10_000, 100_000):
        for nuo in (1, 3):
            rng = np.random.default_rng(N + nuo)
            U = np.sign(rng.standard_normal((N, nuo)))
            Y = (arx_output(U, A, B[:nuo], [2] * nuo) + 0.01 * rng.standard_normal(N)).reshape(-1, 1)
            SlInd = [[1, N // 2 - 100], [N // 2 + 1, N]]
            t_ours, (Ap, Bp) = best_of(lambda: lsqfft_seg(U, Y, SlInd, n, [2] * nuo), 5)
            t_ref, (Ap_r, Bp_r) = best_of(lambda: lsqfft_seg_ref(U, Y, SlInd, n, [2] * nuo), 1)
            diff = max(np.abs(Ap - Ap_r).max(), np.abs(Bp - Bp_r).max())
            print(f"{N:>7} {nuo:>3} {1e3 * t_ours:>10.2f} {1e3 * t_ref:>11.1f} {t_ref / t_ours:>7.0f} "
                  f"{1e9 * t_ours / (N * np.log2(N)):>16.2f} {diff:>11.2e}")


if __name__ == "__main__":
    main()
