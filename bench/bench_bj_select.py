"""bj_select beside the same passes written in NumPy/SciPy.

    .venv/bin/python bench/bench_bj_select.py

A high-order ARX model (order 16) of a second-order plant with two inputs is fitted to 3000 samples, bounded
with uncert_grade on the 175-point grid, and reduced on its 100 linear points: ten orders of 20 passes each.
The reference builds every pass's stacked real and imaginary regressors input by input, solves the process
part with np.linalg.solve and the noise part with np.linalg.lstsq(rcond=None), stabilises with np.roots and
simulates with scipy.signal.lfilter.  Printed: time of each, their ratio, the chosen orders, and the largest
difference of the returned coefficients.
"""
import pathlib
import sys

import numpy as np
from scipy.signal import lfilter

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from tests.tools.bj_oracle import GRID, bj_select_ref  # noqa: E402
from velmorapid.tools.bj_select import bj_select  # noqa: E402
from velmorapid.tools.lsqfft import lsqfft  # noqa: E402
from velmorapid.tools.uncert_grade import uncert_grade  # noqa: E402
from vqcommon.utilities import add_dly, misofrq  # noqa: E402
from timing import best_of  # noqa: E402


def case(seed, N=3000, n=16, noise=0.1):
    rng = np.random.default_rng(seed)
    A0 = np.real(np.poly([0.92, 0.85]))
    B0 = np.array([[0.0, 2.0, 0.0], [0.0, -1.0, 0.0]]) * np.sum(A0)
    U = np.sign(rng.standard_normal((N, 2)))
    Delay = [2, 1]
    Ud = add_dly(U, Delay)
    Y = (sum(lfilter(B0[j], A0, Ud[:, j]) for j in range(2)) + noise * rng.standard_normal(N)).reshape(-1, 1)
    Ah, Bh = lsqfft(Ud, Y, n)
    G = misofrq(Ah, Bh, GRID)
    S = np.arange(1, N + 1)
    _, _, BND = uncert_grade(Ah, Bh, G, U, Y, GRID, N, Delay, S, 0)
    return Ah, Bh, G[:100], U, Y, Delay, S, BND[:100], GRID[:100]


def main():
    print(f"{'seed':>5} {'ours [ms]':>10} {'NumPy [ms]':>11} {'ratio':>7} {'orders':>7} {'max |diff|':>11}")
    for seed in (1, 2, 3):
        Ah, Bh, G, U, Y, Delay, S, BND, wln = case(seed)
        t_ours, (A, B) = best_of(lambda: bj_select(Ah, Bh, G, U, Y, Delay, S, BND, wln), 7)
        t_ref, (order, models, _) = best_of(lambda: bj_select_ref(Ah, Bh, U, Y, Delay, S, BND, wln), 3)
        A_r, B_r = models[order - 1]
        diff = max(np.abs(A - A_r).max(), np.abs(B - B_r).max()) if len(A) == len(A_r) else np.nan
        print(f"{seed:>5} {1e3 * t_ours:>10.2f} {1e3 * t_ref:>11.1f} {t_ref / t_ours:>7.1f} "
              f"{len(A) - 1:>3}/{order:<3} {diff:>11.2e}")


if __name__ == "__main__":
    main()
