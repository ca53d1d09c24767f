"""Closed-loop PID responses on a known model: loopsim_known against an independent
NumPy/SciPy computation and, for integrating two-degree-of-freedom loops, a 60-digit
evaluation of the same transfer functions; the model's own responses, the dead-time counts,
the checks and the instability answer."""
import mpmath as mp
import numpy as np
import pytest
from scipy.signal import lfilter

from velmorapid.loopsim_known import loopsim_known
from vqcommon.utilities import c2dm2, d_bode2

from tests.conftest import BINDING_FAULTS, assert_arrays_equal, wrong_bindings
from tests.loop_oracle import (TYPES, UNSTABLE, controller, delayed, known_reference, mp_conv, mp_step_response,
                               mp_two_dof, with_integrator, zoh)

ONE_DOF = TYPES[:2]
N = 3000
W = np.logspace(-2, np.log10(np.pi), 75)
NAMES = ["Apc", "Bpc", "Delay", "INT", "PID", "Type", "Ts", "w", "SPLLAG"]

# Well-damped loops on a first-order process of gain 2, with 0.6 time units of dead time
# (3 samples, though 0.6 / 0.2 is 2.9999999999999996) or none, and on the integrating
# process 0.5/(s(5s + 1)) with two samples.
SELF_REGULATING = dict(Apc=[10.0, 1.0], Bpc=[0.0, 2.0], Delay=0.6, INT=0, PID=[2.0, 10.0, 1.0], Ts=0.2, w=W,
                       SPLLAG=0.5)
NO_DEAD_TIME = dict(SELF_REGULATING, Delay=0.0)
INTEGRATING = dict(Apc=[5.0, 1.0], Bpc=[0.0, 0.5], Delay=2.0, INT=1, PID=[0.3, 30.0, 2.0], Ts=1.0, w=W, SPLLAG=0.5)
CASES = {"self-regulating": (SELF_REGULATING, 3), "no dead time": (NO_DEAD_TIME, 0), "integrating": (INTEGRATING, 2)}


def run(case, Type, **changes):
    return loopsim_known(**{**case, **changes, "Type": Type})


@pytest.mark.parametrize("case", CASES)
@pytest.mark.parametrize("Type", TYPES)
def test_responses_match_the_reference(case, Type):
    c, Delays = CASES[case]
    ours = run(c, Type)
    theirs = known_reference(c["Apc"], c["Bpc"], Delays, Delays, c["INT"], controller(*c["PID"], Type, c["SPLLAG"]),
                             c["Ts"], W)
    assert len(ours) == 6 and isinstance(ours[5], tuple) and len(ours[5]) == 2
    for name, x, y in zip(["Ysp", "Usp", "Yld", "Uld", "StepRes", "mag", "phase"], [*ours[:5], *ours[5]],
                          [*theirs[:5], *theirs[5]]):
        assert x.shape == y.shape and x.dtype == np.float64, name
        assert np.abs(x - y).max() <= 1e-8 * np.abs(y).max(), name


@pytest.mark.parametrize("Type", TYPES)
def test_loop_settles(Type):
    Ysp, Usp, Yld, Uld, StepRes, FreqRes = run(SELF_REGULATING, Type)
    assert Ysp[-1] == pytest.approx(1.0, abs=1e-9)
    assert Usp[-1] == pytest.approx(0.5, abs=1e-9)  # the set point over the process gain 2
    assert Yld[-1] == pytest.approx(0.0, abs=1e-9) and Uld[-1] == pytest.approx(0.0, abs=1e-9)
    if Type in ONE_DOF:  # sensitivity and complementary sensitivity of one loop
        np.testing.assert_allclose(Uld + Ysp, 1.0, rtol=0, atol=1e-12)


@pytest.mark.parametrize("Delay, Ts", [(0.0, 1.0), (4.0, 1.0), (2.5, 1.0), (0.3, 0.1)])
def test_model_step_response(Delay, Ts):
    StepRes = run(SELF_REGULATING, "Int B", Delay=Delay, Ts=Ts)[4]
    a, d = np.exp(-Ts / 10), round(Delay / Ts)
    n = np.arange(N)
    expected = np.where(n >= d, 2 * (1 - a ** np.maximum(n - d, 0)), 0.0)
    np.testing.assert_allclose(StepRes, expected, rtol=0, atol=1e-13)


@pytest.mark.parametrize("Delay, Ts, Delayd, Delays", [
    (2.5, 1.0, 2, 2),
    (3.5, 1.0, 4, 3),
    (2.7, 1.0, 3, 2),
    (0.3, 0.1, 3, 3),  # 0.3 / 0.1 is 2.9999999999999996
    (0.0, 1.0, 0, 0),
])
@pytest.mark.parametrize("Type", ["Int A", "Fox Nonint"])
def test_dead_time_counts(Delay, Ts, Delayd, Delays, Type):
    Ysp, Usp, Yld, Uld, StepRes, _ = run(SELF_REGULATING, Type, Delay=Delay, Ts=Ts)
    # a held first-order lag answers one sample after its input
    assert np.all(StepRes[:Delayd + 1] == 0) and StepRes[Delayd + 1] > 0
    assert np.all(Ysp[:Delays + 1] == 0) and Ysp[Delays + 1] != 0


def test_integrating_loop_with_a_pure_integrator():
    # C P = 1/(10 s) (Int A, PI, Ti 10 on 1/(10 s + 1)) with 5 samples of dead time at Ts 1:
    # the loop is y[n] = y[n-1] + 0.1 (1 - y[n-6]).
    Ysp, Usp, Yld, Uld, _, _ = loopsim_known([10.0, 1.0], [0.0, 1.0], 5.0, 0, [1.0, 10.0, 0.0], "Int A", 1.0, W, 0.5)
    y = np.concatenate([np.zeros(6), Ysp])
    np.testing.assert_allclose(Ysp[6:], y[11:-1] + 0.1 * (1 - y[6:-6]), rtol=0, atol=1e-12)
    assert np.all(Ysp[:6] == 0)
    np.testing.assert_allclose(Uld + Ysp, 1.0, rtol=0, atol=1e-12)


def test_model_responses_do_not_see_the_integrator():
    a, b = run(INTEGRATING, "Int C"), run(INTEGRATING, "Int C", INT=0)
    np.testing.assert_array_equal(a[4], b[4])
    assert_arrays_equal(a[5], b[5])
    assert not np.array_equal(a[0], b[0])
    # the frequency response is d_bode2's of the held model, without dead time
    numd, dend = c2dm2(INTEGRATING["Bpc"], INTEGRATING["Apc"], 1.0, "zoh")
    assert_arrays_equal(a[5], d_bode2(numd, dend, W))


def test_integrator_flag_is_a_numeric_comparison():
    base = run(INTEGRATING, "Int A")
    for INT in (1.0, True):
        assert_arrays_equal(run(INTEGRATING, "Int A", INT=INT)[:5], base[:5])
    assert_arrays_equal(run(INTEGRATING, "Int A", INT=2)[:5], run(INTEGRATING, "Int A", INT=0)[:5])


# --- integrating two-degree-of-freedom loops against a 60-digit evaluation --------------------

def part_set_point_response(Apc, Bpc, Delays, rows, Ts):
    """Ysp = Bpd Ad Tcd / (Apd As Rcd) on the step, at 60 digits."""
    with mp.workdps(60):
        r = mp_two_dof(Apc, Bpc, Delays, 1, rows, Ts)
        return mp_step_response(mp_conv(mp_conv(r["Bpd"], r["Ad"]), r["Tcd"]),
                                mp_conv(mp_conv(r["Apd"], r["As"]), r["Rcd"]))


@pytest.mark.parametrize("Type, PID, Ts", [
    ("Nonint B", [0.05, 40.0, 3.0], 0.1),
    ("Int PonP DonE", [0.05, 40.0, 3.0], 0.1),
    ("Fox Int", [0.05, 40.0, 3.0], 1.0),
    ("Int C", [0.08, 30.0, 0.0], 1.0),
])
def test_integrating_two_degree_of_freedom_loop_against_60_digits(Type, PID, Ts):
    # 2/(s (10 s + 1)) with 3 time units of dead time
    Apc, Bpc, Delay = [10.0, 1.0], [0.0, 2.0], 3.0
    Delays = round(Delay / Ts)
    rows = controller(*PID, Type, 0.5)
    exact = part_set_point_response(Apc, Bpc, Delays, rows, Ts)
    Ysp = loopsim_known(Apc, Bpc, Delay, 1, PID, Type, Ts, W, 0.5)[0]
    assert np.abs(Ysp - exact).max() <= 1e-7
    if (Type, Ts) == ("Nonint B", 0.1):
        assert Ysp[-1] == pytest.approx(1.00004, abs=5e-6)
    # the same product in double precision: the two roots at z = 1 do not cancel
    A, B = with_integrator(Apc, Bpc, 1)
    Bpd, Apd = delayed(*zoh(B, A, Ts), Delays)
    Bd, Ad = delayed(*zoh(np.convolve(rows[2], B), np.convolve(rows[0], A), Ts), Delays)
    Tcd, Rcd = zoh(rows[1], rows[0], Ts)
    with np.errstate(all="ignore"):
        product = lfilter(np.convolve(np.convolve(Bpd, Ad), Tcd), np.convolve(np.convolve(Apd, Ad + Bd), Rcd), np.ones(N))
    assert not np.abs(product - exact).max() <= 1e-4


# --- checks, instability and errors ----------------------------------------------------------

@pytest.mark.parametrize("PID", [[1, 2], [1, 2, 3, 4], np.array([[1.0, 2.0, 3.0]]), [0, 5, 1], [0.0, 5, 1],
                                 [1, -1, 1], [1, 1, -1]])
def test_settings_checks(PID):
    # the checks come first: an unknown type does not matter yet
    assert run(SELF_REGULATING, "bad", PID=PID) == (None,) * 6


@pytest.mark.parametrize("PID", [[-2, 5, 1], np.array([2.0, 10.0, 1.0]), (2, 5, 0)])
def test_settings_that_pass(PID):
    assert isinstance(run(SELF_REGULATING, "Int B", PID=PID), tuple)


def test_zero_integral_time_reaches_the_discretisation():
    with pytest.raises(ValueError, match="c2dm2"):  # an all-zero controller denominator
        run(SELF_REGULATING, "Int B", PID=[1, 0, 0])


def test_unknown_type_after_the_model_responses():
    for Type in ("int b", "Int B ", "", None):
        with pytest.raises(ValueError, match="^PID type unknown$"):
            run(SELF_REGULATING, Type)
    with pytest.raises(ValueError, match="c2dm2"):  # the model comes first
        run(SELF_REGULATING, "bad", Apc=[0.0, 0.0])


@pytest.mark.parametrize("Type", TYPES)
def test_unstable_loop(Type):
    r = run(SELF_REGULATING, Type, PID=[15.0, 10.0, 1.0])
    if Type in ONE_DOF:
        assert r == UNSTABLE
    else:  # no stability test: the growing responses come back
        assert isinstance(r, tuple) and not np.abs(r[0]).max() <= 1000


def test_overflowing_one_degree_of_freedom_loop_is_unstable():
    # inf - inf makes NaN, whose NumPy maximum is not greater than 1000
    r = run(SELF_REGULATING, "Int B", PID=[50.0, 10.0, 1.0])
    assert np.isnan(np.max(np.abs(r[0])))
    assert run(SELF_REGULATING, "Int A", PID=[50.0, 10.0, 1.0]) == UNSTABLE


@pytest.mark.parametrize("Delay, error", [
    (3000.0, None),
    (3000.5, None),  # halfway rounds to the even 3000
    (3001.0, ValueError),
    (-0.4, ValueError),  # the step's delay rounds to 0, the loop's floors to -1
    (np.nan, ValueError),
    (np.inf, OverflowError),
])
def test_dead_time_limits(Delay, error):
    case = dict(SELF_REGULATING, Ts=1.0, Delay=Delay)
    if error:
        with pytest.raises(error):
            run(case, "Int A")
    else:
        assert np.all(run(case, "Int A")[4] == 0)


def test_sample_time_errors():
    with pytest.raises(ZeroDivisionError):
        run(SELF_REGULATING, "Int A", Ts=0.0)
    with pytest.raises(ValueError, match="negative dimensions"):  # the step delayed by round(-0.6)
        run(SELF_REGULATING, "Int A", Ts=-1.0)
    with pytest.raises(ValueError, match="c2dm2"):
        run(NO_DEAD_TIME, "Int A", Ts=-1.0)
    with pytest.raises(ZeroDivisionError):  # the "Fox Int" filter time constant 0/0
        run(SELF_REGULATING, "Fox Int", PID=[1.0, 0.0, 0.0])


def test_spllag_is_read_by_the_foxboro_types_only():
    assert isinstance(run(SELF_REGULATING, "Int C", SPLLAG=None), tuple)
    with pytest.raises(TypeError):
        run(SELF_REGULATING, "Fox Int", SPLLAG=None)


# --- interface --------------------------------------------------------------------------------

def test_arguments_by_position_and_name():
    ref = run(SELF_REGULATING, "Fox Int")
    positional = loopsim_known(*[SELF_REGULATING[k] if k != "Type" else "Fox Int" for k in NAMES])
    assert_arrays_equal(positional[:5], ref[:5])


@pytest.mark.parametrize("fault", BINDING_FAULTS)
def test_arity(fault):
    args = [SELF_REGULATING[k] if k != "Type" else "Int A" for k in NAMES]
    with pytest.raises(TypeError, match="loopsim_known"):
        wrong_bindings(loopsim_known, args, "Apc")[fault]()


def test_inputs_stay_unchanged():
    Apc, Bpc, PID = np.array([10.0, 1.0]), np.array([0.0, 2.0]), [2.0, 10.0, 1.0]
    loopsim_known(Apc, Bpc, 0.5, 1, PID, "Fox Int", 0.1, W, 0.5)
    assert Apc.tolist() == [10.0, 1.0] and Bpc.tolist() == [0.0, 2.0] and PID == [2.0, 10.0, 1.0]


def test_module_loads_its_neighbours(python_run):
    r = python_run("""
        import sys
        import velmorapid.loopsim_known as m
        assert m.np is sys.modules["numpy"] and m.lfilter and m.convolve and m.c2dm2 and m.d_bode2
        assert "velmorapid.loopsim" not in sys.modules
        print(m.loopsim_known.__module__, m.loopsim_known.__name__)
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["velmorapid.loopsim_known", "loopsim_known"]
