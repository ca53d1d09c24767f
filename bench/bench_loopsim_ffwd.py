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

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from tests.loop_oracle import TYPES, ffwd_reference  # noqa: E402
from tests.test_loopsim_ffwd import ONE, TWO  # noqa: E402
from velmorapid.loopsim_ffwd import loopsim_ffwd  # noqa: E402
from timing import ratio_table  # noqa: E402


def main():
    rows = []
    for label, c in {"one disturbance": ONE, "two disturbances": TWO}.items():
        for Type in TYPES:
            rows.append(((label, Type), lambda c=c, Type=Type: loopsim_ffwd(**c, Type=Type),
                         lambda c=c, Type=Type: ffwd_reference(c["Apc_tn"], c["Bpc_tn"], c["Delayc"], c["Tau_1"],
                                                               c["Gain_1"], c["PID"], Type, c["FF"], c["Ts"]),
                         lambda ours, ref: zip(ours[:4], ref[:4])))
    ratio_table([("case", 16), ("type", 17)], rows)


if __name__ == "__main__":
    main()
