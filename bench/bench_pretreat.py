"""Benchmark: treat_loop and treat_miso beside the same pretreatment written in NumPy/SciPy.

The NumPy/SciPy versions use the same filter coefficients (vqcommon.utilities.buttfilthi),
so the largest difference shows the arithmetic alone.  Prints the times, the ratio
NumPy / ours (above 1: ours faster) and the largest difference.
Run: .venv/bin/python bench/bench_pretreat.py
"""

import numpy as np
from scipy.signal import lfilter

from velmorapid.tools.treat_loop import treat_loop
from velmorapid.tools.treat_miso import treat_miso
from vqcommon.utilities import buttfilthi, hipass

from timing import best_of


def loop_numpy(U, yk, S, CV_INTk):
    yk = yk.reshape(-1, 1)
    Ush, ysh = U[S - 1, :], yk[S - 1]
    Nini = round(Ush.shape[0] / 15)
    MeanUk, MeanYk = np.mean(Ush[1:Nini], axis=0), np.mean(ysh[1:Nini])
    b, a = buttfilthi(4, 0.002)
    Un, yn = lfilter(b, a, U - MeanUk, axis=0), lfilter(b, a, yk - MeanYk, axis=0)
    if CV_INTk == 1:
        np.random.seed(9888)
        Un = np.cumsum(Un, axis=0)
        bf, af = buttfilthi(6, 0.1)
        Un = Un + lfilter(bf, af, 0.1 * np.std(Un, axis=0, ddof=1) * 0.0 * np.random.randn(*Un.shape), axis=0)
    Un, yn = Un - np.mean(Un, axis=0), yn - np.mean(yn)
    STDuk, STDyk = np.std(Un, axis=0, ddof=1), np.std(yn, ddof=1)
    Un, yn = Un / STDuk, yn / STDyk
    if CV_INTk != 1:
        Un = Un + 0.0 * np.random.randn(*Un.shape) * 0.0001 * np.std(Un, axis=0, ddof=1)
    yn = yn + 0.0 * np.random.randn(*yn.shape) * 0.0001 * np.std(yn, ddof=1)
    return Un, MeanUk, STDuk, yn, MeanYk, STDyk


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
