"""The cascade evaluation computed independently with NumPy/SciPy from its formulas: zero-order holds by
scipy.signal.cont2discrete, the controller rows written out from the PID forms, polynomial products by
numpy.convolve, frequency responses by evaluating the polynomials on the unit circle, the poles as
numpy.roots of each factor the cascade is built from, the realisation by scipy.signal.tf2ss, and the
results of a stable cascade formed from the fourteen items of a reduction."""
import warnings

import numpy as np
from scipy.signal import BadCoefficients, tf2ss

from tests.loop_oracle import controller, delayed, magnitude, response, zoh

POLE_LIMIT = 1 + 1e-8
FOX_INT_TD_FACTOR = 0.33  # the cascade's "Fox Int" filter weights Td by it
RESULTS = ["Acas", "Bcas", "Delaycas", "STPcas", "FRQcas", "BNDcas", "Acas_tn", "Bcas_tn", "Acas_1", "Bcas_1",
           "STPcas_1", "FRQcas_1", "BNDcas_1", "Message"]


def inner_loop(Ac2, Bc2, Delayd2, PID2, Type2, Ts1, SPLLAG2):
    """(Acl2, Bcl2, numerators, denominators): the inner closed loop from the inner set point, its dead
    time of Delayd2 samples included, and the rows whose products are Bcl2 and Acl2."""
    Bpd2, Apd2 = delayed(*zoh(Bc2, Ac2, Ts1), Delayd2)
    rows = controller(*PID2, Type2, SPLLAG2, fox_int_td_factor=FOX_INT_TD_FACTOR)
    if len(rows) == 2:  # u = C2 (r - y): C2 P2 / (1 + C2 P2)
        Acpid2, Bcpid2 = rows
        Bd, Ad = delayed(*zoh(np.convolve(Bcpid2, Bc2), np.convolve(Acpid2, Ac2), Ts1), Delayd2)
        return Ad + Bd, Bd, [Bd], [Ad + Bd]
    Rc2, Tc2, Sc2 = rows  # process, sensitivity and set-point prefilter in series
    Bd, Ad = delayed(*zoh(np.convolve(Sc2, Bc2), np.convolve(Rc2, Ac2), Ts1), Delayd2)
    As2, Bs2 = Ad + Bd, Ad
    Tcd2, Rcd2 = zoh(Tc2, Rc2, Ts1)
    Acl2 = np.convolve(np.convolve(Apd2, As2), Rcd2)
    Bcl2 = np.convolve(np.convolve(Bpd2, Bs2), Tcd2)
    return Acl2, Bcl2, [Bpd2, Bs2, Tcd2], [Apd2, As2, Rcd2]


def factored(num, den, w):
    """|prod(num) / prod(den)| on w, factor by factor."""
    return np.prod([magnitude(n, np.ones(1), w) for n in num], axis=0) / np.prod(
        [magnitude(d, np.ones(1), w) for d in den], axis=0)


def cascade(Ac1, Bc1, BND1, Ts1, Ac2, Bc2, Delayd2, PID2, Type2, w, SPLLAG2):
    """The discrete cascade (inner closed loop times the outer process without its dead time): its rows,
    magnitude and bound on w from the product rows and, as FRQcas_f and BNDcas_f, evaluated factor by
    factor (where the product rows lose digits near z = 1), its order, its poles and whether none lies
    beyond POLE_LIMIT."""
    Acl2, Bcl2, num, den = inner_loop(Ac2, Bc2, Delayd2, PID2, Type2, Ts1, SPLLAG2)
    Bd1, Ad1 = zoh(Bc1, Ac1, Ts1)
    Acasd, Bcasd = np.convolve(Acl2, Ad1), np.convolve(Bcl2, Bd1)
    poles = np.concatenate([np.roots(f) for f in den + [Ad1]])
    BND1 = np.ravel(BND1)
    return dict(Acasd=Acasd, Bcasd=Bcasd, FRQcas=magnitude(Bcasd, Acasd, w), BNDcas=BND1 * magnitude(Bcl2, Acl2, w),
                FRQcas_f=factored(num + [Bd1], den + [Ad1], w), BNDcas_f=BND1 * factored(num, den, w),
                ORDS=len(Acasd) - 1, poles=poles, stable=bool(np.abs(poles).max() <= POLE_LIMIT))


def _tuning_row(row):
    row = np.ravel(np.asarray(row, float))
    return row[:-1] if row[-1] == 0 else row


def results(FRQcas, BNDcas, reduction, Ts1, w, K12, integrating):
    """The fourteen results of a stable cascade from the fourteen items of its reduction."""
    Ac1, Ac2, _, Bc1, Bc2, _, Delaycas, ORDER, DENc_tn, NUMc_tn, STP, Ac1_1, Bc1_1, STP1 = reduction
    a1, a2, b1, b2, c, d = (float(np.ravel(x)[0]) for x in (Ac1, Ac2, Bc1, Bc2, Ac1_1, Bc1_1))
    if np.ravel(ORDER)[0] == 1:  # b1/(s + a1) as (b1/a1)/((1/a1) s + 1)
        Acas, Bcas = np.array([1 / a1, 1.0]), np.array([0.0, b1 / a1])
    else:  # (b1 s + b2)/(s^2 + a1 s + a2), the constant term of the denominator made 1
        Acas, Bcas = np.array([1 / a2, a1 / a2, 1.0]), np.array([0.0, b1 / a2, b2 / a2])
    Acas_1, Bcas_1 = np.array([1 / c, 1.0]), np.array([0.0, d / c])
    G1 = response(*zoh(Bcas_1, Acas_1, Ts1), w)
    G = response(*zoh(Bcas, Acas, Ts1), w)
    Acas_tn, Bcas_tn = _tuning_row(DENc_tn), _tuning_row(NUMc_tn)
    Bcas_tn, Acas_tn = Bcas_tn / Acas_tn[-1], Acas_tn / Acas_tn[-1]
    BNDcas_1 = BNDcas + np.abs(G - G1)
    Bcas, Bcas_tn = K12 * Bcas, K12 * Bcas_tn
    if integrating:
        Bcas, Bcas_tn, STP, FRQcas, BNDcas = (x / Ts1 for x in (Bcas, Bcas_tn, STP, FRQcas, BNDcas))
    return (Acas, Bcas, Delaycas, STP, FRQcas, BNDcas, Acas_tn, Bcas_tn, Acas_1, Bcas_1, STP1, np.abs(G1),
            BNDcas_1, "ok")


def nested_reference(Ac1, Bc1, CV_INT1, Delayc1, BND1, Ts1, Ac2, Bc2, Delayc2, PID2, Type2, w, SPLLAG2, MVdata1,
                     SPdata2, reduce_ct):
    """The whole routine with the reduction `reduce_ct`; dead times in samples as floor(Delay / Ts1) of
    quotients that are not a rounding away from a whole number."""
    Delayd1, Delayd2 = int(np.floor(Delayc1 / Ts1)), int(np.floor(Delayc2 / Ts1))
    c = cascade(Ac1, Bc1, BND1, Ts1, Ac2, Bc2, Delayd2, PID2, Type2, w, SPLLAG2)
    if not c["stable"]:
        return ([], [], [], [], c["FRQcas"], c["BNDcas"], [], [], [], [], [], [], [],
                "Secondary (inner) loop unstable")
    # Bcasd/Acasd read in descending powers of z: the rows have one length, so it is the same model
    with warnings.catch_warnings():  # SciPy's note on the numerator's leading zeros (the delays)
        warnings.simplefilter("ignore", BadCoefficients)
        A, B, C, D = tf2ss(c["Bcasd"], c["Acasd"])
    reduction = reduce_ct(A, B, C, D, c["ORDS"], Delayd1, CV_INT1, Ts1)
    K12 = np.std(SPdata2, ddof=1) / np.std(MVdata1, ddof=1)
    return results(c["FRQcas"], c["BNDcas"], reduction, Ts1, w, K12, np.ravel(CV_INT1)[0] == 1)
