"""bitseq and excite_design beside their rules written in Python/NumPy.

    .venv/bin/python bench/bench_bitseq.py

The references (tests/tools/bitseq_oracle.py) draw from NumPy's global generator as the routines do, so
after the same seed both give the same signals; printed: the time of each, their ratio and the largest
difference (0 when the signals agree sample for sample).
"""
import pathlib
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from tests.tools.bitseq_oracle import bitseq_ref, excite_design_ref  # noqa: E402
from velmorapid.excite_design import excite_design  # noqa: E402
from velmorapid.tools.bitseq import bitseq  # noqa: E402
from timing import best_of  # noqa: E402


def seeded(f):
    def run():
        np.random.seed(1)
        return f()
    return run


def row(name, ours, ref, diff):
    print(f"{name:<38} {1e3 * ours:>10.3f} {1e3 * ref:>11.2f} {ref / ours:>6.0f} {diff:>11.2e}")


def main():
    print(f"{'routine':<38} {'ours [ms]':>10} {'Python [ms]':>11} {'ratio':>6} {'max |diff|':>11}")
    t_ours, U = best_of(seeded(lambda: bitseq(90000, 10, 1, 100)), 20)
    t_ref, U_r = best_of(seeded(lambda: bitseq_ref(90000, 10, 1, 100)), 3)
    row("bitseq(90000, 10, 1, 100)", t_ours, t_ref, np.abs(U - U_r).max())
    t_ours, (T, R) = best_of(seeded(lambda: excite_design(2, [1000, 2000], 0)), 20)
    t_ref, (T_r, R_r) = best_of(seeded(lambda: excite_design_ref(2, [1000, 2000], 0)), 3)
    row("excite_design(2, [1000, 2000], 0): 90000", t_ours, t_ref, max(np.abs(T - T_r).max(), np.abs(R - R_r).max()))


if __name__ == "__main__":
    main()
