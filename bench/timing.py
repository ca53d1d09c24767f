"""Timing helper of the benchmark scripts (run as `python bench/<script>.py`)."""
import statistics
import time


def best_of(f, repeat=7):
    """(best wall time in seconds over `repeat` calls of f, the last result)."""
    best, res = float("inf"), None
    for _ in range(repeat):
        t0 = time.perf_counter()
        res = f()
        best = min(best, time.perf_counter() - t0)
    return best, res


def median_of(f, repeat):
    """(median wall time in seconds over `repeat` calls of f, the last result): the time of a
    plain call where the best of a few would flatter a routine whose cost varies from call to call."""
    times, res = [], None
    for _ in range(repeat):
        t0 = time.perf_counter()
        res = f()
        times.append(time.perf_counter() - t0)
    return statistics.median(times), res


def ratio_table(labels, rows, calls=50):
    """Times each row's two computations of the same thing, ours and the NumPy/SciPy one,
    and prints per row its labels, the time per call of each (best of 9 and of 3 runs of
    `calls` calls), their ratio and the largest difference of the compared arrays relative
    to each reference array's size; then the smallest and the median ratio.

    labels: (name, width) of the label columns; rows: (label values, ours, reference,
    pairs), ours and reference callables, pairs(ours_result, reference_result) giving the
    (ours, reference) arrays to compare."""
    import numpy as np

    head = " ".join(f"{name:>{w}}" for name, w in labels)
    print(f"{head} {'ours [us]':>10} {'NumPy [us]':>11} {'ratio':>6} {'max rel diff':>13}")
    ratios = []
    for values, ours, reference, pairs in rows:
        def ours_calls():
            return [ours() for _ in range(calls)][0]

        def ref_calls():
            return [reference() for _ in range(calls)][0]

        ours_calls(), ref_calls()  # warm both up
        t_ours, a = best_of(ours_calls, 9)
        t_ref, b = best_of(ref_calls, 3)
        diff = max(np.abs(x - y).max() / np.abs(y).max() for x, y in pairs(a, b))
        ratios.append(t_ref / t_ours)
        cols = " ".join(f"{v:>{w}}" for v, (_, w) in zip(values, labels))
        print(f"{cols} {1e6 * t_ours / calls:>10.1f} {1e6 * t_ref / calls:>11.1f} {t_ref / t_ours:>6.1f} {diff:>13.1e}")
    print(f"ratio: smallest {min(ratios):.1f}, median {np.median(ratios):.1f}")


def loop_rows(self_regulating, integrating, types, ours, reference, pairs):
    """Rows of ratio_table for the loop routines: a self-regulating process with one time
    unit of dead time and an integrating one with three, under every PID type; ours(case,
    Type) and reference(case, Delays, Type), Delays the dead time in whole samples."""
    cases = {"self-regulating": dict(self_regulating, Delay=1.0), "integrating": dict(integrating, Delay=3.0)}
    return [((label, Type), lambda c=c, Type=Type: ours(c, Type),
             lambda c=c, Type=Type: reference(c, int(round(c["Delay"] / c["Ts"])), Type), pairs)
            for label, c in cases.items() for Type in types]
