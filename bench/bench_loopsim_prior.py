"""loopsim_prior: time per call, the share of plantmodel, and the screening beside NumPy.

    .venv/bin/python bench/bench_loopsim_prior.py

Records of a PI loop on a first-order process with dead time under set-point steps, 1e3, 1e4 and
1e5 samples.  Per call: loopsim_prior; plantmodel alone on the same data with the same arguments,
and its share of the call; the whole routine written with NumPy around the same collaborators
(plantmodel, gainmodifyss, add_dly, dsssim), its ratio and the largest difference of STPRSP.  Then
the screening and the cut alone (a controller output of 100 samples, which plantmodel refuses at
once) beside the same steps in NumPy.
"""
import pathlib
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from tests.loopsim_prior_oracle import logged, reference  # noqa: E402
from timing import best_of  # noqa: E402
from velmorapid.loopsim_prior import loopsim_prior  # noqa: E402
from velmorapid.tools.plantmodel import plantmodel  # noqa: E402

ALL = [[[-1, -1]]]


def main():
    print(f"{'N':>7} {'call [ms]':>10} {'plantmodel [ms]':>16} {'share':>6} {'NumPy road [ms]':>16} {'ratio':>6}"
          f" {'max diff':>9}")
    for N in (1_000, 10_000, 100_000):
        U, Y, R = logged(N)
        args = (None, None, 4, 0, U, Y, R, ALL, 1)
        repeat = 7 if N <= 10_000 else 3
        t_call, ours = best_of(lambda: loopsim_prior(*args), repeat)
        t_pm, _ = best_of(lambda: plantmodel(R, Y, np.array([[4]]), ALL, [0]), repeat)
        t_ref, ref = best_of(lambda: reference(*args), repeat)
        diff = float(np.abs(ours[0] - ref[0]).max())
        print(f"{N:>7} {t_call * 1e3:>10.2f} {t_pm * 1e3:>16.2f} {t_pm / t_call:>6.1%} {t_ref * 1e3:>16.2f}"
              f" {t_ref / t_call:>6.2f} {diff:>9.1e}")

    print(f"\nscreening and cut\n{'N':>7} {'ours [us]':>10} {'NumPy [us]':>11} {'ratio':>6}")
    for N in (1_000, 10_000, 100_000):
        U, Y, R = logged(N)
        args = (None, None, 4, 0, U[:100], Y, R, ALL, 1)
        t_ours, r = best_of(lambda: [loopsim_prior(*args) for _ in range(20)][0], 9)
        t_ref, e = best_of(lambda: [reference(*args) for _ in range(20)][0], 9)
        assert r[4] == e[4] == "Identification failed"
        print(f"{N:>7} {t_ours / 20 * 1e6:>10.1f} {t_ref / 20 * 1e6:>11.1f} {t_ref / t_ours:>6.2f}")


if __name__ == "__main__":
    main()
