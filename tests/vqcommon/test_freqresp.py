"""vqcommon.utilities frequency responses (misofrq, d_bode2) against scipy.signal.freqz."""
import numpy as np
import pytest
import scipy.signal as ss

from vqcommon.utilities import c2dm2, d_bode2, misofrq

# the 175-point identification grid: 100 linear points, then 75 logarithmic ones
W175 = np.concatenate([np.linspace(0.001, 0.1, 100), np.logspace(np.log10(0.11), np.log10(np.pi), 75)])


@pytest.fixture
def model():
    A = np.poly([0.9, 0.7 + 0.2j, 0.7 - 0.2j, -0.3]).real
    B = np.array([[0.0, 0.5, 0.2, 0.0, -0.1], [1.0, -0.4, 0.0, 0.0, 0.0], [0.0, 0.0, 0.3, 0.3, 0.3]])
    return A, B


def test_misofrq_matches_freqz_per_input(model):
    A, B = model
    G = misofrq(A, B, W175)
    assert G.shape == (175, 3) and G.dtype == complex
    for j in range(3):
        np.testing.assert_allclose(G[:, j], ss.freqz(B[j], A, worN=W175)[1], rtol=1e-10, atol=1e-13)


@pytest.mark.parametrize("B", [[0.0, 2.0], [[0, 2]], np.array([[0, 2]])], ids=["1-D", "one-row list", "int row"])
def test_misofrq_one_input_is_a_column(B):
    A = [1.0, -0.8]
    G = misofrq(A, B, W175[100:])
    assert G.shape == (75, 1)
    np.testing.assert_allclose(G[:, 0], ss.freqz([0.0, 2.0], A, worN=W175[100:])[1], rtol=1e-12)


def test_misofrq_inverse_denominator_form(model):
    """misofrq(A, [[1, 0, ..., 0]], w) is 1/A, the noise-model call form."""
    A, _ = model
    one = np.zeros((1, len(A)))
    one[0, 0] = 1.0
    np.testing.assert_allclose(misofrq(A, one, W175)[:, 0], 1 / ss.freqz(A, 1, worN=W175)[1], rtol=1e-10)


@pytest.mark.parametrize("num, den", [
    ([0.0, 0.19, 0.1], [1.0, -0.9, 0.2]),
    (ss.butter(6, 0.1)[0], ss.butter(6, 0.1)[1]),
    ([1.0, 0, 0, 0, 0], np.poly([0.95, 0.5, -0.2, 0.1])),
    (c2dm2([1.0], [10.0, 1.0, 0.0], 1.0)[0], c2dm2([1.0], [10.0, 1.0, 0.0], 1.0)[1]),  # integrator
])
def test_d_bode2_matches_freqz(num, den):
    mag, phase = d_bode2(num, den, W175)
    h = ss.freqz(num, den, worN=W175)[1]
    assert mag.shape == phase.shape == (175,)
    np.testing.assert_allclose(mag, np.abs(h), rtol=1e-10)
    np.testing.assert_allclose(np.exp(1j * phase), h / np.abs(h), rtol=1e-10, atol=1e-12)


def test_ostrum_d_bode2_is_the_same_routine():
    from ostrum.tools.d_bode2 import d_bode2 as ostrum_d_bode2
    assert ostrum_d_bode2 is d_bode2


def test_non_finite_coefficients_propagate_without_error():
    G = misofrq([1.0, np.nan], [[1.0]], [0.1, 0.2])
    assert G.shape == (2, 1) and np.isnan(G).all()


@pytest.mark.parametrize("call, exc, text", [
    (lambda: misofrq([0.0, 1.0], [[1.0]], W175), ValueError, "first denominator coefficient"),
    (lambda: misofrq([np.nan, 1.0], [[1.0]], W175), ValueError, "first denominator coefficient"),
    (lambda: misofrq([], [[1.0]], W175), ValueError, "denominator is empty"),
    (lambda: misofrq([1.0], np.zeros((1, 0)), W175), ValueError, "B is empty"),
    (lambda: misofrq([1.0], np.zeros((2, 2, 2)), W175), ValueError, "2-D array of rows"),
    (lambda: misofrq([1.0], [[1.0]], "w"), TypeError, "real numbers"),
    (lambda: misofrq([1.0], [[1.0j]], W175), TypeError, "real numbers"),
    (lambda: d_bode2([1.0], [0.0], W175), ValueError, "first denominator coefficient"),
    (lambda: d_bode2([], [1.0], W175), ValueError, "numerator is empty"),
    (lambda: d_bode2([1.0], None, W175), TypeError, "not None"),
    (lambda: misofrq([1.0], [[1.0]], np.ones((4, 3, 2))), ValueError, "w must be one-dimensional"),
    (lambda: d_bode2([1.0], [1.0], np.ones((3, 2))), ValueError, "w must be one-dimensional"),
])
def test_bad_input_raises_with_a_clear_text(call, exc, text):
    with pytest.raises(exc, match=text):
        call()
