"""An independent computation of the closed-loop PID responses that loopsim gives: the
process and the controller of each PID type discretised by scipy.signal.cont2discrete (zero-order
hold), the dead time as zeros, products by numpy.convolve and responses by scipy.signal.lfilter;
the robustness curve from the polynomials' frequency responses.  Shared by the tests and the
benchmarks of loopsim and of the front door's tuning."""
import warnings

import numpy as np
from scipy.signal import BadCoefficients, cont2discrete, lfilter

TYPES = ["Nonint A", "Int A", "Nonint B", "Int B", "Nonint PonP DonE", "Int PonP DonE",
         "Nonint C", "Int C", "Fox Nonint", "Fox Int"]
TWO_DOF = TYPES[2:]
UNSTABLE = "Closed-loop system unstable! Increase Tcl"
N = 3000
W = np.logspace(-2, np.log10(np.pi), 75)
BND = np.linspace(0.1, 1.0, 75)


def zoh(num, den, Ts):
    with warnings.catch_warnings():  # SciPy's note on the leading zeros of a numerator
        warnings.simplefilter("ignore", BadCoefficients)
        b, a, _ = cont2discrete((np.asarray(num, float), np.asarray(den, float)), Ts, method="zoh")
    return np.ravel(b), np.asarray(a, float)


def controller(K, Ti, Td, Type, SPLLAG):
    """The controller rows in s, written out from the PID forms."""
    form, family = Type.split(" ", 1)
    den = np.array([0.1 * Ti * Td, Ti, 0.0])
    full = {"Nonint": [1.1 * Ti * Td, Ti + 0.1 * Td, 1.0], "Int": [Ti * Td, Ti + Td, 1.0]}
    reduced = [0.1 * Ti * Td, Ti + 0.1 * Td, 1.0]
    if family == "A":
        return den, K * np.array(full[form])
    if form == "Fox":
        tau = Td / 10 if family == "Nonint" else Ti * Td / (10 * (Ti + Td))
        Rc = np.array([0.5 * Ti * tau**2, Ti * tau, Ti, 0.0])
        Tc = K * np.array([0.5 * SPLLAG * Ti * tau**2, SPLLAG * Ti * tau + 0.5 * tau**2, SPLLAG * Ti + tau, 1.0])
        Sc = K * np.array([0.0, Ti * Td, Ti if family == "Nonint" else Ti + Td, 1.0])
        return Rc, Tc, Sc
    Tc = {"B": reduced, "PonP DonE": full[form], "C": [0.1 * Td, 1.0]}[family]
    Sc = reduced if family == "PonP DonE" else full[form]
    return den, K * np.array(Tc), K * np.array(Sc)


def magnitude(b, a, w):
    z = np.exp(-1j * w)
    return np.abs(np.polyval(b[::-1], z) / np.polyval(a[::-1], z))


def reference(Apc, Bpc, Delays, INT, PID, Type, Ts, SPLLAG, w=W, bnd=BND, n=N):
    """Ysp, Usp, Yld, Uld of n samples (loopsim's N by default) and Robust, the robustness
    curve on the grid w with the bound bnd."""
    Apc, Bpc = np.asarray(Apc, float), np.asarray(Bpc, float)
    if INT == 1:
        Apc, Bpc = np.append(Apc, 0.0), np.insert(Bpc, 0, 0.0)

    def delayed(b, a):
        return np.concatenate([np.zeros(Delays), b]), np.concatenate([a, np.zeros(Delays)])

    Bpd, Apd = delayed(*zoh(Bpc, Apc, Ts))
    step = np.ones(n)
    c = controller(*PID, Type, SPLLAG)
    if len(c) == 2:
        Acpid, Bcpid = c
        Bdpid, Adpid = zoh(Bcpid, Acpid, Ts)
        Bd, Ad = delayed(*zoh(np.convolve(Bcpid, Bpc), np.convolve(Acpid, Apc), Ts))
        Acl = Ad + Bd
        Ysp, Uld = lfilter(Bd, Acl, step), lfilter(Ad, Acl, step)
        Usp = lfilter(Bdpid, Adpid, Uld)
        Yld = lfilter(np.convolve(Bpd, Adpid), Acl, step)
        FR = magnitude(np.convolve(Ad, Bdpid), np.convolve(Acl, Adpid), w)
    else:
        Rc, Tc, Sc = c
        Bd, Ad = delayed(*zoh(np.convolve(Sc, Bpc), np.convolve(Rc, Apc), Ts))
        As = Ad + Bd
        Uld = lfilter(Ad, As, step)
        Tcd, _ = zoh(Tc, Rc, Ts)
        Scd, Rcd = zoh(Sc, Rc, Ts)
        Acl = np.convolve(Rcd, Apd) + np.convolve(Scd, Bpd)
        Ysp = lfilter(np.convolve(Tcd, Bpd), Acl, step)
        Usp = lfilter(np.convolve(Ad, Tcd), np.convolve(As, Rcd), step)
        Yld = lfilter(np.convolve(Rcd, Bpd), Acl, step)
        FR = magnitude(np.convolve(Ad, Scd), np.convolve(As, Rcd), w)
    Robust = bnd * FR / (w if INT == 1 else 1.0)
    return Ysp, Usp, Yld, Uld, Robust
