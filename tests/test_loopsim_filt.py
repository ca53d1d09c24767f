"""Closed-loop PID responses with a filtered process value: loopsim_filt against an
independent NumPy/SciPy computation of the same loops, against loopsim where the filter
vanishes, the physics of the responses, the instability limits, the message table and the
failure guard."""
import warnings

import numpy as np
import pytest

from velmorapid.loopsim import loopsim
from velmorapid.loopsim_filt import loopsim_filt

from tests.conftest import BINDING_FAULTS, assert_arrays_equal, wrong_bindings
from tests.loop_oracle import FINE, TYPES, UNSTABLE, controller, exact_two_dof_usp, filtered, loop_reference

ONE_DOF = TYPES[:2]
W = np.logspace(-2, np.log10(np.pi), 75)
BND = np.linspace(0.1, 1.0, 75)
NAMES = ["Apc", "Bpc", "Delay", "BND", "INT", "PID", "Type", "Ts", "w", "SPLLAG", "Tauf"]

# Well-damped loops: a first-order process of gain 2 with 0.6 time units of dead time
# (three samples, though 0.6 / 0.2 is 2.9999999999999996) or none, and an integrating
# process 0.5/(s(5s + 1)) with two samples.
SELF_REGULATING = dict(Apc=[10.0, 1.0], Bpc=[0.0, 2.0], Delay=0.6, BND=BND, INT=0, PID=[2.0, 10.0, 1.0],
                       Ts=0.2, w=W, SPLLAG=0.5, Tauf=0.5)
NO_DEAD_TIME = dict(SELF_REGULATING, Delay=0.0, Tauf=1.5)
INTEGRATING = dict(Apc=[5.0, 1.0], Bpc=[0.0, 0.5], Delay=2.0, BND=BND, INT=1, PID=[0.3, 30.0, 2.0], Ts=1.0, w=W,
                   SPLLAG=0.5, Tauf=2.0)
CASES = {"self-regulating": (SELF_REGULATING, 3), "no dead time": (NO_DEAD_TIME, 0), "integrating": (INTEGRATING, 2)}


def run(case, Type, **changes):
    return loopsim_filt(**{**case, **changes, "Type": Type})


def responses_computed(r):
    return [x is not None for x in r[:5]]


@pytest.mark.parametrize("case", CASES)
@pytest.mark.parametrize("Type", TYPES)
def test_responses_match_the_reference(case, Type):
    c, Delays = CASES[case]
    *ours, msg = run(c, Type)
    assert msg == "OK"
    theirs = loop_reference(c["Apc"], c["Bpc"], Delays, c["INT"], controller(*c["PID"], Type, c["SPLLAG"]), c["Ts"],
                            W, BND, Tauf=c["Tauf"])
    for name, x, y in zip(["Ysp", "Usp", "Yld", "Uld", "Robust"], ours, theirs):
        assert x.shape == y.shape and x.dtype == np.float64, name
        assert np.abs(x - y).max() <= 1e-8 * np.abs(y).max(), name


@pytest.mark.parametrize("case", [SELF_REGULATING, INTEGRATING], ids=["self-regulating", "integrating"])
@pytest.mark.parametrize("Type", TYPES)
def test_no_filter_is_loopsim(case, Type):
    plain = loopsim(**{k: case[k] for k in NAMES[:10] if k != "Type"}, Type=Type)
    filtered = run(case, Type, Tauf=0)
    assert filtered[5] == plain[5] == "OK"
    assert_arrays_equal(filtered[:5], plain[:5])
    # a vanishing filter: the same loop up to the sample that the held Sc/Rc of the six
    # two-degree-of-freedom types without a Foxboro filter lose to a strictly proper path
    if Type in ONE_DOF or Type.startswith("Fox"):
        for x, y in zip(run(case, Type, Tauf=1e-6)[:5], plain[:5]):
            assert np.abs(x - y).max() <= 1e-4 * np.abs(y).max()


@pytest.mark.parametrize("case", FINE)
@pytest.mark.parametrize("Type", ["Int B", "Fox Int"])
def test_set_point_controller_output_of_a_finely_sampled_loop(case, Type):
    # as in loopsim, with the filter in the controller rows: a product form of Usp ends far
    # from its set-point value.  The higher order of the filtered feedback loop leaves more
    # of Uld's own rounding, which the set-point path carries into Usp.
    c = dict(FINE[case], BND=BND, w=W, SPLLAG=0.5, Tauf=2.0)
    Ysp, Usp, Yld, Uld, Robust, msg = run(c, Type)
    assert msg == "OK"
    exact = exact_two_dof_usp(c["Apc"], c["Bpc"], round(c["Delay"] / c["Ts"]), c["INT"],
                              filtered(controller(*c["PID"], Type, 0.5), c["Tauf"]), c["Ts"])
    assert np.abs(Usp - exact).max() <= 2e-4 * np.abs(exact).max()
    # nearly settled: the set point over the process gain 2, or none on an integrator
    assert Usp[-1] == pytest.approx(0.0 if c["INT"] else 0.5, abs=1e-3)


@pytest.mark.parametrize("Type", TYPES)
@pytest.mark.parametrize("Td", [0.0, 1.0], ids=["PI", "PID"])
def test_filtered_loop_settles(Type, Td):
    Ysp, Usp, Yld, Uld, Robust, msg = run(SELF_REGULATING, Type, PID=[2.0, 10.0, Td], Tauf=2.0)
    assert msg == "OK"
    assert Ysp[-1] == pytest.approx(1.0, abs=1e-6)
    assert Usp[-1] == pytest.approx(0.5, abs=1e-6)  # the set point over the process gain 2
    assert Yld[-1] == pytest.approx(0.0, abs=1e-6)
    assert Uld[-1] == pytest.approx(0.0, abs=1e-6)
    assert np.all(Ysp[:3] == 0.0) and Ysp[10] > 0


# Gains that make a loop on 1/(5s + 1)^2 with two time units of dead time and a filter of
# one diverge slowly: its set-point response ends between 100 and 1000.
SLOW = dict(Apc=[25.0, 10.0, 1.0], Bpc=[0.0, 0.0, 1.0], Delay=2.0, BND=BND, INT=0, Ts=0.5, w=W, SPLLAG=0.5, Tauf=1.0)
SLOW_GAIN = {"Nonint A": 3.92, "Int A": 3.42, "Nonint B": 3.30, "Int B": 2.95, "Nonint PonP DonE": 2.49,
             "Int PonP DonE": 2.49, "Nonint C": 3.32, "Int C": 2.97, "Fox Nonint": 3.26, "Fox Int": 2.97}


@pytest.mark.parametrize("Type", TYPES)
def test_set_point_limit_of_the_one_degree_of_freedom_types_is_100(Type):
    r = run(SLOW, Type, PID=[SLOW_GAIN[Type], 8.0, 1.0])
    assert 100 < np.abs(r[0]).max() <= 1000
    if Type in ONE_DOF:
        assert r[5] == UNSTABLE and responses_computed(r) == [True, False, False, False, False]
    else:
        assert r[5] == "OK" and all(responses_computed(r))


@pytest.mark.parametrize("Type", TYPES)
def test_unstable_set_point_response(Type):
    r = run(SELF_REGULATING, Type, PID=[15.0, 10.0, 1.0])
    assert r[5] == UNSTABLE
    assert not np.abs(r[0]).max() <= 100
    # the two-degree-of-freedom loop has its load input ready before the set-point test
    assert responses_computed(r) == ([True, False, False, False, False] if Type in ONE_DOF else
                                     [True, False, False, True, False])


@pytest.mark.parametrize("Type", ["Nonint A", "Int C", "Fox Int"])
def test_unstable_load_response(Type):
    Ysp, Usp, Yld, Uld, Robust, msg = run(SELF_REGULATING, Type, Bpc=[0.0, 5000.0], PID=[1e-4, 10.0, 0.0])
    assert msg == UNSTABLE
    assert np.abs(Ysp).max() <= 100 and np.abs(Yld).max() > 1000
    assert Usp is not None and Uld is not None and Robust is None


@pytest.mark.parametrize("Type", ["Nonint A", "Nonint B"])
def test_overflowing_response_is_unstable(Type):
    # inf - inf makes NaN, whose NumPy maximum is not greater than the limit
    r = run(SELF_REGULATING, Type, PID=[50.0, 10.0, 1.0])
    assert np.isnan(np.max(np.abs(r[0])))
    assert r[5] == UNSTABLE


@pytest.mark.parametrize("Delay, Ts, same_as", [
    (0.3, 0.1, 0.35),  # 0.3 / 0.1 is 2.9999999999999996: still three samples
    (2.9, 1.0, 2.0),   # the fraction of a sample is dropped
    (0.0, 0.1, 0.05),
])
def test_dead_time_in_whole_samples(Delay, Ts, same_as):
    for Type in ("Int A", "Int B"):
        assert_arrays_equal(run(SELF_REGULATING, Type, Delay=Delay, Ts=Ts)[:5],
                            run(SELF_REGULATING, Type, Delay=same_as, Ts=Ts)[:5])


def test_integrator_flag_is_a_numeric_comparison():
    base = run(INTEGRATING, "Int A")
    for INT in (1.0, True):
        assert_arrays_equal(run(INTEGRATING, "Int A", INT=INT)[:5], base[:5])
    self_reg = run(SELF_REGULATING, "Int A")
    assert_arrays_equal(run(SELF_REGULATING, "Int A", INT=2)[:5], self_reg[:5])


def test_spllag_is_read_by_the_foxboro_types_only():
    assert run(SELF_REGULATING, "Int C", SPLLAG=None)[5] == "OK"
    a, b = run(SELF_REGULATING, "Fox Int", SPLLAG=0.5), run(SELF_REGULATING, "Fox Int", SPLLAG=1.0)
    assert [not np.array_equal(x, y) for x, y in zip(a[:5], b[:5])] == [True, True, False, False, False]


# --- checks and the failure guard -------------------------------------------------------------

@pytest.mark.parametrize("PID, msg", [
    ([2.0, 10.0], "PID parameters should be a list of three elements"),
    ([2.0, 10.0, 1.0, 0.0], "PID parameters should be a list of three elements"),
    (np.array([[2.0, 10.0, 1.0]]), "PID parameters should be a list of three elements"),  # one row
    ([0, -1, -1], "K is 0"),
    ([0.0, 1, 1], "K is 0"),
    ([2, -1, -1], "Ti is negative"),
    ([2, 10, -1], "Td is negative"),
])
def test_settings_checks(PID, msg):
    # the checks come before the guard: an unknown type does not matter yet
    assert run(SELF_REGULATING, "bad", PID=PID) == (None, None, None, None, None, msg)


def test_settings_errors_are_not_caught():
    with pytest.raises(TypeError):
        run(SELF_REGULATING, "Int A", PID=5.0)
    with pytest.raises(TypeError):
        run(SELF_REGULATING, "Int A", PID=["a", 1, 1])


@pytest.mark.parametrize("changes, text", [
    (dict(Type="int b"), "PID type unknown"),
    (dict(Type=None), "PID type unknown"),
    (dict(Ts=0.0), "c2dm2: the sample time must be a positive finite number"),
    (dict(Delay=-0.1), "negative dimensions are not allowed"),
    (dict(Delay=np.nan), "cannot convert float NaN to integer"),
    # a dead time of more samples than a float64 array can count
    (dict(Delay=2.0**59), "array is too big; `arr.size * arr.dtype.itemsize` is larger than the maximum possible size."),
    (dict(Tauf="x"), "must be real number, not str"),
    (dict(Tauf=np.inf), "c2dm2: the denominator holds NaN or infinite values"),
    (dict(Type="Fox Int", PID=[1.0, 0.0, 0.0]), "float division by zero"),
    (dict(Type="Fox Nonint", SPLLAG=None), "must be real number, not NoneType"),
    (dict(Apc=None), "loopsim_filt: Apc must be an array of numbers, not None"),
], ids=lambda x: str(x))
def test_failures_before_any_response(changes, text):
    assert run(SELF_REGULATING, changes.pop("Type", "Int B"), **changes) == (None,) * 5 + ("Simulation failed: " + text,)


@pytest.mark.parametrize("Type", ["Int A", "Int B"])
def test_bound_of_another_shape(Type):
    flat = run(SELF_REGULATING, Type)
    np.testing.assert_array_equal(run(SELF_REGULATING, Type, BND=BND.reshape(-1, 1))[4], flat[4])
    np.testing.assert_allclose(run(SELF_REGULATING, Type, BND=2.0)[4], 2.0 * flat[4] / BND, rtol=1e-15)
    for b in (BND[:-1], np.ones((75, 2))):
        r = run(SELF_REGULATING, Type, BND=b)
        assert r[5].startswith("Simulation failed: BND must hold one value per point of w (75)")
        assert responses_computed(r) == [True, True, True, True, False]
        assert_arrays_equal(r[:4], flat[:4])
    r = run(SELF_REGULATING, Type, w=None)
    assert r[5] == "Simulation failed: loopsim_filt: w must be an array of numbers, not None"


def test_dead_time_beyond_any_array_in_a_child(python_run):
    # rows of 1500 coefficients (leading zeros) behind almost 2**63 zeros: no size may wrap
    r = python_run("""
        import numpy as np
        from velmorapid.loopsim import loopsim
        from velmorapid.loopsim_filt import loopsim_filt
        A, B, w = np.r_[np.zeros(1500), 10.0, 1.0], np.r_[np.zeros(1500), 0.0, 2.0], np.linspace(0.01, 3.0, 5)
        for Type in ("Int A", "Int B"):
            print(loopsim_filt(A, B, 2.0**63 - 1024, 1.0, 0, [2.0, 10.0, 1.0], Type, 1.0, w, 0.5, 0.5)[5])
            try:
                loopsim(A, B, 2.0**63 - 1024, 1.0, 0, [2.0, 10.0, 1.0], Type, 1.0, w, 0.5)
            except ValueError as e:
                print(e)
    """)
    assert r.returncode == 0, r.stderr
    text = "array is too big; `arr.size * arr.dtype.itemsize` is larger than the maximum possible size."
    assert r.stdout.splitlines() == ["Simulation failed: " + text, text] * 2


def test_long_dead_time_memory_error():
    # rows that no memory holds fail as NumPy's MemoryError does, not with a C++ text
    r = run(SELF_REGULATING, "Int B", Delay=2e14)
    assert r[5].startswith("Simulation failed: Unable to allocate")


def test_warning_raised_as_error_ends_in_the_guard():
    w = np.concatenate([[0.0], W[1:]])  # divides the robustness curve by zero
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        r = run(INTEGRATING, "Int B", w=w)
    assert r[5] == "Simulation failed: divide by zero encountered in divide"
    # the curve as it stood before the division
    assert r[4] is not None and np.isfinite(r[4]).all()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        divided = run(INTEGRATING, "Int B", w=w)[4]
    np.testing.assert_allclose(divided[1:], r[4][1:] / w[1:], rtol=1e-15)


def test_interrupt_is_not_caught():
    class Interrupting:
        def __float__(self):
            raise KeyboardInterrupt
    with pytest.raises(KeyboardInterrupt):
        run(SELF_REGULATING, "Int B", Ts=Interrupting())


# --- interface --------------------------------------------------------------------------------

def test_arguments_by_position_and_name():
    ref = loopsim_filt(*[SELF_REGULATING[k] if k != "Type" else "Int A" for k in NAMES])
    assert_arrays_equal(run(SELF_REGULATING, "Int A")[:5], ref[:5])


@pytest.mark.parametrize("fault", BINDING_FAULTS)
def test_arity(fault):
    args = [SELF_REGULATING[k] if k != "Type" else "Int A" for k in NAMES]
    with pytest.raises(TypeError, match="loopsim_filt"):
        wrong_bindings(loopsim_filt, args, "Apc")[fault]()


def test_module_loads_its_neighbours(python_run):
    r = python_run("""
        import sys
        import velmorapid.loopsim_filt as m
        assert m.np is sys.modules["numpy"] and m.lfilter and m.convolve and m.c2dm2 and m.d_bode2
        assert "velmorapid.call_recorder" not in sys.modules and "velmorapid.loopsim" not in sys.modules
        print(m.loopsim_filt.__module__, m.loopsim_filt.__name__)
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["velmorapid.loopsim_filt", "loopsim_filt"]
