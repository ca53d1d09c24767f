"""Closed-loop PID responses: loopsim against an independent NumPy/SciPy computation of the
same loops, the physics of the responses, the message table and the call record."""
import pickle

import numpy as np
import pytest
from scipy.signal import lfilter

import velmorapid
from velmorapid._core._loops_testing import lfilter_rows, pid_polynomials
from velmorapid.loopsim import loopsim

from tests.loop_oracle import FINE, TYPES, UNSTABLE, controller, exact_two_dof_usp, loop_reference

TWO_DOF = TYPES[2:]
N = 3000
W = np.logspace(-2, np.log10(np.pi), 75)
BND = np.linspace(0.1, 1.0, 75)


# --- an independent computation of the same loops -------------------------------------------

def reference(Apc, Bpc, Delays, INT, PID, Type, Ts, SPLLAG):
    return loop_reference(Apc, Bpc, Delays, INT, controller(*PID, Type, SPLLAG), Ts, W, BND)


# Well-damped loops on a first-order process of gain 2 with 0.6 time units of dead time
# (three samples, though 0.6 / 0.2 is 2.9999999999999996), and on an integrating process
# 0.5/(s(5s + 1)) with two samples.
SELF_REGULATING = dict(Apc=[10.0, 1.0], Bpc=[0.0, 2.0], Delay=0.6, INT=0, PID=[2.0, 10.0, 1.0], Ts=0.2)
INTEGRATING = dict(Apc=[5.0, 1.0], Bpc=[0.0, 0.5], Delay=2.0, INT=1, PID=[0.3, 30.0, 2.0], Ts=1.0)


def run(case, Type, SPLLAG=0.5, **changes):
    p = {**case, **changes}
    return loopsim(p["Apc"], p["Bpc"], p["Delay"], BND, p["INT"], p["PID"], Type, p["Ts"], W, SPLLAG)


@pytest.mark.parametrize("case", [SELF_REGULATING, INTEGRATING], ids=["self-regulating", "integrating"])
@pytest.mark.parametrize("Type", TYPES)
def test_responses_match_the_reference(case, Type):
    *ours, msg = run(case, Type)
    assert msg == "OK"
    theirs = reference(case["Apc"], case["Bpc"], round(case["Delay"] / case["Ts"]), case["INT"], case["PID"],
                       Type, case["Ts"], 0.5)
    for name, x, y in zip(["Ysp", "Usp", "Yld", "Uld", "Robust"], ours, theirs):
        assert x.shape == y.shape and x.dtype == np.float64, name
        # relative to the size of the signal: the load responses decay to zero
        assert np.abs(x - y).max() <= 1e-8 * np.abs(y).max(), name


@pytest.mark.parametrize("case, Type", [("integrating", "Int B"), ("integrating", "Fox Int"),
                                        ("self-regulating", "Int B"), ("self-regulating", "Fox Int")])
def test_set_point_controller_output_of_a_finely_sampled_loop(case, Type):
    # the controller's integrator is held once in the set-point path and once in the
    # feedback path: Usp must not depend on the two roots at z = 1 cancelling.  What is
    # left is Uld's own rounding (the feedback loop held in one piece, its poles near z = 1),
    # which the set-point path carries into Usp.
    c = FINE[case]
    Ysp, Usp, Yld, Uld, Robust, msg = run(c, Type)
    assert msg == "OK"
    exact = exact_two_dof_usp(c["Apc"], c["Bpc"], round(c["Delay"] / c["Ts"]), c["INT"],
                              controller(*c["PID"], Type, 0.5), c["Ts"])
    assert np.abs(Usp - exact).max() <= 1e-5 * np.abs(exact).max()
    # nearly settled: the set point over the process gain 2, or none on an integrator
    assert Usp[-1] == pytest.approx(0.0 if c["INT"] else 0.5, abs=1e-3)


# --- physics ------------------------------------------------------------------------------

@pytest.mark.parametrize("Type", TYPES)
@pytest.mark.parametrize("Td", [0.0, 1.0], ids=["PI", "PID"])
def test_self_regulating_loop_settles(Type, Td):
    Ysp, Usp, Yld, Uld, Robust, msg = run(SELF_REGULATING, Type, PID=[2.0, 10.0, Td])
    assert msg == "OK"
    assert Ysp[-1] == pytest.approx(1.0, abs=1e-6)
    assert Usp[-1] == pytest.approx(0.5, abs=1e-6)  # the set point over the process gain 2
    assert Yld[-1] == pytest.approx(0.0, abs=1e-6)
    assert Uld[-1] == pytest.approx(0.0, abs=1e-6)  # the controller takes the whole load
    assert np.all(Ysp[:3] == 0.0) and Ysp[10] > 0  # three samples of dead time


@pytest.mark.parametrize("Type", TYPES)
def test_integrating_loop_settles(Type):
    Ysp, Usp, Yld, Uld, Robust, msg = run(INTEGRATING, Type)
    assert msg == "OK"
    assert Ysp[-1] == pytest.approx(1.0, abs=1e-6)
    assert Usp[-1] == pytest.approx(0.0, abs=1e-6)
    assert Uld[-1] == pytest.approx(0.0, abs=1e-6)
    assert np.all(Ysp[:2] == 0.0)


def test_integrator_flag_is_a_numeric_comparison():
    base = run(INTEGRATING, "Int B")
    for INT in (1.0, True, np.float64(1.0)):
        for x, y in zip(run(INTEGRATING, "Int B", INT=INT)[:5], base[:5]):
            np.testing.assert_array_equal(x, y)
    self_reg = run(SELF_REGULATING, "Int B")
    for INT in (2, -1, None, "1"):
        for x, y in zip(run(SELF_REGULATING, "Int B", INT=INT)[:5], self_reg[:5]):
            np.testing.assert_array_equal(x, y)


@pytest.mark.parametrize("Delay, Ts, same_as", [
    (0.3, 0.1, 0.35),  # 0.3 / 0.1 is 2.9999999999999996: still three samples
    (0.7, 0.1, 0.75),
    (2.9, 1.0, 2.0),   # the fraction of a sample is dropped
    (0.0, 0.1, 0.05),
])
def test_dead_time_in_whole_samples(Delay, Ts, same_as):
    for x, y in zip(run(SELF_REGULATING, "Nonint A", Delay=Delay, Ts=Ts)[:5],
                    run(SELF_REGULATING, "Nonint A", Delay=same_as, Ts=Ts)[:5]):
        np.testing.assert_array_equal(x, y)
    Ysp = run(SELF_REGULATING, "Nonint A", Delay=Delay, Ts=Ts)[0]
    d = int(np.floor(same_as / Ts))
    assert np.all(Ysp[:d] == 0.0)


def test_spllag_changes_only_the_set_point_path_of_the_foxboro_types():
    for Type in TYPES:
        a, b = run(SELF_REGULATING, Type, SPLLAG=0.5), run(SELF_REGULATING, Type, SPLLAG=1.0)
        changed = [not np.array_equal(x, y) for x, y in zip(a[:5], b[:5])]
        assert changed == ([True, True, False, False, False] if Type.startswith("Fox") else [False] * 5), Type
    # the eight other types do not read it at all
    assert run(SELF_REGULATING, "Int C", SPLLAG=None)[5] == "OK"


# --- messages and errors --------------------------------------------------------------------

@pytest.mark.parametrize("PID, msg", [
    ([2.0, 10.0], "PID parameters should be a list of three elements"),
    ([2.0, 10.0, 1.0, 0.0], "PID parameters should be a list of three elements"),
    ([], "PID parameters should be a list of three elements"),
    ([0, -1, -1], "K is 0"),
    ([-2.0, -1.0, -1.0], "Ti is negative"),
    ([2.0, 5.0, -1.0], "Td is negative"),
])
def test_settings_checks(PID, msg):
    assert run(SELF_REGULATING, "Nonint B", PID=PID) == (None, None, None, None, None, msg)


@pytest.mark.parametrize("PID", [(2.0, 10.0, 0.0), np.array([2.0, 10.0, 1.0]), [-2.0, 10.0, 1.0]])
def test_settings_that_pass(PID):
    assert run(SELF_REGULATING, "Nonint A", PID=PID)[5] in ("OK", UNSTABLE)


def test_settings_are_unpacked_as_an_iterable():
    # K, Ti, Td = PID: any sized iterable of three numbers gives its items in order
    ref = run(SELF_REGULATING, "Int B")
    for x, y in zip(run(SELF_REGULATING, "Int B", PID=dict.fromkeys([2.0, 10.0, 1.0]))[:5], ref[:5]):
        np.testing.assert_array_equal(x, y)


def test_settings_without_length():
    with pytest.raises(TypeError):
        run(SELF_REGULATING, "Nonint A", PID=5.0)


@pytest.mark.parametrize("Type", ["nonint a", "Nonint A ", "Fox", "", 5, None])
def test_unknown_type(Type):
    with pytest.raises(ValueError, match="^PID type unknown$"):
        run(SELF_REGULATING, Type)
    # the checks of the settings come first, the process model before the table
    assert run(SELF_REGULATING, Type, PID=[0, 1, 1])[5] == "K is 0"
    with pytest.raises(ValueError, match="c2dm2"):
        run(SELF_REGULATING, Type, Ts=-1.0)


def test_zero_integral_time_reaches_the_discretisation():
    with pytest.raises(ValueError, match="c2dm2"):  # an all-zero controller denominator
        run(SELF_REGULATING, "Nonint B", PID=[1.5, 0.0, 0.0])
    with pytest.raises(ZeroDivisionError):  # the "Fox Int" filter time constant 0/0
        run(SELF_REGULATING, "Fox Int", PID=[1.5, 0.0, 0.0])


@pytest.mark.parametrize("Type", TYPES)
def test_unstable_set_point_response(Type):
    r = run(SELF_REGULATING, Type, PID=[15.0, 10.0, 1.0])
    assert r[5] == UNSTABLE
    assert not np.abs(r[0]).max() <= 1000  # beyond 1000, or overflowed to NaN
    computed = [x is not None for x in r[:5]]
    # the two-degree-of-freedom loop has its load input ready before the set-point test
    assert computed == ([True, False, False, True, False] if Type in TWO_DOF else [True, False, False, False, False])


@pytest.mark.parametrize("Type", ["Nonint A", "Int C", "Fox Int"])
def test_unstable_load_response(Type):
    # a large process gain under a slow controller: the load response rises past 1000
    Ysp, Usp, Yld, Uld, Robust, msg = run(SELF_REGULATING, Type, Bpc=[0.0, 5000.0], PID=[1e-4, 10.0, 0.0])
    assert msg == UNSTABLE
    assert np.abs(Ysp).max() <= 1000 < np.abs(Yld).max()
    assert Usp is not None and Uld is not None and Robust is None


@pytest.mark.parametrize("Type", ["Nonint A", "Nonint B"])
def test_overflowing_response_is_unstable(Type):
    # K 50 drives the loop to overflow: inf - inf makes NaN, whose maximum is not > 1000
    r = run(SELF_REGULATING, Type, PID=[50.0, 10.0, 1.0])
    assert np.isnan(np.max(np.abs(r[0])))
    assert r[5] == UNSTABLE


# --- arrays of the caller ---------------------------------------------------------------------

def test_bound_of_another_shape():
    flat = run(SELF_REGULATING, "Int B")[4]
    args = ([10.0, 1.0], [0.0, 2.0], 0.6, BND, 0, [2.0, 10.0, 1.0], "Int B", 0.2, W, 0.5)
    def with_bound(b):
        return loopsim(*args[:3], b, *args[4:])
    np.testing.assert_array_equal(with_bound(BND.reshape(-1, 1))[4], flat)
    np.testing.assert_allclose(with_bound(2.0)[4], 2.0 * flat / BND, rtol=1e-15)
    for b in (BND[:-1], np.ones((75, 2))):
        with pytest.raises(ValueError, match="BND"):
            with_bound(b)
    # an unstable loop returns its message before the bound is used
    assert loopsim(*args[:3], BND[:-1], 0, [15.0, 10.0, 1.0], *args[6:])[5] == UNSTABLE


@pytest.mark.parametrize("Type", ["Nonint A", "Int C"])
@pytest.mark.parametrize("name, value", [("BND", None), ("BND", "x"), ("w", None), ("w", "x")])
def test_grid_and_bound_are_read_only_for_the_robustness_curve(Type, name, value):
    args = dict(zip(["Apc", "Bpc", "Delay", "BND", "INT", "PID", "Type", "Ts", "w", "SPLLAG"], ARGS))
    args.update(Type=Type, PID=[15.0, 10.0, 1.0], Delay=0.6, Ts=0.2, **{name: value})
    assert loopsim(**args)[5] == UNSTABLE  # the unstable loop returns before they are used
    with pytest.raises(ValueError, match="^PID type unknown$"):  # the table comes before them
        loopsim(**{**args, "Type": "bad"})
    with pytest.raises(TypeError, match=name):
        loopsim(**{**args, "PID": [2.0, 10.0, 1.0]})


def test_spllag_is_read_by_the_table_after_the_process_model():
    args = dict(zip(["Apc", "Bpc", "Delay", "BND", "INT", "PID", "Type", "Ts", "w", "SPLLAG"], ARGS))
    args.update(Type="Fox Int", SPLLAG=None)
    with pytest.raises(ValueError, match="negative dimensions"):
        loopsim(**{**args, "Delay": -0.1})
    with pytest.raises(TypeError):
        loopsim(**args)


def test_inputs_stay_unchanged():
    Apc, Bpc, PID = np.array([10.0, 1.0]), np.array([0.0, 2.0]), [2.0, 10.0, 1.0]
    loopsim(Apc, Bpc, 0.5, BND, 1, PID, "Fox Int", 0.1, W, 0.5)
    assert Apc.tolist() == [10.0, 1.0] and Bpc.tolist() == [0.0, 2.0] and PID == [2.0, 10.0, 1.0]


# --- interface --------------------------------------------------------------------------------

ARGS = ([10.0, 1.0], [0.0, 2.0], 0.5, BND, 0, [2.0, 10.0, 1.0], "Nonint A", 0.1, W, 0.5)


def test_arguments_by_position_and_name(tmp_cwd):
    names = ["Apc", "Bpc", "Delay", "BND", "INT", "PID", "Type", "Ts", "w", "SPLLAG"]
    ref = loopsim(*ARGS)
    for r in (loopsim(*ARGS, False), loopsim(**dict(zip(names, ARGS)), export_file=0)):
        for x, y in zip(r[:5], ref[:5]):
            np.testing.assert_array_equal(x, y)


@pytest.mark.parametrize("call", [
    lambda: loopsim(*ARGS[:9]),
    lambda: loopsim(*ARGS, False, 1),
    lambda: loopsim(*ARGS, exportfile=True),
    lambda: loopsim(*ARGS, Apc=[1.0]),
], ids=["nine", "twelve", "unknown keyword", "twice"])
def test_arity(call):
    with pytest.raises(TypeError, match="loopsim"):
        call()


def test_recorded_call(tmp_cwd):
    Apc, Bpc = [10.0, 1.0], [0.0, 2.0]
    args = (Apc, Bpc, 0.5, BND, 1, [0, 10.0, 1.0], "Int B", 0.1, W, 0.5)
    # the record is written before the checks: this call ends at "K is 0"
    assert loopsim(*args, export_file=True)[5] == "K is 0"
    folder = tmp_cwd / "export" / "debug"
    assert sorted(p.name for p in folder.iterdir()) == ["m_loopsim.mat", "p_loopsim.pkl"]
    with open(folder / "p_loopsim.pkl", "rb") as f:
        record = pickle.load(f)
    assert list(record) == ["module", "version", "file_name", "function_name", "parameters"]
    assert record["module"] == "loopsim" and record["function_name"] == "loopsim"
    assert record["version"] == velmorapid.__version__
    assert record["file_name"] == velmorapid.loopsim.__file__
    params = record["parameters"]
    assert list(params) == ["Apc", "Bpc", "Delay", "BND", "INT", "PID", "Type", "Ts", "w", "SPLLAG"]
    assert params["Apc"] == Apc and params["Bpc"] == Bpc  # as passed, without the integrator
    np.testing.assert_array_equal(params["w"], W)
    from scipy.io import loadmat
    assert {"Apc", "Type", "SPLLAG"} <= set(loadmat(folder / "m_loopsim.mat"))


def test_no_record_unless_asked(tmp_cwd):
    loopsim(*ARGS)
    loopsim(*ARGS, export_file=[])
    assert not (tmp_cwd / "export").exists()


def test_module_loads_its_neighbours_but_not_the_recorder(python_run):
    r = python_run("""
        import sys
        import velmorapid.loopsim as m
        assert m.np is sys.modules["numpy"] and m.lfilter and m.convolve and m.c2dm2 and m.d_bode2
        assert m.__version__ == sys.modules["velmorapid"].__version__
        assert "velmorapid.call_recorder" not in sys.modules
        print(m.loopsim.__module__, m.loopsim.__name__)
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["velmorapid.loopsim", "loopsim"]


# --- the controller table ---------------------------------------------------------------------

def table(K, Ti, Td, Type, SPLLAG=0.5, factor=1.0, unknown="PID type unknown"):
    return pid_polynomials(K, Ti, Td, Type, SPLLAG, factor, unknown)


@pytest.mark.parametrize("K, Ti, Td, Type, rows", [
    (2, 5, 2, "Nonint A", ([1, 5, 0], [22, 10.4, 2])),
    (2, 5, 2, "Int A", ([1, 5, 0], [20, 14, 2])),
    (2, 5, 2, "Nonint B", ([1, 5, 0], [2, 10.4, 2], [22, 10.4, 2])),
    (2, 5, 2, "Int B", ([1, 5, 0], [2, 10.4, 2], [20, 14, 2])),
    (2, 5, 2, "Nonint PonP DonE", ([1, 5, 0], [22, 10.4, 2], [2, 10.4, 2])),
    (2, 5, 2, "Int PonP DonE", ([1, 5, 0], [20, 14, 2], [2, 10.4, 2])),
    (2, 5, 2, "Nonint C", ([1, 5, 0], [0.4, 2], [22, 10.4, 2])),
    (2, 5, 2, "Int C", ([1, 5, 0], [0.4, 2], [20, 14, 2])),
    (2, 4, 2, "Fox Nonint", ([0.08, 0.8, 4, 0], [0.08, 0.84, 4.4, 2], [0, 16, 8, 2])),
    (1, 4, 4, "Fox Int", ([0.08, 0.8, 4, 0], [0.04, 0.42, 2.2, 1], [0, 16, 8, 1])),
    (2, 4, 0, "Fox Nonint", ([0, 0, 4, 0], [0, 0, 4, 2], [0, 0, 8, 2])),
    (-2, 5, 2, "Int B", ([1, 5, 0], [-2, -10.4, -2], [-20, -14, -2])),
    (2, 0, 2, "Nonint B", ([0, 0, 0], [0, 0.4, 2], [0, 0.4, 2])),
])
def test_table_rows(K, Ti, Td, Type, rows):
    got = table(K, Ti, Td, Type)
    assert len(got) == len(rows)
    for x, y in zip(got, rows):
        assert x.dtype == np.float64 and x.shape == (len(y),)
        np.testing.assert_allclose(x, y, rtol=4e-16, atol=0)


def test_table_variants():
    # the "Fox Int" filter time constant with Td weighted by 0.33: tau = 5.28 / 53.2
    Rc, Tc, Sc = table(1, 4, 4, "Fox Int", factor=0.33)
    tau = 5.28 / 53.2
    np.testing.assert_allclose(Rc, [0.5 * 4 * tau**2, 4 * tau, 4, 0], rtol=1e-15)
    np.testing.assert_array_equal(Sc, [0, 16, 8, 1])  # Td itself everywhere else
    np.testing.assert_array_equal(table(1, 4, 4, "Fox Nonint", factor=0.33)[0], table(1, 4, 4, "Fox Nonint")[0])
    with pytest.raises(ValueError, match="^Unknown PID type$"):
        table(1, 4, 4, "Fox int", unknown="Unknown PID type")
    with pytest.raises(ZeroDivisionError):
        table(1, 0, 0, "Fox Int")
    # SPLLAG 0: the set point sees the integral action and the filter only
    tau = 0.2
    np.testing.assert_allclose(table(2, 4, 2, "Fox Nonint", SPLLAG=0)[1], [0, 2 * 0.5 * tau**2, 2 * tau, 2])
    assert all(np.array_equal(x, y) for x, y in zip(table(2, 5, 2, "Int B", SPLLAG=0), table(2, 5, 2, "Int B")))


# --- the filters of delay-padded rows -------------------------------------------------------

RNG = np.random.default_rng(5)
X = RNG.standard_normal(40)
# (b, zeros in front of b, a, zeros behind a, input or None for the unit step)
STABLE = [1.0, -0.5, 0.06]
FILTERS = {
    "near lags": ([0.5, 0.25], 0, STABLE, 0, None),
    "dead time": ([0.0, 0.3, 0.2], 7, STABLE, 7, None),
    "far lags only": ([1.0], 3, [2.0, 0.0, 0.0, 0.0, 0.0, 0.0, -0.4, 0.0, 0.0, 0.0, 0.0, 0.0, 0.1], 0, None),
    "input": ([0.2, -0.1, 0.4], 5, STABLE + [0.0, 0.01], 2, X),
    "empty numerator": ([], 6, STABLE, 6, None),
    "lags past the end": ([1.0], 45, [1.0, -0.2], 50, X),
    "non-finite": ([1.0], 0, [1.0, -1e300, 1e300], 0, None),
}


def scipy_rows(b, db, a, pa, x, n):
    b = np.concatenate([np.zeros(db), b]) if db + len(b) else np.zeros(1)
    a = np.concatenate([a, np.zeros(pa)])
    with np.errstate(all="ignore"):
        return lfilter(b, a, np.ones(n) if x is None else x)


@pytest.mark.parametrize("names", [
    ["near lags"],
    ["near lags", "dead time"],
    ["dead time", "far lags only", "input"],  # an odd count: a pair, then one lane alone
    ["input", "empty numerator", "lags past the end", "far lags only", "near lags"],
    ["non-finite", "near lags"],
])
def test_filters_side_by_side_match_lfilter(names):
    items = [FILTERS[k] for k in names]
    got = lfilter_rows(items, len(X))
    assert len(got) == len(items)
    for name, item, y in zip(names, items, got):
        ref = scipy_rows(*item, len(X))
        np.testing.assert_allclose(y, ref, rtol=1e-12, atol=1e-14, equal_nan=True, err_msg=name)


@pytest.mark.parametrize("a", [[0.0, 1.0], [np.nan, 1.0], []])
def test_filter_denominator_needs_a_finite_lag_zero(a):
    with pytest.raises(ValueError, match="lfilter"):
        lfilter_rows([FILTERS["near lags"], ([1.0], 0, a, 0, None)], 10)
