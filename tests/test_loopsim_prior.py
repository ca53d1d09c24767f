"""loopsim_prior: a seeded PI loop's set-point response against the true loop and against the
routine written out with NumPy around plantmodel, gainmodifyss, add_dly and dsssim; the
screening table with the generator untouched; the dead time in samples; the guard; the
errors raised to the caller; the module."""
import warnings

import numpy as np
import pytest

import velmorapid.tools.plantmodel as plantmodel_module
from velmorapid.loopsim_prior import loopsim_prior
from velmorapid.tools.plantmodel import plantmodel
from vqcommon.utilities import add_dly, dsssim, gainmodifyss

from tests.conftest import BINDING_FAULTS, wrong_bindings
from tests.loopsim_prior_oracle import LEVEL, logged, pi_loop, reference

ALL = [[[-1, -1]]]


def single_step(N=1200):
    sp = np.where(np.arange(N) >= 200, 1.0, 0.0)
    U, Y = pi_loop(sp)
    return U, Y + LEVEL, sp.reshape(-1, 1) + LEVEL


def run(fn, *args):
    """fn(*args) from the same generator state: (result, state afterwards, warnings' texts)."""
    np.random.seed(11)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = fn(*args)
    return result, np.random.get_state(), [(w.category, str(w.message)) for w in caught]


def assert_same_run(ours, ref):
    (r, state, warned), (e, ref_state, ref_warned) = ours, ref
    assert r[4] == e[4] and warned == ref_warned
    if isinstance(e[0], list):
        assert r[0] == []
    else:
        assert r[0].shape == e[0].shape == (3000, 1)
        np.testing.assert_allclose(r[0], e[0], rtol=1e-10, atol=1e-12)
    assert state[0] == ref_state[0] and np.array_equal(state[1], ref_state[1]) and state[2:] == ref_state[2:]


def assert_ended_early(r, message, state_before):
    assert r[4] == message
    assert r[:4] == ([], [], [], []) and len({id(x) for x in r[:4]}) == 4
    after = np.random.get_state()
    assert np.array_equal(after[1], state_before[1]) and after[2:] == state_before[2:]


# --- the loop's step response ---------------------------------------------------------------

def test_pi_loop_step_response_against_the_true_loop_and_the_composition():
    U, Y, R = logged()
    args = (None, None, 4, 0, U, Y, R, ALL, 1)
    ours = run(loopsim_prior, *args)
    r = ours[0]
    assert type(r) is tuple and len(r) == 5 and r[4] == "ok"
    assert r[1:4] == ([], [], []) and len({id(x) for x in r[1:4]}) == 3
    STPRSP = r[0]
    assert STPRSP.shape == (3000, 1) and STPRSP.dtype == np.float64
    assert np.all(STPRSP[:4] == 0.0)
    assert abs(STPRSP[-1, 0] - 1.0) < 0.05
    true_response = pi_loop(np.ones(3000), noise=0.0)[1]
    assert np.abs(STPRSP - true_response).max() < 0.03
    assert_same_run(ours, run(reference, *args))


@pytest.mark.parametrize("Delayc, Tident, Delayd", [(5, 2, 2), (7, 2, 4), (0, 1, 0), (5.0, 1.0, 5), (2.5, 1, 2),
                                                    (np.float64(6), 2, 3)])
def test_dead_time_in_whole_samples_half_to_even(Delayc, Tident, Delayd):
    U, Y, R = logged()
    args = (None, None, Delayc, 0, U, Y, R, ALL, Tident)
    ours = run(loopsim_prior, *args)
    STPRSP = ours[0][0]
    assert np.all(STPRSP[:Delayd] == 0.0) and np.any(STPRSP[Delayd:Delayd + 3] != 0.0)
    assert_same_run(ours, run(reference, *args))


def test_unused_arguments_and_the_own_integrating_flag_change_nothing():
    U, Y, R = logged(N=600)
    first = loopsim_prior([1.0, 2.0], [0.0, 3.0], 4, 0, U, Y, R, ALL, 1)
    for Ac, Bc, CV_INT in [(None, None, 1), ("x", {}, None)]:
        r = loopsim_prior(Ac, Bc, 4, CV_INT, U, Y, R, ALL, 1)
        np.testing.assert_array_equal(r[0], first[0])
        assert r[4] == first[4] == "ok"


def test_excluded_ranges_reach_the_identification_and_the_callers_data_stay():
    U, Y, R = logged()
    Y[600:700] += 5.0  # a disturbance the identification must not see
    CVslice = [[[601, 700], [-1, -1]]]
    copies = [a.copy() for a in (U, Y, R)]
    args = (None, None, 4, 0, U, Y, R, CVslice, 1)
    ours = run(loopsim_prior, *args)
    assert_same_run(ours, run(reference, *args))
    assert np.abs(ours[0][0] - pi_loop(np.ones(3000), noise=0.0)[1]).max() < 0.05
    assert all(np.array_equal(a, c) for a, c in zip((U, Y, R), copies))
    assert CVslice == [[[601, 700], [-1, -1]]]


@pytest.mark.parametrize("n_U", [800, 149, 100])
def test_a_shorter_controller_output_cuts_the_identification_data(n_U):
    U, Y, R = logged()
    args = (None, None, 4, 0, U[:n_U], Y, R, ALL, 1)
    ours = run(loopsim_prior, *args)
    assert ours[0][4] == ("ok" if n_U >= 150 else "Identification failed")
    assert_same_run(ours, run(reference, *args))


# --- the screening --------------------------------------------------------------------------

def _three_moves():
    U, Y, R = logged()
    R = np.full_like(R, LEVEL)
    R[300:], R[600:], R[900:] = LEVEL + 1, LEVEL - 1, LEVEL
    return U, Y, R


def _ramp():
    U, Y, R = logged()
    R = R.copy()
    R[1000:1040, 0] = np.linspace(R[999, 0], R[999, 0] + 1.0, 41)[1:]
    R[1040:] = R[1039, 0]
    return U, Y, R


def _noisy_pv():
    U, Y, R = logged()
    return U, Y + 10.0 * np.random.default_rng(9).standard_normal(Y.shape), R


def _nan_in_pv():
    U, Y, R = logged()
    Y = Y.copy()
    Y[500] = np.nan
    return U, Y, R


SCREENING = {  # name: (U, Y, R) -> expected message, the call ending at the screening
    "constant SP": (lambda U, Y, R: (U, Y, np.full_like(R, LEVEL)), "SP does not move, no result", True),
    "one sample": (lambda U, Y, R: (U, Y[:1], R[:1]), "SP does not move, no result", True),
    "PV equal to SP": (lambda U, Y, R: (U, R.copy(), R), "SP and PV almost 100% correlated, no result", True),
    "PV scaled and shifted SP": (lambda U, Y, R: (U, 3 * R + 2, R), "SP and PV almost 100% correlated, no result",
                                 True),
    "constant PV": (lambda U, Y, R: (U, np.full_like(Y, 7.0), R), "PV does not move, no result", True),
    "single step": (lambda *_: single_step(), "SP moves too little, result may be poor", False),
    "three moves": (lambda *_: _three_moves(), "ok", False),
    "ramp of 40 moves": (lambda *_: _ramp(), "ok", False),
    "PV far wider than SP": (lambda *_: _noisy_pv(), "SP moves too little, result may be poor", False),
    "PV as negative SP": (lambda U, Y, R: (U, -2 * R + 0.01 * Y, R), "ok", False),
    "NaN in PV": (lambda *_: _nan_in_pv(), "Identification failed", False),
    "single step, short OP": (lambda *_: (single_step()[0][:100], *single_step()[1:]), "Identification failed",
                              False),
}


@pytest.mark.parametrize("name", SCREENING)
def test_screening_table(name):
    make, message, ends = SCREENING[name]
    U, Y, R = make(*logged())
    args = (None, None, 4, 0, U, Y, R, ALL, 1)
    np.random.seed(11)
    before = np.random.get_state()
    ours = run(loopsim_prior, *args)
    assert ours[0][4] == message
    if ends:
        assert_ended_early(ours[0], message, before)
    assert_same_run(ours, run(reference, *args))


def test_screening_exits_do_not_reach_the_dead_time():
    U, Y, R = logged(N=300)
    assert loopsim_prior(None, None, "x", 0, U, Y, np.ones_like(R), ALL, 0)[4] == "SP does not move, no result"
    assert loopsim_prior(None, None, 4, 0, None, R.copy(), R, ALL, 0)[4] == \
        "SP and PV almost 100% correlated, no result"


def test_screening_reads_rows_of_one_dimensional_and_list_signals():
    U, Y, R = logged(N=600)
    as_lists = (U.tolist(), Y.tolist(), R.tolist())
    np.testing.assert_array_equal(loopsim_prior(None, None, 4, 0, *as_lists, ALL, 1)[0],
                                  loopsim_prior(None, None, 4, 0, U, Y, R, ALL, 1)[0])
    flat = (U.ravel(), Y.ravel(), R.ravel())
    assert_same_run(run(loopsim_prior, None, None, 4, 0, *flat, ALL, 1),
                    run(reference, None, None, 4, 0, *flat, ALL, 1))


# --- the guard and the errors raised to the caller ------------------------------------------

def test_the_guard_takes_ordinary_errors_silently_and_lets_interrupts_through(monkeypatch, capsys):
    U, Y, R = logged(N=600)

    def failing(*args):
        raise RuntimeError("inside the identification")

    monkeypatch.setattr(plantmodel_module, "treat_loop", failing)
    r = loopsim_prior(None, None, 4, 0, U, Y, R, ALL, 1)
    assert r == ([], [], [], [], "Identification failed")
    assert capsys.readouterr() == ("", "")

    def interrupted(*args):
        raise KeyboardInterrupt

    monkeypatch.setattr(plantmodel_module, "treat_loop", interrupted)
    with pytest.raises(KeyboardInterrupt):
        loopsim_prior(None, None, 4, 0, U, Y, R, ALL, 1)


def test_plantmodel_receives_the_documented_arguments(monkeypatch):
    U, Y, R = logged()
    seen = []
    original = plantmodel_module.segment_pick

    def spy(Slice, k, N):
        seen.append((Slice, k, N))
        return original(Slice, k, N)

    monkeypatch.setattr(plantmodel_module, "segment_pick", spy)
    CVslice = [[[601, 700], [-1, -1]]]
    loopsim_prior(None, None, 4, 1, U[:900], Y, R, CVslice, 1)
    assert len(seen) == 1 and seen[0][0] is CVslice and seen[0][1:] == (0, 900)


def _round_error(Delayc, Tident):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            round(Delayc / Tident)
        except Exception as e:  # noqa: BLE001 - the host's own error is the expectation
            return e
    raise AssertionError("no error")


@pytest.mark.parametrize("Delayc, Tident", [(4, 0), (4.0, 0.0), ("4", 1), (4, None), (float("inf"), 1),
                                            (float("nan"), 1), (np.float64(4), np.float64(0)),
                                            (np.array([4.0]), 1), (1e308, 1e-308)])
def test_dead_time_errors_are_the_hosts_and_come_after_the_screening(Delayc, Tident):
    U, Y, R = logged(N=600)
    expected = _round_error(Delayc, Tident)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with pytest.raises(type(expected)) as err:
            loopsim_prior(None, None, Delayc, 0, U, Y, R, ALL, Tident)
    assert str(err.value) == str(expected)


@pytest.mark.parametrize("change, kind, text", [
    (lambda U, Y, R: (U, Y[:-1], R), ValueError,
     "all the input array dimensions except for the concatenation axis must match exactly, but along dimension 0, "
     "the array at index 0 has size 600 and the array at index 1 has size 599"),
    (lambda U, Y, R: (U, Y[:, :, None], R), ValueError,
     "all the input arrays must have same number of dimensions, but the array at index 0 has 2 dimension(s) and the "
     "array at index 1 has 3 dimension(s)"),
    (lambda U, Y, R: (U, Y[:, :, None], R[:, :, None]), ValueError, "m has more than 2 dimensions"),
    (lambda U, Y, R: (U, 5.0, R), ValueError, "the array at index 0 has size 600 and the array at index 1 has size 1"),
    (lambda U, Y, R: (U, Y, 5.0), ValueError, "diff requires input that is at least one dimensional"),
    (lambda U, Y, R: (None, Y, R), TypeError, "object of type 'NoneType' has no len()"),
    (lambda U, Y, R: (U, None, R), TypeError, "loopsim_prior: Y must be an array of numbers, not None"),
    (lambda U, Y, R: (U, Y, ["a", "b"]), TypeError, "loopsim_prior: R must hold real numbers"),
    (lambda U, Y, R: (U, Y[:, :0], R), IndexError,
     "too many indices for array: array is 0-dimensional, but 2 were indexed"),
])
def test_errors_of_the_screening_and_the_cut(change, kind, text):
    U, Y, R = change(*logged(N=600))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with pytest.raises(kind) as err:
            loopsim_prior(None, None, 4, 0, U, Y, R, ALL, 1)
    assert text in str(err.value)


@pytest.mark.parametrize("fault, text", zip(BINDING_FAULTS, [
    "missing 1 required positional argument: 'Tident'", "takes 9 positional arguments but 10 were given",
    "got an unexpected keyword argument 'no_such_argument'", "got multiple values for argument 'Ac'"]))
def test_arity_and_keywords(fault, text):
    U, Y, R = logged(N=600)
    with pytest.raises(TypeError) as err:
        wrong_bindings(loopsim_prior, (None, None, 4, 0, U, Y, R, ALL, 1), "Ac")[fault]()
    assert str(err.value) == "loopsim_prior() " + text


def test_arguments_by_name():
    U, Y, R = logged(N=600)
    by_name = loopsim_prior(Tident=1, CVslice=ALL, R=R, Y=Y, U=U, CV_INT=0, Delayc=4, Bc=None, Ac=None)
    np.testing.assert_array_equal(by_name[0], loopsim_prior(None, None, 4, 0, U, Y, R, ALL, 1)[0])


# --- the module -----------------------------------------------------------------------------

def test_module_imports_its_collaborators_in_order_and_runs_nothing_as_a_script(python_run):
    import velmorapid.loopsim_prior as mod
    names = [n for n in vars(mod) if not n.startswith("__")]
    assert names == ["np", "plantmodel", "add_dly", "dsssim", "gainmodifyss", "loopsim_prior"]
    assert mod.np is np and mod.plantmodel is plantmodel and mod.add_dly is add_dly
    assert mod.dsssim is dsssim and mod.gainmodifyss is gainmodifyss
    script = python_run(None, module="velmorapid.loopsim_prior")
    assert (script.returncode, script.stdout, script.stderr) == (0, "", "")


def test_a_missing_collaborator_fails_the_import(python_run):
    r = python_run("""
        import vqcommon.utilities
        del vqcommon.utilities.gainmodifyss
        try:
            import velmorapid.loopsim_prior
        except ImportError as e:
            print("ImportError:", e)
    """)
    assert r.returncode == 0 and r.stdout.startswith("ImportError: cannot import name 'gainmodifyss'"), r.stderr
