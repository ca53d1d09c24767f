"""Feed-forward responses of one PID loop: loopsim_ffwd against an independent NumPy/SciPy
computation, the physics of a compensator (none, an ideal one, swapped disturbances), the
dead times in samples, the check messages in their order and the errors."""
import numpy as np
import pytest

from velmorapid.loopsim_ffwd import loopsim_ffwd

from tests.conftest import BINDING_FAULTS, assert_arrays_equal, wrong_bindings
from tests.loop_oracle import TYPES, UNSTABLE, ffwd_reference

N = 3000
NAMES = ["Apc_tn", "Bpc_tn", "Delayc", "Tau_1", "Gain_1", "CV_INT", "PID", "Type", "FF", "Ts", "SPLLAG"]

# The loop's model 1/(10 s + 1) with two time units of dead time; a disturbance 2/(5 s + 1)
# with six, whose ideal compensator is 2 (10 s + 1)/(5 s + 1) with four; a second one
# -1/(20 s + 1) with one, under a compensator of its own.
ONE = dict(Apc_tn=[10.0, 1.0], Bpc_tn=[0.0, 1.0], Delayc=np.array([2.0, 6.0]), Tau_1=np.array([[10.0, 5.0]]),
           Gain_1=[1.0, 2.0], CV_INT=[0], PID=[1.0, 10.0, 1.0], FF=np.array([[2.0, 5.0, 10.0, 4.0]]), Ts=1.0,
           SPLLAG=0.5)
TWO = dict(ONE, Delayc=np.array([2.0, 6.0, 1.0]), Tau_1=np.array([[10.0, 5.0, 20.0]]), Gain_1=[1.0, 2.0, -1.0],
           FF=np.array([[2.0, 5.0, 10.0, 4.0], [-0.8, 15.0, 10.0, 0.0]]))
CASES = {
    "one disturbance": ONE,
    "two disturbances": TWO,
    "no dead time": dict(TWO, Delayc=np.zeros(3), FF=np.array([[2.0, 5.0, 10.0, 0.0], [-0.8, 15.0, 10.0, 0.0]])),
    "fine sample time": dict(TWO, Ts=0.25),
}


def run(case, Type, **changes):
    return loopsim_ffwd(**{**case, **changes, "Type": Type})


@pytest.mark.parametrize("case", CASES)
@pytest.mark.parametrize("Type", TYPES)
def test_responses_match_the_reference(case, Type):
    c = CASES[case]
    *ours, msg = run(c, Type)
    *theirs, their_msg = ffwd_reference(c["Apc_tn"], c["Bpc_tn"], c["Delayc"], c["Tau_1"], c["Gain_1"], c["PID"],
                                        Type, c["FF"], c["Ts"])
    assert msg == their_msg == "OK"
    for name, x, y in zip(["Yff", "Uff", "Yff0", "Uff0"], ours, theirs):
        assert x.shape == y.shape == (N, c["Tau_1"].shape[1] - 1) and x.dtype == np.float64, name
        assert np.abs(x - y).max() <= 1e-8 * np.abs(y).max(), name


@pytest.mark.parametrize("Type", TYPES)
def test_disturbances_are_rejected(Type):
    Yff, Uff, Yff0, Uff0, msg = run(TWO, Type)
    np.testing.assert_allclose(Yff[-1], 0.0, atol=1e-9)
    np.testing.assert_allclose(Yff0[-1], 0.0, atol=1e-9)
    # the controller's integral action ends up holding the whole disturbance (gains 2 and -1
    # over the process gain 1), with the compensator as without it
    np.testing.assert_allclose(Uff0[-1], [-2.0, 1.0], atol=1e-9)
    np.testing.assert_allclose(Uff[-1], [-2.0, 1.0], atol=1e-9)


def test_ideal_compensator_cancels_the_disturbance():
    Yff, Uff, Yff0, Uff0, msg = run(ONE, "Int A", PID=[1.0, 10.0, 0.0])
    assert msg == "OK"
    assert np.abs(Yff).max() < 0.1 * np.abs(Yff0).max()


@pytest.mark.parametrize("Type", ["Int A", "Nonint C"])
def test_compensator_without_gain_changes_nothing(Type):
    Yff, Uff, Yff0, Uff0, msg = run(TWO, Type, FF=np.array([[0.0, 5.0, 10.0, 4.0], [0.0, 1.0, 2.0, 3.0]]))
    np.testing.assert_array_equal(Yff, Yff0)
    np.testing.assert_array_equal(Uff, Uff0)


@pytest.mark.parametrize("Type", ["Nonint A", "Fox Int"])
def test_swapped_disturbances_swap_columns(Type):
    swapped = dict(TWO, Delayc=TWO["Delayc"][[0, 2, 1]], Tau_1=TWO["Tau_1"][:, [0, 2, 1]],
                   Gain_1=[TWO["Gain_1"][i] for i in (0, 2, 1)], FF=TWO["FF"][::-1])
    for x, y in zip(run(TWO, Type)[:4], run(swapped, Type)[:4]):
        np.testing.assert_array_equal(x, y[:, ::-1])
    # each column answers its own disturbance alone
    for x, y in zip(run(TWO, Type)[:4], run(ONE, Type)[:4]):
        np.testing.assert_array_equal(x[:, :1], y)


@pytest.mark.parametrize("delay, samples", [(2.5, 2), (3.5, 4), (2.49, 2), (2.51, 3), (0.0, 0)])
def test_dead_times_round_half_to_even(delay, samples):
    # the disturbance's own path: nothing before its first held sample after the dead time
    Yff0 = run(ONE, "Int B", Delayc=np.array([2.0, delay]))[2][:, 0]
    assert np.all(Yff0[:samples + 1] == 0) and Yff0[samples + 1] != 0
    # the compensator's lead-lag answers at once after its dead time
    Yff, Uff, Yff0, Uff0, _ = run(ONE, "Int B", FF=np.array([[2.0, 5.0, 10.0, delay]]))
    du = (Uff - Uff0)[:, 0]
    assert np.all(du[:samples] == 0) and du[samples] != 0


def test_spllag_is_not_read():
    for Type in ("Fox Nonint", "Fox Int", "Int B"):
        ref = run(TWO, Type)
        assert_arrays_equal(run(TWO, Type, SPLLAG=None)[:4], ref[:4])


def test_unstable_loop():
    Yff, Uff, Yff0, Uff0, msg = run(ONE, "Int A", PID=[8.0, 10.0, 0.0])
    assert msg == UNSTABLE and np.isfinite(Yff).all() and np.abs(Yff).max() > 1000
    assert Yff.shape == (N, 1) and Uff0.shape == (N, 1)


@pytest.mark.parametrize("Type", ["Nonint A", "Int B"])
def test_overflowing_loop_is_unstable(Type):
    # inf - inf makes NaN, whose NumPy maximum is not greater than 1000
    Yff, Uff, Yff0, Uff0, msg = run(ONE, Type, PID=[40.0, 10.0, 1.0])
    assert np.isnan(np.max(np.abs(Yff)))
    assert msg == UNSTABLE


# --- checks and errors --------------------------------------------------------------------------

@pytest.mark.parametrize("changes, msg", [
    (dict(PID=[0, 5, 1], CV_INT=[1], Tau_1=np.ones((1, 1))), "K is 0"),
    (dict(PID=[1.0, -1, -1]), "Ti is negative"),
    (dict(PID=[1, 1, -1], CV_INT=[1]), "Td is negative"),
    (dict(CV_INT=[0, 1], Tau_1=np.ones((1, 4))), "There are integrators, no feedforward for integral process"),
    (dict(CV_INT=np.array([[0.0], [1.0]])), "There are integrators, no feedforward for integral process"),
    (dict(Tau_1=np.ones((1, 4))), "Too many FF variables (must <= 2)"),
    (dict(Tau_1=np.ones((2, 5))), "Too many FF variables (must <= 2)"),
    (dict(Tau_1=np.ones((1, 1))), "No model for FF variable"),
    (dict(Tau_1=np.ones((2, 1))), "No model for FF variable"),
    (dict(Tau_1=np.ones((2, 3))), "Not a single loop process, this function only works for single-loop"),
], ids=lambda x: x if isinstance(x, str) else "")
def test_check_messages_in_their_order(changes, msg):
    # the checks come before the type
    assert run(ONE, "bad", **changes) == ([], [], [], [], msg)


@pytest.mark.parametrize("CV_INT", [[0], [2], [1, 2], [np.nan, 1], [True, 0.5]])
def test_only_the_largest_flag_counts(CV_INT):
    msg = run(ONE, "Int A", CV_INT=CV_INT)[4]
    assert msg == ("There are integrators, no feedforward for integral process" if CV_INT == [True, 0.5] else "OK")


@pytest.mark.parametrize("PID", [[1, 10, 0], (-1.0, 10.0, 0.0), np.array([1.0, 10.0, 1.0])])
def test_settings_that_pass(PID):
    assert run(ONE, "Int A", PID=PID)[4] in ("OK", UNSTABLE)


@pytest.mark.parametrize("changes, error, text", [
    (dict(PID=[1.0, 10.0]), ValueError, r"^not enough values to unpack \(expected 3, got 2\)$"),
    (dict(PID=[1.0, 10.0, 0.0, 1.0]), ValueError, r"^too many values to unpack \(expected 3\)$"),
    (dict(PID=5.0), TypeError, "cannot unpack non-iterable float object"),
    (dict(PID=np.array([[1.0, 10.0, 0.0]])), ValueError, r"not enough values to unpack \(expected 3, got 1\)"),
    (dict(CV_INT=[]), ValueError, "zero-size array"),
    (dict(Tau_1=[[10.0, 5.0]]), AttributeError, "shape"),
    (dict(Tau_1=np.ones(2)), ValueError, r"not enough values to unpack \(expected 2, got 1\)"),
    (dict(Tau_1=np.ones((1, 2, 1))), ValueError, r"too many values to unpack \(expected 2\)"),
    (dict(Ts=0.0), ZeroDivisionError, "division by zero"),
    (dict(Ts=-1.0), ValueError, "c2dm2"),
    (dict(Delayc=np.array([2.0, -3.0])), ValueError, "negative dimensions are not allowed"),
    (dict(Delayc=np.array([-3.0, 1.0])), ValueError, "negative dimensions are not allowed"),
    (dict(Delayc=np.array([2.0, np.nan])), ValueError, "NaN"),
    (dict(Delayc=np.array([2.0**62, 6.0])), ValueError, "^array is too big"),
    (dict(FF=np.array([[2.0, 5.0, 10.0, 2.0**62]])), ValueError, "^array is too big"),
    (dict(FF=np.array([[2.0, 5.0, 10.0, -4.0]])), ValueError, "negative dimensions are not allowed"),
    (dict(FF=np.array([[2.0, 5.0, 10.0]])), IndexError, "FF"),
    (dict(FF=np.zeros((0, 4))), IndexError, "FF"),
    (dict(Gain_1=[1.0]), IndexError, "Gain_1"),
    (dict(Delayc=[2.0]), IndexError, "Delayc"),
    (dict(Tau_1=np.zeros((0, 2))), IndexError, "Tau_1"),
    (dict(Type="int a"), ValueError, "^Unknown PID type$"),
    (dict(Type="Fox Int", PID=[1.0, 0.0, 0.0]), ZeroDivisionError, "division by zero"),
    (dict(Type=None), ValueError, "^Unknown PID type$"),
], ids=lambda x: str(x)[:40])
def test_errors(changes, error, text):
    with pytest.raises(error, match=text):
        run(ONE, changes.pop("Type", "Int A"), **changes)


def test_model_errors_come_before_the_type():
    with pytest.raises(ValueError, match="negative dimensions"):
        run(ONE, "bad", Delayc=np.array([-2.0, 6.0]))


def test_delayc_and_gain_as_one_row():
    ref = run(ONE, "Int B")
    assert_arrays_equal(run(ONE, "Int B", Delayc=ONE["Delayc"].reshape(1, -1), Gain_1=[ONE["Gain_1"]])[:4], ref[:4])


# --- interface --------------------------------------------------------------------------------

def test_arguments_by_position_and_name():
    ref = run(TWO, "Nonint B")
    positional = loopsim_ffwd(*[TWO[k] if k != "Type" else "Nonint B" for k in NAMES])
    assert_arrays_equal(positional[:4], ref[:4])


@pytest.mark.parametrize("fault", BINDING_FAULTS)
def test_arity(fault):
    args = [ONE[k] if k != "Type" else "Int A" for k in NAMES]
    with pytest.raises(TypeError, match="loopsim_ffwd"):
        wrong_bindings(loopsim_ffwd, args, "Apc_tn")[fault]()


def test_inputs_stay_unchanged():
    case = {k: (v.copy() if isinstance(v, np.ndarray) else list(v) if isinstance(v, list) else v) for k, v in TWO.items()}
    run(case, "Fox Int")
    for k, v in TWO.items():
        np.testing.assert_array_equal(case[k], v)


def test_module_loads_its_neighbours(python_run):
    r = python_run("""
        import sys
        import velmorapid.loopsim_ffwd as m
        assert m.np is sys.modules["numpy"] and m.scipy.signal is sys.modules["scipy.signal"] and m.c2dm2
        assert "velmorapid.loopsim" not in sys.modules
        print(m.loopsim_ffwd.__module__, m.loopsim_ffwd.__name__)
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["velmorapid.loopsim_ffwd", "loopsim_ffwd"]
