"""Reference passes of the frequency-weighted Box-Jenkins reduction and of the order choice, written in
NumPy from the formulas: the stacked complex regressors of every input (real and imaginary parts as separate
equations), the normal equations summed input by input, np.linalg.solve for the process part,
np.linalg.lstsq(rcond=None) for the noise part, and root reflection by np.roots for the stabilisation.
"""
import numpy as np
import scipy.signal

# The grid of the multivariable identification: 100 linear points over the whole band (the part the
# reduction is weighted on), then 75 logarithmic ones.
GRID = np.concatenate([np.pi * (0.0001 + np.arange(100) * 0.999999) / 100,
                       3.14 * 10.0 ** (-4 + 4 * np.arange(75) / 74)])


def stabilised(p):
    """p with every root outside the unit circle reflected to 1 / conj(r)."""
    p = np.asarray(p, dtype=float)
    r = np.roots(p)
    out = np.abs(r) > 1
    if not out.any():
        return p
    r[out] = 1 / np.conj(r[out])
    return p[0] * np.real(np.poly(r))


def response(A, B, w):
    """B_j(e^-jw) / A(e^-jw), one column per row of B."""
    z = np.exp(-1j * np.outer(w, np.arange(max(len(A), np.shape(B)[1]))))
    B = np.atleast_2d(B)
    return (z[:, : B.shape[1]] @ B.T) / (z[:, : len(A)] @ A)[:, None]


def bj_weighted_ref(Ah, Bh, Weight, Weight1, n, iters, w):
    Ah, Bh, w = np.asarray(Ah, float), np.atleast_2d(Bh).astype(float), np.asarray(w, float)
    nu, nf = Bh.shape[0], len(w)
    nv = min(n, 4)
    CompMat = np.exp(-1j * np.outer(w, np.arange(n + 1)))
    Ghfr = response(Ah, Bh, w)
    Hhfr = response(Ah, np.eye(1, n + 1), w)[:, 0]
    W_Ainv = np.asarray(Weight1, dtype=complex)
    Dinv = np.ones(nf)
    Loss = np.zeros(iters)
    for k in range(iters):
        m = n + nu * (n + 1)
        FItFI, FItWG = np.zeros((m, m)), np.zeros(m)
        for l in range(nu):
            WG = W_Ainv[:, l] * Ghfr[:, l]
            FIa = -CompMat[:, 1:] * WG[:, None]
            FIb = CompMat * W_Ainv[:, l][:, None]
            rows = np.zeros((nf, m), dtype=complex)
            rows[:, :n] = FIa
            rows[:, n + l * (n + 1) : n + (l + 1) * (n + 1)] = FIb
            R = np.vstack([rows.real, rows.imag])
            FItFI += R.T @ R
            FItWG += R.T @ np.concatenate([WG.real, WG.imag])
        th = np.linalg.solve(FItFI, FItWG)
        Ap = stabilised(np.concatenate([[1.0], th[:n]]))
        Bp = th[n:].reshape(nu, n + 1)
        Glfr = response(Ap, Bp, w)
        Loss[k] = np.sum(np.abs(Weight * (Ghfr - Glfr)) ** 2)
        W_Ainv = Weight * response(Ap, np.eye(1, n + 1), w)
        FIc = CompMat[:, 1 : nv + 1] * Dinv[:, None]
        FId = -CompMat[:, 1 : nv + 1] * (Dinv * Hhfr)[:, None]
        FIv = np.hstack([FIc, FId])
        thv = np.linalg.lstsq(np.vstack([FIv.real, FIv.imag]),
                              np.concatenate([(Hhfr - 1).real, (Hhfr - 1).imag]), rcond=None)[0]
        Cp = stabilised(np.concatenate([[1.0], thv[:nv]]))
        Dp = stabilised(np.concatenate([[1.0], thv[nv:]]))
        Dinv = response(Dp, np.eye(1, nv + 1), w)[:, 0]
    return Ap, Bp, Cp, Dp, Loss


def delayed(U, Delay):
    U = np.asarray(U, dtype=float)
    out = np.zeros_like(U)
    for j, d in enumerate(Delay):
        out[d:, j] = U[: len(U) - d, j]
    return out


def simulate(A, B, U):
    return sum(scipy.signal.lfilter(B[j], A, U[:, j]) for j in range(U.shape[1]))


def order_score(e, varY, nu, order):
    """The final-prediction-error score of one candidate from its kept errors e."""
    N = len(e)
    if not np.max(np.abs(e)) < 1e31:
        return 1e30
    d = (nu + 1) * (order + 1)
    if N <= d:
        return 1e30
    Nini = min(int(np.round(N / 10)), 50)
    asyc = (N + d) / (N - d) * np.var(e[Nini:]) * (1 + 0.03 * order)
    if np.var(e) / varY > 30:
        asyc *= 30
    return 1e30 if np.isnan(asyc) else asyc


def bj_select_ref(Aphk, Bphk, U, Y, Delay, SlSampk, BNDk, wln, reduce=bj_weighted_ref):
    """(chosen order, [(Abj, Bbj) per order], scores) of the order choice."""
    y = np.ravel(Y)
    rows = np.asarray(SlSampk) - 1
    W = 1.0 / np.asarray(BNDk)
    Ud = delayed(U, Delay)
    models, scores = [], []
    for order in range(1, 11):
        Abj, Bbj = reduce(Aphk, Bphk, W, W, order, 20, wln)[:2]
        models.append((Abj, Bbj))
        e = (y - simulate(Abj, Bbj, Ud))[rows]
        scores.append(order_score(e, np.var(y), U.shape[1], order))
    return int(np.argmin(scores)) + 1, models, scores
