"""loopmodel's stages after the identification (model forms, simulations, fit errors, scaling) written
directly in NumPy/SciPy from their formulas, on given results of plantmodel and reduce_ct: the oracle of
the loopmodel tests and of its benchmark.  The utilities are SciPy's own computations (cont2discrete,
butter and lfilter, dlsim, polynomial evaluation on the unit circle), not the utility layer's."""
import warnings

import numpy as np
import scipy.signal
from scipy.signal import lfilter


def zoh(num, den, T):
    """Zero-order hold of num(s)/den(s): (numd, dend) rows in q^-1, as long as den."""
    with warnings.catch_warnings():  # a leading zero of num is no bad coefficient
        warnings.simplefilter("ignore", scipy.signal.BadCoefficients)
        numd, dend, _ = scipy.signal.cont2discrete((num, den), T, method="zoh")
    numd = np.atleast_2d(numd)[0]
    return np.r_[np.zeros(len(dend) - len(numd)), numd], dend


def response(A, B, w):
    """B(e^-iw) / A(e^-iw), one column."""
    z = np.exp(-1j * np.asarray(w))
    return (np.polyval(np.asarray(B)[::-1], z) / np.polyval(np.asarray(A)[::-1], z)).reshape(-1, 1)


def hipass(x, wc=0.002):
    b, a = scipy.signal.butter(4, wc, "highpass")
    return lfilter(b, a, x, axis=0)


def delayed(x, d):
    d = int(d)
    return np.vstack([np.zeros((d, x.shape[1])), x[: len(x) - d]])


def simulate(A, B, C, D, u):
    return scipy.signal.dlsim((np.asarray(A), np.asarray(B), np.asarray(C), np.asarray(D), 1), u)[1]


def selected_samples(CVslice, N):
    """1-based sample numbers of the ranges left between the exclusions (ranges of 142 samples or fewer
    dropped when something is excluded)."""
    rows = []
    for first, last in np.asarray(CVslice[0], dtype=int).reshape(-1, 2):
        if first == -1:
            break
        rows.append((first, last))
    if not rows:
        return np.arange(1, N + 1)
    edges = [0] + [v for r in rows for v in r] + [N + 1]
    ranges = [(edges[k] + 1, edges[k + 1] - 1) for k in range(0, len(edges), 2)]
    return np.concatenate([np.arange(a, b + 1) for a, b in ranges if b - a > 141] or [np.zeros(0, int)])


def loopmodel_stages(U, Y, Delayc_in, CV_INT, CVslice, Tident, Delay, plant, reduction):
    """The twenty results from the dead time in samples `Delay`, plantmodel's thirteen results and
    reduce_ct's fourteen, with the first-order simulation delayed by its dead time less the hold's sample."""
    A, B, C, D, ORDS, Grade, FRQ, BND, w = plant[:9]
    w, FRQ, BND = w[100:175], FRQ[100:175], BND[100:175]
    Ac1, Ac2, Ac3, Bc1, Bc2, Bc3, Delayc_tem, ORDER, Apc_tn, Bpc_tn, STP, Ac1_1, Bc1_1, STP1 = reduction
    Ac1, Ac2, Bc1, Bc2 = Ac1.flatten(), Ac2.flatten(), Bc1.flatten(), Bc2.flatten()
    Apc_tn, Bpc_tn, Ac1_1, Bc1_1 = Apc_tn.flatten(), Bpc_tn.flatten(), Ac1_1.flatten(), Bc1_1.flatten()
    Delayc_tem, ORDER, Grade = Delayc_tem[0, 0], ORDER[0, 0], str(Grade[0, 0])
    Delayc = Delayc_tem if Delayc_in < 0 else Delayc_in
    if Delayc == 0:
        Delayc = 0.4 * Tident
    if ORDER == 1:
        Apc, Bpc = (1 / Ac1) * np.hstack([1, Ac1]), (1 / Ac1) * np.hstack([0, Bc1])
    else:
        Apc, Bpc = (1 / Ac2) * np.hstack([1, Ac1, Ac2]), (1 / Ac2) * np.hstack([0, Bc1, Bc2])
    if Apc_tn[2] == 0:
        Apc_tn = Apc_tn[:2]
    if Bpc_tn[2] == 0:
        Bpc_tn = Bpc_tn[:2]
    n = Apc_tn[-1]
    Apc_tn, Bpc_tn = (1 / n) * Apc_tn, (1 / n) * Bpc_tn
    Apc1, Bpc1 = (1 / Ac1_1) * np.hstack([1, Ac1_1]), (1 / Ac1_1) * np.hstack([0, Bc1_1])
    Bd1, Ad1 = zoh(Bpc1, Apc1, Tident)
    FRQ1 = np.abs(response(Ad1, Bd1, w))
    Bd, Ad = zoh(Bpc, Apc, Tident)
    BND1 = BND + np.abs(response(Ad, Bd, w) - response(Ad1, Bd1, w))

    u, y = np.array(U, dtype=float), np.array(Y, dtype=float)
    N = len(u)
    integrating = CV_INT[0] == 1
    Ntem = N if integrating else round(N / 15)
    u -= np.mean(u[1:Ntem])
    uf = hipass(u - u[1])
    if integrating:
        u, uf = np.cumsum(u, axis=0), np.cumsum(uf, axis=0)
    y -= np.mean(y[1:Ntem])
    yf = hipass(y - y[1])
    sel = selected_samples(CVslice, N) - 1
    Yh = simulate(A, B, C, D, delayed(u, Delay))
    dlytem = round(Delayc / Tident) + 1
    Yh1 = lfilter(Bd1, Ad1, delayed(u, dlytem - 1), axis=0)
    Yfh = simulate(A, B, C, D, delayed(uf, Delay))
    Yfh1 = lfilter(Bd1, Ad1, delayed(uf, dlytem - 1), axis=0)

    Err, Err1, yf = yf[sel] - Yfh[sel], yf[sel] - Yfh1[sel], yf[sel]
    tt = range(59, len(sel))
    Yerror = (100 * np.var(Err[tt])) / np.var(yf[tt])
    Yerror1 = (100 * np.var(Err1[tt])) / np.var(yf[tt])
    Ysim = (Yh - np.mean(Yh[sel])) + np.mean(np.asarray(Y)[sel])
    Ysim1 = (Yh1 - np.mean(Yh1[sel])) + np.mean(np.asarray(Y)[sel])
    STP, STP1, FRQ, BND = (np.array(x, dtype=float) for x in (STP, STP1, FRQ, BND))
    if integrating:
        Bpc, Bpc_tn, STP, FRQ, BND, Bpc1, STP1 = (x * (1 / Tident) for x in (Bpc, Bpc_tn, STP, FRQ, BND, Bpc1, STP1))
    return (Apc, Bpc, Delayc, STP, FRQ, BND, Grade, w, Apc_tn, Bpc_tn, Ysim, Yerror, Apc1, Bpc1, STP1, FRQ1,
            BND1, Ysim1, Yerror1, "OK")
