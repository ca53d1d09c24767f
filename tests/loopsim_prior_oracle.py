"""The prior-loop routine written out with NumPy around the collaborators it names
(plantmodel, gainmodifyss, add_dly, dsssim), and a PI loop whose logged data it identifies."""
import numpy as np

from velmorapid.tools.plantmodel import plantmodel
from vqcommon.utilities import add_dly, dsssim, gainmodifyss

LEVEL = 50.0


def pi_loop(sp, noise=0.02, seed=3):
    """A PI loop (K 0.4, Ti 20 samples) on a first-order process (gain 2, pole 0.95) whose
    output lags the controller output by 5 samples, run from rest on the set point sp (as
    deviations): (OP, PV) as columns, PV with measurement noise."""
    rng = np.random.default_rng(seed)
    N = len(sp)
    u, y, x, integral = np.zeros(N), np.zeros(N), 0.0, 0.0
    for t in range(N):
        y[t] = x + noise * rng.standard_normal()
        e = sp[t] - y[t]
        integral += e / 20.0
        u[t] = 0.4 * (e + integral)
        x = 0.95 * x + 0.1 * (u[t - 4] if t >= 4 else 0.0)
    return u.reshape(-1, 1), y.reshape(-1, 1)


def logged(N=1200, hold=100, seed=5, noise=0.02):
    """U, Y, R of the loop under set-point steps of +-1 about LEVEL every `hold` samples."""
    rng = np.random.default_rng(seed)
    sp = np.repeat(rng.choice([-1.0, 1.0], N // hold + 1), hold)[:N]
    U, Y = pi_loop(sp, noise)
    return U, Y + LEVEL, sp.reshape(-1, 1) + LEVEL


def reference(Ac, Bc, Delayc, CV_INT, U, Y, R, CVslice, Tident):
    """The routine written out with NumPy and the collaborators it names."""
    STPRSP, STPOP, LOADRSP, LOADOP = [], [], [], []
    Message = "ok"
    numsteps = np.where(np.abs(np.diff(R, axis=0)) > 0)[0]
    if len(numsteps) == 0:
        return STPRSP, STPOP, LOADRSP, LOADOP, "SP does not move, no result"
    if len(numsteps) <= 2:
        Message = "SP moves too little, result may be poor"
    R_Y_tem = np.column_stack(((R - np.mean(R)) / np.std(R, ddof=1), (Y - np.mean(Y)) / np.std(Y, ddof=1)))
    if np.cov(R_Y_tem, rowvar=False)[0, 1] > 0.999:
        return STPRSP, STPOP, LOADRSP, LOADOP, "SP and PV almost 100% correlated, no result"
    stdY, stdR = np.std(Y, ddof=1), np.std(R, ddof=1)
    if stdY == 0:
        return STPRSP, STPOP, LOADRSP, LOADOP, "PV does not move, no result"
    if stdR / stdY < 0.15:
        Message = "SP moves too little, result may be poor"
    N = min(len(Y), len(R), len(U))
    U, Y, R = U[:N], Y[:N], R[:N]
    Delayd = round(Delayc / Tident)
    try:
        A, B, C, D = plantmodel(R, Y, np.array([[Delayd]]), CVslice, [0])[:4]
        A, B, C, D = gainmodifyss(A, B, C, D, 1, 0.99)
    except Exception:
        return STPRSP, STPOP, LOADRSP, LOADOP, "Identification failed"
    return dsssim(A, B, C, D, add_dly(np.ones(3000), Delayd))[0], STPOP, LOADRSP, LOADOP, Message
