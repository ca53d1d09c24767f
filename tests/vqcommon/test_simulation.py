"""vqcommon.utilities model simulation and signal helpers: misosim, arxpe, filtini, add_dly, d_data."""
import numpy as np
import pytest
import scipy.signal as ss

import vqcommon.utilities as vu
from vqcommon.utilities import add_dly, arxpe, d_data, filtini, misosim


@pytest.fixture
def plant():
    """A stable third-order model with three inputs and its input record."""
    rng = np.random.default_rng(5)
    A = np.poly([0.9, 0.6 + 0.3j, 0.6 - 0.3j]).real
    B = np.array([[0.0, 0.4, 0.1, 0.0], [0.2, -0.1, 0.0, 0.05], [0.0, 0.0, 0.3, 0.2]])
    U = rng.standard_normal((500, 3))
    return A, B, U


def _lfilter_sum(A, B, U):
    return sum(ss.lfilter(B[j], A, U[:, j]) for j in range(B.shape[0]))


def test_misosim_matches_lfilter_sum(plant):
    A, B, U = plant
    y = misosim(A, B, U)
    assert y.shape == (500, 1)
    np.testing.assert_allclose(y[:, 0], _lfilter_sum(A, B, U), rtol=1e-10, atol=1e-12)


@pytest.mark.parametrize("A, B", [
    ([2.0, -1.0, 0.3], [[1.0, 0.5]]),                       # A not monic
    ([1.0, -0.5], [[0.0, 0.1, 0.2, 0.3, 0.4, 0.5]]),      # B longer than A
    ([1.0], [[1.0, 2.0]]),                                  # pure FIR
    ([2.0], [[3.0, 1.0]]),                                  # pure FIR, A a gain
    (np.real(np.poly(0.9 * np.exp(1j * np.r_[-1, 1] * np.arange(1, 7)[:, None] / 3).ravel())) * 1.5,
     [np.linspace(1.0, -1.0, 9)]),                          # order 12
])
def test_misosim_single_input_forms(plant, A, B):
    u = plant[2][:, 0]
    ref = ss.lfilter(B[0], A, u)
    for UU, BB in [(u, B), (u[:, None], B), (u, B[0])]:
        np.testing.assert_allclose(misosim(A, BB, UU)[:, 0], ref, rtol=1e-10, atol=1e-12)


def test_misosim_diverging_model_returns_non_finite_values():
    y = misosim([1.0, -3.0], [[1.0]], np.ones(2000))
    assert y.shape == (2000, 1) and not np.isfinite(y[-1, 0])


def test_arxpe_is_the_equation_error(plant):
    A, B, U = plant
    rng = np.random.default_rng(6)
    y = rng.standard_normal(500)
    e = arxpe(A, B, U, y)
    assert e.shape == (500, 1)
    ref = ss.lfilter(A, 1.0, y) - sum(ss.lfilter(B[j], 1.0, U[:, j]) for j in range(3))
    np.testing.assert_allclose(e[:, 0], ref, rtol=1e-10, atol=1e-12)
    # the noise-free output of the model leaves no residual
    assert np.abs(arxpe(A, B, U, misosim(A, B, U))).max() < 1e-12


def _past_value_recursion(B, A, u, y0):
    """The difference equation with past outputs y0 and past inputs u[0]."""
    K = max(len(A), len(B))
    b = np.zeros(K); b[:len(B)] = np.asarray(B, float) / A[0]
    a = np.zeros(K); a[:len(A)] = np.asarray(A, float) / A[0]
    uu = np.concatenate([np.full(K, u[0]), u])
    yy = np.concatenate([np.full(K, y0), np.zeros(len(u))])
    for t in range(K, K + len(u)):
        yy[t] = b @ uu[t - np.arange(K)] - a[1:] @ yy[t - np.arange(1, K)]
    return yy[K:]


@pytest.mark.parametrize("B, A, y0", [
    ([0.0, 0.5], [1.0, -0.8], 3.0),
    ([0.1, 0.2, 0.05], [1.0, -1.2, 0.5], -1.0),
    ([0.0, 0.0, 0.3], [2.0, -1.0], 0.5),
])
def test_filtini_starts_from_past_outputs_y0(B, A, y0):
    u = np.sin(np.arange(60) / 5.0) + 0.7
    y = filtini(B, A, u, y0)
    np.testing.assert_allclose(y, _past_value_recursion(B, A, u, y0), rtol=1e-12, atol=1e-12)


def test_filtini_in_steady_state_stays_there_and_from_rest_is_lfilter():
    B, A = [0.0, 0.2], [1.0, -0.8]                     # gain 1
    np.testing.assert_allclose(filtini(B, A, np.full(40, 2.5), 2.5), 2.5, rtol=1e-14)
    u = np.r_[0.0, np.ones(30)]
    np.testing.assert_allclose(filtini(B, A, u, 0.0), ss.lfilter(B, A, u), rtol=1e-14)
    assert filtini(B, A, u[:, None], np.array([0.0])).shape == (31, 1)


@pytest.mark.parametrize("x, d, expected", [
    (np.arange(1.0, 6.0), 2, [0, 0, 1, 2, 3]),
    (np.arange(1.0, 6.0)[:, None], np.array([[2]]), [[0], [0], [1], [2], [3]]),
    (np.arange(1.0, 6.0), 0, [1, 2, 3, 4, 5]),
    (np.arange(1.0, 6.0), 5, [0, 0, 0, 0, 0]),
    (np.arange(1.0, 6.0), 99, [0, 0, 0, 0, 0]),
    (np.arange(1.0, 6.0), -2, [3, 4, 5, 0, 0]),
    (np.arange(1.0, 6.0), 2.0, [0, 0, 1, 2, 3]),
    (np.arange(10.0).reshape(5, 2), [1, 3], [[0, 0], [0, 0], [2, 0], [4, 1], [6, 3]]),
    (np.arange(10).reshape(5, 2), 1, [[0, 0], [0, 1], [2, 3], [4, 5], [6, 7]]),
])
def test_add_dly(x, d, expected):
    y = add_dly(x, d)
    assert y.shape == np.shape(x) and y.dtype == float
    np.testing.assert_array_equal(y, expected)


def test_d_data_differences_integrating_columns():
    Y = np.column_stack([np.arange(6.0) ** 2, np.arange(6.0) ** 2])
    np.testing.assert_array_equal(d_data(Y, 1)[:, 0], [1, 1, 3, 5, 7, 9])
    both = d_data(Y, [0, 1])
    np.testing.assert_array_equal(both[:, 0], Y[:, 0])
    np.testing.assert_array_equal(both[:, 1], [1, 1, 3, 5, 7, 9])
    assert d_data(Y[:, 0], 1).shape == (6,)
    np.testing.assert_array_equal(d_data([4.0], 1), [0.0])


@pytest.mark.parametrize("call, exc, text", [
    (lambda: misosim([1.0, -0.5], [[1.0], [1.0]], np.ones((9, 3))), ValueError, "2 rows but U has 3 columns"),
    (lambda: misosim([0.0, 1.0], [[1.0]], np.ones(9)), ValueError, "first denominator coefficient"),
    (lambda: misosim([1.0], np.zeros((1, 0)), np.ones(9)), ValueError, "B is empty"),
    (lambda: misosim([1.0], [[1.0]], np.ones((2, 2, 2))), ValueError, "1-D or 2-D"),
    (lambda: misosim([1.0], [["x"]], np.ones(9)), TypeError, "real numbers"),
    (lambda: arxpe([1.0], [[1.0]], np.ones(9), np.ones(8)), ValueError, "8 samples but U has 9"),
    (lambda: arxpe([1.0], [[1.0]], np.ones(9), np.ones((9, 2))), ValueError, "one signal"),
    (lambda: arxpe([], [[1.0]], np.ones(9), np.ones(9)), ValueError, "A is empty"),
    (lambda: filtini([1.0], [0.0], np.ones(9), 0.0), ValueError, "first denominator coefficient"),
    (lambda: filtini([1.0], [1.0], np.ones(9), [1.0, 2.0]), ValueError, "single number"),
    (lambda: filtini([1.0], [1.0], np.ones((9, 2)), 0.0), ValueError, "one signal"),
    (lambda: add_dly(np.ones((5, 2)), [1, 2, 3]), ValueError, "one delay or one per column"),
    (lambda: add_dly(np.ones(5), 2.5), ValueError, "whole numbers"),
    (lambda: add_dly(np.ones(5), np.nan), ValueError, "whole numbers"),
    (lambda: add_dly(np.ones(5), []), ValueError, "empty"),
    (lambda: add_dly(np.ones(5), None), TypeError, "not None"),
    (lambda: d_data(np.ones(5), 2), ValueError, "0 or 1"),
    (lambda: d_data(np.ones((5, 2)), [1, 0, 1]), ValueError, "one per column"),
])
def test_bad_input_raises_with_a_clear_text(call, exc, text):
    with pytest.raises(exc, match=text):
        call()


MY_NAMES = ["buttfilthi", "buttfilt", "hipass", "hipass001", "add_dly", "d_data", "c2dm2", "d2cm2",
            "misosim", "arxpe", "misofrq", "d_bode2", "filtini", "stabpoly"]


def test_module_exposes_the_names_and_a_missing_name_fails_the_import():
    for name in MY_NAMES:
        assert getattr(vu, name).__module__ == "vqcommon.utilities"
    with pytest.raises(ImportError):
        from vqcommon.utilities import no_such_routine  # noqa: F401
