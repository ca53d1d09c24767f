"""tools.deadtime_est: the dead-time search per output of a multi-input record."""
import pathlib
import sys

import numpy as np
import pytest
from scipy.signal import lfilter

from tests.tools.lsqfft_oracle import run_script_mode
from velmorapid._core import _testing as t
from velmorapid.tools.deadtime_est import deadtime_est
from velmorapid.tools.lsqfft_seg import lsqfft_seg
from velmorapid.tools.segment_pick import segment_pick
from velmorapid.tools.treat_loop import treat_loop
from vqcommon.utilities import add_dly

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "examples"))
import make_data  # noqa: E402

LONG = list(range(1, 13)) + [14, 16, 18, 20, 22, 24, 28, 32, 36, 40]
NO_EXCLUSION = [[-1, -1]]


def record(N, seed=0, delays=(3, 5), nu=2):
    """Binary inputs and one first-order output per dead time, with measurement noise."""
    rng = np.random.default_rng(seed)
    U = np.sign(rng.standard_normal((N, nu)))
    a = np.exp(-1.0 / 8.0)
    Y = np.column_stack([sum(lfilter([1 - a], [1.0, -a], add_dly(U[:, [j]], [d])[:, 0]) for j in range(nu))
                         + 0.05 * rng.standard_normal(N) for d in delays])
    return U, Y


def reference(MVdata, CVdata, CV_INT, CVslice):
    """The search composed of its callees, with the simulation written with scipy.signal.lfilter."""
    N, nu = MVdata.shape
    out = []
    for k in range(CVdata.shape[1]):
        SlIndk, SlSampk = segment_pick(CVslice, k, N)
        Uk, _, _, yk, _, _ = treat_loop(MVdata, CVdata[:, k], SlSampk, CV_INT[k])
        rows = np.asarray(SlSampk, dtype=int) - 1
        tries = list(range(1, 9)) if CV_INT[k] == 1 else (LONG if N >= 600 else list(range(1, 13)))
        scores = []
        for d in tries:
            Ap, Bp = lsqfft_seg(Uk, yk, SlIndk, 10, np.full(nu, d))
            Ud = add_dly(Uk, [d] * nu)
            ykh = sum(lfilter(Bp[j], Ap, Ud[:, j]) for j in range(nu))
            err = yk[rows, 0] - ykh[rows]
            scores.append(10000 if np.any(np.abs(err) > 1e8) else np.var(err[60:]) / np.var(yk[rows, 0]))
        out.append((tries, scores))
    return out


def test_generated_record_gives_its_dead_times():
    U, Y = make_data.dead_time_data(np.random.default_rng(505))
    CVslice = [[[100, 200], [700, 800], [-1, -1]], [[400, 500], [600, 700], [-1, -1]]]
    Delay, ErrTest = deadtime_est(U, Y, [0, 0], CVslice)
    assert Delay.dtype == np.int64 and Delay.tolist() == [[6, 6, 6], [10, 10, 10]]
    assert [list(e[0]) for e in ErrTest] == [LONG, LONG]


def slowly_switched_record():
    """Inputs held for 6 samples and more, one output behind 6 samples: two long candidates diverge."""
    rng = np.random.default_rng(0)
    U = make_data.inputs(rng, 800)[:, :2]
    a = np.exp(-1 / 12)
    y = sum(lfilter([1 - a], [1.0, -a], add_dly(U[:, [j]], [6])[:, 0]) for j in range(2))
    return U, (y + 0.02 * rng.standard_normal(800)).reshape(-1, 1)


@pytest.mark.parametrize("data, CV_INT, CVslice, delays, diverged", [
    (lambda: record(800, seed=1), [0, 1], [[[300, 350], [-1, -1]], NO_EXCLUSION], [3, 5], 0),
    (slowly_switched_record, [0], [[[300, 350], [-1, -1]]], [6], 2),
])
def test_scores_are_the_composition_of_the_callees(data, CV_INT, CVslice, delays, diverged):
    U, Y = data()
    Delay, ErrTest = deadtime_est(U, Y, CV_INT, CVslice)
    ref = reference(U, Y, CV_INT, CVslice)
    for (tried, scores), (tries, expect) in zip(ErrTest, ref):
        assert tried.dtype == np.int64 and list(tried) == tries
        assert len(scores) == len(tries)
        for s, e in zip(scores, expect):
            assert type(s) is (int if e == 10000 else np.float64)
            assert s == pytest.approx(e, rel=1e-9)
    assert sum(type(s) is int and s == 10000 for e in ErrTest for s in e[1]) == diverged
    assert Delay.tolist() == [[d] * U.shape[1] for d in delays]


@pytest.mark.parametrize("N, CV_INT, lists", [
    (150, [0, 0], [list(range(1, 13))] * 2),
    (599, [0, 0], [list(range(1, 13))] * 2),
    (600, [0, 0], [LONG, LONG]),
    (600, [1, 0], [list(range(1, 9)), LONG]),  # an integrating output leaves the next one its own list
    (300, [1.0, 2], [list(range(1, 9)), list(range(1, 13))]),  # 1.0 integrates, 2 does not
])
def test_candidate_lists(N, CV_INT, lists):
    U, Y = record(N, seed=N)
    Delay, ErrTest = deadtime_est(U, Y, CV_INT, [NO_EXCLUSION, NO_EXCLUSION])
    assert [list(e[0]) for e in ErrTest] == lists
    assert [len(e[1]) for e in ErrTest] == [len(x) for x in lists]
    assert np.all(Delay == Delay[:, :1]) and np.all(np.isin(Delay[:, 0], [x for x in LONG]))


def test_too_few_samples():
    U, Y = record(149)
    with pytest.raises(ValueError, match=r"^Sample number too small \(< 150\)$"):
        deadtime_est(U, Y, [0, 0], [NO_EXCLUSION, NO_EXCLUSION])


@pytest.mark.parametrize("scores, integrating, chosen", [
    ([0.41, 0.40, 0.402, 0.45, 0.4025, 0.42, 0.5], False, 5),  # limit 0.4028: 2, 3 and 5 qualify
    ([0.5, 0.3, 0.4, 0.2, 0.6, 0.2, 0.7], True, 6),  # equal smallest scores: the later one
    ([0.2, 0.2 * 1.007, 0.3], False, 2),  # exactly 1.007 times the smallest qualifies
    ([0.2, np.nextafter(0.2 * 1.007, 1), 0.3], False, 1),
    ([0.2, np.nan, 0.2], False, 3),  # a NaN after the first is passed over and never qualifies
    ([0.3, 10000, 0.2, 10000], False, 3),
    ([10000, 0.3, 10000 / 1.007], False, 2),
])
def test_choice_rule(scores, integrating, chosen):
    assert t.choose_delay(list(range(1, len(scores) + 1)), scores, integrating) == chosen


@pytest.mark.parametrize("scores", [[10000, 10000, 10000], [np.nan, 0.2, 0.1], [10000, 20000.0]])
def test_no_candidate_qualifies(scores):
    with pytest.raises(ValueError, match="^Delay estimation: no candidate qualified$"):
        t.choose_delay(list(range(1, len(scores) + 1)), scores, False)


def test_generator_state_neither_matters_nor_lingers():
    U, Y = record(400, seed=4)
    args = (U, Y, [0, 1], [NO_EXCLUSION, [[50, 100], [-1, -1]]])
    np.random.seed(11)
    first = deadtime_est(*args)
    after = np.random.get_state()
    np.random.seed(12345)
    np.random.rand(77)
    second = deadtime_est(*args)
    np.random.seed(1704)
    np.random.randn(400)
    expect = np.random.get_state()
    for state in (after, np.random.get_state()):
        assert state[0] == expect[0] and np.array_equal(state[1], expect[1]) and state[2:] == expect[2:]
    np.testing.assert_array_equal(first[0], second[0])
    assert [list(map(float, e[1])) for e in first[1]] == [list(map(float, e[1])) for e in second[1]]


def test_arguments_are_left_unchanged():
    U, Y = record(300, seed=5)
    CVslice = [[[50, 60], [-1, -1]], NO_EXCLUSION]
    CV_INT = [0, 0]
    copies = (U.copy(), Y.copy(), [list(map(list, s)) for s in CVslice], list(CV_INT))
    deadtime_est(U, Y, CV_INT, CVslice)
    np.testing.assert_array_equal(U, copies[0])
    np.testing.assert_array_equal(Y, copies[1])
    assert CVslice == copies[2] and CV_INT == copies[3]


def test_errors_pass_through_in_order():
    U, Y = record(300, seed=6)
    with pytest.raises(ValueError, match="not enough values to unpack"):
        deadtime_est(U[:, 0], Y, [0, 0], [NO_EXCLUSION] * 2)
    with pytest.raises(IndexError, match="tuple index out of range"):
        deadtime_est(U, Y[:, 0], [0], [NO_EXCLUSION])
    with pytest.raises(AssertionError, match="SliceInd must have two columns"):
        deadtime_est(U, Y, [0, 0], [NO_EXCLUSION, [[1, 2, 3]]])
    with pytest.raises(IndexError):
        deadtime_est(U, Y, [0], [NO_EXCLUSION, NO_EXCLUSION])  # CV_INT has no entry for the second output
    with pytest.raises(ValueError):  # nothing selected for the first output
        deadtime_est(U, Y, [0, 0], [[[1, 300], [-1, -1]], NO_EXCLUSION])
    with pytest.raises(TypeError, match=r"deadtime_est\(\) takes 4 positional arguments but 5 were given"):
        deadtime_est(U, Y, [0, 0], [NO_EXCLUSION] * 2, None)
    with pytest.raises(TypeError, match=r"deadtime_est\(\) got an unexpected keyword argument 'CVslices'"):
        deadtime_est(U, Y, [0, 0], CVslices=None)


def test_script_mode(tmp_path):
    run = run_script_mode("velmorapid.tools.deadtime_est", tmp_path, "g['Delay'].tolist()")
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert lines[0].startswith("Delay =  [[ 6  6  6]") and lines[2].startswith("ErrTest =  [[array([")
    assert lines[-1] == "[[6, 6, 6], [10, 10, 10]]"
