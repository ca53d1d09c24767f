"""plantmodel beside the same road in NumPy/SciPy.

    .venv/bin/python bench/bench_plantmodel.py

Records of 1e4 samples, 1 x 1 and 3 x 2: binary inputs, first-order lags behind dead times, 1 % noise, one
excluded range per controlled variable.  Ours: one plantmodel call, and its stages as the public functions in
sequence (segment_pick, treat_loop, lsqfft_tri, add_dly and misosim for the three fits, misofrq,
uncert_grade, bj_select).  NumPy/SciPy: the same road (tests/tools/plantmodel_oracle.py) on loop_numpy,
numpy_tri, scipy.signal.lfilter simulations, responses on the unit circle, uncert_grade_numpy (on
crsspct_scipy) and bj_select_numpy (bench/references.py); segment_pick, mere bookkeeping, is ours on both
sides.  Printed: the time per call and per stage, the ratios NumPy / ours, and the largest relative
difference of Gh and BND.
"""
import pathlib
import sys
import time
from types import SimpleNamespace

import numpy as np
from scipy.signal import lfilter

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import tests.tools.plantmodel_oracle as oracle  # noqa: E402
from references import bj_select_numpy, loop_numpy, numpy_tri, uncert_grade_numpy  # noqa: E402
from timing import best_of  # noqa: E402
from velmorapid.tools.plantmodel import plantmodel  # noqa: E402
from vqcommon.utilities import add_dly, misofrq, misosim  # noqa: E402

STAGES = ["segment_pick", "treat_loop", "lsqfft_tri", "order choice", "response", "uncert_grade", "bj_select"]
STEP_STAGE = {"segment_pick": "segment_pick", "treat_loop": "treat_loop", "lsqfft_tri": "lsqfft_tri",
              "delayed": "order choice", "simulate": "order choice", "response": "response",
              "uncert_grade": "uncert_grade", "bj_select": "bj_select"}


def record(ny, nu, N=10_000, seed=1):
    rng = np.random.default_rng(seed)
    u = np.column_stack([np.repeat(np.sign(rng.standard_normal(N // h + 1)), h)[:N] for h in (5, 7, 9)[:nu]])
    Delay = np.array([[2 + 2 * k] * nu for k in range(ny)])
    y = np.empty((N, ny))
    for k in range(ny):
        yk = np.zeros(N)
        for j in range(nu):
            a = np.exp(-1.0 / (8.0 + 5 * k + 3 * j))
            d = Delay[k, j]
            yk += lfilter([(1.0 + j - 0.7 * k) * (1 - a)], [1, -a], np.r_[np.zeros(d), u[:N - d, j]])
        y[:, k] = yk + 0.01 * np.std(yk) * rng.standard_normal(N)
    Slice = [[[1000 + 500 * k, 1500 + 500 * k], [-1, -1]] for k in range(ny)]
    return u + 50.0, y + 20.0, Delay, Slice, [0] * ny


def timed(steps, spent):
    """The steps with each call's time added to spent[its stage]."""
    def wrap(name, f):
        def run(*args):
            t0 = time.perf_counter()
            result = f(*args)
            spent[STEP_STAGE[name]] += time.perf_counter() - t0
            return result
        return run
    return SimpleNamespace(**{name: wrap(name, f) for name, f in vars(steps).items()})


def road(steps, args, repeat):
    """(best time per stage, the oracle's result) of the road on these steps."""
    best = dict.fromkeys(STAGES, np.inf)
    for _ in range(repeat):
        spent = dict.fromkeys(STAGES, 0.0)
        result = oracle.plantmodel_ref(*args, steps=timed(steps, spent))
        best = {s: min(best[s], spent[s]) for s in STAGES}
    return best, result


def main():
    public = oracle.public_steps()
    ours = SimpleNamespace(**{**vars(public), "delayed": add_dly, "simulate": misosim, "response": misofrq})
    numpy_road = SimpleNamespace(**{**vars(public), "treat_loop": loop_numpy, "lsqfft_tri": numpy_tri,
                                    "uncert_grade": uncert_grade_numpy, "bj_select": bj_select_numpy})
    for ny, nu in ((1, 1), (2, 3)):
        args = record(ny, nu)
        t_call = t_ref = np.inf  # interleaved, so that both see the same load of the machine
        for _ in range(5):
            t, r = best_of(lambda: plantmodel(*args), 3)
            t_call = min(t_call, t)
            t, ref = best_of(lambda: oracle.plantmodel_ref(*args, steps=numpy_road), 1)
            t_ref = min(t_ref, t)
        stages_ours, _ = road(ours, args, 5)
        stages_ref, _ = road(numpy_road, args, 3)
        diff = max(np.max(np.abs(r[6] - ref.Gh) / np.abs(ref.Gh)), np.max(np.abs(r[7] - ref.BND) / ref.BND))
        print(f"plantmodel {ny} x {nu}, 1e4 samples: ours {1e3 * t_call:8.2f} ms, NumPy/SciPy {1e3 * t_ref:8.1f} ms,"
              f" ratio {t_ref / t_call:5.1f}; orders {list(r[4])} / {list(ref.ORDS)}, largest rel. diff {diff:.1e}")
        for s in STAGES:
            print(f"    {s:<13} ours {1e3 * stages_ours[s]:8.2f} ms   NumPy/SciPy {1e3 * stages_ref[s]:8.2f} ms"
                  f"   ratio {stages_ref[s] / stages_ours[s]:6.1f}")


if __name__ == "__main__":
    main()
