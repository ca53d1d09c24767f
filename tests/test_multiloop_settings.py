"""multiloop_settings: the worked table, the rules rewritten in NumPy (np.roots for the poles)
on random models, invariances, the loop that no rule fits, and the errors."""
import numpy as np
import pytest

from velmorapid.multiloop_settings import multiloop_settings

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


@pytest.mark.parametrize("Ac, Bc, theta, Tcl, flag, sp, load", TABLE)
def test_worked_table(Ac, Bc, theta, Tcl, flag, sp, load):
    PID_sp, PID_load = multiloop_settings(np.array([Ac]), np.array([Bc]), np.array([[theta]]), [flag], [Tcl])
    for x in (PID_sp, PID_load):
        assert isinstance(x, np.ndarray) and x.dtype == np.float64 and x.shape == (1, 3)
    np.testing.assert_allclose(PID_sp[0], sp, rtol=6e-6)
    np.testing.assert_allclose(PID_load[0], load, rtol=6e-6)


def test_worked_table_as_one_call_reads_only_the_diagonal():
    Apc = np.array([row[0] for row in TABLE], float)
    Bpc = np.array([row[1] for row in TABLE] + [[9.0, 9.0, 9.0]])  # a row beyond ny is not read
    Delayc = np.random.default_rng(1).uniform(-50, 50, (8, 10))
    np.fill_diagonal(Delayc, [row[2] for row in TABLE])
    PID_sp, PID_load = multiloop_settings(Apc, Bpc, Delayc, [row[4] for row in TABLE] + [7],
                                          [row[3] for row in TABLE] + [None])
    np.testing.assert_allclose(PID_sp, [row[5] for row in TABLE], rtol=6e-6)
    np.testing.assert_allclose(PID_load, [row[6] for row in TABLE], rtol=6e-6)


# --- the rules rewritten with NumPy ------------------------------------------------------------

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


def test_random_models_against_numpy():
    rng = np.random.default_rng(7)
    kinds = ["first", "integrating", "real", "complex"]
    loops = [random_loop(rng, kinds[k % 4]) for k in range(400)]
    ny = len(loops)
    theta, Tcl = rng.uniform(0.0, 10.0, ny), rng.uniform(0.5, 30.0, ny)
    Apc = np.array([Ac for Ac, _, _ in loops])
    Bpc = np.array([Bc for _, Bc, _ in loops])
    PID_sp, PID_load = multiloop_settings(Apc, Bpc, np.diag(theta), [f for *_, f in loops], Tcl)
    for k, (Ac, Bc, flag) in enumerate(loops):
        sp, load = reference(Ac, Bc, theta[k], flag, Tcl[k])
        np.testing.assert_allclose(PID_sp[k], sp, rtol=1e-9, atol=1e-12, err_msg=f"loop {k}")
        np.testing.assert_allclose(PID_load[k], load, rtol=1e-9, atol=1e-12, err_msg=f"loop {k}")


@pytest.mark.parametrize("c", [1e-150, 1e-3, -2.5, 1e3, 1e150])
def test_scaling_a_loops_rows_changes_nothing(c):
    Apc = np.array([row[0] for row in TABLE], float)
    Bpc = np.array([row[1] for row in TABLE], float)
    args = (np.diag([row[2] for row in TABLE]), [row[4] for row in TABLE], [row[3] for row in TABLE])
    ref = multiloop_settings(Apc, Bpc, *args)
    ours = multiloop_settings(c * Apc, c * Bpc, *args)
    for x, y in zip(ours, ref):
        np.testing.assert_allclose(x, y, rtol=1e-13, atol=1e-300)


def test_no_loops():
    for Apc in (np.zeros((0, 3)), np.zeros((0, 5))):
        PID_sp, PID_load = multiloop_settings(Apc, "not read", None, None, None)
        assert PID_sp.shape == PID_load.shape == (0, 3) and PID_sp.dtype == np.float64


@pytest.mark.parametrize("flag", [0, 1, 2, -1, 0.5, None, "x", np.array([1, 2])])
def test_second_order_loops_ignore_the_flag(flag):
    Ac, Bc, theta, Tcl, _, sp, load = TABLE[3]
    PID_sp, PID_load = multiloop_settings(np.array([Ac]), np.array([Bc]), np.array([[theta]]), [flag], [Tcl])
    np.testing.assert_allclose(PID_sp[0], sp, rtol=6e-6)
    np.testing.assert_allclose(PID_load[0], load, rtol=6e-6)


@pytest.mark.parametrize("flag, Bc, reason", [
    (2, [0, 2, 0], "CV_INT"),
    (0.5, [0, 2, 0], "CV_INT"),
    (None, [0, 2, 0], "CV_INT"),
    (0, [0, np.nan, 2], "T3"),
])
def test_a_loop_that_no_rule_fits(flag, Bc, reason):
    Ac = [10, 1, 0] if Bc[2] == 0 else [10, 7, 1]
    Apc = np.array([TABLE[0][0], Ac], float)
    Bpc = np.array([TABLE[0][1], Bc], float)
    with pytest.raises(ValueError, match=rf"^No tuning rule for loop 1: .*{reason}"):
        multiloop_settings(Apc, Bpc, np.eye(2), [0, flag], [5, 5])


@pytest.mark.parametrize("Apc, Bpc, Delayc, CV_INT, Tcl, error, text", [
    ([[10, 1, 0], [10, 1, 0]], [[0, 2, 0], [0, 2, 1]], np.eye(2), [0, 0], [1, 1], ValueError,
     "Ac and Bc degrees not equal"),
    ([[0, 0, 2]], [[0, 1, 1]], [[1]], [0], [1], IndexError, "index 0 is out of bounds for axis 0 with size 0"),
    ([[0, 0, np.nan]], [[0, 1, 1]], [[1]], [0], [1], IndexError, "index 0 is out of bounds for axis 0 with size 0"),
    ([[10, 1, 0]] * 2, [[0, 2, 0]], np.eye(2), [0, 0], [1, 1], IndexError,
     "index 1 is out of bounds for axis 0 with size 1"),
    ([[10, 1, 0]] * 2, [[0, 2, 0]] * 2, np.eye(2, 1), [0, 0], [1, 1], IndexError,
     "index 1 is out of bounds for axis 1 with size 1"),
    ([[10, 1, 0]] * 2, [[0, 2, 0]] * 2, np.eye(2), [0], [1, 1], IndexError, "list index out of range"),
    ([[10, 1, 0]] * 2, [[0, 2, 0]] * 2, np.eye(2), [0, 0], np.array([1.0]), IndexError,
     "index 1 is out of bounds for axis 0 with size 1"),
    ([[10, 1]], [[0, 2, 0]], [[1]], [0], [1], IndexError, "index 2 is out of bounds for axis 0 with size 2"),
    ([10, 1, 0], [[0, 2, 0]], [[1]], [0], [1], ValueError, "Apc_tn must be a two-dimensional array"),
    ([[10, 1, 0]], [[0, 2, 0]], [[1]], [0], ["5"], TypeError, None),
    # Tcl[k] is read by a rule only: the degree test, the poles and the choice of the rule come first
    ([[10, 1, 0]], [[0, 2, 1]], [[1]], [0], [None], ValueError, "Ac and Bc degrees not equal"),
    ([[0, 0, 2]], [[0, 1, 1]], [[1]], [0], ["5"], IndexError, "index 0 is out of bounds for axis 0 with size 0"),
    ([[10, 1, 0]], [[0, 2, 0]], [[1]], [3], [None], ValueError,
     "No tuning rule for loop 0: a first-order model needs CV_INT 0 or 1"),
])
def test_errors(Apc, Bpc, Delayc, CV_INT, Tcl, error, text):
    with pytest.raises(error) as e:
        multiloop_settings(np.array(Apc), np.array(Bpc), Delayc, CV_INT, Tcl)
    if text:
        assert str(e.value) == text


def test_a_row_with_a_pole_is_not_taken_for_one_without():
    # the single pole -1e100/1e-300 overflows to -inf, so T1 = T2 = 0; the row still has a pole
    PID_sp, PID_load = multiloop_settings(np.array([[0, 1e-300, 1e100]]), np.array([[0, 0, 1.0]]), [[1]], [0], [2])
    assert PID_sp[0, 1] == PID_load[0, 1] == 0


def test_zero_divisors_propagate():
    PID_sp, PID_load = multiloop_settings(np.array([[10, 1, 0]]), np.array([[0, 0, 0]]), [[2]], [0], [5])
    assert np.isinf(PID_sp[0, 0]) and PID_sp[0, 1] == 11


def test_help_and_arity():
    doc = multiloop_settings.__doc__
    assert "[PID_sp,PID_load] = multiloop_settings(Apc_tn,Bpc_tn,Delayc,CV_INT,Tcl)" in doc
    for name in ("Apc_tn", "Bpc_tn", "Delayc", "CV_INT", "Tcl", "PID_sp", "PID_load"):
        assert any(line.startswith(name + ":") for line in doc.splitlines())
    with pytest.raises(TypeError, match=r"^multiloop_settings\(\) takes 5 positional arguments but 6"):
        multiloop_settings(*[None] * 6)
    with pytest.raises(TypeError, match=r"^multiloop_settings\(\) got an unexpected keyword argument 'tcl'"):
        multiloop_settings(None, None, None, None, tcl=None)
    out = multiloop_settings(Tcl=[5], CV_INT=[0], Delayc=[[2]], Bpc_tn=[[0, 2, 0]], Apc_tn=[[10, 1, 0]])
    np.testing.assert_allclose(out[0], [TABLE[0][5]], rtol=6e-6)
