"""ctmodel_eval: the step response and its dead time, noise-free data of the true model, the
fit error's scale, the first CVslice entry, the integrating branch, everything against the
same steps written in SciPy with the utility layer's filters, and the error table."""
import warnings

import numpy as np
import pytest
from scipy.signal import cont2discrete, detrend, lfilter

from velmorapid.ctmodel_eval import ctmodel_eval
from velmorapid.tools.segment_pick import segment_pick
from velmorapid.tools.treat_miso import treat_miso
from vqcommon.utilities import add_dly, c2dm2, d_data, hipass, hipass001

ALL = [[[-1, -1]]]
FIRST_ORDER = ([10.0, 1.0], [0.0, 2.0])
SECOND_ORDER = ([40.0, 14.0, 1.0], [0.0, 0.0, 1.5])


def reference(Ac, Bc, Delayc, Ts, U, Y, CV_INT, CVslice):
    """The evaluation written out step by step with NumPy, SciPy and vqcommon.utilities."""
    Bd, Ad = c2dm2(Bc, Ac, Ts)
    STP = np.ones(3000)
    Stepres = lfilter(Bd, Ad, STP)
    Delayd = round(Delayc / Ts)
    if Delayd >= 1:
        Stepres = np.concatenate([np.zeros(Delayd), Stepres[: 3000 - Delayd]])
    dY = Y
    if CV_INT == 1:
        dY = d_data(Y, CV_INT)
    u, y = np.copy(U), np.copy(dY)
    N = u.shape[0]
    Nini = min(round(N / 8), 50)
    u = u - np.mean(u[1:12])
    uf = hipass(u)
    SlSamp = segment_pick(CVslice, 0, N)[1]
    MeanY = treat_miso(u, y, SlSamp, CV_INT)[4]
    y = y - MeanY
    yf = hipass(y)
    Yh = lfilter(Bd, Ad, add_dly(u, Delayd), axis=0)
    Yfh = lfilter(Bd, Ad, add_dly(uf, Delayd), axis=0)
    rows = SlSamp - 1
    Err = yf[rows] - Yfh[rows]
    Yerror = 100 * np.var(Err[Nini:], ddof=1) / np.var(yf[rows][Nini:], ddof=1)
    Ysim = Yh - np.mean(Yh[rows]) + np.mean(Y[rows])
    if CV_INT == 1:
        Ysim = Ysim - Ysim[0]
        Ysim = np.cumsum(Ysim)
        Ysim = hipass001(Ysim)
        Ysim = detrend(Ysim)
        Ysim = Ysim - Ysim[0] + Y[0]
    return Stepres, Ysim, Yerror


def plant_data(model, Delayd, N=1000, rest=150, noise=0.0, integrating=False, seed=4, Ts=1.0):
    """Steps of the input after `rest` samples at its level 3 (the plant at rest before),
    and the true model's output delayed by Delayd samples at the level 5."""
    rng = np.random.default_rng(seed)
    U = np.r_[np.zeros(rest), np.repeat(rng.choice([-1.0, 1.0], N), 10)[: N - rest]] + 3.0
    U = U.reshape(-1, 1)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # SciPy's note on the numerator's leading zeros
        b, a, _ = cont2discrete((np.trim_zeros(np.array(model[1]), "f"), model[0]), Ts, method="zoh")
    y = lfilter(np.r_[np.zeros(Delayd), b.ravel()], a, U - 3.0, axis=0) + noise * rng.standard_normal((N, 1))
    return U, (np.cumsum(y, axis=0) + 7.0 if integrating else y + 5.0)


# --- the step response and its dead time ---------------------------------------------------

@pytest.mark.parametrize("Delayc, Ts, Delayd", [(3, 1, 3), (2.5, 1, 2), (3.5, 1, 4), (5, 2, 2), (7, 2, 4),
                                                (0, 1, 0), (-1.0, 1, -1), (2999, 1, 2999), (3000, 1, 3000),
                                                (1e9, 1, 10**9)])
def test_step_response_of_the_first_order_model_with_its_dead_time_in_samples(Delayc, Ts, Delayd):
    U, Y = plant_data(FIRST_ORDER, 0)
    Stepres = ctmodel_eval(*FIRST_ORDER, Delayc, Ts, U, Y, 0, ALL)[0]
    assert Stepres.shape == (3000,)
    k = np.arange(3000) - max(Delayd, 0)
    expected = np.where(k >= 0, 2.0 * (1.0 - np.exp(-0.1 * Ts * np.maximum(k, 0))), 0.0)
    np.testing.assert_allclose(Stepres, expected, rtol=1e-12, atol=1e-13)
    assert np.all(Stepres[: min(max(Delayd, 0) + 1, 3000)] == 0.0)


# --- physics: noise-free data of the true model ------------------------------------------

def test_the_true_model_fits_noise_free_data_exactly():
    U, Y = plant_data(FIRST_ORDER, 3)
    _, Ysim, Yerror = ctmodel_eval(*FIRST_ORDER, 3, 1, U, Y, 0, ALL)
    assert Ysim.shape == (1000, 1)
    np.testing.assert_allclose(Ysim, Y, rtol=0, atol=1e-12)
    assert 0.0 <= Yerror < 1e-10


@pytest.mark.parametrize("gain, percent", [(4.0, 100.0), (1.0, 25.0), (2.0, 0.0)])
def test_the_fit_error_is_the_error_variance_in_percent_of_the_output_variance(gain, percent):
    U, Y = plant_data(FIRST_ORDER, 3)
    Yerror = ctmodel_eval(FIRST_ORDER[0], [0.0, gain], 3, 1, U, Y, 0, ALL)[2]
    assert Yerror == pytest.approx(percent, rel=1e-6, abs=1e-10)


def test_only_the_first_cvslice_entry_selects_the_samples():
    U, Ytrue = plant_data(FIRST_ORDER, 3)
    Y = Ytrue.copy()
    Y[400:600] = 1e3  # junk inside the excluded range of the first entry
    CVslice = [[[401, 600], [-1, -1]], [[-1, -1]]]
    _, Ysim, _ = ctmodel_eval(*FIRST_ORDER, 3, 1, U, Y, 0, CVslice)
    np.testing.assert_allclose(Ysim, Ytrue, rtol=0, atol=1e-12)
    Ysim_all = ctmodel_eval(*FIRST_ORDER, 3, 1, U, Y, 0, CVslice[1:])[1]
    assert np.abs(Ysim_all - Ytrue).max() > 100  # the same junk selected moves the level


def test_integrating_output_is_fitted_on_its_differences_and_integrated_back():
    U, Y = plant_data(SECOND_ORDER, 4, integrating=True)
    _, Ysim, Yerror = ctmodel_eval(*SECOND_ORDER, 4, 1, U, Y, 1, ALL)
    assert Ysim.shape == (1000,)
    assert Ysim[0] == Y[0, 0]
    assert 0.0 <= Yerror < 1e-10


# --- against the steps written in SciPy -------------------------------------------------------

CASES = {
    "first order, everything selected": (FIRST_ORDER, 3.0, 1.0, 0, ALL, {}),
    "second order, Ts 2, excluded ranges": (SECOND_ORDER, 7.0, 2.0, 0, [[[200, 260], [500, 640], [-1, -1]]],
                                            {"Delayd": 3, "Ts": 2.0, "noise": 0.05}),
    "wrong dead time, noise": (FIRST_ORDER, 1.4, 1.0, 0, ALL, {"Delayd": 5, "noise": 0.1}),
    "integrating, excluded range": (SECOND_ORDER, 4.0, 1.0, 1, [[[700, 800], [-1, -1]]],
                                    {"integrating": True, "noise": 0.01}),
    "integrating, CV_INT as a one-element array": (FIRST_ORDER, 3.0, 1.0, np.array([1]), ALL,
                                                   {"integrating": True}),
    "negative dead time": (FIRST_ORDER, -2.0, 1.0, 0, ALL, {"noise": 0.1}),
    "100 samples": (FIRST_ORDER, 3.0, 1.0, 0, ALL, {"N": 100, "rest": 20}),
    "short record, all in the window's start": (FIRST_ORDER, 1.0, 1.0, 0, ALL, {"N": 20, "rest": 5}),
}


@pytest.mark.parametrize("name", CASES)
def test_matches_the_steps_written_in_scipy(name):
    model, Delayc, Ts, CV_INT, CVslice, data = CASES[name]
    data = {"Delayd": 3, **data}
    U, Y = plant_data(model, data.pop("Delayd"), **data)
    ours = ctmodel_eval(*model, Delayc, Ts, U, Y, CV_INT, CVslice)
    ref = reference(*model, Delayc, Ts, U, Y, CV_INT, CVslice)
    np.testing.assert_allclose(ours[0], ref[0], rtol=1e-13, atol=1e-14)
    assert ours[1].shape == ref[1].shape
    scale = np.abs(ref[1]).max()
    np.testing.assert_allclose(ours[1], ref[1], rtol=0, atol=1e-9 * scale)
    assert ours[2] == pytest.approx(ref[2], rel=1e-7, abs=1e-9)
    assert type(ours[2]) is np.float64


def test_window_of_fewer_than_two_samples_or_a_constant_output_give_no_exception():
    U, Y = plant_data(FIRST_ORDER, 3)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        assert np.isnan(ctmodel_eval(*FIRST_ORDER, 3, 1, U[:1], Y[:1], 0, ALL)[2])
        assert ctmodel_eval(*FIRST_ORDER, 3, 1, U, np.full_like(Y, 5.0), 0, ALL)[2] == np.inf
        assert np.isnan(ctmodel_eval(*FIRST_ORDER, 3, 1, np.full_like(U, 3.0), np.full_like(Y, 5.0), 0, ALL)[2])


def test_a_constant_output_warns_as_the_division_of_numpy_scalars_does():
    U, _ = plant_data(FIRST_ORDER, 3)
    with pytest.warns(RuntimeWarning, match="divide by zero encountered in scalar divide"):
        ctmodel_eval(*FIRST_ORDER, 3, 1, U, np.full_like(U, 5.0), 0, ALL)


def warnings_of(f, *args):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        f(*args)
    return sorted({f"{w.category.__name__}: {w.message}" for w in caught})


DEGENERATE = {
    "constant input": lambda U, Y: (np.full_like(U, 3.0), Y, 0, ALL),
    "constant input, integrating": lambda U, Y: (np.full_like(U, 3.0), np.cumsum(Y).reshape(-1, 1), 1, ALL),
    "input constant on the selection only": lambda U, Y: (np.r_[np.full((500, 1), 3.0), U[500:]], Y, 0,
                                                           [[[501, 1000], [-1, -1]]]),
    "four samples": lambda U, Y: (U[150:154], Y[150:154], 0, ALL),
    "one sample": lambda U, Y: (U[150:151], Y[150:151], 0, ALL),
    "an infinite input sample": lambda U, Y: (np.where(np.arange(1000)[:, None] == 500, np.inf, U), Y, 0, ALL),
    "input near the largest float": lambda U, Y: (U * 1e307, Y, 0, ALL),
    "constant output": lambda U, Y: (U, np.full_like(Y, 5.0), 0, ALL),
}


@pytest.mark.parametrize("name", DEGENERATE)
def test_degenerate_data_warn_as_the_steps_written_in_scipy(name):
    # the pretreatment's scaling of the input warns although only its output level is used
    args = (*FIRST_ORDER, 3, 1, *DEGENERATE[name](*plant_data(FIRST_ORDER, 3)))
    assert warnings_of(ctmodel_eval, *args) == warnings_of(reference, *args)


def test_the_level_of_the_input_uses_its_second_to_twelfth_samples():
    U, Y = plant_data(FIRST_ORDER, 3)
    U2 = U.copy()
    U2[0] += 1.0  # the first sample is not part of the level: only u[0] changes
    a = ctmodel_eval(*FIRST_ORDER, 3, 1, U, Y, 0, ALL)[1]
    b = ctmodel_eval(*FIRST_ORDER, 3, 1, U2, Y, 0, ALL)[1]
    step = 2.0 * (1.0 - np.exp(-0.1 * np.arange(997)))  # the pulse's response after the dead time
    pulse = np.r_[np.zeros(3), step - np.r_[0.0, step[:-1]]]
    np.testing.assert_allclose(b - a, (pulse - pulse.mean()).reshape(-1, 1), atol=1e-12)


@pytest.mark.parametrize("CV_INT", [0, 1])
def test_a_one_dimensional_or_longer_output_is_read_as_its_column(CV_INT):
    U, Y = plant_data(FIRST_ORDER, 3, noise=0.1, N=1200)
    U = U[:1000]
    col = ctmodel_eval(*FIRST_ORDER, 3, 1, U, Y[:1000], CV_INT, ALL)
    for other in (Y[:1000].ravel(), Y):  # the samples after the N of U take no part
        r = ctmodel_eval(*FIRST_ORDER, 3, 1, U, other, CV_INT, ALL)
        np.testing.assert_array_equal(r[1], col[1])
        assert r[2] == col[2]


def test_the_callers_arrays_are_left_alone():
    U, Y = plant_data(FIRST_ORDER, 3, integrating=True)
    Ac, Bc, CVslice = [10.0, 1.0], np.array([0.0, 2.0]), [[[300, 460], [-1, -1]]]
    saved = [x.copy() for x in (U, Y, Bc)]
    ctmodel_eval(Ac, Bc, 3, 1, U, Y, 1, CVslice)
    for x, s in zip((U, Y, Bc), saved):
        np.testing.assert_array_equal(x, s)
    assert Ac == [10.0, 1.0] and CVslice == [[[300, 460], [-1, -1]]]


# --- errors --------------------------------------------------------------------------------

U0, Y0 = plant_data(FIRST_ORDER, 3)

ERRORS = {
    "CV_INT 2": ((U0, Y0, 2, ALL), ValueError, "CV_INTk must be either 0 or 1"),
    "CV_INT 2 after the selection": ((U0, Y0, 2, [[1, 2]]), AssertionError, "SliceInd must be a matrix"),
    "no CVslice entry": ((U0, Y0, 0, []), IndexError, "list index out of range"),
    "entry not a matrix": ((U0, Y0, 0, [[1, 2]]), AssertionError, "SliceInd must be a matrix"),
    "entry of three columns": ((U0, Y0, 0, [[[1, 2, 3]]]), AssertionError, "SliceInd must have two columns"),
    "one-dimensional U": ((U0.ravel(), Y0, 0, ALL), IndexError, "too many indices for array"),
    "empty selection": ((U0, Y0, 0, [[[1, 950], [-1, -1]]]), ValueError, "too many values to unpack"),
    "Y shorter than U": ((U0, Y0[:500], 0, ALL), IndexError, "index 500 is out of bounds"),
    "U of two columns": ((np.hstack([U0, U0]), Y0, 0, ALL), ValueError, "U must be one signal"),
    "CV_INT of two values": ((U0, Y0, [1, 1], ALL), ValueError, "CV_INTk must be either 0 or 1"),
    "CV_INT array of two values": ((U0, Y0, np.array([1, 1]), ALL), ValueError, "truth value of an array"),
}


@pytest.mark.parametrize("name", ERRORS)
def test_errors(name):
    args, kind, text = ERRORS[name]
    with pytest.raises(kind, match=text):
        ctmodel_eval(*FIRST_ORDER, 3, 1, *args)


@pytest.mark.parametrize("Delayc, Ts, kind", [(3, 0, ValueError), (float("nan"), 1, ValueError),
                                              (float("inf"), 1, OverflowError), ("3", 1, TypeError)])
def test_sample_time_and_dead_time_errors(Delayc, Ts, kind):
    with pytest.raises(kind):
        ctmodel_eval(*FIRST_ORDER, Delayc, Ts, U0, Y0, 0, ALL)


def test_arity_and_keywords():
    args = (*FIRST_ORDER, 3, 1, U0, Y0, 0, ALL)
    with pytest.raises(TypeError, match=r"ctmodel_eval\(\) takes 8 positional arguments but 9 were given"):
        ctmodel_eval(*args, 1)
    with pytest.raises(TypeError, match=r"ctmodel_eval\(\) missing 1 required positional argument: 'CVslice'"):
        ctmodel_eval(*args[:7])
    with pytest.raises(TypeError, match=r"got an unexpected keyword argument 'cvslice'"):
        ctmodel_eval(*args[:7], cvslice=ALL)
    with pytest.raises(TypeError, match=r"got multiple values for argument 'Ts'"):
        ctmodel_eval(*args, Ts=1)
    by_name = ctmodel_eval(Ac=args[0], Bc=args[1], Delayc=3, Ts=1, U=U0, Y=Y0, CV_INT=0, CVslice=ALL)
    np.testing.assert_array_equal(by_name[1], ctmodel_eval(*args)[1])


def test_module_imports_its_collaborators_in_order():
    import velmorapid.ctmodel_eval as mod
    names = [n for n in vars(mod) if not n.startswith("__")]
    assert names[:9] == ["numpy", "lfilter", "detrend", "c2dm2", "d_data", "segment_pick", "treat_miso",
                         "add_dly", "hipass"]
    assert mod.hipass001 is hipass001 and mod.segment_pick is segment_pick and mod.treat_miso is treat_miso
