"""The NumPy/SciPy computations that the benchmarks time ours against, one per identification step, so
that the benchmark of a routine that calls several steps runs the same road on them:

    loop_numpy       loop pretreatment (treat_loop) with scipy.signal.lfilter
    numpy_tri        three segmented FFT least-squares fits (lsqfft_tri) with scipy.fft and scipy.linalg.solve
    crsspct_scipy    lag-window cross spectra (crsspct) from scipy.signal.correlate
    uncert_grade_numpy  bounds and grades (uncert_grade) on crsspct_scipy and np.linalg.inv
    bj_select_numpy  the order choice over ten weighted reductions (bj_select), tests/tools/bj_oracle.py
"""
import pathlib
import sys

import numpy as np
import scipy.fft
import scipy.linalg
from scipy import signal
from scipy.signal import lfilter

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from tests.tools.bj_oracle import bj_select_ref, delayed  # noqa: E402
from vqcommon.utilities import buttfilthi  # noqa: E402

NINI = 60


def loop_numpy(U, yk, S, CV_INTk):
    yk = yk.reshape(-1, 1)
    Ush, ysh = U[S - 1, :], yk[S - 1]
    Nini = round(Ush.shape[0] / 15)
    MeanUk, MeanYk = np.mean(Ush[1:Nini], axis=0), np.mean(ysh[1:Nini])
    b, a = buttfilthi(4, 0.002)
    Un, yn = lfilter(b, a, U - MeanUk, axis=0), lfilter(b, a, yk - MeanYk, axis=0)
    if CV_INTk == 1:
        np.random.seed(9888)
        Un = np.cumsum(Un, axis=0)
        bf, af = buttfilthi(6, 0.1)
        Un = Un + lfilter(bf, af, 0.1 * np.std(Un, axis=0, ddof=1) * 0.0 * np.random.randn(*Un.shape), axis=0)
    Un, yn = Un - np.mean(Un, axis=0), yn - np.mean(yn)
    STDuk, STDyk = np.std(Un, axis=0, ddof=1), np.std(yn, ddof=1)
    Un, yn = Un / STDuk, yn / STDyk
    if CV_INTk != 1:
        Un = Un + 0.0 * np.random.randn(*Un.shape) * 0.0001 * np.std(Un, axis=0, ddof=1)
    yn = yn + 0.0 * np.random.randn(*yn.shape) * 0.0001 * np.std(yn, ddof=1)
    return Un, MeanUk, STDuk, yn, MeanYk, STDyk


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


def parzen(k):
    k = np.abs(k)
    return np.where(k <= 0.5, 1 - 6 * k**2 + 6 * k**3, np.where(k <= 1, 2 * (1 - k) ** 3, 0.0))


def crsspct_scipy(X, M, w):
    N, m = X.shape
    lags = np.arange(-M, M + 1)
    E = np.exp(-1j * np.outer(w, lags))
    win = parzen(lags / M) / N
    out = np.empty((len(w), m * m), complex)
    for r in range(m):
        for c in range(r, m):
            R = signal.correlate(X[:, r], X[:, c], mode="full", method="fft")[N - 1 - M: N + M]
            out[:, r * m + c] = E @ (win * R)
            out[:, c * m + r] = np.conj(out[:, r * m + c])
    return out


def uncert_grade_numpy(Aphk, Bphk, Ghk, U, Yk, w, Nbnd, Delayk, SliceSamp, CV_INTk):
    """(Gradek, nonDk, BNDk): the 3-sigma bound of the response from the spectra of the selected inputs and
    residual, and the grade of each input on the lowest grid points."""
    HiOrd, nu = len(Aphk) - 1, U.shape[1]
    dM = HiOrd * (nu + 1)
    b, a = signal.butter(6, 0.1)
    Wght = np.abs(signal.freqz(b, a, worN=w)[1])
    Ud = delayed(U, Delayk)
    Eh = lfilter(Aphk, [1.0], np.ravel(Yk)) - sum(lfilter(Bphk[j], [1.0], Ud[:, j]) for j in range(nu))
    rows = np.asarray(SliceSamp) - 1
    X = np.column_stack([U[rows], Eh[rows]])
    X = X[max(min(int(np.round(len(rows) / 8)), 150) - 1, 0):]
    m = nu + 1
    inv = np.abs(np.real(np.diagonal(np.linalg.inv(crsspct_scipy(X, 300, w).reshape(-1, m, m)), axis1=1, axis2=2)))
    Atf = np.abs(signal.freqz([1.0], Aphk, worN=w)[1])
    lam = np.var(X[HiOrd - 1:, nu], ddof=1)
    nN_ratio = HiOrd / Nbnd * (Nbnd + dM) / (Nbnd - dM)
    BND = 3 * np.sqrt(nN_ratio * (Atf ** 2 * lam)[:, None] * inv[:, :nu])
    pts = 4 if CV_INTk == 1 else 10
    G = np.abs(Ghk[:pts])
    W2 = Wght[:pts, None] * G
    ratio = np.sum(BND[:pts] * W2, axis=0) / np.sum(G * W2, axis=0)
    grades = np.select([ratio <= 0.3, ratio <= 0.6, ratio <= 0.99, ratio > 0.99], ["A", "B", "C", "D"], "?")
    return grades, np.where(grades == "D", 0.0, 1.0), BND


def bj_select_numpy(Aphk, Bphk, Ghk, U, Y, Delay, SlSampk, BNDk, wln):
    """(Abjopt, Bbjopt) of the order choice."""
    order, models, _ = bj_select_ref(Aphk, Bphk, U, Y, Delay, SlSampk, BNDk, wln)
    return models[order - 1]
