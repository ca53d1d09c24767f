"""The tuning routines beside the same computations written in NumPy and plain Python.

    .venv/bin/python bench/bench_tuning.py

multiloop_settings at 1, 10 and 100 loops against the rules in NumPy with np.roots per loop
(tests/test_multiloop_settings.py), ffwd_settings on an 8 x 40 process against NumPy loops
(tests/test_ffwd_settings.py), and DcsForms.calculate over the 33 block names against the
plain-Python transcription of the class (tests/dcs_forms_oracle.py).  Printed: time per call
of each, their ratio, and the largest difference (relative for numbers, the count of
differing dictionaries for texts).
"""
import pathlib
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from tests.dcs_forms_oracle import TABLE, Forms  # noqa: E402
from tests.test_ffwd_settings import reference as ffwd_reference  # noqa: E402
from tests.multiloop_oracle import random_loop  # noqa: E402
from tests.multiloop_oracle import reference as loop_reference  # noqa: E402
from timing import best_of  # noqa: E402
from velmorapid.dcs_forms import DcsForms  # noqa: E402
from velmorapid.ffwd_settings import ffwd_settings  # noqa: E402
from velmorapid.multiloop_settings import multiloop_settings  # noqa: E402


def row(label, t_ours, t_ref, diff):
    print(f"{label:>34} {1e6 * t_ours:>10.1f} {1e6 * t_ref:>11.1f} {t_ref / t_ours:>6.1f} {diff:>13.1e}")


def relative(x, y):
    x, y = np.asarray(x, float), np.asarray(y, float)
    return float(np.max(np.abs(x - y)) / max(np.max(np.abs(y)), 1e-300))


def bench_multiloop(rng):
    kinds = ["first", "integrating", "real", "complex"]
    for ny in (1, 10, 100):
        loops = [random_loop(rng, kinds[k % 4]) for k in range(ny)]
        Apc = np.array([Ac for Ac, _, _ in loops])
        Bpc = np.array([Bc for _, Bc, _ in loops])
        theta, Tcl = rng.uniform(0.0, 10.0, ny), rng.uniform(0.5, 30.0, ny)
        Delayc, flags = np.diag(theta), [f for *_, f in loops]

        def ref():
            sp, load = np.zeros((ny, 3)), np.zeros((ny, 3))
            for k, (Ac, Bc, flag) in enumerate(loops):
                sp[k], load[k] = loop_reference(Apc[k], Bpc[k], Delayc[k, k], flag, Tcl[k])
            return sp, load

        reps = max(1, 1000 // ny)
        t_ours, ours = best_of(lambda: [multiloop_settings(Apc, Bpc, Delayc, flags, Tcl) for _ in range(reps)][0])
        t_ref, expected = best_of(lambda: [ref() for _ in range(max(1, reps // 10))][0])
        diff = max(relative(x, y) for x, y in zip(ours, expected))
        row(f"multiloop_settings, {ny} loops", t_ours / reps, t_ref / max(1, reps // 10), diff)


def bench_ffwd(rng):
    ny, nu = 8, 40
    Tau_1, Gain_1 = rng.uniform(0.5, 50.0, (ny, nu)), rng.uniform(-3.0, 3.0, (ny, nu))
    Delayc, CV_INT = rng.uniform(0.0, 10.0, (ny, nu)), np.zeros(ny)
    reps = 200
    t_ours, ours = best_of(lambda: [ffwd_settings(Tau_1, Gain_1, Delayc, CV_INT) for _ in range(reps)][0])
    t_ref, expected = best_of(lambda: [ffwd_reference(Tau_1, Gain_1, Delayc) for _ in range(reps // 10)][0])
    diff = max(relative(x, y) for x, y in zip(ours[:4], expected))
    row(f"ffwd_settings, {ny} x {nu}", t_ours / reps, t_ref / (reps // 10), diff)


def bench_calculate():
    names = [name for name, _, _ in TABLE]
    settings = (1.25, 33.3, 4.75, 2.0, 61.7, 3.3, 100.0, 250.0, False, "sec")
    ours, oracle = DcsForms(), Forms()
    reps = 100

    def run(forms):
        return [[forms.calculate(name, *settings) for name in names] for _ in range(reps)][0]

    t_ours, got = best_of(lambda: run(ours))
    t_ref, expected = best_of(lambda: run(oracle))
    differing = sum(a != b or list(a) != list(b) for a, b in zip(got, expected))
    row("DcsForms.calculate, 33 names", t_ours / reps, t_ref / reps, differing)


def main():
    print(f"{'routine':>34} {'ours [us]':>10} {'NumPy [us]':>11} {'ratio':>6} {'largest diff':>13}")
    rng = np.random.default_rng(11)
    bench_multiloop(rng)
    bench_ffwd(rng)
    bench_calculate()


if __name__ == "__main__":
    main()
