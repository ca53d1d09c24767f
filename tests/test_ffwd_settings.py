"""ffwd_settings: the worked examples, a NumPy transcription on random processes, and the
exits in their order."""
import warnings

import numpy as np
import pytest

from velmorapid.ffwd_settings import ffwd_settings

NO_INPUTS = "Number of inputs not larger than the number of outputs, no feedforward variables"
INTEGRATORS = "There are integrators, no feedforward will be designed"


def reference(Tau_1, Gain_1, Delayc):
    """The settings written out from their formulas, one pair after the other."""
    Tau_1, Gain_1, Delayc = (np.asarray(x, float) for x in (Tau_1, Gain_1, Delayc))
    ny, nu = Tau_1.shape
    out = [np.zeros((ny, nu - ny)) for _ in range(4)]
    for i in range(ny):
        for j in range(nu - ny):
            out[0][i, j] = 0.88 * Gain_1[i, ny + j] / Gain_1[i, i]
            out[1][i, j] = max(Tau_1[i, ny + j], Tau_1[i, i] / 3)
            out[2][i, j] = Tau_1[i, i]
            out[3][i, j] = max(0, Delayc[i, ny + j] - Delayc[i, i])
    return out


@pytest.mark.parametrize("Tau_1, Delayc, lag, dead", [
    ([[10, 6]], [[3, 5]], 6.0, 2.0),
    ([[10, 2]], [[3, 1]], 10 / 3, 0.0),
    ([[10, 2]], [[3, 3]], 10 / 3, 0.0),
])
def test_one_loop_one_disturbance(Tau_1, Delayc, lag, dead):
    K, Tlag, Tlead, D, msg = ffwd_settings(Tau_1, [[2, 1]], Delayc, [0])
    assert msg == "OK"
    for x in (K, Tlag, Tlead, D):
        assert isinstance(x, np.ndarray) and x.dtype == np.float64 and x.shape == (1, 1)
    assert K[0, 0] == 0.88 * 1 / 2 and Tlag[0, 0] == lag and Tlead[0, 0] == 10.0 and D[0, 0] == dead
    assert ffwd_settings(Tau_1, [[2, -1]], Delayc, [0])[0][0, 0] == -0.44


def test_random_processes_against_the_formulas():
    rng = np.random.default_rng(5)
    for ny, nu in [(1, 2), (2, 3), (3, 7), (8, 40)]:
        Tau_1 = rng.uniform(0.5, 50.0, (ny, nu))
        Gain_1 = rng.uniform(-3.0, 3.0, (ny, nu))
        Delayc = rng.uniform(0.0, 10.0, (ny, nu))
        *ours, msg = ffwd_settings(Tau_1, Gain_1, Delayc, np.zeros(ny))
        assert msg == "OK"
        for x, y in zip(ours, reference(Tau_1, Gain_1, Delayc)):
            np.testing.assert_array_equal(x, y)


def test_two_loops_three_inputs_read_the_diagonal_and_the_last_column():
    Tau_1 = np.array([[10.0, 99.0, 4.0], [99.0, 20.0, 9.0]])
    Gain_1 = np.array([[2.0, 99.0, 1.0], [99.0, 4.0, -2.0]])
    Delayc = np.array([[1.0, 99.0, 3.0], [99.0, 5.0, 2.0]])
    K, Tlag, Tlead, D, msg = ffwd_settings(Tau_1, Gain_1, Delayc, [0, 0])
    np.testing.assert_array_equal(K, [[0.44], [-0.44]])
    np.testing.assert_array_equal(Tlag, [[4.0], [9.0]])
    np.testing.assert_array_equal(Tlead, [[10.0], [20.0]])
    np.testing.assert_array_equal(D, [[2.0], [0.0]])


def test_zero_loop_gain_gives_inf_and_ok():
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        K, *_, msg = ffwd_settings([[10, 6]], [[0, 1]], [[3, 5]], [0])
    assert msg == "OK" and K[0, 0] == np.inf
    assert [str(w.message) for w in caught] == ["divide by zero encountered in scalar divide"]


TWO_BY_THREE = np.ones((2, 3))
TWO_BY_TWO = np.ones((2, 2))


@pytest.mark.parametrize("args, expected", [
    ((TWO_BY_TWO, TWO_BY_THREE, TWO_BY_TWO, [0, 0]), ValueError("Input matrices must have the same dimensions")),
    ((TWO_BY_TWO, TWO_BY_TWO, TWO_BY_THREE, [0, 0]), ValueError("Input matrices must have the same dimensions")),
    ((TWO_BY_TWO, TWO_BY_TWO, TWO_BY_TWO, [1, 1]), NO_INPUTS),  # the square test comes first
    ((np.ones((3, 2)),) * 3 + ([0, 0, 0],), NO_INPUTS),
    ((TWO_BY_THREE,) * 3 + ([0, 1],), INTEGRATORS),
    ((TWO_BY_THREE,) * 3 + (np.array([1.0, 0.0]),), INTEGRATORS),
    ((TWO_BY_THREE,) * 3 + ([0, 2],), "OK"),
    ((TWO_BY_THREE,) * 3 + ([],), ValueError("max() arg is an empty sequence")),
    ((TWO_BY_THREE,) * 3 + (np.zeros((1, 2)),), ValueError("The truth value of an array with more than one element")),
    ((np.ones(3),) * 3 + ([0],), ValueError("not enough values to unpack (expected 2, got 1)")),
    ((np.ones((1, 2, 3)),) * 3 + ([0],), ValueError("too many values to unpack (expected 2)")),
])
def test_exits(args, expected):
    if isinstance(expected, Exception):
        with pytest.raises(type(expected)) as e:
            ffwd_settings(*args)
        assert str(e.value).startswith(str(expected))
        return
    *settings, msg = ffwd_settings(*args)
    assert msg == expected
    assert all((x is None) == (expected != "OK") for x in settings)


def test_arity_and_keywords():
    out = ffwd_settings(CV_INT=[0], Delayc=[[3, 5]], Gain_1=[[2, 1]], Tau_1=[[10, 6]])
    assert out[4] == "OK"
    with pytest.raises(TypeError, match=r"^ffwd_settings\(\) missing 1 required"):
        ffwd_settings([[10, 6]], [[2, 1]], [[3, 5]])
    with pytest.raises(TypeError, match=r"^ffwd_settings\(\) got an unexpected keyword"):
        ffwd_settings([[10, 6]], [[2, 1]], [[3, 5]], [0], Message=1)
