"""multiloop_settings: the worked table, the rules rewritten in NumPy (np.roots for the poles)
on random models, invariances, the loop that no rule fits, and the errors."""
import numpy as np
import pytest

from velmorapid.multiloop_settings import multiloop_settings

from tests.multiloop_oracle import TABLE, random_loop, reference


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
