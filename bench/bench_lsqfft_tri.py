"""Benchmark: lsqfft_tri beside the same three fits done directly in NumPy/SciPy.

Orders (12, 16, 22), 3 inputs, 1e5 samples in 3 segments.  The NumPy/SciPy side
builds every segment's correlation blocks with scipy.fft (two channel pairs per
complex transform), cuts the two lower orders out of the highest-order matrix,
merges the segments and solves the three systems with scipy.linalg.solve.

Run: .venv/bin/python bench/bench_lsqfft_tri.py
"""
import time

import numpy as np
import scipy.signal

from references import numpy_tri
from velmorapid.tools.lsqfft_tri import lsqfft_tri


def main():
    rng = np.random.default_rng(7)
    N, nuo = 100_000, 3
    U = np.repeat(np.sign(rng.standard_normal((N // 8 + 1, nuo))), 8, axis=0)[:N]
    y = sum(scipy.signal.lfilter([0, 0, 0.3 + 0.1 * k, 0.1], [1, -1.2, 0.36], U[:, k]) for k in range(nuo))
    Y = (y + 0.05 * rng.standard_normal(N))[:, None]
    SlInd = np.array([[1, 30_000], [33_001, 66_000], [69_001, 100_000]])
    Delay = [3, 1, 2]
    args = (U, Y, SlInd, 12, 16, 22, Delay)

    def best(f, reps=5):
        times = []
        for _ in range(reps):
            t0 = time.perf_counter()
            res = f(*args)
            times.append(time.perf_counter() - t0)
        return min(times), res

    t_ours, ours = best(lsqfft_tri)
    t_ref, ref = best(numpy_tri)
    diff = max(np.max(np.abs(a - b)) for a, b in zip(ours, ref))
    print(f"lsqfft_tri  orders (12, 16, 22), {nuo} inputs, {N} samples, {len(SlInd)} segments")
    print(f"  velmorapid   {t_ours * 1e3:8.2f} ms")
    print(f"  NumPy/SciPy  {t_ref * 1e3:8.2f} ms")
    print(f"  ratio NumPy/ours {t_ref / t_ours:6.2f}   largest difference {diff:.2e}")


if __name__ == "__main__":
    main()
