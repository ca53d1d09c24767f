"""The loop response routines computed independently with NumPy/SciPy: zero-order hold by
scipy.signal.cont2discrete, the controller rows written out from the PID forms, polynomial
products by numpy.convolve, responses by scipy.signal.lfilter and frequency responses by
evaluating the polynomials on the unit circle; and the same rows at 60 digits (mpmath), where
double precision itself is in question."""
import warnings

import mpmath as mp
import numpy as np
from scipy.signal import BadCoefficients, cont2discrete, lfilter, ss2tf, tf2ss

TYPES = ["Nonint A", "Int A", "Nonint B", "Int B", "Nonint PonP DonE", "Int PonP DonE",
         "Nonint C", "Int C", "Fox Nonint", "Fox Int"]
N = 3000
UNSTABLE = "Closed-loop system unstable! Increase Tcl"


# Finely sampled loops, whose poles crowd the controller's integrator at z = 1: 2/(s(10 s + 1))
# with 30 samples of dead time, and 2/(10 s + 1)^2 with 20.
FINE = {"integrating": dict(Apc=[10.0, 1.0], Bpc=[0.0, 2.0], Delay=3.0, INT=1, PID=[0.05, 40.0, 3.0], Ts=0.1),
        "self-regulating": dict(Apc=[100.0, 20.0, 1.0], Bpc=[0.0, 0.0, 2.0], Delay=1.0, INT=0, PID=[0.8, 20.0, 4.0],
                                Ts=0.05)}


def zoh(num, den, Ts, observable=False):
    """(numd, dend) in ascending powers of z^-1; leading zeros of den count as absent.  The
    observable realisation (the transposed one) is a variant with the rounding of another
    path, which shows how far double precision spreads a result."""
    num, den = np.asarray(num, float), np.trim_zeros(np.asarray(den, float), "f")
    if len(den) == 1:  # a static gain
        return np.array([np.trim_zeros(num, "f")[-1] / den[0]]), np.ones(1)
    with warnings.catch_warnings():  # SciPy's note on the leading zeros of a numerator
        warnings.simplefilter("ignore", BadCoefficients)
        if not observable:
            b, a, _ = cont2discrete((num, den), Ts, method="zoh")
            return np.ravel(b), np.asarray(a, float)
        A, B, C, D = tf2ss(num, den)
        Ad, Bd, Cd, Dd, _ = cont2discrete((A.T, C.T, B.T, D.T), Ts, method="zoh")
        b, a = ss2tf(Ad, Bd, Cd, Dd)
    return np.ravel(b), np.asarray(a, float)


def zoh_variant(num, den, Ts):
    return zoh(num, den, Ts, observable=True)


def controller(K, Ti, Td, Type, SPLLAG, fox_int_td_factor=1.0):
    """The controller rows in s, written out from the PID forms: (Acpid, Bcpid) for the
    one-degree-of-freedom types, (Rc, Tc, Sc) for the others."""
    form, family = Type.split(" ", 1)
    den = np.array([0.1 * Ti * Td, Ti, 0.0])
    full = {"Nonint": [1.1 * Ti * Td, Ti + 0.1 * Td, 1.0], "Int": [Ti * Td, Ti + Td, 1.0]}
    reduced = [0.1 * Ti * Td, Ti + 0.1 * Td, 1.0]
    if family == "A":
        return den, K * np.array(full[form])
    if form == "Fox":
        f = fox_int_td_factor
        tau = Td / 10 if family == "Nonint" else f * Ti * Td / (10 * (Ti + f * Td))
        Rc = np.array([0.5 * Ti * tau**2, Ti * tau, Ti, 0.0])
        Tc = K * np.array([0.5 * SPLLAG * Ti * tau**2, SPLLAG * Ti * tau + 0.5 * tau**2, SPLLAG * Ti + tau, 1.0])
        Sc = K * np.array([0.0, Ti * Td, Ti if family == "Nonint" else Ti + Td, 1.0])
        return Rc, Tc, Sc
    Tc = {"B": reduced, "PonP DonE": full[form], "C": [0.1 * Td, 1.0]}[family]
    Sc = reduced if family == "PonP DonE" else full[form]
    return den, K * np.array(Tc), K * np.array(Sc)


def filtered(rows, Tauf):
    """The two-degree-of-freedom rows (Rc, Tc, Sc) of a controller that sees the process
    value through 1/(Tauf s + 1): Rc and Tc times Tauf s + 1, Sc one lag later."""
    Rc, Tc, Sc = rows
    return np.convolve([Tauf, 1.0], Rc), np.convolve([Tauf, 1.0], Tc), np.convolve([0.0, 1.0], Sc)


def response(b, a, w):
    """The complex frequency response b/a at e^(iw)."""
    z = np.exp(-1j * w)
    return np.polyval(b[::-1], z) / np.polyval(a[::-1], z)


def magnitude(b, a, w):
    return np.abs(response(b, a, w))


def delayed(b, a, d):
    """d samples of dead time: zeros in front of b and behind a."""
    return np.concatenate([np.zeros(d), b]), np.concatenate([a, np.zeros(d)])


def with_integrator(Apc, Bpc, INT):
    Apc, Bpc = np.asarray(Apc, float), np.asarray(Bpc, float)
    if INT == 1:
        Apc, Bpc = np.append(Apc, 0.0), np.insert(Bpc, 0, 0.0)
    return Apc, Bpc


def unstable(y, limit=1000):
    return not np.all(np.isfinite(y)) or np.abs(y).max() > limit


def loop_reference(Apc, Bpc, Delays, INT, rows, Ts, w, BND, Tauf=None, zoh=zoh, n=N):
    """(Ysp, Usp, Yld, Uld, Robust) of the closed loop on the process with Delays samples of
    dead time, the controller given by its rows in s (see controller), n samples each; with
    Tauf, the controller sees the process value through 1/(Tauf s + 1)."""
    Apc, Bpc = with_integrator(Apc, Bpc, INT)
    Bpd, Apd = delayed(*zoh(Bpc, Apc, Ts), Delays)
    step = np.ones(n)
    if len(rows) == 2:
        Acpid, Bcpid = rows
        Bdpid, Adpid = zoh(Bcpid, Acpid, Ts)
        Bc_pc, Ac_pc = np.convolve(Bcpid, Bpc), np.convolve(Acpid, Apc)
        Bd, Ad = delayed(*zoh(Bc_pc, Ac_pc, Ts), Delays)
        Afd = np.ones(1)
        if Tauf is not None:  # the filtered open loop, and the filter's denominator
            Afd = zoh([0.0, 1.0], [Tauf, 1.0], Ts)[1]
            Bd_f, Ad = delayed(*zoh(np.convolve([0.0, 1.0], Bc_pc), np.convolve([Tauf, 1.0], Ac_pc), Ts), Delays)
            Acl = Ad + Bd_f
        else:
            Acl = Ad + Bd
        Ysp, Uld = lfilter(np.convolve(Afd, Bd), Acl, step), lfilter(Ad, Acl, step)
        Usp = lfilter(Bdpid, Adpid, Uld)
        Yld = lfilter(np.convolve(np.convolve(Afd, Bpd), Adpid), Acl, step)
        FR = magnitude(np.convolve(Ad, Bdpid), np.convolve(Acl, Adpid), w)
    else:
        Rc, Tc, Sc = rows if Tauf is None else filtered(rows, Tauf)
        Bd, Ad = delayed(*zoh(np.convolve(Sc, Bpc), np.convolve(Rc, Apc), Ts), Delays)
        As = Ad + Bd
        Uld = lfilter(Ad, As, step)
        Tcd, _ = zoh(Tc, Rc, Ts)
        Scd, Rcd = zoh(Sc, Rc, Ts)
        Acl = np.convolve(Rcd, Apd) + np.convolve(Scd, Bpd)
        Ysp = lfilter(np.convolve(Tcd, Bpd), Acl, step)
        Usp = lfilter(Tcd, Rcd, Uld)  # the set-point path on the sensitivity's response
        Yld = lfilter(np.convolve(Rcd, Bpd), Acl, step)
        FR = magnitude(np.convolve(Ad, Scd), np.convolve(As, Rcd), w)
    Robust = BND * FR / (w if INT == 1 else 1.0)
    return Ysp, Usp, Yld, Uld, Robust


def known_reference(Apc, Bpc, Delayd, Delays, INT, rows, Ts, w):
    """(Ysp, Usp, Yld, Uld, StepRes, (mag, phase)) of the loop on a known model, or the
    instability text: the model's own step after Delayd samples and its frequency response,
    and the loop with Delays samples of dead time, each response a stage driven by the one
    before (set-point path on the load input, process on the controller output)."""
    NUMd, DENd = zoh(Bpc, np.asarray(Apc, float), Ts)
    StepRes = lfilter(NUMd, DENd, np.concatenate([np.zeros(Delayd), np.ones(N - Delayd)]))
    FR = response(NUMd, DENd, w)
    Apc, Bpc = with_integrator(Apc, Bpc, INT)
    Bpd, Apd = delayed(*zoh(Bpc, Apc, Ts), Delays)
    step = np.ones(N)
    den, set_point, feedback = (rows[0], rows[1], rows[1]) if len(rows) == 2 else rows
    Bd, Ad = delayed(*zoh(np.convolve(feedback, Bpc), np.convolve(den, Apc), Ts), Delays)
    Uld = lfilter(Ad, Ad + Bd, step)
    Usp = lfilter(*zoh(set_point, den, Ts), Uld)
    Ysp = lfilter(Bpd, Apd, Usp)
    if len(rows) == 2:  # the controller on the error: Ysp = C P S on the step
        Ysp = lfilter(Bd, Ad + Bd, step)
        if unstable(Ysp):
            return UNSTABLE
    return Ysp, Usp, lfilter(Bpd, Apd, Uld), Uld, StepRes, (np.abs(FR), np.angle(FR))


def ffwd_reference(Apc_tn, Bpc_tn, Delayc, Tau_1, Gain_1, PID, Type, FF, Ts):
    """(Yff, Uff, Yff0, Uff0, Message) of one loop under a unit step of each measured
    disturbance, without and with its lead-lag-delay compensator."""
    ny, nu = Tau_1.shape
    nd = nu - ny
    Delay = np.round(np.asarray(Delayc, float) / Ts).astype(int)
    step = np.ones(N)
    Dy, Du = np.zeros((N, nd)), np.zeros((N, nd))
    for k in range(nd):
        c = ny + k
        Dy[:, k] = lfilter(*delayed(*zoh([0.0, Gain_1[c]], [Tau_1[0, c], 1.0], Ts), Delay[c]), step)
        K_ff, lag, lead, dead = FF[k]
        Du[:, k] = lfilter(*delayed(*zoh([K_ff * lead, K_ff], [lag, 1.0], Ts), int(round(dead / Ts))), step)
    Bpd, Apd = delayed(*zoh(Bpc_tn, Apc_tn, Ts), Delay[0])
    rows = controller(*PID, Type, 0.5, fox_int_td_factor=0.33)
    den, num = rows[0], rows[-1]  # the feedback part: Bcpid/Acpid or Sc/Rc
    Cn, Cd = zoh(num, den, Ts)
    Bd, Ad = delayed(*zoh(np.convolve(num, Bpc_tn), np.convolve(den, Apc_tn), Ts), Delay[0])
    As = Ad + Bd
    Yff0 = lfilter(Ad, As, Dy, axis=0)
    Uff0 = -lfilter(np.convolve(Apd, Cn), As, Dy, axis=0)
    Yff = Yff0 - lfilter(np.convolve(Cd, Bpd), As, Du, axis=0)
    Uff = Uff0 - lfilter(Ad, As, Du, axis=0)
    stable = all(np.isfinite(x).all() for x in (Yff, Uff, Yff0, Uff0)) and np.abs(Yff).max() <= 1000
    return Yff, Uff, Yff0, Uff0, "OK" if stable else UNSTABLE


# --- 60 digits ---------------------------------------------------------------------------
# Call these inside mp.workdps(60); rows are lists of mpf, lag 0 first.

def mp_zoh(num, den, Ts):
    """The zero-order hold of num/den at 60 digits: the controllable realisation, the matrix
    exponential of the held input, and the characteristic polynomials of the result."""
    den = np.trim_zeros(np.asarray(den, float), "f")
    num = np.trim_zeros(np.asarray(num, float), "f")
    num = np.concatenate([np.zeros(len(den) - len(num)), num])
    a = [mp.mpf(x) / mp.mpf(den[0]) for x in den]
    b = [mp.mpf(x) / mp.mpf(den[0]) for x in num]
    Ts = mp.mpf(Ts)
    n = len(a) - 1
    M = mp.zeros(n + 1, n + 1)
    for j in range(n):
        M[0, j] = -a[j + 1] * Ts
    for i in range(1, n):
        M[i, i - 1] = Ts
    M[0, n] = Ts
    E = mp.expm(M)
    Phi, Gam = E[:n, :n], E[:n, n]
    C = mp.matrix([[b[j + 1] - b[0] * a[j + 1] for j in range(n)]])

    def charpoly(A):
        c, Mk = [mp.mpf(1)], mp.zeros(n, n)
        for k in range(1, n + 1):
            Mk = A * Mk + c[-1] * mp.eye(n)
            c.append(-sum((A * Mk)[i, i] for i in range(n)) / k)
        return c

    dend = charpoly(Phi)
    numd = [x - y + b[0] * y for x, y in zip(charpoly(Phi - Gam * C), dend)]
    return numd, dend


def mp_conv(x, y):
    """The product of two rows."""
    out = [mp.mpf(0)] * (len(x) + len(y) - 1)
    for i, xi in enumerate(x):
        if xi:
            for j, yj in enumerate(y):
                out[i + j] += xi * yj
    return out


def mp_step_response(b, a):
    """N samples of b/a driven by the unit step, computed at the working precision and
    returned as float64."""
    nz = [(k, c) for k, c in enumerate(a) if k and c]
    y, s = [], mp.mpf(0)
    for n in range(N):
        if n < len(b):
            s += b[n]
        y.append((s - sum(c * y[n - k] for k, c in nz if k <= n)) / a[0])
    return np.array([float(v) for v in y])


def mp_two_dof(Apc, Bpc, Delays, INT, rows, Ts):
    """The rows of a two-degree-of-freedom loop at 60 digits, each with Delays samples of
    dead time where it has one: the process Bpd/Apd, the feedback path (Sc/Rc) P held in one
    piece as Ad and As = Ad + Bd, and the set-point path Tcd/Rcd."""
    Apc, Bpc = with_integrator(Apc, Bpc, INT)
    Rc, Tc, Sc = rows
    z = [mp.mpf(0)] * Delays
    Bpd, Apd = mp_zoh(Bpc, Apc, Ts)
    Bd, Ad = mp_zoh(np.convolve(Sc, Bpc), np.convolve(Rc, Apc), Ts)
    Bpd, Apd, Bd, Ad = z + Bpd, Apd + z, z + Bd, Ad + z
    As = [x + y for x, y in zip(Ad, Bd)]
    Tcd, Rcd = mp_zoh(Tc, Rc, Ts)
    return dict(Bpd=Bpd, Apd=Apd, Ad=Ad, As=As, Tcd=Tcd, Rcd=Rcd)


def exact_two_dof_usp(Apc, Bpc, Delays, INT, rows, Ts):
    """The two-degree-of-freedom controller output after a unit set-point step,
    Usp = Ad Tcd / (As Rcd), at 60 digits."""
    with mp.workdps(60):
        r = mp_two_dof(Apc, Bpc, Delays, INT, rows, Ts)
        return mp_step_response(mp_conv(r["Ad"], r["Tcd"]), mp_conv(r["As"], r["Rcd"]))
