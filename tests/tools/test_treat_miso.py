"""Multi-input data pretreatment: window means, scaling, high-pass filter."""
import warnings

import numpy as np
import pytest
from scipy.signal import butter, lfilter

from velmorapid.tools.treat_miso import treat_miso
from vqcommon.utilities import hipass


def oracle(U, yk, SlSampk, hp=lambda x: hipass(x, 0.003)):
    """The pretreatment written out in NumPy; `hp` is the high-pass filter."""
    Ush, ysh = U[SlSampk - 1, :], yk[SlSampk - 1]
    N = Ush.shape[0]
    Nini = round(N / 10)
    MeanUk, STDuk = np.mean(Ush[:Nini], axis=0), np.std(Ush, axis=0, ddof=1)
    MeanYk, STDyk = np.mean(ysh[:Nini]), np.std(ysh, ddof=1)
    yn = yk - MeanYk
    if STDyk > 0:
        yn = yn / STDyk
    return hp((U - MeanUk) / STDuk), MeanUk, STDuk, hp(yn), MeanYk, STDyk


def scipy_hipass(x):
    b, a = butter(4, 0.003, "high")
    return lfilter(b, a, x, axis=0)


def assert_results(ours, expected, rtol=1e-12):
    assert len(ours) == 6
    for k, (o, e) in enumerate(zip(ours, expected)):
        assert np.shape(o) == np.shape(e), k
        np.testing.assert_allclose(o, e, rtol=rtol, atol=rtol * np.nanmax(np.abs(e), initial=0.0), err_msg=str(k))


def recorded(f, *args):
    with warnings.catch_warnings(record=True) as w:
        warnings.simplefilter("always")
        r = f(*args)
    return r, [str(x.message) for x in w]


@pytest.fixture(scope="module")
def plant():
    rng = np.random.default_rng(21)
    U = np.cumsum(rng.standard_normal((800, 2)), axis=0) * 0.2 + [10.0, -4.0]
    y = lfilter([0, 0.3], [1, -0.8], U @ [1.0, 0.5]) + 0.02 * rng.standard_normal(800) + 1.5
    return U, y


SELECTIONS = {
    "all": np.arange(1, 801),
    "from sample 3": np.arange(3, 801),
    "two ranges": np.r_[1:150, 300:801],
    "unordered with repeats": np.r_[500:700, 10:200, 10:50],
}


@pytest.mark.parametrize("name", SELECTIONS)
@pytest.mark.parametrize("column", [False, True])
def test_equals_numpy_oracle(plant, name, column):
    U, y = plant
    y = y.reshape(-1, 1) if column else y
    S = SELECTIONS[name]
    ours = treat_miso(U, y, S, 0)
    assert_results(ours, oracle(U, y, S))
    assert ours[0].shape == U.shape and ours[3].shape == y.shape
    assert np.ndim(ours[4]) == 0 and np.ndim(ours[5]) == 0
    # The filter is SciPy's fourth-order Butterworth high-pass design.
    assert_results(ours, oracle(U, y, S, hp=scipy_hipass), rtol=1e-10)


@pytest.mark.parametrize("N, Nini", [(6, 1), (14, 1), (15, 2), (25, 2), (26, 3), (35, 4), (700, 70)])
def test_window_is_first_tenth_rounded_half_to_even(plant, N, Nini):
    U, y = plant
    S = np.arange(5, 5 + N)
    _, MeanUk, STDuk, _, MeanYk, STDyk = treat_miso(U, y, S, 1)
    np.testing.assert_array_equal(MeanUk, np.mean(U[4:4 + Nini], axis=0))
    assert MeanYk == np.mean(y[4:4 + Nini])
    np.testing.assert_array_equal(STDuk, np.std(U[4:4 + N], axis=0, ddof=1))
    assert STDyk == np.std(y[4:4 + N], ddof=1)


def test_fewer_than_six_samples_give_nan_means_with_warnings(plant):
    U, y = plant
    (Un, MeanUk, STDuk, yn, MeanYk, STDyk), w = recorded(treat_miso, U, y, np.arange(1, 6), 0)
    assert np.isnan(MeanUk).all() and np.isnan(MeanYk) and np.isnan(Un).all() and np.isnan(yn).all()
    assert np.isfinite(STDuk).all() and np.isfinite(STDyk)
    assert w == ["Mean of empty slice.", "invalid value encountered in divide",
                 "Mean of empty slice.", "invalid value encountered in scalar divide"]


def test_one_sample_leaves_the_output_unscaled(plant):
    U, y = plant
    # 1 sample: Nini = 0 as well; the output's scaling is skipped (NaN > 0 is false).
    (Un, MeanUk, STDuk, yn, MeanYk, STDyk), w = recorded(treat_miso, U, y, np.array([7]), 0)
    assert np.isnan(STDuk).all() and np.isnan(STDyk)
    assert "Degrees of freedom <= 0 for slice" in w


def test_constant_output_is_centred_but_not_scaled(plant):
    U, _ = plant
    y = np.full(800, 2.5)
    y[:3] = 9.0  # outside the selection
    S = np.arange(4, 801)
    _, _, _, yn, MeanYk, STDyk = treat_miso(U, y, S, 0)
    assert STDyk == 0.0 and MeanYk == 2.5
    np.testing.assert_array_equal(yn, hipass(y - 2.5, 0.003))


def test_constant_input_divides_by_zero_with_warning(plant):
    U, y = plant
    U = U.copy()
    U[:, 1] = 3.0
    U[0, 1] = 4.0  # outside the selection: x / 0 gives inf there, 0 / 0 NaN elsewhere
    (Un, _, STDuk, _, _, _), w = recorded(treat_miso, U, y, np.arange(2, 801), 0)
    assert STDuk[1] == 0.0
    assert "divide by zero encountered in divide" in w and "invalid value encountered in divide" in w
    assert not np.isfinite(Un[:, 1]).any() and np.isfinite(Un[:, 0]).all()


@pytest.mark.parametrize("flag", [0, 1, 0.0, 1.0, True, False, np.int64(1)])
def test_flag_changes_nothing(plant, flag):
    U, y = plant
    S = SELECTIONS["two ranges"]
    for a, b in zip(treat_miso(U, y, S, flag), treat_miso(U, y, S, 0)):
        np.testing.assert_array_equal(a, b)


@pytest.mark.parametrize("flag", [2, -1, 0.5, None, "1"])
def test_other_flags_raise_before_data_is_read(flag):
    with pytest.raises(ValueError, match=r"^CV_INTk must be either 0 or 1$"):
        treat_miso(None, None, None, flag)


def test_flag_array_raises_host_truth_error(plant):
    U, y = plant
    with pytest.raises(ValueError, match="truth value of an array"):
        treat_miso(U, y, SELECTIONS["all"], np.array([0, 1]))


@pytest.mark.parametrize("U_kind, S, exc, text", [
    ("U", np.zeros((0, 2), dtype=np.int64), ValueError, "too many values to unpack (expected 2)"),
    ("U1d", np.arange(1, 10), IndexError, "too many indices for array: array is 1-dimensional, but 2 were indexed"),
    ("U", np.arange(1, 10) + 0.0, IndexError, "arrays used as indices must be of integer (or boolean) type"),
    ("U", np.arange(1, 802), IndexError, "index 800 is out of bounds for axis 0 with size 800"),
    ("U", np.r_[1:10, -800], IndexError, "index -801 is out of bounds for axis 0 with size 800"),
    ("U3d", np.arange(1, 10), ValueError, "too many values to unpack (expected 2)"),
    # NumPy rejects an index array of floats before it counts the indices
    ("U1d", np.arange(1, 10) + 0.0, IndexError, "arrays used as indices must be of integer (or boolean) type"),
    ("U1d", np.ones(9, dtype=bool), IndexError,
     "too many indices for array: array is 1-dimensional, but 2 were indexed"),
])
def test_selection_errors(plant, U_kind, S, exc, text):
    U, y = plant
    Ux = {"U": U, "U1d": U[:, 0], "U3d": U.reshape(800, 2, 1)}[U_kind]
    with pytest.raises(exc) as e:
        treat_miso(Ux, y, S, 0)
    assert str(e.value) == text


def test_sample_numbers_from_zero_down_count_from_the_end(plant):
    U, y = plant
    S = np.r_[0, -1, np.arange(1, 19)]  # 20 samples: window of 2, the last two rows
    _, MeanUk, _, _, MeanYk, _ = treat_miso(U, y, S, 0)
    np.testing.assert_array_equal(MeanUk, np.mean(U[[799, 798]], axis=0))
    assert MeanYk == np.mean(y[[799, 798]])


def test_boolean_sample_numbers_are_numbers_one_and_zero(plant):
    # SlSampk - 1 of a boolean array is an integer array: True selects sample 1, False the last row
    U, y = plant
    S = np.r_[np.ones(12, dtype=bool), np.zeros(8, dtype=bool)]
    _, MeanUk, STDuk, _, MeanYk, STDyk = treat_miso(U, y, S, 0)
    np.testing.assert_array_equal(MeanUk, U[0])
    assert MeanYk == y[0]
    rows = np.r_[np.zeros(12, dtype=int), np.full(8, 799)]
    np.testing.assert_array_equal(STDuk, np.std(U[rows], axis=0, ddof=1))
    assert STDyk == np.std(y[rows], ddof=1)


@pytest.mark.parametrize("args, kwargs, text", [
    ((1, 2, 3), {}, "treat_miso() missing 1 required positional argument: 'CV_INTk'"),
    ((1, 2, 3, 4, 5), {}, "treat_miso() takes 4 positional arguments but 5 were given"),
    ((1, 2, 3), {"CV_INT": 0}, "treat_miso() got an unexpected keyword argument 'CV_INT'"),
])
def test_arity_and_keywords(args, kwargs, text):
    with pytest.raises(TypeError) as e:
        treat_miso(*args, **kwargs)
    assert str(e.value) == text


def test_arguments_and_generator_unchanged(plant):
    U, y = plant
    U, y, S = U.copy(), y.copy(), SELECTIONS["two ranges"].copy()
    copies = (U.copy(), y.copy(), S.copy())
    state = np.random.get_state()
    a = treat_miso(U=U, yk=y, SlSampk=S, CV_INTk=0)
    after = np.random.get_state()
    assert np.array_equal(state[1], after[1]) and state[2:] == after[2:]
    for before, now in zip(copies, (U, y, S)):
        np.testing.assert_array_equal(before, now)
    assert a[0] is not U and not np.shares_memory(a[0], U)
