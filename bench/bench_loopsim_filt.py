"""loopsim_filt beside the same filtered-PV loop written directly in NumPy/SciPy.

    .venv/bin/python bench/bench_loopsim_filt.py

The reference (tests/loop_oracle.py) discretises with scipy.signal.cont2discrete, pads the
dead time with zeros, multiplies with numpy.convolve, filters with scipy.signal.lfilter and
evaluates the frequency response of the polynomials.  Both simulate 3000 samples of a loop
whose PV passes a first-order filter, with five and three samples of dead time on a
self-regulating and on an integrating process; printed: time per call of each, their ratio,
and the largest difference relative to each signal's size.
"""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from tests.loop_oracle import TYPES, controller, loop_reference  # noqa: E402
from tests.test_loopsim_filt import BND, INTEGRATING, SELF_REGULATING, W  # noqa: E402
from velmorapid.loopsim_filt import loopsim_filt  # noqa: E402
from timing import loop_rows, ratio_table  # noqa: E402


def main():
    rows = loop_rows(SELF_REGULATING, INTEGRATING, TYPES, lambda c, Type: loopsim_filt(**c, Type=Type),
                     lambda c, Delays, Type: loop_reference(c["Apc"], c["Bpc"], Delays, c["INT"],
                                                            controller(*c["PID"], Type, c["SPLLAG"]), c["Ts"], W, BND,
                                                            Tauf=c["Tauf"]),
                     lambda ours, ref: zip(ours[:5], ref))
    ratio_table([("process", 16), ("type", 17)], rows)


if __name__ == "__main__":
    main()
