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

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from tests.test_loopsim import BND, INTEGRATING, SELF_REGULATING, TYPES, W, reference  # noqa: E402
from velmorapid.loopsim import loopsim  # noqa: E402
from timing import loop_rows, ratio_table  # noqa: E402


def main():
    rows = loop_rows(SELF_REGULATING, INTEGRATING, TYPES,
                     lambda c, Type: loopsim(c["Apc"], c["Bpc"], c["Delay"], BND, c["INT"], c["PID"], Type, c["Ts"],
                                             W, 0.5),
                     lambda c, Delays, Type: reference(c["Apc"], c["Bpc"], Delays, c["INT"], c["PID"], Type, c["Ts"],
                                                       0.5),
                     lambda ours, ref: [(x, y) for x, y in zip(ours[:5], ref) if x is not None])
    ratio_table([("process", 16), ("type", 17)], rows)


if __name__ == "__main__":
    main()
