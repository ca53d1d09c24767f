"""Benchmark: ctmodel_eval beside the same steps written in NumPy/SciPy (cont2discrete,
butter, lfilter, detrend), for a self-regulating and an integrating output.

The NumPy/SciPy version computes the pretreatment's output level itself (the mean of the
first tenth of the selected samples) and uses SciPy's zero-order hold and Butterworth
designs, so the largest difference shows both the arithmetic and the designs.  Prints the
times, the ratio NumPy / ours (above 1: ours faster) and the largest difference.
Run: .venv/bin/python bench/bench_ctmodel_eval.py
"""

import numpy as np
from scipy.signal import butter, cont2discrete, detrend, lfilter

from velmorapid.ctmodel_eval import ctmodel_eval

from timing import best_of

HP = butter(4, 0.002, "high")
HP001 = butter(4, 0.001, "high")


def delayed(x, d):
    return np.concatenate([np.zeros((d,) + x.shape[1:]), x[: len(x) - d]])


def ctmodel_numpy(Ac, Bc, Delayc, Ts, U, Y, CV_INT, SlSamp):
    b, Ad, _ = cont2discrete((np.trim_zeros(np.asarray(Bc, float), "f"), Ac), Ts, method="zoh")
    Bd = b.ravel()
    Stepres = lfilter(Bd, Ad, np.ones(3000))
    Delayd = round(Delayc / Ts)
    if Delayd >= 1:
        Stepres = np.concatenate([np.zeros(Delayd), Stepres[: 3000 - Delayd]])
    dY = Y
    if CV_INT == 1:
        dY = np.diff(Y, axis=0, prepend=Y[:1])
        dY[0] = Y[1] - Y[0]
    u, y = np.copy(U), np.copy(dY)
    N = u.shape[0]
    Nini = min(round(N / 8), 50)
    u = u - np.mean(u[1:12])
    uf = lfilter(*HP, u, axis=0)
    rows = SlSamp - 1
    MeanY = np.mean(y[rows][: round(len(rows) / 10)])
    yf = lfilter(*HP, y - MeanY, axis=0)
    Yh = lfilter(Bd, Ad, delayed(u, Delayd), axis=0)
    Yfh = lfilter(Bd, Ad, delayed(uf, Delayd), axis=0)
    Err = (yf[rows] - Yfh[rows])[Nini:]
    Yerror = 100 * np.var(Err, ddof=1) / np.var(yf[rows][Nini:], ddof=1)
    Ysim = Yh - np.mean(Yh[rows]) + np.mean(Y[rows])
    if CV_INT == 1:
        Ysim = detrend(lfilter(*HP001, np.cumsum(Ysim - Ysim[0])))
        Ysim = Ysim - Ysim[0] + Y[0]
    return Stepres, Ysim, Yerror


def data(N, integrating, rng):
    U = np.r_[np.zeros(N // 10), np.repeat(rng.choice([-1.0, 1.0], N), 20)[: N - N // 10]] + 3.0
    U = U.reshape(-1, 1)
    b, a, _ = cont2discrete(([2.0], [40.0, 14.0, 1.0]), 1.0, method="zoh")
    y = lfilter(np.r_[np.zeros(4), b.ravel()], a, U - 3.0, axis=0) + 0.01 * rng.standard_normal((N, 1))
    return U, (np.cumsum(y, axis=0) if integrating else y) + 5.0


def main():
    rng = np.random.default_rng(3)
    Ac, Bc, Delayc, Ts = [40.0, 14.0, 1.0], [0.0, 0.0, 2.0], 4.0, 1.0
    for N in (10_000, 100_000):
        CVslice = [[[N // 2, N // 2 + 500], [-1, -1]]]
        SlSamp = np.r_[1 : N // 2, N // 2 + 501 : N + 1]
        for cv in (0, 1):
            U, Y = data(N, cv, rng)
            t_ours, r_ours = best_of(lambda: ctmodel_eval(Ac, Bc, Delayc, Ts, U, Y, cv, CVslice))
            t_ref, r_ref = best_of(lambda: ctmodel_numpy(Ac, Bc, Delayc, Ts, U, Y, cv, SlSamp))
            diff = max(float(np.max(np.abs(np.asarray(x) - np.asarray(z)))) for x, z in zip(r_ours, r_ref))
            print(f"ctmodel_eval N={N:6d} CV_INT={cv}: ours {t_ours * 1e3:7.2f} ms, NumPy/SciPy "
                  f"{t_ref * 1e3:7.2f} ms, ratio {t_ref / t_ours:5.2f}, max diff {diff:.1e}")


if __name__ == "__main__":
    main()
