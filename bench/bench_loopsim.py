"""loopsim beside the same closed-loop computation written directly in NumPy/SciPy.

    .venv/bin/python bench/bench_loopsim.py

The reference (tests/test_loopsim.py) discretises with scipy.signal.cont2discrete, pads the
dead time with zeros, multiplies with numpy.convolve, filters with scipy.signal.lfilter and
evaluates the frequency response of the polynomials.  Both simulate 3000 samples of a loop
with five and three samples of dead time on a self-regulating and on an integrating process; printed:
time per call of each, their ratio, and the largest difference relative to each signal's size.
"""
import pathlib
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from tests.loopsim_oracle import BND, TYPES, W, reference  # noqa: E402
from tests.test_loopsim import INTEGRATING, SELF_REGULATING  # noqa: E402
from velmorapid.loopsim import loopsim  # noqa: E402
from timing import best_of  # noqa: E402


def main():
    calls = 50
    cases = {"self-regulating": dict(SELF_REGULATING, Delay=1.0), "integrating": dict(INTEGRATING, Delay=3.0)}
    print(f"{'process':>16} {'type':>17} {'ours [us]':>10} {'NumPy [us]':>11} {'ratio':>6} {'max rel diff':>13}")
    ratios = []
    for label, c in cases.items():
        Delays = int(round(c["Delay"] / c["Ts"]))
        args = (c["Apc"], c["Bpc"], c["Delay"], BND, c["INT"], c["PID"])
        for Type in TYPES:
            def ours_calls():
                return [loopsim(*args, Type, c["Ts"], W, 0.5) for _ in range(calls)][0]

            def ref_calls():
                return [reference(c["Apc"], c["Bpc"], Delays, c["INT"], c["PID"], Type, c["Ts"], 0.5)
                        for _ in range(calls)][0]

            ours_calls(), ref_calls()  # warm both up
            t_ours, ours = best_of(ours_calls, 9)
            t_ref, ref = best_of(ref_calls, 3)
            diff = max(np.abs(x - y).max() / np.abs(y).max() for x, y in zip(ours[:5], ref) if x is not None)
            ratios.append(t_ref / t_ours)
            print(f"{label:>16} {Type:>17} {1e6 * t_ours / calls:>10.1f} {1e6 * t_ref / calls:>11.1f} "
                  f"{t_ref / t_ours:>6.1f} {diff:>13.1e}")
    print(f"ratio: smallest {min(ratios):.1f}, median {np.median(ratios):.1f}")


if __name__ == "__main__":
    main()
