"""Lag-window spectra of vqcommon.utilities: a direct oracle, known spectra, the 3-sigma bound."""
import numpy as np
import pytest
from scipy import signal

from vqcommon.utilities import crsspct, fiinvdia

W = np.linspace(0.001, 3.1, 60)


def parzen(k):
    k = np.abs(k)
    return np.where(k <= 0.5, 1 - 6 * k**2 + 6 * k**3, np.where(k <= 1, 2 * (1 - k) ** 3, 0.0))


def direct_spectra(X, M, w):
    """Phi_rc(w) = sum_tau W(tau/M) R_rc(tau) e^{-i w tau}, R_rc(tau) = sum_t x_r(t+tau) x_c(t) / N."""
    N, m = X.shape
    lags = np.arange(-(N - 1), N)
    out = np.empty((len(w), m * m), complex)
    for r in range(m):
        for c in range(m):
            R = np.correlate(X[:, r], X[:, c], mode="full") / N  # index N-1+tau
            g = parzen(lags / M) * R
            out[:, r * m + c] = np.exp(-1j * np.outer(w, lags)) @ g
    return out


@pytest.mark.parametrize("N, M", [(700, 300), (120, 300), (50, 7)])
def test_crsspct_matches_the_direct_sum(N, M):
    rng = np.random.default_rng(N)
    X = rng.standard_normal((N, 3)) + np.array([0.5, 0.0, -1.0])
    X[:, 1] += 0.6 * np.roll(X[:, 0], 2)
    FI = crsspct(X, M, W, "P")
    assert FI.shape == (len(W), 9) and FI.dtype == complex
    np.testing.assert_allclose(FI, direct_spectra(X, M, W), rtol=1e-9, atol=1e-10)
    P = FI.reshape(len(W), 3, 3)
    np.testing.assert_allclose(P, np.conj(np.swapaxes(P, 1, 2)), atol=1e-12)


def test_crsspct_keeps_the_direct_sums_accuracy_at_the_ends_of_the_grid():
    """Over 300 lags at frequencies near 0 and near pi, the sines and cosines hold the accuracy of
    evaluating each w t directly: a few units of rounding of the largest value, not hundreds."""
    rng = np.random.default_rng(700)
    X = rng.standard_normal((700, 3)) + np.array([0.5, 0.0, -1.0])
    X[:, 1] += 0.6 * np.roll(X[:, 0], 2)
    w = np.array([0.0, np.pi * 1e-6, 3.14e-4, 3.1101768, 3.14, np.pi - 1e-9, np.pi])
    ref = direct_spectra(X, 300, w)
    np.testing.assert_allclose(crsspct(X, 300, w, "P"), ref, rtol=0, atol=1e-14 * np.abs(ref).max())


def test_white_signals_give_the_flat_inverse_diagonal():
    """White input of variance 4 and white noise of variance 0.25: diag(Phi^-1) = 1/4 and 4."""
    rng = np.random.default_rng(11)
    N = 200_000
    X = np.column_stack([2.0 * rng.standard_normal(N), 0.5 * rng.standard_normal(N)])
    d = fiinvdia(crsspct(X, 300, W, "P"), 2)
    assert d.shape == (len(W), 2)
    want = np.array([0.25, 4.0])
    np.testing.assert_allclose(d.mean(axis=0), want, rtol=0.02)
    np.testing.assert_allclose(d, np.broadcast_to(want, d.shape), rtol=0.12)


def test_coloured_inputs_give_the_inverse_spectrum():
    """Two independent AR(1) inputs: column j is 1/Phi_j(w) = |1 - a_j e^{-iw}|^2 / s_j^2."""
    rng = np.random.default_rng(12)
    N, poles, sd = 200_000, [0.7, -0.4], [1.0, 3.0]
    X = np.column_stack([signal.lfilter([s], [1.0, -p], rng.standard_normal(N)) for p, s in zip(poles, sd)]
                        + [rng.standard_normal(N)])
    d = fiinvdia(crsspct(X, 300, W, "P"), 3)
    for j, (p, s) in enumerate(zip(poles, sd)):
        want = np.abs(1 - p * np.exp(-1j * W)) ** 2 / s**2
        np.testing.assert_allclose(d[:, j], want, rtol=0.15)
        np.testing.assert_allclose(np.mean(d[:, j] / want), 1.0, rtol=0.03)


def test_bound_is_three_sigma_of_the_arx_estimate():
    """Monte Carlo: the scatter of |G| of a high-order ARX fit against
    sqrt((n/N) lambda |1/A|^2 diag(Phi^-1)) from the estimated spectra."""
    rng = np.random.default_rng(13)
    n, N, runs, lam = 8, 2000, 200, 0.3**2
    a0, b0 = np.array([1.0, -0.3]), np.array([0.0, 1.0])
    wg = np.array([0.05, 0.3, 1.0, 2.0])
    G = []
    for _ in range(runs):
        u, e = rng.standard_normal(N), 0.3 * rng.standard_normal(N)
        y = signal.lfilter(b0, a0, u) + signal.lfilter([1.0], a0, e)
        cols = [-np.concatenate([np.zeros(k), y[:-k]]) for k in range(1, n + 1)]
        cols += [np.concatenate([np.zeros(k), u[: N - k]]) for k in range(n + 1)]
        th = np.linalg.lstsq(np.column_stack(cols)[n:], y[n:], rcond=None)[0]
        a, b = np.r_[1.0, th[:n]], th[n:]
        G.append(signal.freqz(b, a, wg)[1])
        res = signal.lfilter(a, [1.0], y) - signal.lfilter(b, [1.0], u)
    sd = np.sqrt(np.mean(np.abs(np.array(G) - signal.freqz(b0, a0, wg)[1]) ** 2, axis=0))
    d = fiinvdia(crsspct(np.column_stack([u, res]), 300, wg, "P"), 2)[:, 0]
    sigma = np.sqrt(n / N * lam * np.abs(1 / signal.freqz(a0, [1.0], wg)[1]) ** 2 * d)
    np.testing.assert_allclose(sd / sigma, 1.0, rtol=0.3)


@pytest.mark.parametrize("call, exc, text", [
    (lambda: crsspct(np.ones((10, 2)), 300, W, "H"), ValueError, "unknown lag window"),
    (lambda: crsspct(np.ones((10, 2)), 0, W, "P"), ValueError, "at least 1"),
    (lambda: crsspct(np.ones((10, 2)), 2.5, W, "P"), TypeError, "integer"),
    (lambda: crsspct(np.ones((0, 2)), 300, W, "P"), ValueError, "at least one row"),
    (lambda: crsspct([[1.0, np.nan]] * 5, 300, W, "P"), ValueError, "NaN"),
    (lambda: crsspct([["a", "b"]] * 5, 300, W, "P"), TypeError, "X must hold real numbers"),
    (lambda: crsspct(np.ones((5, 2, 2)), 300, W, "P"), ValueError, "dimensions"),
    (lambda: crsspct(np.ones((10, 2)), 300, [[0.1, 0.2]], "P"), ValueError, "one-dimensional"),
    (lambda: crsspct(np.ones((10, 2)), 300, W, 1), TypeError, "string"),
    (lambda: fiinvdia(np.ones((4, 9)), 2), ValueError, "m \\* m columns .* m = 2"),
    (lambda: fiinvdia(np.ones((4, 9)), 2**62), ValueError, "m \\* m columns"),
    (lambda: fiinvdia(np.zeros((4, 4)), 2), np.linalg.LinAlgError, "singular"),
    (lambda: fiinvdia(np.full((4, 1), np.nan), 1), ValueError, "NaN"),
])
def test_bad_input_raises_clear_errors(call, exc, text):
    with pytest.raises(exc, match=text):
        call()
