"""Multi-loop closed-loop responses: loopsim_multi against an independent NumPy/SciPy
computation, the physics of decoupled and coupled loops, spies on the module's routines, the
exits and the argument errors; and the ten routines of the module against NumPy."""
import numpy as np
import pytest

import velmorapid.loopsim_multi as lm
from tests.loopsim_multi_oracle import FAILED, UNSTABLE, pid_forms, reference, stacked_model, zoh
from velmorapid.loopsim_multi import loopsim_multi

W = np.logspace(-2, np.log10(np.pi), 60)
PARAMS = ["A", "B", "C", "D", "ORDS", "Delayc", "BND", "CV_INT", "PID", "Type", "Ts", "w", "SPLLAG"]


def bound(rng, ny, nu):
    return 0.05 + 0.1 * rng.random((len(W), ny * nu))


# A coupled 2 x 2 plant: second-order loop 0 with its largest dead time (7 samples) on the
# pair (0, 1), and on the pair (1, 0) a lag-0 coefficient (D != 0) without dead time.
ROWS_2X2 = [(np.array([1.0, -1.5, 0.56]), np.array([[0.0, 0.05, 0.01], [0.0, 0.01, 0.005]])),
            (np.array([1.0, -0.7, 0.0]), np.array([[0.1, 0.05, 0.0], [0.0, 0.2, 0.03]]))]
DELAYS_2X2 = np.array([[2, 7], [0, 3]])
# Two loops on three inputs: the third input takes no part, but its bounds stay in BND.
ROWS_2X3 = [(np.array([1.0, -0.8]), np.array([[0.0, 0.2], [0.0, 0.05], [0.3, 0.1]])),
            (np.array([1.0, -1.2, 0.35]), np.array([[0.0, 0.02, 0.01], [0.0, 0.1, 0.05], [1.0, 0.0, 0.0]]))]
DELAYS_2X3 = np.array([[1, 4, 0], [5, 2, 9]])

CASES = {
    "2x2 A type and Nonint C, one integrating CV": dict(
        rows=ROWS_2X2, delays=DELAYS_2X2, CV_INT=[0, 1], Type=["Int A", " Nonint C\n"],
        PID=np.array([[0.6, 6.0, 0.3], [0.2, 10.0, 0.2]]), Ts=0.5, SPLLAG=0.6),
    "2x3 Foxboro types": dict(
        rows=ROWS_2X3, delays=DELAYS_2X3, CV_INT=[0, 0], Type=["Fox Nonint", "Fox Int"],
        PID=np.array([[0.5, 5.0, 0.5], [0.4, 6.0, 1.0]]), Ts=1.0, SPLLAG=0.7),
}


def call(case, rng, **changes):
    """The routine's arguments for a case: the stacked model in random coordinates."""
    c = {**case, **changes}
    A, B, C, D, ORDS = stacked_model(c["rows"], rng)
    ny, nu = D.shape
    args = dict(A=A, B=B, C=C, D=D, ORDS=ORDS, Delayc=c["delays"] * c["Ts"], BND=bound(rng, ny, nu),
                CV_INT=c["CV_INT"], PID=c["PID"], Type=c["Type"], Ts=c["Ts"], w=W, SPLLAG=c["SPLLAG"])
    return args


@pytest.mark.parametrize("name", CASES)
def test_responses_match_the_reference(name):
    case = CASES[name]
    args = call(case, np.random.default_rng(11))
    ours = loopsim_multi(**args)
    theirs = reference(case["rows"], case["delays"], args["BND"], case["CV_INT"], case["PID"], case["Type"],
                       case["Ts"], W, case["SPLLAG"], args["D"].shape[1])
    assert ours[-1] == theirs[-1] == "OK"
    for label, x, y in zip(["Y_sp", "U_sp", "Y_load", "U_load", "Robust"], ours, theirs):
        assert x.shape == y.shape and x.dtype == np.float64, label
        assert np.abs(x - y).max() <= 1e-8 * np.abs(y).max(), label


def test_unstable_exit_matches_the_reference():
    # loop 1 far too fast: the set-point response of experiment 0 overflows
    case = {**CASES["2x2 A type and Nonint C, one integrating CV"], "PID": np.array([[0.6, 6.0, 0.3], [5.0, 1.0, 0.2]])}
    args = call(case, np.random.default_rng(11))
    ours = loopsim_multi(**args)
    theirs = reference(case["rows"], case["delays"], args["BND"], case["CV_INT"], case["PID"], case["Type"],
                       case["Ts"], W, case["SPLLAG"], 2)
    assert len(ours) == len(theirs) == 5 and ours[-1] == theirs[-1] == UNSTABLE
    for x, y in zip(ours[:4], theirs[:4]):
        scale = np.abs(y[np.isfinite(y)]).max()
        np.testing.assert_allclose(x, y, rtol=0, atol=1e-8 * scale)


# --- physics ------------------------------------------------------------------------------

def coupled_plant(rng):
    """A self-regulating 2 x 2 plant without direct terms (D = 0), gains G1."""
    rows = [(np.array([1.0, -0.8]), np.array([[0.0, 0.2], [0.0, 0.05]])),
            (np.array([1.0, -0.9]), np.array([[0.0, 0.03], [0.0, 0.1]]))]
    G1 = np.array([[r[1][j].sum() / r[0].sum() for j in range(2)] for r in rows])
    return stacked_model(rows, rng), G1


@pytest.mark.parametrize("Type", ["Int B", "Nonint A", "Int C", "Fox Int"])
def test_coupled_pi_loops_settle(Type):
    (A, B, C, D, ORDS), G1 = coupled_plant(np.random.default_rng(2))
    PID = np.array([[1.0, 10.0, 0.0], [2.0, 10.0, 0.0]])
    Y_sp, U_sp, Y_load, U_load, Robust, msg = loopsim_multi(
        A, B, C, D, ORDS, [[2.0, 3.0], [1.0, 2.0]], np.full((len(W), 4), 0.1), [0, 0], PID, [Type, Type], 1.0, W, 0.5)
    assert msg == "OK"
    # the last sample as a matrix: row k holds loop j in column j when loop k steps
    np.testing.assert_allclose(Y_sp[-1].reshape(2, 2), np.eye(2), atol=1e-9)
    np.testing.assert_allclose(U_sp[-1].reshape(2, 2), np.linalg.inv(G1).T, atol=1e-9)
    np.testing.assert_allclose(Y_load[-1].reshape(2, 2), 0.0, atol=1e-9)
    np.testing.assert_allclose(U_load[-1].reshape(2, 2), -np.eye(2), atol=1e-9)
    assert Robust.shape == W.shape and np.all(Robust > 0)
    assert np.all(Y_sp[:3, 0] == 0.0) and Y_sp[10, 0] != 0.0  # two samples of dead time, then b0 = 0


def test_single_loop_curve_is_bound_times_controller_sensitivity():
    rows = [(np.array([1.0, -0.9]), np.array([[0.0, 0.1]]))]
    A, B, C, D, ORDS = stacked_model(rows, np.random.default_rng(4))
    BND = np.linspace(0.1, 0.5, len(W)).reshape(-1, 1)
    Ys, Us, Yl, Ul, Robust, msg = loopsim_multi(A, B, C, D, ORDS, [[3.0]], BND, [0], np.array([[1.0, 10.0, 1.0]]),
                                                ["Int B"], 1.0, W, 0.5)
    assert msg == "OK" and Ys.shape == (3000, 1)
    Rc, Tc, Sc = pid_forms(1.0, 10.0, 1.0, "Int B", 0.5)
    Sd, Rd = zoh(Sc, Rc, 1.0)
    z = np.exp(-1j * W)
    Cz = np.polyval(Sd[::-1], z) / np.polyval(Rd[::-1], z)
    Gz = 0.1 * z**4 / (1 - 0.9 * z)
    np.testing.assert_allclose(Robust, BND[:, 0] * np.abs(Cz / (1 + Gz * Cz)), rtol=1e-9)


# --- the routines as the call finds them ---------------------------------------------------

@pytest.fixture
def spies(monkeypatch):
    """Wraps the named routines of the module; calls[name] lists the argument tuples."""
    calls = {}

    def install(*names):
        for name in names:
            calls[name] = []

            def spy(*args, _name=name, _original=getattr(lm, name), **kwargs):
                calls[_name].append(args)
                return _original(*args, **kwargs)

            monkeypatch.setattr(lm, name, spy)
        return calls
    return install


def test_replaced_routines_give_the_same_results(spies):
    # every routine through the host: the values are those of the direct path
    args = call(CASES["2x3 Foxboro types"], np.random.default_rng(5))
    direct = loopsim_multi(**args)
    calls = spies("misofrq", "get_sub", "ss2armax", "fr_pid", "fr_multiply", "fr_identity", "fr_inverse",
                  "fr_square", "fr_eig", "c2dm2")
    hosted = loopsim_multi(**args)
    assert {k: len(v) for k, v in calls.items()} == dict(
        misofrq=2, get_sub=2, ss2armax=2, fr_pid=1, fr_multiply=3, fr_identity=1, fr_inverse=1, fr_square=1,
        fr_eig=1, c2dm2=4)
    for x, y in zip(direct[:5], hosted[:5]):
        np.testing.assert_array_equal(x, y)
    # get_sub sees B and D cut to the two loops, fr_square the whole bound with nu 3
    A, B, C, D, ORDS, k = calls["get_sub"][0]
    assert A is args["A"] and C is args["C"] and ORDS is args["ORDS"] and k == 0
    np.testing.assert_array_equal(B, args["B"][:, :2])
    np.testing.assert_array_equal(D, args["D"][:, :2])
    assert calls["fr_square"][0][0] is args["BND"] and calls["fr_square"][0][1:] == (3, 2)
    assert calls["fr_multiply"][0][1:3] == (2, 2) and calls["fr_multiply"][0][4:6] == (2, 2)
    assert calls["fr_multiply"][0][6] is args["w"]


@pytest.mark.parametrize("Ts, Delayc, samples", [
    (1.0, [[2.5, 3.5], [-1.0, 0.0]], [[2, 4], [0, 0]]),   # halves to even, negative to 0
    (0.5, [[1.25, 0.0], [0.75, 2.0]], [[2, 0], [2, 4]]),  # (1/Ts) * Delayc, then rounded
])
def test_dead_times_in_the_numerators(spies, Ts, Delayc, samples):
    rows = [(np.array([1.0, -0.5]), np.array([[0.3, 0.1], [0.2, 0.1]])),
            (np.array([1.0, -0.6]), np.array([[0.4, 0.1], [0.5, 0.2]]))]
    A, B, C, D, ORDS = stacked_model(rows, np.random.default_rng(6))
    calls = spies("misofrq")
    loopsim_multi(A, B, C, D, ORDS, np.array(Delayc), np.full((len(W), 4), 0.1), [0, 0],
                  np.array([[0.1, 10.0, 0.0]] * 2), ["Int B"] * 2, Ts, W, 0.5)
    width = 2 + max(max(r[:2]) for r in samples)
    for k, (Apolyk, Bpolyk, w) in enumerate(calls["misofrq"]):
        assert Bpolyk.shape == (2, width) and w is W
        np.testing.assert_allclose(Apolyk, rows[k][0], atol=1e-12)
        for j in range(2):
            d = samples[k][j]
            expected = np.zeros(width)
            expected[d:d + 2] = rows[k][1][j]
            np.testing.assert_allclose(Bpolyk[j], expected, atol=1e-12)


def test_controllers_reach_c2dm2_as_the_table_gives_them(spies):
    args = call(CASES["2x2 A type and Nonint C, one integrating CV"], np.random.default_rng(7),
                Type=["Nonint C", "Fox Int"], PID=np.array([[2.0, 10.0, 1.0], [0.1, 10.0, 2.0]]))
    calls = spies("c2dm2")
    loopsim_multi(**args)
    (T0, R0, Ts0, m0), (S0, R0b, _, _), (T1, R1, _, _), (S1, _, _, _) = calls["c2dm2"]
    assert Ts0 is args["Ts"] and m0 == "zoh"
    np.testing.assert_array_equal(T0, [0.2, 2])
    np.testing.assert_array_equal(R0, [1.0, 10, 0])
    np.testing.assert_array_equal(S0, [22.0, 20.2, 2])
    np.testing.assert_array_equal(R0b, R0)
    tau = 0.061913696060037535  # 6.6 / 106.6: Td weighted by 0.33 in the filter time constant
    np.testing.assert_allclose(R1, [0.5 * 10 * tau**2, 10 * tau, 10, 0], rtol=1e-15)
    np.testing.assert_allclose(T1, 0.1 * np.array([0.5 * 0.6 * 10 * tau**2, 0.6 * 10 * tau + 0.5 * tau**2,
                                                    0.6 * 10 + tau, 1]), rtol=1e-15)
    np.testing.assert_array_equal(S1, 0.1 * np.array([0, 20, 12, 1]))


def test_one_discretisation_for_an_a_type_and_the_first_denominator_kept(monkeypatch):
    args = call(CASES["2x2 A type and Nonint C, one integrating CV"], np.random.default_rng(7))
    direct = loopsim_multi(**args)
    own, calls = lm.c2dm2, []

    def c2dm2(num, den, T, method):
        b, a = own(num, den, T, method)
        calls.append(len(calls))
        return (b, a + 1.0) if len(calls) == 3 else (b, a)  # the second call of "Nonint C"

    monkeypatch.setattr(lm, "c2dm2", c2dm2)
    replaced = loopsim_multi(**args)
    assert len(calls) == 3  # "Int A" once, "Nonint C" twice
    for x, y in zip(direct[:5], replaced[:5]):
        np.testing.assert_array_equal(x, y)


def test_get_sub_returning_none(monkeypatch, capsys):
    args = call(CASES["2x2 A type and Nonint C, one integrating CV"], np.random.default_rng(7))
    monkeypatch.setattr(lm, "get_sub", lambda *a, **k: None)
    with pytest.raises(TypeError, match="^cannot unpack non-iterable NoneType object$"):
        loopsim_multi(**args)
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("name, result, error, text", [
    ("ss2armax", lambda *a: (1, 2, 3), ValueError, r"too many values to unpack \(expected 2\)"),
    ("c2dm2", lambda *a: [np.ones(2)], ValueError, r"not enough values to unpack \(expected 2, got 1\)"),
    ("c2dm2", lambda *a: (np.ones(5), np.ones(5)), ValueError, r"from shape \(5,\) into shape \(4,\)"),
    ("misofrq", lambda A, B, w: np.ones((len(w), 3)), ValueError, r"from shape \(60,3\) into shape \(60,2\)"),
    ("fr_eig", lambda X, n, w: np.ones((len(w), 0)), IndexError, "index 0 is out of bounds"),
])
def test_replacements_that_break_the_contract(monkeypatch, name, result, error, text):
    args = call(CASES["2x2 A type and Nonint C, one integrating CV"], np.random.default_rng(7))
    monkeypatch.setattr(lm, name, result)
    with pytest.raises(error, match=text):
        loopsim_multi(**args)


def test_a_removed_routine_is_a_name_error(monkeypatch):
    monkeypatch.delattr(lm, "fr_inverse")
    args = call(CASES["2x2 A type and Nonint C, one integrating CV"], np.random.default_rng(7))
    with pytest.raises(NameError, match="name 'fr_inverse' is not defined"):
        loopsim_multi(**args)


# --- exits ----------------------------------------------------------------------------------

def base_args(**changes):
    args = call(CASES["2x2 A type and Nonint C, one integrating CV"], np.random.default_rng(7))
    return {**args, **changes}


@pytest.mark.parametrize("PID, message", [
    ([[2, 10, 1], [0, 10, 1]], "K is 0"),
    ([[2, -1, 1], [0, 10, 1]], "Ti is negative"),   # loop 0 first
    ([[2, 10, -1], [0.0, 10, 1]], "Td is negative"),
    ([[2, 10, 1], [-2, 10, -0.5]], "Td is negative"),  # a negative gain passes
])
def test_settings_checks(PID, message):
    # all loops are checked before any type: loop 1's unknown type is never looked at
    r = loopsim_multi(**base_args(PID=np.array(PID, float), Type=["Int A", "no such type"]))
    assert r == ([], [], [], [], [], message)


def test_settings_that_pass_the_checks():
    # K < 0, Ti = 0 and Td = 0 pass; Ti = 0 leaves an all-zero denominator for c2dm2
    with pytest.raises(ValueError, match="c2dm2"):
        loopsim_multi(**base_args(PID=np.array([[-0.6, 0.0, 0.0], [0.2, 10.0, 0.2]])))
    with pytest.raises(ZeroDivisionError):  # the "Fox Int" filter time constant 0 / 0
        loopsim_multi(**base_args(PID=np.array([[0.6, 0.0, 0.0], [0.2, 10.0, 0.2]]), Type=["Fox Int", "Int A"]))


@pytest.mark.parametrize("Type, ok", [
    ([" Int A\n", "Nonint C"], True),
    (np.array(["Int A", "Nonint C  "]), True),
    (["int a", "Nonint C"], False),
    (["Int A", "Fox"], False),
    (["Int A", b"Nonint C"], False),
])
def test_type_texts(Type, ok):
    if ok:
        assert loopsim_multi(**base_args(Type=Type))[-1] == "OK"
    else:
        with pytest.raises(ValueError, match="^Unknown PID type$"):
            loopsim_multi(**base_args(Type=Type))


def pure_gains(g, PID=np.tile([1.0, 1.0, 0.0], (3, 1)), Type=("Int A",) * 3):
    """Three loops y_j(t) = u_j(t - 1), dead-beat under integral control, and y_0 also g u_1(t - 1)."""
    D = np.array([[1.0, g, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]])
    return loopsim_multi(np.zeros((0, 0)), np.zeros((0, 3)), np.zeros((3, 0)), D, [0, 0, 0], np.ones((3, 3)),
                         np.full((len(W), 9), 0.1), [0, 0, 0], PID, list(Type), 1.0, W, 1.0)


def test_limit_of_the_set_point_response():
    passing = pure_gains(1000.0)
    assert len(passing) == 6 and passing[-1] == "OK"
    assert np.abs(passing[0]).max() == 1000.0
    Y_sp, U_sp, Y_load, U_load, msg = pure_gains(1000.5)
    assert msg == UNSTABLE
    # experiment 1 leaves the limit at sample 1 in loop 0: that column is held from there
    for X, ref in zip((Y_sp, U_sp, Y_load, U_load), passing[:4]):
        np.testing.assert_array_equal(X[:, :3], ref[:, :3])  # experiment 0 stored
        np.testing.assert_array_equal(X[:, 6:], 0.0)         # experiment 2 never ran
        assert np.all(X[1:, 3] == X[1, 3])
    assert Y_sp[1, 3] == 1000.5 and U_sp[1, 3] == -1000.5 and Y_load[1, 3] == 1000.5
    np.testing.assert_array_equal(Y_sp[:, 4], passing[0][:, 4])  # the other columns run on


def test_a_load_response_beyond_the_limit_does_not_end_the_call():
    # loop 1 moves its set point slowly ("Int C", no proportional action on it) but its load
    # reaches loop 0 at once
    r = pure_gains(1500.0, PID=np.array([[1.0, 1.0, 0.0], [1.0, 10.0, 0.0], [1.0, 1.0, 0.0]]),
                   Type=("Int A", "Int C", "Int A"))
    assert r[-1] == "OK" and np.abs(r[0]).max() <= 1000 < np.abs(r[2]).max()


def test_diverging_loop_is_unstable():
    # a gain far too high: the set-point response of loop 0 diverges
    Y_sp, U_sp, Y_load, U_load, msg = loopsim_multi(**base_args(PID=np.array([[1e3, 0.5, 0.3], [0.2, 10.0, 0.2]])))
    assert msg == UNSTABLE
    first = np.flatnonzero(~(np.abs(Y_sp[:, 0]) <= 1000))[0]
    assert np.all(np.abs(Y_sp[:first, 0]) <= 1000) and np.isfinite(Y_sp[first, 0])


def test_held_column_may_hold_nan(monkeypatch):
    # a replaced ss2armax with a NaN coefficient: the response is NaN from its first sample on
    own = lm.ss2armax

    def ss2armax(*abcd):
        a, b = own(*abcd)
        b[0, -1] = np.nan
        return a, b

    monkeypatch.setattr(lm, "ss2armax", ss2armax)
    Y_sp, U_sp, Y_load, U_load, msg = loopsim_multi(**base_args())
    assert msg == UNSTABLE
    t = np.flatnonzero(np.isnan(Y_sp[:, 0]))[0]
    assert np.all(np.isnan(Y_sp[t:, 0])) and np.all(np.isfinite(Y_sp[:t, 0]))


@pytest.mark.parametrize("CV_INT, text", [([], "list index out of range"), ([0], "list index out of range"),
                                           (np.zeros((2, 2)), "truth value of an array")])
def test_failed_experiments(capsys, CV_INT, text):
    r = loopsim_multi(**base_args(CV_INT=CV_INT))
    out = capsys.readouterr().out.splitlines()
    assert len(out) == 2 and all(line.startswith("Error: ") and text in line for line in out)
    assert len(r) == 6 and r[-1] == FAILED
    assert all(np.all(x == 0) for x in r[:4]) and r[4].shape == W.shape and np.all(r[4] > 0)


def test_cv_int_values(capsys):
    # 0.0 and True compare equal to 0 and 1; any other value drops the autoregressive part
    ref = loopsim_multi(**base_args(CV_INT=[0, 1]))
    same = loopsim_multi(**base_args(CV_INT=np.array([0.0, True], dtype=object)))
    for x, y in zip(ref[:5], same[:5]):
        np.testing.assert_array_equal(x, y)
    other = loopsim_multi(**base_args(CV_INT=[0, 2]))
    assert other[-1] in ("OK", UNSTABLE) and not np.array_equal(other[0], ref[0])


def test_only_exceptions_are_caught(monkeypatch):
    class Flag:
        def __eq__(self, other):
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        loopsim_multi(**base_args(CV_INT=[Flag(), 0]))
    monkeypatch.setattr("builtins.print", lambda *a: (_ for _ in ()).throw(RuntimeError("no print")))
    with pytest.raises(RuntimeError, match="no print"):  # an error while printing ends the call
        loopsim_multi(**base_args(CV_INT=[]))


# --- argument errors ------------------------------------------------------------------------

@pytest.mark.parametrize("changes, error, text", [
    (dict(D=np.ones(2)), ValueError, r"not enough values to unpack \(expected 2, got 1\)"),
    (dict(D=np.ones((2, 2, 1))), ValueError, r"too many values to unpack \(expected 2\)"),
    (dict(D=[[0.1, 0.0], [0.0, 0.1]]), AttributeError, "'list' object has no attribute 'shape'"),
    (dict(Ts=0), ZeroDivisionError, "division by zero"),
    (dict(Ts=0.0), ZeroDivisionError, "float division by zero"),
    (dict(ORDS=[2.0, 2.0]), TypeError, "cannot be interpreted as an integer"),
    (dict(D=np.zeros((2, 1)), B=np.ones((4, 1))), IndexError, "index 1 is out of bounds"),  # too few inputs
    (dict(Delayc=np.array([1.0, 2.0])), IndexError, "too many indices for array"),
    (dict(Delayc=np.array([[np.nan, 1.0], [0.0, 1.0]])), ValueError, "cannot convert float NaN to integer"),
    (dict(Delayc=np.array([[np.inf, 1.0], [0.0, 1.0]])), OverflowError, "cannot convert float infinity"),
    (dict(ORDS=[]), ValueError, "zero-size array"),
    (dict(Delayc=np.array([[1e15, 1.0], [0.0, 1.0]])), MemoryError, "Unable to allocate"),
    (dict(ORDS=[2, 10**15]), MemoryError, "Unable to allocate"),
    (dict(ORDS=[2, 2**62]), ValueError, "too big"),
    (dict(PID=[[0.6, 6.0, 0.3], [0.2, 10.0, 0.2]]), TypeError, "list indices must be integers"),
    (dict(PID=np.array([[0.6, 6.0, 0.3]])), IndexError, "index 1 is out of bounds"),
    (dict(Type=["Int A"]), IndexError, "list index out of range"),
    (dict(Type=["Int A", 5]), AttributeError, "has no attribute 'strip'"),
    (dict(w=0.5), TypeError, "has no len"),
    (dict(BND=np.ones((len(W), 3))), IndexError, "fr_square: index 3 is out of bounds"),
    (dict(BND=np.ones((len(W) - 1, 4))), ValueError, "fr_multiply"),
])
def test_argument_errors(changes, error, text):
    with pytest.raises(error, match=text):
        loopsim_multi(**base_args(**changes))


def test_errors_in_the_order_of_the_steps():
    # the shape of D first, the dead times (1 / Ts) before the block orders, those before the model
    with pytest.raises(AttributeError):
        loopsim_multi(**base_args(D=None, Ts=0))
    with pytest.raises(ZeroDivisionError):
        loopsim_multi(**base_args(Ts=0, ORDS=[2.0, 2.0]))
    with pytest.raises(ValueError, match="NaN"):  # the dead times are sized before the orders
        loopsim_multi(**base_args(ORDS=[2.0, 2.0], Delayc=np.full((2, 2), np.nan)))
    with pytest.raises(ValueError, match="get_sub"):
        loopsim_multi(**base_args(ORDS=[2, 1]))


def test_arity_and_keywords():
    args = base_args()
    ref = loopsim_multi(*[args[p] for p in PARAMS])
    shuffled = loopsim_multi(**{p: args[p] for p in reversed(PARAMS)})
    for x, y in zip(ref[:5], shuffled[:5]):
        np.testing.assert_array_equal(x, y)
    positional = [args[p] for p in PARAMS]
    for bad, text in [
        (lambda: loopsim_multi(*positional[:12]), r"missing 1 required positional argument: 'SPLLAG'"),
        (lambda: loopsim_multi(*positional, 1), "takes 13 positional arguments but 14 were given"),
        (lambda: loopsim_multi(*positional[:12], spllag=0.5), "got an unexpected keyword argument 'spllag'"),
        (lambda: loopsim_multi(*positional, A=args["A"]), "got multiple values for argument 'A'"),
    ]:
        with pytest.raises(TypeError, match=r"^loopsim_multi\(\) " + text):
            bad()


def test_arguments_are_not_written():
    args = base_args()
    copies = {k: np.array(v, copy=True) if isinstance(v, np.ndarray) else list(v) if isinstance(v, list) else v
              for k, v in args.items()}
    loopsim_multi(**args)
    for k, v in args.items():
        np.testing.assert_array_equal(np.asarray(v), np.asarray(copies[k]), err_msg=k)


# --- the module ------------------------------------------------------------------------------

def test_module_contents(python_run):
    r = python_run("""
        import sys
        import velmorapid.loopsim_multi as m
        print(*[n for n in vars(m) if not n.startswith("__")])
        assert m.np is sys.modules["numpy"] and m.signal is sys.modules["scipy.signal"]
        assert "vqcommon.utilities" not in sys.modules
        print(*{f.__module__ for n, f in vars(m).items() if callable(f) and n not in ("np", "signal")})
    """)
    assert r.returncode == 0, r.stderr
    names, modules = r.stdout.splitlines()
    assert names.split() == ["np", "signal", "misofrq", "get_sub", "ss2armax", "fr_pid", "fr_multiply",
                             "fr_identity", "fr_inverse", "fr_square", "fr_eig", "c2dm2", "loopsim_multi"]
    assert modules == "velmorapid.loopsim_multi"


def test_module_runs_nothing_as_a_script(python_run):
    r = python_run("", module="velmorapid.loopsim_multi")
    assert r.returncode == 0 and r.stdout == ""


# --- the ten routines -------------------------------------------------------------------------

RNG = np.random.default_rng(9)


def frequency_matrix(n, m, Nw=len(W)):
    return RNG.standard_normal((Nw, n * m)) + 1j * RNG.standard_normal((Nw, n * m))


def blocks(X, n, m):
    return X.reshape(len(X), n, m)


def test_model_routines_are_the_layers_own():
    from vqcommon import utilities as vq
    A, B, C, D, ORDS = stacked_model(ROWS_2X3, np.random.default_rng(3))
    for x, y in zip(lm.get_sub(A, B, C, D, ORDS, 1), vq.get_sub(A, B, C, D, ORDS, 1)):
        np.testing.assert_array_equal(x, y)
    Ak, Bk, Ck, Dk = lm.get_sub(A=A, B=B, C=C, D=D, ORDS=ORDS, k=1)
    a, b = lm.ss2armax(Ak, Bk, Ck, Dk)
    np.testing.assert_allclose(a, ROWS_2X3[1][0], atol=1e-12)
    np.testing.assert_allclose(b, ROWS_2X3[1][1], atol=1e-12)
    G = lm.misofrq(a, b, W)
    z = np.exp(-1j * W)
    assert G.dtype == complex
    np.testing.assert_allclose(G[:, 2], 1.0 / np.polyval(a[::-1], z), rtol=1e-12)
    np.testing.assert_array_equal(lm.c2dm2([1.0], [10.0, 1.0], 1.0, "zoh")[1], vq.c2dm2([1.0], [10.0, 1.0], 1.0)[1])
    with pytest.raises(TypeError, match=r"^get_sub\(\) missing 1 required positional argument: 'k'$"):
        lm.get_sub(A, B, C, D, ORDS)


def test_fr_pid():
    Scd, Rcd = np.array([[2.0, -1.5, 0.1, 0.0], [1.0, 0.5, 0.0, 0.0]]), np.array([[1.0, -1.0, 0, 0], [1.0, -0.9, 0.2, 0.0]])
    X = blocks(lm.fr_pid(Scd, Rcd, W), 2, 2)
    z = np.exp(-1j * W)
    for j in range(2):
        np.testing.assert_allclose(X[:, j, j], np.polyval(Scd[j, ::-1], z) / np.polyval(Rcd[j, ::-1], z), rtol=1e-12)
    assert np.all(X[:, 0, 1] == 0) and np.all(X[:, 1, 0] == 0)


def test_fr_multiply():
    X, Y = frequency_matrix(2, 3), frequency_matrix(3, 4)
    Z = lm.fr_multiply(X, 2, 3, Y, 3, 4, W)
    np.testing.assert_allclose(blocks(Z, 2, 4), blocks(X, 2, 3) @ blocks(Y, 3, 4), rtol=1e-12)
    with pytest.raises(ValueError, match="cannot multiply"):
        lm.fr_multiply(X, 3, 2, Y, 3, 4, W)
    with pytest.raises(ValueError, match="shape"):
        lm.fr_multiply(X, 2, 3, Y[:-1], 3, 4, W)
    with pytest.raises(TypeError):
        lm.fr_multiply(X, 2.0, 3, Y, 3, 4, W)


def test_fr_identity_and_inverse():
    I3 = lm.fr_identity(3, W)
    assert I3.shape == (len(W), 9) and np.all(blocks(I3, 3, 3) == np.eye(3))
    X = frequency_matrix(3, 3) + 3 * I3
    np.testing.assert_allclose(blocks(lm.fr_inverse(X, 3, W), 3, 3), np.linalg.inv(blocks(X, 3, 3)), rtol=1e-10)
    singular = X.copy()
    singular[5] = 0
    with pytest.raises(np.linalg.LinAlgError, match="Singular matrix"):
        lm.fr_inverse(singular, 3, W)


def test_fr_square():
    BND = RNG.random((len(W), 6))  # ny = 2 outputs, nu = 3 inputs
    B = blocks(lm.fr_square(BND, 3, 2), 2, 2)
    np.testing.assert_array_equal(B, BND[:, [0, 1, 3, 4]].reshape(-1, 2, 2))
    with pytest.raises(IndexError):
        lm.fr_square(BND, 3, 3)


def test_fr_eig():
    X = frequency_matrix(3, 3)
    E = lm.fr_eig(X, 3, W)
    ref = np.linalg.eigvals(blocks(X, 3, 3))
    mags = np.abs(E)
    assert np.all(mags[:, :-1] >= mags[:, 1:])  # descending magnitude
    np.testing.assert_allclose(mags[:, 0], np.abs(ref).max(axis=1), rtol=1e-10)
    np.testing.assert_allclose(np.sort_complex(E), np.sort_complex(ref), rtol=1e-9)
    X[3, 0] = np.nan
    E = lm.fr_eig(X, 3, W)
    assert np.all(np.isnan(E[3])) and np.all(np.isfinite(E[4]))
    np.testing.assert_array_equal(lm.fr_eig(X[:, :1], 1, W)[:, 0], X[:, 0])
