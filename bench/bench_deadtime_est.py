"""deadtime_est beside the same search written in NumPy/SciPy.

    .venv/bin/python bench/bench_deadtime_est.py

Three binary inputs, two outputs behind dead times of 6 and 10 samples, two excluded ranges per output,
2000 and 10^4 samples: 22 candidates per output.  The reference pretreats each output with NumPy and
scipy.signal (level, fourth-order Butterworth high-pass, scaling), fits every candidate as lagged-regressor
least squares over the segments (tests/tools/lsqfft_oracle.py, scipy.linalg.lstsq), simulates with
scipy.signal.lfilter and scores with np.var.  Printed: time of each, their ratio, both dead times, and the
largest relative difference of the scores.
"""
import pathlib
import sys

import numpy as np
import scipy.signal

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "examples"))
import make_data  # noqa: E402
from tests.tools.bj_oracle import delayed  # noqa: E402
from tests.tools.lsqfft_oracle import lsqfft_seg_ref  # noqa: E402
from velmorapid.tools.deadtime_est import deadtime_est  # noqa: E402
from velmorapid.tools.segment_pick import segment_pick  # noqa: E402
from timing import best_of  # noqa: E402

TRY = list(range(1, 13)) + [14, 16, 18, 20, 22, 24, 28, 32, 36, 40]


def pretreated(U, y, S):
    """Level of the selected samples 2 .. round(n / 15) - 1, high-pass, zero mean, unit deviation."""
    rows = S - 1
    Nini = int(np.round(len(rows) / 15))
    Un, yn = U - U[rows][1:Nini].mean(axis=0), y - y[rows][1:Nini].mean()
    b, a = scipy.signal.butter(4, 0.002, "highpass")
    Un, yn = scipy.signal.lfilter(b, a, Un, axis=0), scipy.signal.lfilter(b, a, yn)
    Un, yn = Un - Un.mean(axis=0), yn - yn.mean()
    return Un / Un.std(axis=0, ddof=1), (yn / yn.std(ddof=1)).reshape(-1, 1)


def search_ref(U, Y, CVslice):
    N, nu = U.shape
    Delay, scores = [], []
    for k in range(Y.shape[1]):
        SlIndk, SlSampk = segment_pick(CVslice, k, N)
        Uk, yk = pretreated(U, Y[:, k], SlSampk)
        rows = SlSampk - 1
        err = []
        for d in TRY:
            Ap, Bp = lsqfft_seg_ref(Uk, yk, SlIndk, 10, [d] * nu)
            Ud = delayed(Uk, [d] * nu)
            ykh = sum(scipy.signal.lfilter(Bp[j], Ap, Ud[:, j]) for j in range(nu))
            e = yk[rows, 0] - ykh[rows]
            err.append(10000 if np.any(np.abs(e) > 1e8) else np.var(e[60:]) / np.var(yk[rows, 0]))
        err = np.array(err, dtype=float)
        Delay.append(TRY[np.nonzero(err <= 1.007 * err.min())[0][-1]])
        scores.append(err)
    return Delay, scores


def main():
    CVslice = [[[100, 200], [700, 800], [-1, -1]], [[400, 500], [600, 700], [-1, -1]]]
    print(f"{'N':>6} {'ours [ms]':>10} {'NumPy [ms]':>11} {'ratio':>7} {'dead times':>12} {'max rel diff':>13}")
    for N in (2000, 10_000):
        U, Y = make_data.dead_time_data(np.random.default_rng(505), N)
        t_ours, (Delay, ErrTest) = best_of(lambda: deadtime_est(U, Y, [0, 0], CVslice), 5)
        t_ref, (Delay_r, scores_r) = best_of(lambda: search_ref(U, Y, CVslice), 1)
        ours = np.array([np.array(e[1], dtype=float) for e in ErrTest])
        diff = np.max(np.abs(ours - np.array(scores_r)) / np.abs(np.array(scores_r)))
        shown = f"{Delay[0, 0]},{Delay[1, 0]} / {Delay_r[0]},{Delay_r[1]}"
        print(f"{N:>6} {1e3 * t_ours:>10.1f} {1e3 * t_ref:>11.1f} {t_ref / t_ours:>7.1f} {shown:>12} {diff:>13.2e}")


if __name__ == "__main__":
    main()
