"""An independent computation of the multi-loop responses, written from the formulas.

The plant is given as known ARX rows per controlled variable (denominator a_k, one numerator
row per input, lag 0 first) with dead times in whole samples, so no state-space cut or
realisation is needed; the controllers come from the PID forms discretised with
scipy.signal.cont2discrete; the loops are simulated sample by sample with numpy.dot; the
robustness curve is the spectral radius of B C (I + G C)^-1 by numpy.linalg.
"""
import warnings

import numpy as np
from scipy.signal import BadCoefficients, cont2discrete

from tests.loop_oracle import UNSTABLE

N = 3000
LIMIT = 1000
FAILED = "Simulation failed! May be unstable. Increase Tcl"


# --- plants -------------------------------------------------------------------------------

def observer_block(a, b):
    """(A, B, C, D) of a(q) y = sum_j b_j(q) u_j in observer canonical form."""
    a = np.asarray(a, float)
    b = np.atleast_2d(np.asarray(b, float))
    n = len(a) - 1
    A = np.zeros((n, n))
    A[:, 0] = -a[1:]
    A[: n - 1, 1:] += np.eye(n - 1) if n > 1 else 0.0
    B = (b[:, 1:] - np.outer(b[:, 0], a[1:])).T
    C = np.zeros((1, n))
    if n:
        C[0, 0] = 1.0
    return A, B, C, b[:, :1].T


def stacked_model(rows, rng):
    """The stacked model of the ARX rows [(a_k, b_k)], each block in random coordinates."""
    blocks = []
    for a, b in rows:
        A, B, C, D = observer_block(a, b)
        n = A.shape[0]
        T = np.eye(n) + 0.3 * rng.standard_normal((n, n))
        Ti = np.linalg.inv(T)
        blocks.append((Ti @ A @ T, Ti @ B, C @ T, D))
    n = sum(blk[0].shape[0] for blk in blocks)
    nu = blocks[0][1].shape[1]
    A, B, C = np.zeros((n, n)), np.zeros((n, nu)), np.zeros((len(rows), n))
    D = np.vstack([blk[3] for blk in blocks])
    o = 0
    for k, (Ak, Bk, Ck, _) in enumerate(blocks):
        m = Ak.shape[0]
        A[o:o + m, o:o + m], B[o:o + m], C[k, o:o + m] = Ak, Bk, Ck
        o += m
    return A, B, C, D, [len(a) - 1 for a, _ in rows]


# --- controllers ----------------------------------------------------------------------------

def pid_forms(K, Ti, Td, Type, SPLLAG):
    """(R, T, S) in s, descending powers: u = (T r - S y) / R; T = S for the A types."""
    nonint = [1.1 * Ti * Td, Ti + 0.1 * Td, 1.0]
    interacting = [Ti * Td, Ti + Td, 1.0]
    partial = [0.1 * Ti * Td, Ti + 0.1 * Td, 1.0]
    R = [0.1 * Ti * Td, Ti, 0.0]
    table = {
        "Nonint A": (nonint, nonint), "Int A": (interacting, interacting),
        "Nonint B": (partial, nonint), "Int B": (partial, interacting),
        "Nonint PonP DonE": (nonint, partial), "Int PonP DonE": (interacting, partial),
        "Nonint C": ([0.1 * Td, 1.0], nonint), "Int C": ([0.1 * Td, 1.0], interacting),
    }
    if Type in table:
        T, S = table[Type]
    else:  # the Foxboro forms; "Fox Int" weights Td by 0.33 in its filter time constant
        tau = Td / 10 if Type == "Fox Nonint" else Ti * Td * 0.33 / (10 * (Ti + Td * 0.33))
        R = [0.5 * Ti * tau**2, Ti * tau, Ti, 0.0]
        T = [0.5 * SPLLAG * Ti * tau**2, SPLLAG * Ti * tau + 0.5 * tau**2, SPLLAG * Ti + tau, 1.0]
        S = [0.0, Ti * Td, Ti if Type == "Fox Nonint" else Ti + Td, 1.0]
    return np.array(R), K * np.array(T), K * np.array(S)


def zoh(num, den, Ts):
    num, den = np.trim_zeros(np.asarray(num, float), "f"), np.asarray(den, float)
    lead = np.argmax(den != 0)  # leading zeros of den: the same polynomial, zeros behind
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", BadCoefficients)
        b, a, _ = cont2discrete((num, den[lead:]), Ts, method="zoh")
    pad = np.zeros(lead)
    return np.concatenate([np.ravel(b), pad]), np.concatenate([a, pad])


def discrete_controllers(PID, Types, Ts, SPLLAG):
    """ny x 4 tables R, T, S (lag 0 first): T and S over the denominator of T's discretisation."""
    ny = len(Types)
    R, T, S = np.zeros((ny, 4)), np.zeros((ny, 4)), np.zeros((ny, 4))
    for j, Type in enumerate(Types):
        Rc, Tc, Sc = pid_forms(*PID[j], Type.strip(), SPLLAG)
        Td_, Rd = zoh(Tc, Rc, Ts)
        Sd, _ = zoh(Sc, Rc, Ts)
        R[j, :len(Rd)], T[j, :len(Td_)], S[j, :len(Sd)] = Rd, Td_, Sd
    return R, T, S


# --- simulation ------------------------------------------------------------------------------

def numerators(rows, delays, ny):
    """ny x ny x L: the numerator from input j to output c, dead time included."""
    L = max(len(a) for a, _ in rows) + int(np.max(np.asarray(delays)[:ny, :ny]))
    Bd = np.zeros((ny, ny, L))
    for c, (a, b) in enumerate(rows):
        for j in range(ny):
            d = int(delays[c][j])
            Bd[c, j, d:d + len(a)] = b[j]
    return Bd


def simulate(rows, delays, CV_INT, R, T, S, k):
    """The set-point and the load experiment of loop k: (Ysp, Usp, Yld, Uld), N x ny each."""
    ny = len(rows)
    Bd = numerators(rows, delays, ny)
    L = Bd.shape[2]
    ar = []
    for c, (a, _) in enumerate(rows):
        a = np.asarray(a, float)
        ar.append(a[1:] if CV_INT[c] == 0 else np.convolve([1.0, -1.0], a)[1:] if CV_INT[c] == 1 else np.zeros(0))
    P = L + 4  # rows of zeros before sample 0
    Y, U, YL, UL, LD, SP = (np.zeros((P + N, ny)) for _ in range(6))
    SP[P:, k] = LD[P:, k] = 1.0
    for t in range(N):
        n = P + t  # row of sample t
        for c in range(ny):
            m = len(ar[c])
            y = -np.dot(ar[c], Y[n - m:n, c][::-1]) if m else 0.0
            yl = -np.dot(ar[c], YL[n - m:n, c][::-1]) if m else 0.0
            for j in range(ny):
                y += np.dot(Bd[c, j], U[n - L + 1:n + 1, j][::-1])
                yl += np.dot(Bd[c, j], (UL + LD)[n - L + 1:n + 1, j][::-1])
            Y[n, c], YL[n, c] = y, yl
        for j in range(ny):
            U[n, j] = (-np.dot(R[j, 1:], U[n - 3:n, j][::-1]) + np.dot(T[j], SP[n - 3:n + 1, j][::-1])
                       - np.dot(S[j], Y[n - 3:n + 1, j][::-1]))
            UL[n, j] = -np.dot(R[j, 1:], UL[n - 3:n, j][::-1]) - np.dot(S[j], YL[n - 3:n + 1, j][::-1])
    return Y[P:], U[P:], YL[P:], UL[P:]


# --- robustness ------------------------------------------------------------------------------

def robustness(rows, delays, R, S, BND, nu, w):
    """max |eig(B C (I + G C)^-1)| per frequency; G from the rows without any integrator."""
    ny = len(rows)
    z = np.exp(-1j * np.asarray(w, float))
    Bd = numerators(rows, delays, ny)

    def pv(p):  # p(z^-1), lag 0 first
        return np.polyval(np.asarray(p)[::-1], z)

    G = np.zeros((len(z), ny, ny), complex)
    for c, (a, _) in enumerate(rows):
        for j in range(ny):
            G[:, c, j] = pv(Bd[c, j]) / pv(a)
    Cm = np.zeros_like(G)
    for j in range(ny):
        Cm[:, j, j] = pv(S[j]) / pv(R[j])
    Sens = np.linalg.inv(np.eye(ny) + G @ Cm)
    BND = np.asarray(BND, float).reshape(len(z), -1)
    Bm = np.stack([[BND[:, r * nu + c] for c in range(ny)] for r in range(ny)]).transpose(2, 0, 1)
    return np.abs(np.linalg.eigvals(Bm @ Cm @ Sens)).max(axis=1)


# --- the routine -----------------------------------------------------------------------------

def reference(rows, delays, BND, CV_INT, PID, Types, Ts, w, SPLLAG, nu):
    """(Y_sp, U_sp, Y_load, U_load, Robust, Message), or the five of an unstable loop."""
    ny = len(rows)
    R, T, S = discrete_controllers(PID, Types, Ts, SPLLAG)
    out = [np.zeros((N, ny * ny)) for _ in range(4)]
    for k in range(ny):
        run = simulate(rows, delays, CV_INT, R, T, S, k)
        unstable = False
        for j in range(ny):
            beyond = np.flatnonzero(~(np.abs(run[0][:, j]) <= LIMIT))  # NaN counts as beyond
            if beyond.size:
                for x in run:
                    x[beyond[0]:, j] = x[beyond[0], j]
                unstable = True
                break
        for x, o in zip(run, out):
            o[:, k * ny:(k + 1) * ny] = x
        if unstable:
            return (*out, UNSTABLE)
    return (*out, robustness(rows, delays, R, S, BND, nu, w), "OK")
