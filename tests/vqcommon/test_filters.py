"""vqcommon.utilities filters against SciPy: lfilter, Butterworth designs, hipass."""
import numpy as np
import pytest
import scipy.signal as ss

from velmorapid._core import vqcommon_filters as core
from vqcommon.utilities import buttfilt, buttfilthi, hipass, hipass001, misosim


@pytest.fixture
def signals():
    rng = np.random.default_rng(11)
    # a random walk with an offset: a high-pass filter has something to remove
    return np.cumsum(rng.standard_normal((2000, 3)), axis=0) + 5.0


@pytest.mark.parametrize("n, wc", [(4, 0.002), (6, 0.1), (2, 0.2), (1, 0.5), (3, 0.003), (8, 0.95)])
@pytest.mark.parametrize("ours, btype", [(buttfilthi, "highpass"), (buttfilt, "lowpass")])
def test_butterworth_matches_scipy(ours, btype, n, wc):
    b, a = ours(n, wc)
    rb, ra = ss.butter(n, wc, btype)
    assert b.shape == a.shape == (n + 1,)
    np.testing.assert_allclose(b, rb, rtol=1e-10, atol=1e-13 * np.abs(rb).max())
    np.testing.assert_allclose(a, ra, rtol=1e-10, atol=1e-13)


def _numpy_prod_rounds_with_fma():
    # (1 + 2^-30 + i)^2 has the real part 2^-29 + 2^-60 when r*r - i*i is rounded once
    r = 1.0 + 2.0**-30
    return np.prod(np.array([complex(r, 1.0), complex(r, 1.0)])).real != 2.0**-29


@pytest.mark.skipif(not _numpy_prod_rounds_with_fma(), reason="NumPy's complex product rounds without FMA here")
@pytest.mark.parametrize("ours, n, wc, btype", [
    (buttfilthi, 4, 0.002, "highpass"), (buttfilthi, 4, 0.003, "highpass"), (buttfilthi, 6, 0.1, "highpass"),
    (buttfilt, 6, 0.1, "lowpass"),
])
def test_butterworth_designs_of_the_callers_are_scipys_to_the_bit(ours, n, wc, btype):
    b, a = ours(n, wc)
    rb, ra = ss.butter(n, wc, btype)
    np.testing.assert_array_equal(b, rb)
    np.testing.assert_array_equal(a, ra)


def test_butterworth_gains():
    """High-pass: zero gain at DC, unit gain at Nyquist; low-pass the other way round."""
    b, a = buttfilthi(4, 0.002)
    assert abs(b.sum()) < 1e-15 and np.isclose(np.polyval(b, -1) / np.polyval(a, -1), 1.0)
    b, a = buttfilt(6, 0.1)
    assert np.isclose(b.sum() / a.sum(), 1.0, rtol=1e-9)


@pytest.mark.parametrize("wc", [0.002, 0.003, None])
@pytest.mark.parametrize("layout", ["1-D", "N x 1", "N x k"])
def test_hipass_is_lfilter_of_the_order4_design(signals, wc, layout):
    x = {"1-D": signals[:, 0], "N x 1": signals[:, :1], "N x k": signals}[layout]
    before = x.copy()
    y = hipass(x) if wc is None else hipass(x, wc)
    b, a = buttfilthi(4, 0.002 if wc is None else wc)
    assert y.shape == x.shape
    np.testing.assert_allclose(y, ss.lfilter(b, a, x, axis=0), rtol=1e-10, atol=1e-12)
    np.testing.assert_array_equal(x, before)


@pytest.mark.parametrize("view", ["Fortran order", "every other row", "reversed rows", "one column of three",
                                  "one row repeated", "one column repeated"])
def test_filters_read_strided_host_arrays(signals, view):
    # the repeated ones are NumPy broadcasts, whose zero strides must not be taken for a default layout
    x = {"Fortran order": np.asfortranarray(signals), "every other row": signals[::2],
         "reversed rows": signals[::-1], "one column of three": signals[:, 1],
         "one row repeated": np.broadcast_to(signals[7], signals.shape),
         "one column repeated": np.broadcast_to(signals[:, :1], signals.shape)}[view]
    b, a = buttfilthi(4, 0.002)
    ref = ss.lfilter(b, a, x, axis=0)
    np.testing.assert_array_equal(hipass(x), ref)
    np.testing.assert_array_equal(core.lfilter(b, a, x), ref)
    A, B = [1.0, -0.9], np.ones((x.shape[1] if x.ndim == 2 else 1, 2))
    np.testing.assert_allclose(misosim(A, B, x)[:, 0], sum(ss.lfilter(B[0], A, c) for c in np.atleast_2d(x.T)),
                               rtol=1e-12, atol=1e-12)


def test_hipass001_uses_cutoff_0001(signals):
    x = signals[:, 1]
    np.testing.assert_array_equal(hipass001(x), hipass(x, 0.001))
    np.testing.assert_array_equal(hipass001(signals), hipass(signals, 0.001))


def test_hipass_accepts_lists_and_integers():
    x = list(range(50))
    np.testing.assert_array_equal(hipass(x), hipass(np.arange(50.0)))


@pytest.mark.parametrize("b, a", [
    ([1.0], [1.0]),
    ([0.5, 0.5], [1.0]),
    ([0.2], [1.0, -0.8]),
    ([1.0, -2.0, 1.0], [2.0, -1.5, 0.6]),         # a[0] != 1
    ([0.1, 0.2], [1.0, -0.5, 0.2, -0.1, 0.05]),   # a longer than b
    (np.arange(1.0, 13.0), [1.0, -0.3]),          # beyond the unrolled orders
])
def test_lfilter_matches_scipy_with_and_without_state(signals, b, a):
    x = signals[:300]
    np.testing.assert_allclose(core.lfilter(b, a, x), ss.lfilter(b, a, x, axis=0), rtol=1e-12, atol=1e-12)
    np.testing.assert_allclose(core.lfilter(b, a, x[:, 0]), ss.lfilter(b, a, x[:, 0]), rtol=1e-12, atol=1e-12)
    K = max(len(a), len(b))
    zi = np.linspace(-1.0, 1.0, (K - 1) * 3).reshape(K - 1, 3)
    y, zf = core.lfilter(b, a, x, zi)
    ry, rzf = ss.lfilter(b, a, x, axis=0, zi=zi)
    np.testing.assert_allclose(y, ry, rtol=1e-12, atol=1e-12)
    np.testing.assert_allclose(zf, rzf, rtol=1e-12, atol=1e-12)


def test_lfilter_empty_signal_and_nan_propagation():
    assert core.lfilter([1.0], [1.0, -0.5], np.zeros(0)).shape == (0,)
    y = core.lfilter([1.0], [1.0, -0.5], [1.0, np.nan, 1.0])
    assert y[0] == 1.0 and np.isnan(y[1:]).all()


@pytest.mark.parametrize("call, exc, text", [
    (lambda: buttfilthi(0, 0.1), ValueError, "order"),
    (lambda: buttfilt(4, 1.0), ValueError, "between 0 and 1"),
    (lambda: buttfilt(4, 0.0), ValueError, "between 0 and 1"),
    (lambda: buttfilthi(4, np.nan), ValueError, "between 0 and 1"),
    (lambda: buttfilthi(4.0, 0.1), TypeError, "integer"),
    (lambda: buttfilthi(4, "0.1"), TypeError, "real numbers"),
    (lambda: buttfilthi(4, [0.1, 0.2]), ValueError, "single number"),
    (lambda: hipass(None), TypeError, "not None"),
    (lambda: hipass("abc"), TypeError, "real numbers"),
    (lambda: hipass(np.zeros((3, 3, 3))), ValueError, "1-D or 2-D"),
    (lambda: hipass(3.0), ValueError, "1-D or 2-D"),
    (lambda: hipass(np.ones(5), 1.5), ValueError, "between 0 and 1"),
    (lambda: hipass(np.ones(5) * 1j), TypeError, "real numbers"),
    (lambda: core.lfilter([1.0], [0.0, 1.0], np.ones(4)), ValueError, "first denominator coefficient"),
    (lambda: core.lfilter([1.0], [np.nan, 1.0], np.ones(4)), ValueError, "first denominator coefficient"),
    (lambda: core.lfilter([], [1.0], np.ones(4)), ValueError, "numerator is empty"),
    (lambda: core.lfilter([1.0], [], np.ones(4)), ValueError, "denominator is empty"),
    (lambda: core.lfilter([1.0, 2.0], [1.0], np.ones((4, 2)), np.zeros((2, 2))), ValueError, "initial state"),
])
def test_bad_input_raises_with_a_clear_text(call, exc, text):
    with pytest.raises(exc, match=text):
        call()


def test_arity_errors_name_the_function():
    with pytest.raises(TypeError, match=r"^hipass\(\) missing 1 required positional argument: 'x'$"):
        hipass()
    with pytest.raises(TypeError, match=r"^buttfilt\(\) takes 2 positional arguments but 3 were given$"):
        buttfilt(2, 0.2, 1)
