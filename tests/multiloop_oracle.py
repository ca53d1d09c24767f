"""The multi-loop settings rule for one loop written again in NumPy (np.roots for the poles), its
worked table, random models of each kind, and the switch of the settings to the interacting
form: shared by the tests and benchmarks of the multi-loop settings and of the front door's
settings design."""
import numpy as np

# Ac row, Bc row, theta, Tcl, CV_INT, set-point [K, Ti, Td], load [K, Ti, Td]
TABLE = [
    ([10, 1, 0], [0, 2, 0], 2, 5, 0, [0.916667, 11, 0.909091], [1.66667, 12, 0.916667]),
    ([10, 1, 0], [0, 2, 0], 2, 5, 1, [0.22449, 22, 5.45455], [0.22449, 22, 5.45455]),
    ([10, 7, 1], [0, 0, 2], 1, 2, 0, [1.16667, 7, 1.42857], [1.16667, 5, 1.42857]),
    ([10, 7, 1], [0, -1, 2], 1, 2, 0, [1.02041, 7.14286, 1.54286], [1.02041, 5, 1.54286]),
    ([10, 7, 1], [0, 10, 2], 1, 2, 0, [0.583333, 3.5, 0], [0.583333, 3.5, 0]),
    ([4, 1.2, 1], [0, 1, 2], 0.5, 3, 0, [0.1, 0.7, 5.21429], [0.1, 0.7, 5.21429]),
    ([4, 1.2, 1], [0, -1, 2], 0.5, 3, 0, [0.157812, 1.2625, 3.23082], [0.157812, 1.2625, 3.23082]),
    ([0, 5, 1], [0, 0, 3], 1, 2, 0, [1.11111, 10, 2.5], [1.11111, 5, 2.5]),
]


def reference(Ac, Bc, theta, flag, Tcl):
    Ac, Bc = np.asarray(Ac, float), np.asarray(Bc, float)
    if Ac[2] == 0:
        T1, Kp = Ac[0] / Ac[1], Bc[1] / Ac[1]
        if flag == 0:
            sp = [(1 / Kp) * (T1 + theta / 2) / (Tcl + theta / 2), T1 + theta / 2, T1 * theta / (2 * T1 + theta)]
            load = [(T1 / Kp) * (2 * Tcl + theta) / (Tcl + theta / 2) ** 2, 2 * Tcl + theta,
                    (Tcl * theta + theta ** 2 / 4) / (2 * Tcl + theta)]
            return sp, load
        Ti = 2 * Tcl + T1 + theta
        sp = [(1 / Kp) * Ti / (Tcl + theta) ** 2, Ti, (2 * Tcl + theta) * T1 / Ti]
        return sp, sp
    Kp, T3 = Bc[2] / Ac[2], Bc[1] / Bc[2]
    poles = np.roots(Ac)
    if np.isreal(poles[0]):
        T1, T2 = -1 / np.min(poles.real), -1 / np.max(poles.real)
        if T3 >= 0:
            T3n = min(T3, 0.5 * (T1 + T2))
            Ti = T1 + T2 - T3n
            sp = [(1 / Kp) * Ti / (Tcl + theta), Ti, max((T1 * T2 - Ti * T3n) / Ti, 0.0)]
        else:
            S = Tcl - T3 + theta
            Ti = T1 + T2 - T3 * theta / S
            sp = [(1 / Kp) * Ti / S, Ti, -T3 * theta / S + T1 * T2 / Ti]
        return sp, [sp[0], min(sp[1], 2 * Tcl + theta), sp[2]]
    tau = np.sqrt(Ac[0] / Ac[2])
    zeta = Ac[1] / (2 * tau * Ac[2])
    if T3 >= 0:
        T3n = min(T3, 1.6 * zeta * tau)
        Ti = 2 * zeta * tau - T3n
        sp = [(1 / Kp) * Ti / (Tcl + theta), Ti, max((tau ** 2 - Ti * T3n) / Ti, 0.0)]
    else:
        S = Tcl - T3 + theta
        Ti = 2 * zeta * tau - T3 * theta / S
        sp = [(1 / Kp) * Ti / S, Ti, -T3 * theta / S + tau ** 2 / Ti]
    return sp, sp


def interacting(K, Ti, Td):
    """Non-interacting settings in the interacting form, Td capped at Ti/4 first."""
    Td = min(Td, Ti / 4)
    r = np.sqrt(1 - 4 * Td / Ti)
    return [K / 2 * (1 + r), Ti / 2 * (1 + r), Ti / 2 * (1 - r)]


def random_loop(rng, kind):
    """(Ac, Bc, flag): a model of the given kind with well-separated poles, rows scaled."""
    c, Kp = rng.uniform(0.2, 5.0), rng.choice([-1, 1]) * rng.uniform(0.1, 10.0)
    if kind in ("first", "integrating"):
        T1 = rng.uniform(0.5, 50.0)
        return c * np.array([T1, 1, 0]), c * Kp * np.array([rng.normal(), 1, 0]), int(kind == "integrating")
    if kind == "real":
        T1 = rng.uniform(0.5, 20.0)
        T2 = T1 * rng.uniform(2.0, 10.0)
        Ac = np.array([T1 * T2, T1 + T2, 1.0])
        scale = T1 + T2
    else:
        tau, zeta = rng.uniform(0.5, 20.0), rng.uniform(0.05, 0.8)
        Ac = np.array([tau ** 2, 2 * zeta * tau, 1.0])
        scale = 2 * zeta * tau
    T3 = scale * rng.choice([0.0, rng.uniform(0.05, 0.4), rng.uniform(1.0, 4.0), -rng.uniform(0.05, 3.0)])
    return c * Ac, c * Kp * np.array([rng.normal(), T3, 1.0]), rng.choice([0, 1])
