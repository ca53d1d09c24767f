"""tools.reduce_siso: pair reduction against its steps written in NumPy/SciPy, on models realised here by
SciPy (not by the utility layer)."""
import copy
import warnings

import numpy as np
import pytest
import scipy.linalg
import scipy.signal

from tests.tools.bitseq_oracle import bitseq_ref
from tests.tools.outerr_oracle import create_input_signal_ref, reduce_siso_ref
from velmorapid.tools.reduce_siso import create_input_signal, reduce_siso

NAMES = ("ExtrDl", "ERR", "Num1", "Den1", "Num2", "Den2", "Num3", "Den3", "Num4", "Den4")


def block(den, nums):
    """One output's block A, B, C, D of sum_j nums[j](q) / den(q) u_j (rows in q^-1, lag 0 first), realised
    as the dual of SciPy's controllable form of the one-input, several-output system."""
    n = max(len(den), *(len(b) for b in nums))
    den = np.r_[den, np.zeros(n - len(den))]
    num = np.array([np.r_[b, np.zeros(n - len(b))] for b in nums])
    with warnings.catch_warnings():  # the leading zeros that carry a dead time are no bad coefficients
        warnings.simplefilter("ignore", scipy.signal.BadCoefficients)
        A, B, C, D = scipy.signal.tf2ss(num, den)
    return A.T, C.T, B.T, D.T


def stacked(*blocks):
    A = scipy.linalg.block_diag(*(b[0] for b in blocks))
    C = scipy.linalg.block_diag(*(b[2] for b in blocks))
    B = np.vstack([b[1] for b in blocks])
    D = np.vstack([b[3] for b in blocks])
    return A, B, C, D, [b[0].shape[0] for b in blocks]


def single(den, nums):
    A, B, C, D = block(den, nums)
    return A, B, C, D, [A.shape[0]]


def check_against_transcription(model, Order, rtol=1e-8):
    np.random.seed(0)
    ours = reduce_siso(*model, Order)
    np.random.seed(0)
    ref = reduce_siso_ref(*model, Order)
    assert len(ours) == 10
    for name, a, b in zip(NAMES, ours, ref):
        assert a.shape == b.shape and a.dtype == (np.int64 if name == "ExtrDl" else np.float64), name
        np.testing.assert_allclose(a, b, rtol=rtol, atol=1e-10, err_msg=name)
    return dict(zip(NAMES, ours))


FIRST = single([1.0, -0.9], [[0, 0, 0, 0, 0, 0.1]])
SECOND = [1.0, -1.6, 0.63]


def test_first_order_with_dead_time_is_exact():
    r = check_against_transcription(FIRST, 1)
    assert r["ExtrDl"][0, 0] == 5 and r["ERR"][0, 0] == 0.0
    np.testing.assert_allclose([r["Num1"][0, 0], r["Den1"][0, 0]], [0.1, -0.9], rtol=1e-9)
    for name in NAMES[4:]:
        assert np.all(r[name] == 0)


@pytest.mark.parametrize("Order", [1, 2, 3, 4, 4.9])
@pytest.mark.parametrize("gain", [1.0, -1.0])
def test_second_order_plant_at_every_order(Order, gain):
    model = single(SECOND, [[0, 0, 0.03 * gain]])
    r = check_against_transcription(model, Order)
    k = int(Order)
    assert r["ExtrDl"][0, 0] == 2
    num = [r[f"Num{i}"][0, 0] for i in range(1, k + 1)]
    den = [r[f"Den{i}"][0, 0] for i in range(1, k + 1)]
    np.testing.assert_allclose(np.sum(num) / (1 + np.sum(den)), gain, rtol=1e-9)  # the plant's gain, sign kept
    assert all(np.all(r[f"{p}{i}"] == 0) for p in ("Num", "Den") for i in range(k + 1, 5))
    if k == 2:
        np.testing.assert_allclose(den, SECOND[1:], rtol=1e-7)
        assert r["ERR"][0, 0] == 0.0
    if k == 1:
        assert 0 <= r["ERR"][0, 0] < 0.2


@pytest.mark.parametrize("model, ExtrDl", [
    (single([1.0, -0.5], [[0, 0, 0, 0.2]]), 3),  # 0 at samples 0-2, b at 3, peak 2b
    (single([1.0, -0.5], [[0.2]]), 0),  # 12 % reached at sample 0
    # FIR steps: 0 at 0-4, 5 % at 5, 1 % at 6, 15 % at 7: the last quiet sample before the rise decides
    (single(np.r_[1.0, np.zeros(9)], [np.diff(np.r_[0, 0, 0, 0, 0, 0, 0.05, 0.01, 0.15, 0.5, 1.0])]), 7),
    (single(np.poly([0.96] * 9), [[0, 0.04**9]]), 30),  # below 12 % of the 200-sample peak for 100 samples
])
def test_dead_time_from_the_step_response(model, ExtrDl):
    r = check_against_transcription(model, 2)
    assert r["ExtrDl"][0, 0] == ExtrDl


def test_stacked_outputs_and_a_silent_input():
    y0 = block(SECOND, [[0, 0, 0.03], [0, -0.1, 0.05]])
    y1 = block(np.poly([0.8, 0.5, 0.3]), [[0, 0, 0, 0.2], [0.0]])  # input 1 never reaches output 1
    A, B, C, D, ORDS = stacked(y0, y1)
    assert ORDS == [2, 3]
    r = check_against_transcription((A, B, C, D, np.array(ORDS)), 2)
    assert r["ExtrDl"].tolist() == [[2, 1], [3, 0]]
    assert np.isnan(r["ERR"][1, 1]) and r["Num1"][1, 1] == 0.0
    assert np.all(r["ERR"][~np.isnan(r["ERR"])] < 0.01)


def test_one_dimensional_C_and_D_are_one_row():
    A, B, C, D, ORDS = single(SECOND, [[0, 0, 0.03], [0.01, 0.02], [0, -0.05]])
    r = check_against_transcription((A, B, C.ravel(), D.ravel(), 2), 1)
    assert r["ExtrDl"].shape == (1, 3)


def test_no_outputs_draws_only_the_perturbation():
    np.random.seed(4)
    out = reduce_siso(np.zeros((0, 0)), np.zeros((0, 3)), np.zeros((0, 0)), np.zeros((0, 3)), [], 2)
    assert [a.shape for a in out] == [(0, 3)] * 10 and out[0].dtype == np.int64
    after = np.random.get_state()
    np.random.seed(4)
    np.random.randn(2910)
    np.testing.assert_array_equal(after[1], np.random.get_state()[1])
    assert after[2:] == np.random.get_state()[2:]
    # without outputs the model is never read
    assert reduce_siso(None, None, None, np.zeros((0, 2)), None, 1)[1].shape == (0, 2)


def test_generator_after_pairs_is_the_validation_signal():
    np.random.seed(7)
    reduce_siso(*FIRST, 1)
    after = np.random.get_state()
    bitseq_ref(1300, 10, 1, 100, 1235)
    np.testing.assert_array_equal(after[1], np.random.get_state()[1])


def test_order_too_high_leaves_the_generator():
    np.random.seed(9)
    before = np.random.get_state()[1].copy()
    with pytest.raises(ValueError, match="^Order too high$"):
        reduce_siso(*FIRST, 5)
    with pytest.raises(ValueError, match="^Order too high$"):
        reduce_siso(*FIRST[:3], np.zeros((2, 2, 2)), 1, 10**30)  # before D's shape
    np.testing.assert_array_equal(before, np.random.get_state()[1])


@pytest.mark.parametrize("args, exc, text, draws", [
    ((*FIRST[:3], np.zeros((1, 1, 1)), [5], 1), ValueError, r"too many values to unpack \(expected 2\)", 0),
    ((*FIRST[:3], 0.0, [5], 1), ValueError, r"not enough values to unpack \(expected 2, got 0\)", 0),
    ((*FIRST[:4], [5], float("nan")), ValueError, "cannot convert float NaN to integer", 0),
    ((*FIRST[:4], [5], float("inf")), OverflowError, "cannot convert float infinity to integer", 0),
    ((*FIRST[:4], [2, 3], 1), ValueError, "ORDS", 2910),  # the model is read at the first output
    ((*FIRST[:4], None, 1), TypeError, "ORDS", 2910),
    ((*FIRST[:4], [5], 0), ValueError, "nb >= 1", 2910),  # an order below 1 fails in the fit
    ((*FIRST[:4], [5]), TypeError, r"reduce_siso\(\) missing 1 required positional argument: 'Order'", 0),
])
def test_errors(args, exc, text, draws):
    np.random.seed(2)
    with pytest.raises(exc, match=text):
        reduce_siso(*args)
    after = np.random.get_state()[1]
    np.random.seed(2)
    np.random.randn(draws)
    np.testing.assert_array_equal(after, np.random.get_state()[1])


def test_arguments_untouched_and_results_separate():
    A, B, C, D, ORDS = single(SECOND, [[0, 0, 0.03]])
    args = (A, B, C, D, [np.int64(2)])
    saved = copy.deepcopy(args)
    out = reduce_siso(*args, "2")  # int("2") is 2
    for a, b in zip(args, saved):
        np.testing.assert_array_equal(a, b)
    assert len({id(a) for a in out}) == 10 and not any(np.shares_memory(a, b) for a in out for b in out if a is not b)
    out[2][0, 0] = 99.0
    assert out[4][0, 0] != 99.0


def test_fixed_input():
    U = create_input_signal()
    np.testing.assert_array_equal(U, create_input_signal_ref())
    assert U.shape == (2910,) and U.sum() == -810.0
    assert U[90] == -1.0 and U[290] == 1.0 and U[2759] == -1.0 and np.all(U[2760:] == 0) and np.all(U[:90] == 0)
    assert create_input_signal() is not U
    with pytest.raises(TypeError, match=r"create_input_signal\(\) takes 0 positional arguments but 1 was given"):
        create_input_signal(1)
