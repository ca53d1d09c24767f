"""loopmodel on simulated loops: the time of a call, each stage's share, and the stages after the
identification beside the same computation written directly in NumPy/SciPy.

    .venv/bin/python bench/bench_loopmodel.py

The loop is 120 + 2 e^-5s / (10 s + 1) OP under a zero-order hold (T = 1), OP 50 +- 5 after 200 samples
at rest, measurement noise 0.1, samples 100..200 excluded; 3000, 10^4 and 3 * 10^4 samples, the dead time
searched (Delayc_in = -1) and given (5).  Printed per row: the median time of a call; the shares of the
screening (mv_screen, segment_pick), deadtime_est, plantmodel and reduce_ct, timed by wrappers put on the
module's names, and of the rest (the model forms, simulations and fit errors); that rest timed alone
(plantmodel and reduce_ct answered from their results) beside tests/loopmodel_oracle.py, its ratio and
the largest difference of the twenty results relative to each one's size.  Last: whether 10^4 samples with
the dead time searched meet the product goal of 100 ms per call.
"""
import pathlib
import statistics
import sys
import time

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "examples"))
import make_data  # noqa: E402
import velmorapid.loopmodel as lm  # noqa: E402
from tests.loopmodel_oracle import loopmodel_stages  # noqa: E402
from timing import best_of, median_of  # noqa: E402

STAGES = {"screening": ("mv_screen", "segment_pick"), "deadtime_est": ("deadtime_est",),
          "plantmodel": ("plantmodel",), "reduce_ct": ("reduce_ct",)}
CVSLICE = [[[100, 200], [-1, -1]]]
GOAL_MS = 100.0


def loop(N):
    MV, pv = make_data.loop_model_data(np.random.default_rng(11), N)
    return MV[:, :1].copy(), pv.reshape(-1, 1)


def stage_shares(args, repeat):
    """Median time per call and the median share of each stage, with wrappers on the module's names."""
    spent = {stage: 0.0 for stage in STAGES}
    originals = {name: getattr(lm, name) for names in STAGES.values() for name in names}

    def wrapper(stage, fn):
        def timed(*a):
            t0 = time.perf_counter()
            try:
                return fn(*a)
            finally:
                spent[stage] += time.perf_counter() - t0
        return timed

    for stage, names in STAGES.items():
        for name in names:
            setattr(lm, name, wrapper(stage, originals[name]))
    try:
        totals, shares = [], {stage: [] for stage in list(STAGES) + ["rest"]}
        for _ in range(repeat):
            for stage in spent:
                spent[stage] = 0.0
            t0 = time.perf_counter()
            lm.loopmodel(*args)
            total = time.perf_counter() - t0
            totals.append(total)
            for stage in STAGES:
                shares[stage].append(spent[stage] / total)
            shares["rest"].append(1 - sum(spent.values()) / total)
    finally:
        for name, fn in originals.items():
            setattr(lm, name, fn)
    return statistics.median(totals), {s: statistics.median(v) for s, v in shares.items()}


def rest_beside_reference(U, Y, Delayc_in, Delay, plant, reduction):
    """The stages after the identification: ours with plantmodel and reduce_ct answered from their results
    (the screening and segments included), the transcription on the same results."""
    saved = lm.plantmodel, lm.reduce_ct, lm.deadtime_est
    lm.plantmodel, lm.reduce_ct = (lambda *a: plant), (lambda *a: reduction)
    lm.deadtime_est = lambda *a: (np.array([[Delay]]), None)
    try:
        args = (U, Y, Delayc_in, [0], CVSLICE, 1)
        t_ours, ours = best_of(lambda: lm.loopmodel(*args), 9)
        t_ref, ref = best_of(lambda: loopmodel_stages(*args, Delay, plant, reduction), 3)
    finally:
        lm.plantmodel, lm.reduce_ct, lm.deadtime_est = saved
    diff = max(np.abs(np.asarray(a, float) - np.asarray(b, float)).max() / max(np.abs(np.asarray(b, float)).max(), 1e-300)
               for k, (a, b) in enumerate(zip(ours, ref)) if k not in (6, 19))
    return t_ours, t_ref, diff


def main():
    print(f"{'N':>6} {'dead time':>9} {'call [ms]':>10} {'screen':>7} {'search':>7} {'plant':>7} {'reduce':>7}"
          f" {'rest':>6} {'rest [ms]':>10} {'NumPy [ms]':>11} {'ratio':>6} {'max rel diff':>13}")
    goal = None
    for N in (3000, 10000, 30000):
        U, Y = loop(N)
        for Delayc_in, label in ((-1, "searched"), (5, "given")):
            args = (U, Y, Delayc_in, [0], CVSLICE, 1)
            lm.loopmodel(*args)  # warm up
            repeat = 15 if N < 30000 else 5
            t_call, out = median_of(lambda: lm.loopmodel(*args), repeat)
            _, shares = stage_shares(args, repeat)
            # the identification's own results, for the rest alone
            captured = {}
            saved = lm.plantmodel, lm.reduce_ct
            lm.plantmodel = lambda *a, _f=saved[0]: captured.setdefault("plant", (_f(*a), a[2][0, 0]))[0]
            lm.reduce_ct = lambda *a, _f=saved[1]: captured.setdefault("reduction", _f(*a))
            try:
                lm.loopmodel(*args)
            finally:
                lm.plantmodel, lm.reduce_ct = saved
            (plant, Delay), reduction = captured["plant"], captured["reduction"]
            t_ours, t_ref, diff = rest_beside_reference(U, Y, Delayc_in, int(Delay), plant, reduction)
            print(f"{N:>6} {label:>9} {1e3 * t_call:>10.1f} " +
                  " ".join(f"{100 * shares[s]:>6.1f}%" for s in ("screening", "deadtime_est", "plantmodel",
                                                                  "reduce_ct")) +
                  f" {100 * shares['rest']:>5.1f}% {1e3 * t_ours:>10.2f} {1e3 * t_ref:>11.2f} {t_ref / t_ours:>6.1f}"
                  f" {diff:>13.1e}   {out[-1]}")
            if N == 10000 and Delayc_in < 0:
                goal = 1e3 * t_call
    print(f"10^4 samples, dead time searched: {goal:.1f} ms per call; the goal of {GOAL_MS:.0f} ms is "
          f"{'met' if goal <= GOAL_MS else 'not met'}")


if __name__ == "__main__":
    main()
