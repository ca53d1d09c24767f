"""Timing helper of the benchmark scripts (run as `python bench/<script>.py`)."""
import time


def best_of(f, repeat=7):
    """(best wall time in seconds over `repeat` calls of f, the last result)."""
    best, res = float("inf"), None
    for _ in range(repeat):
        t0 = time.perf_counter()
        res = f()
        best = min(best, time.perf_counter() - t0)
    return best, res
