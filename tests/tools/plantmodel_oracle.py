"""The multivariable identification written out in NumPy/SciPy around the identification steps it calls:
the grid, the cut to the common length, the order choice on scipy.signal.lfilter simulations, the responses
on the unit circle (those of the reduction's oracle), the statistics and the scaling to engineering units.
The steps are passed in (public_steps() gives the public identification steps beside this file's delayed,
simulate and response; the benchmark runs the same road on its NumPy steps, and on ours in sequence).  The
model is returned as its reduced polynomials; markov() compares any realisation with them.
"""
from types import SimpleNamespace

import numpy as np
from scipy.signal import lfilter

from tests.tools import bj_oracle
from tests.tools.bj_oracle import GRID, delayed, response


def public_steps():
    from velmorapid.tools.bj_select import bj_select
    from velmorapid.tools.lsqfft_tri import lsqfft_tri
    from velmorapid.tools.segment_pick import segment_pick
    from velmorapid.tools.treat_loop import treat_loop
    from velmorapid.tools.uncert_grade import uncert_grade
    return SimpleNamespace(segment_pick=segment_pick, treat_loop=treat_loop, lsqfft_tri=lsqfft_tri,
                           uncert_grade=uncert_grade, bj_select=bj_select, delayed=delayed, simulate=simulate,
                           response=response)


def simulate(A, B, Ud):
    """Noise-free output of A y = sum_j B_j u_j from rest, one column."""
    return bj_oracle.simulate(A, B, Ud).reshape(-1, 1)


def criterion(Nk, nu, order, var):
    d = (order + 1) * (nu + 1)
    return np.inf if Nk - d <= 0 else (Nk + d) / (Nk - d) * var


def plantmodel_ref(u, y, Delay, Slice, CV_INT, steps=None):
    s = steps or public_steps()
    u, y = np.array(u), np.array(y)
    N = min(u.shape[0], y.shape[0])
    u, y = u[:N, :], y[:N, :]
    N, nu = u.shape
    ny = y.shape[1]
    w = GRID
    nln = np.arange(100)
    Grade = np.full((ny, nu), " ", dtype="<U1")
    Gh, BND = np.zeros((len(w), nu * ny)), np.zeros((len(w), nu * ny))
    MeanUtem, STDutem, MeanY, STDy = np.zeros((ny, nu)), np.zeros((ny, nu)), np.zeros(ny), np.zeros(ny)
    np.random.seed(798)
    out = SimpleNamespace(Abj=[], Bbj=[], orders=[])
    for k in range(ny):
        SlIndk, SlSampk = s.segment_pick(Slice, k, N)
        Uk, MeanUtem[k], STDutem[k], yk, MeanY[k], STDy[k] = s.treat_loop(u, y[:, k], SlSampk, CV_INT[k])
        Nk = len(SlSampk)
        fits = s.lsqfft_tri(Uk, yk, SlIndk, 12, 16, 22, Delay[k, :])
        Nini = min(100, round(Nk / 10))
        Ud = s.delayed(Uk, Delay[k, :])
        Errs = []
        for order, A, B in zip((12, 16, 22), fits[0::2], fits[1::2]):
            Err = yk[SlSampk - 1] - s.simulate(A, B, Ud)[SlSampk - 1]
            var = np.inf if not np.all(np.isfinite(Err)) else np.var(Err[Nini:])
            Errs.append(criterion(Nk, nu, order, var))
        Indx = int(np.argmin(Errs))
        Aphk, Bphk = fits[2 * Indx], fits[2 * Indx + 1]
        Ghk = s.response(Aphk, Bphk, w)
        Gradek, _, BNDk = s.uncert_grade(Aphk, Bphk, Ghk, Uk, yk, w, min(Nk, 8000), Delay[k, :], SlSampk, CV_INT[k])
        Abj, Bbj = s.bj_select(Aphk, Bphk, Ghk[nln], Uk, yk, Delay[k, :], SlSampk, BNDk[nln], w[nln])
        BND[:, k * nu:(k + 1) * nu] = BNDk
        Gh[:, k * nu:(k + 1) * nu] = np.abs(Ghk)
        Grade[k, :] = Gradek
        out.Abj.append(Abj)
        out.Bbj.append(np.atleast_2d(Bbj))
        out.orders.append(len(Aphk) - 1)
    STDu = np.mean(STDutem, axis=0) if ny > 1 else STDutem[0]
    out.MeanU = np.mean(MeanUtem, axis=0) if ny > 1 else MeanUtem[0]
    scale = (STDy[:, None] / STDu[None, :]).ravel()  # column k * nu + j
    out.__dict__.update(ORDS=np.array([len(a) - 1 for a in out.Abj]), Grade=Grade, Gh=Gh * scale,
                        BND=BND * scale, w=w, STDu=STDu, MeanY=MeanY, STDy=STDy)
    return out


def markov(A, B, C, D, n=40):
    """h[k, j, i]: the first n Markov parameters D, CB, CAB, ... of every pair of a state-space model."""
    h = np.empty((C.shape[0], B.shape[1], n))
    h[:, :, 0] = D
    X = B
    for i in range(1, n):
        h[:, :, i] = C @ X
        X = A @ X
    return h


def markov_ref(ref, n=40):
    """The same of the oracle's reduced polynomials in engineering units."""
    ny, nu = len(ref.Abj), len(ref.STDu)
    pulse = np.eye(1, n)[0]
    return np.array([[lfilter(ref.Bbj[k][j], ref.Abj[k], pulse) * ref.STDy[k] / ref.STDu[j] for j in range(nu)]
                     for k in range(ny)])
