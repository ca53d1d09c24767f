"""Benchmark: treat_loop and treat_miso beside the same pretreatment written in NumPy/SciPy.

The NumPy/SciPy versions use the same filter coefficients (vqcommon.utilities.buttfilthi),
so the largest difference shows the arithmetic alone.  Prints the times, the ratio
NumPy / ours (above 1: ours faster) and the largest difference.
Run: .venv/bin/python bench/bench_pretreat.py
"""

import numpy as np

from velmorapid.tools.treat_loop import treat_loop
from velmorapid.tools.treat_miso import treat_miso
from vqcommon.utilities import hipass

from references import loop_numpy
from timing import best_of


def miso_numpy(U, yk, S, CV_INTk):
    Ush, ysh = U[S - 1, :], yk[S - 1]
    Nini = round(Ush.shape[0] / 10)
    MeanUk, STDuk = np.mean(Ush[:Nini], axis=0), np.std(Ush, axis=0, ddof=1)
    MeanYk, STDyk = np.mean(ysh[:Nini]), np.std(ysh, ddof=1)
    yn = yk - MeanYk
    if STDyk > 0:
        yn = yn / STDyk
    return hipass((U - MeanUk) / STDuk, 0.003), MeanUk, STDuk, hipass(yn, 0.003), MeanYk, STDyk


def main():
    rng = np.random.default_rng(1)
    for N, nu in [(1000, 3), (20000, 4), (200000, 6)]:
        U = np.cumsum(rng.standard_normal((N, nu)), axis=0) + 10.0
        y = U @ rng.standard_normal(nu) + rng.standard_normal(N)
        S = np.r_[1:N // 3, N // 2:N + 1]
        for name, ours, ref, flags in [("treat_loop", treat_loop, loop_numpy, (0, 1)),
                                       ("treat_miso", treat_miso, miso_numpy, (0,))]:
            for cv in flags:
                t_ours, r_ours = best_of(lambda: ours(U, y, S, cv))
                t_ref, r_ref = best_of(lambda: ref(U, y, S, cv))
                diff = max(float(np.max(np.abs(np.asarray(a) - np.asarray(b).reshape(np.shape(a))), initial=0.0))
                           for a, b in zip(r_ours, r_ref))
                print(f"{name:10s} N={N:6d} nu={nu} CV_INTk={cv}: ours {t_ours * 1e3:8.2f} ms, "
                      f"NumPy/SciPy {t_ref * 1e3:8.2f} ms, ratio {t_ref / t_ours:5.2f}, max diff {diff:.1e}")


if __name__ == "__main__":
    main()
