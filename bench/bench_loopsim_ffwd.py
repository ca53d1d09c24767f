"""loopsim_ffwd beside the same feed-forward responses written directly in NumPy/SciPy.

    .venv/bin/python bench/bench_loopsim_ffwd.py

The reference (tests/loop_oracle.py) discretises with scipy.signal.cont2discrete, pads the
dead times with zeros, multiplies with numpy.convolve and filters with scipy.signal.lfilter.
Both simulate 3000 samples of one loop under one and under two measured disturbances, with
and without feed-forward; printed: time per call of each, their ratio, and the largest
difference relative to each signal's size.
"""
import pathlib
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from tests.loop_oracle import TYPES, ffwd_reference  # noqa: E402
from tests.test_loopsim_ffwd import ONE, TWO  # noqa: E402
from velmorapid.loopsim_ffwd import loopsim_ffwd  # noqa: E402
from timing import best_of  # noqa: E402


def main():
    calls = 50
    cases = {"one disturbance": ONE, "two disturbances": TWO}
    print(f"{'case':>16} {'type':>17} {'ours [us]':>10} {'NumPy [us]':>11} {'ratio':>6} {'max rel diff':>13}")
    ratios = []
    for label, c in cases.items():
        for Type in TYPES:
            args = {**c, "Type": Type}

            def ours_calls():
                return [loopsim_ffwd(**args) for _ in range(calls)][0]

            def ref_calls():
                return [ffwd_reference(c["Apc_tn"], c["Bpc_tn"], c["Delayc"], c["Tau_1"], c["Gain_1"], c["PID"], Type,
                                       c["FF"], c["Ts"]) for _ in range(calls)][0]

            ours_calls(), ref_calls()  # warm both up
            t_ours, ours = best_of(ours_calls, 9)
            t_ref, ref = best_of(ref_calls, 3)
            diff = max(np.abs(x - y).max() / np.abs(y).max() for x, y in zip(ours[:4], ref[:4]))
            ratios.append(t_ref / t_ours)
            print(f"{label:>16} {Type:>17} {1e6 * t_ours / calls:>10.1f} {1e6 * t_ref / calls:>11.1f} "
                  f"{t_ref / t_ours:>6.1f} {diff:>13.1e}")
    print(f"ratio: smallest {min(ratios):.1f}, median {np.median(ratios):.1f}")


if __name__ == "__main__":
    main()
