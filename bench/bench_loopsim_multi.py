"""loopsim_multi beside the same multi-loop computation written directly in NumPy/SciPy.

    .venv/bin/python bench/bench_loopsim_multi.py

The reference (tests/loopsim_multi_oracle.py) discretises the controllers with
scipy.signal.cont2discrete, runs the sample loop of both experiments of every excited loop
with numpy.dot on zero-padded windows, and forms the robustness curve with numpy.linalg
(inv and eigvals over the grid).  Both get coupled 2 x 2 and 4 x 4 plants of second-order
blocks with dead times up to 50 samples and the 175-point grid of the identification;
printed: time per call of each, their ratio, and the largest difference relative to each
result's size.
"""
import pathlib
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from tests.loopsim_multi_oracle import reference, stacked_model  # noqa: E402
from velmorapid.loopsim_multi import loopsim_multi  # noqa: E402
from timing import best_of  # noqa: E402

W = np.concatenate([np.linspace(0.001, 0.1, 100, endpoint=False), np.logspace(-1, np.log10(np.pi), 75)])
TYPES = ["Int A", "Nonint C", "Fox Int", "Int B"]


def plant(ny, rng):
    """Second-order blocks (double pole 0.8), unit gain on the diagonal and 0.15 off it; dead
    times of 3 to 15 samples on the diagonal and up to 50 off it."""
    a = np.array([1.0, -1.6, 0.64])
    rows = []
    for k in range(ny):
        gains = np.where(np.arange(ny) == k, 1.0, 0.15)
        rows.append((a, np.outer(gains * a.sum(), [0.0, 0.6, 0.4])))
    delays = rng.integers(20, 51, (ny, ny))
    np.fill_diagonal(delays, rng.integers(3, 16, ny))
    return rows, delays


def main():
    rng = np.random.default_rng(1)
    print(f"{'plant':>6} {'ours [ms]':>10} {'NumPy [ms]':>11} {'ratio':>7} {'max rel diff':>13}")
    for ny in (2, 4):
        rows, delays = plant(ny, rng)
        A, B, C, D, ORDS = stacked_model(rows, rng)
        BND = 0.05 + 0.1 * rng.random((len(W), ny * ny))
        PID = np.tile([0.15, 12.0, 1.0], (ny, 1))
        Types = [TYPES[k % len(TYPES)] for k in range(ny)]
        args = (A, B, C, D, ORDS, delays.astype(float), BND, [0] * ny, PID, Types, 1.0, W, 0.8)

        def ours():
            return loopsim_multi(*args)

        def ref():
            return reference(rows, delays, BND, [0] * ny, PID, Types, 1.0, W, 0.8, ny)

        ours(), ref()  # warm both up
        t_ours, r_ours = best_of(ours, 9)
        t_ref, r_ref = best_of(ref, 3)
        assert r_ours[-1] == r_ref[-1] == "OK", (r_ours[-1], r_ref[-1])
        diff = max(np.abs(x - y).max() / np.abs(y).max() for x, y in zip(r_ours[:5], r_ref[:5]))
        print(f"{ny}x{ny:<4} {1e3 * t_ours:>10.2f} {1e3 * t_ref:>11.1f} {t_ref / t_ours:>7.0f} {diff:>13.1e}")


if __name__ == "__main__":
    main()
