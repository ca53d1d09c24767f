"""Benchmark: lsqfft_tri beside the same three fits done directly in NumPy/SciPy.

Orders (12, 16, 22), 3 inputs, 1e5 samples in 3 segments.  The NumPy/SciPy side
builds every segment's correlation blocks with scipy.fft (two channel pairs per
complex transform), cuts the two lower orders out of the highest-order matrix,
merges the segments and solves the three systems with scipy.linalg.solve.

Run: .venv/bin/python bench/bench_lsqfft_tri.py
"""
import time

import numpy as np
import scipy.fft
import scipy.linalg
import scipy.signal

from velmorapid.tools.lsqfft_tri import lsqfft_tri

NINI = 60


def segment_matrix(u, y, n):
    """Symmetric lagged-channel normal matrix of one window for n lags per channel,
    with the window's FFT length as factor; also the number of channels."""
    Nsl = len(y)
    N1 = 1 << int(np.ceil(np.log2(Nsl)))
    Z = scipy.fft.fft(np.vstack([np.column_stack([y, u]), np.zeros((N1 - Nsl, 1 + u.shape[1]))]), axis=0)
    cols = [Z]
    if N1 > Nsl:
        cols.append(np.exp(-2j * np.pi * Nsl * np.arange(N1) / N1)[:, None])
    cols.append(np.ones((N1, 1)))
    Z = np.hstack(cols)
    nuyt = Z.shape[1]
    pairs = [(r, s) for r in range(nuyt) for s in range(r, nuyt)]
    J = np.zeros((nuyt * n, nuyt * n))
    lag = (np.arange(n)[None, :] - np.arange(n)[:, None]) % N1
    for k in range(0, len(pairs), 2):
        (r1, s1) = pairs[k]
        zz = np.conj(Z[:, r1]) * Z[:, s1]
        if k + 1 < len(pairs):
            (r2, s2) = pairs[k + 1]
            zz = zz + 1j * np.conj(Z[:, r2]) * Z[:, s2]
        T = scipy.fft.fft(zz)[lag]
        J[r1 * n:(r1 + 1) * n, s1 * n:(s1 + 1) * n] = T.real
        if k + 1 < len(pairs):
            J[r2 * n:(r2 + 1) * n, s2 * n:(s2 + 1) * n] = T.imag
    iu = np.triu_indices(nuyt * n, 1)
    J.T[iu] = J[iu]
    return J, nuyt


def numpy_tri(U, Y, SlInd, n1, n2, n, Delay):
    U = np.array(U, dtype=float)
    Y = np.array(Y, dtype=float)
    nuo = U.shape[1]
    m = (n1 + 1, n2 + 1, n + 1)
    merged = [None, None, None]
    for ksl, (s1, s2) in enumerate(SlInd):
        lo = s1 - 1 + (NINI if ksl == 0 else 0)
        u = U[lo:s2]
        y = Y[lo:s2, 0]
        for k, d in enumerate(Delay):
            u[:, k] = np.r_[np.zeros(d), u[:len(u) - d, k]]
        J, nuyt = segment_matrix(u, y, m[2])
        for o in range(3):
            idx = np.concatenate([c * m[2] + np.arange(m[o]) for c in range(nuyt)])[:-1]
            G = J[np.ix_(idx, idx)]
            P = m[o] * (nuo + 1)
            H = merged[o]
            if H is None:
                merged[o] = G
                continue
            a, b = H.shape[0] - P, G.shape[0] - P
            merged[o] = np.block([
                [H[:P, :P] + G[:P, :P], H[:P, P:], G[:P, P:]],
                [H[P:, :P], H[P:, P:], np.zeros((a, b))],
                [G[P:, :P], np.zeros((b, a)), G[P:, P:]]])
    out = []
    for o in range(3):
        J = merged[o]
        x = scipy.linalg.solve(J[1:, 1:], -J[1:, 0])
        v = np.r_[1.0, x]
        L = m[o]
        out += [v[:L], -v[L:(nuo + 1) * L].reshape(nuo, L)]
    return out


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
