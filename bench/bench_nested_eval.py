"""nested_eval beside the same cascade evaluation written directly in NumPy/SciPy.

    .venv/bin/python bench/bench_nested_eval.py

The reference (tests/nested_eval_oracle.py) discretises with scipy.signal.cont2discrete, multiplies
with numpy.convolve, evaluates the frequency responses from the polynomials, takes numpy.roots of
each factor of the cascade for the stability test, realises it with scipy.signal.tf2ss and forms the
results from the reduction's items.  Both use the same stub reduction (fixed first-order items), so
each row times the cascade around it, on the test cascade (an inner loop on 1.5/(2s + 1)^2 before
the outer process 3/(20s + 1)) with four samples of inner dead time and without; printed: time per
call of each, their ratio, and the largest difference relative to each result's size.  The last
lines give the time per call with the real reduce_ct.
"""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import velmorapid.nested_eval as ne  # noqa: E402
from tests.loop_oracle import TYPES  # noqa: E402
from tests.nested_eval_oracle import nested_reference  # noqa: E402
from tests.test_nested_eval import CASE, FIRST  # noqa: E402
from timing import best_of, ratio_table  # noqa: E402

COMPARED = (0, 1, 4, 5, 6, 7, 8, 9, 11, 12)  # the results formed here (the others are the stub's)


def stub(*args):
    return FIRST


def main():
    real = ne.reduce_ct
    ne.reduce_ct = stub
    rows = []
    for Delayc2 in (4.0, 0.0):
        for Type in TYPES:
            case = dict(CASE, Delayc2=Delayc2, Type2=Type)
            rows.append(((int(Delayc2), Type), lambda c=case: ne.nested_eval(**c),
                         lambda c=case: nested_reference(**c, reduce_ct=stub),
                         lambda ours, ref: ((ours[i], ref[i]) for i in COMPARED)))
    ratio_table([("inner dead time", 15), ("type", 17)], rows)
    ne.reduce_ct = real
    for Type in ("Int A", "Int B", "Fox Int"):
        t, _ = best_of(lambda: [ne.nested_eval(**dict(CASE, Type2=Type)) for _ in range(20)], 5)
        print(f"with the real reduce_ct, {Type}: {1e3 * t / 20:.2f} ms per call")


if __name__ == "__main__":
    main()
