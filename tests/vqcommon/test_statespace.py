"""State-space forms of vqcommon.utilities against SciPy and polynomial oracles."""
import numpy as np
import pytest
from scipy import signal

from vqcommon.utilities import (armax2ss, bj2armax, d_gain, dsssim, frunscal, gainmodifyss,
                                get_sub, ss2armax, tt_ac, tt_bd, unscale)


def stable_poly(rng, n, radius=0.9):
    """Monic [1, a1..an] with random real and complex-pair roots inside `radius`."""
    roots = []
    while len(roots) < n:
        if n - len(roots) >= 2 and rng.random() < 0.5:
            z = rng.uniform(0.1, radius) * np.exp(1j * rng.uniform(0.1, np.pi - 0.1))
            roots += [z, np.conj(z)]
        else:
            roots.append(rng.uniform(-radius, radius))
    return np.real(np.poly(roots))


def random_model(rng, n, nu):
    return stable_poly(rng, n), rng.standard_normal((nu, n + 1))


def stacked(rng, orders, nu):
    """The stacked model of plantmodel: one armax2ss block per output, joined in order."""
    polys = [random_model(rng, n, nu) for n in orders]
    for k, (a, b) in enumerate(polys):
        af, bf, cf, df = armax2ss(a, b)[:4]
        if k == 0:
            A, B, C, D = af, bf, cf, df
        else:
            A, C = tt_ac(A, af), tt_ac(C, cf)
            B, D = tt_bd(B, bf), tt_bd(D, df)
    return (A, B, C, D), polys


def test_dsssim_matches_dlsim():
    rng = np.random.default_rng(1)
    (A, B, C, D), _ = stacked(rng, [3, 2, 4], 2)
    u = rng.standard_normal((400, 2))
    _, y_ref, x_ref = signal.dlsim((A, B, C, D, 1.0), u)
    res = dsssim(A, B, C, D, u)
    assert res[0].shape == (400, 3)
    np.testing.assert_allclose(res[0], y_ref, rtol=1e-10, atol=1e-12)
    np.testing.assert_allclose(res[1], x_ref, rtol=1e-10, atol=1e-12)


def test_dsssim_one_input_flat_series_and_static_model():
    a, b = np.array([1.0, -0.8]), np.array([[0.0, 0.2]])
    A, B, C, D = armax2ss(a, b)[:4]
    y = dsssim(A, B, C, D, np.ones(3000))[0]
    assert y.shape == (3000, 1)
    np.testing.assert_allclose(y[:, 0], signal.lfilter(b[0], a, np.ones(3000)), rtol=1e-12)
    # zero states: y = D u
    y0 = dsssim(np.zeros((0, 0)), np.zeros((0, 2)), np.zeros((1, 0)), [[2.0, -1.0]], [[1.0, 1.0], [3.0, 1.0]])[0]
    np.testing.assert_array_equal(y0, [[1.0], [5.0]])


@pytest.mark.parametrize("n", range(1, 11))
@pytest.mark.parametrize("nu", [1, 3, 6])
def test_armax2ss_realises_the_model_and_ss2armax_returns_it(n, nu):
    rng = np.random.default_rng(100 * n + nu)
    a, b = random_model(rng, n, nu)
    A, B, C, D = armax2ss(a, b)[:4]
    assert (A.shape, B.shape, C.shape, D.shape) == ((n, n), (n, nu), (1, n), (1, nu))
    np.testing.assert_allclose(np.sort_complex(np.linalg.eigvals(A)), np.sort_complex(np.roots(a)), atol=1e-8)
    # the realisation simulates like the polynomial model
    u = rng.standard_normal((200, nu))
    y_ref = sum(signal.lfilter(b[j], a, u[:, j]) for j in range(nu))
    np.testing.assert_allclose(dsssim(A, B, C, D, u)[0][:, 0], y_ref, rtol=1e-9, atol=1e-9)
    a2, b2 = ss2armax(A, B, C, D)[:2]
    assert a2.shape == (n + 1,) and b2.shape == (nu, n + 1)
    np.testing.assert_allclose(a2, a, atol=1e-9)
    np.testing.assert_allclose(b2, b, atol=1e-9)


def test_armax2ss_normalises_pads_and_takes_a_1d_numerator():
    A, B, C, D = armax2ss([2.0, -1.0, 0.5], [1.0, 4.0])[:4]
    a2, b2 = ss2armax(A, B, C, D)[:2]
    np.testing.assert_allclose(a2, [1.0, -0.5, 0.25], atol=1e-12)
    np.testing.assert_allclose(b2, [[0.5, 2.0, 0.0]], atol=1e-12)
    # static gain: A of one coefficient gives zero states
    A, B, C, D = armax2ss([1.0], [[3.0], [4.0]])[:4]
    assert A.shape == (0, 0) and B.shape == (0, 2) and C.shape == (1, 0)
    np.testing.assert_array_equal(D, [[3.0, 4.0]])


def test_ss2armax_of_a_general_realisation():
    """Not only the canonical form: a similarity transform leaves the polynomials."""
    rng = np.random.default_rng(7)
    a, b = random_model(rng, 5, 2)
    A, B, C, D = armax2ss(a, b)[:4]
    T = rng.standard_normal((5, 5)) + 5 * np.eye(5)
    Ti = np.linalg.inv(T)
    a2, b2 = ss2armax(T @ A @ Ti, T @ B, C @ Ti, D)[:2]
    np.testing.assert_allclose(a2, a, atol=1e-9)
    np.testing.assert_allclose(b2, b, atol=1e-9)


def test_joins_cuts_and_unit_conversions_agree():
    rng = np.random.default_rng(3)
    orders, nu = [2, 5, 1], 2
    (A, B, C, D), polys = stacked(rng, orders, nu)
    ORDS = np.array(orders, dtype=np.int64)
    assert A.shape == (8, 8) and B.shape == (8, nu) and C.shape == (3, 8) and D.shape == (3, nu)
    assert not C[0, 2:].any() and not C[1, :2].any() and not C[1, 7:].any()
    assert not A[:2, 2:].any() and not A[2:7, 7].any()
    STDu, STDy = np.array([2.0, 0.5]), np.array([3.0, 0.1, 7.0])
    Ae, Be, Ce, De = unscale(A, B, C, D, STDu, STDy, ORDS)
    w = np.linspace(0.001, 3.1, 40)
    Gn = np.column_stack([np.abs(signal.freqz(b[j], a, w)[1]) for a, b in polys for j in range(nu)])
    Ge = frunscal(Gn, STDu, STDy)
    assert Ge.shape == Gn.shape
    for i, n in enumerate(orders):
        Ak, Bk, Ck, Dk = get_sub(Ae, Be, Ce, De, ORDS, i)[:4]
        assert Ak.shape == (n, n) and Ck.shape == (1, n) and Dk.shape == (1, nu)
        ak, bk = ss2armax(Ak, Bk, Ck, Dk)[:2]
        for j in range(nu):
            np.testing.assert_allclose(np.abs(signal.freqz(bk[j], ak, w)[1]), Ge[:, i * nu + j], rtol=1e-8)
        # engineering model = normalised model with input j / STDu[j] and output i * STDy[i]
        a, b = polys[i]
        np.testing.assert_allclose(bk, b * STDy[i] / STDu[:, None], atol=1e-9)


def test_get_sub_takes_a_plain_order_and_tt_ac_an_empty_start():
    A, B, C, D = armax2ss([1.0, -0.5], [[1.0, 2.0]])[:4]
    for ords in (1, [1], np.array([1.0])):
        out = get_sub(A, B, C, D, ords, 0)[:4]
        for got, want in zip(out, (A, B, C, D)):
            np.testing.assert_array_equal(got, want)
    np.testing.assert_array_equal(tt_ac([], [[1.0, 2.0], [3.0, 4.0]]), [[1.0, 2.0], [3.0, 4.0]])
    np.testing.assert_array_equal(tt_ac([[1.0]], [[2.0, 3.0]]), [[1.0, 0.0, 0.0], [0.0, 2.0, 3.0]])
    np.testing.assert_array_equal(tt_bd([], [[1.0, 2.0]]), [[1.0, 2.0]])
    np.testing.assert_array_equal(tt_bd([[1.0, 2.0]], [[3.0, 4.0]]), [[1.0, 2.0], [3.0, 4.0]])


def test_frunscal_keeps_nan_bounds_and_one_dimensional_rows():
    M = np.array([[1.0, np.nan, 2.0, 4.0]])
    out = frunscal(M, [2.0, 4.0], [1.0, 8.0])
    np.testing.assert_array_equal(out, [[0.5, np.nan, 8.0, 8.0]])
    assert frunscal(M[0], [2.0, 4.0], [1.0, 8.0]).shape == (4,)


def test_gains():
    a, b = np.array([1.0, -1.2, 0.5]), np.array([[0.0, 0.3, 0.1]])
    A, B, C, D = armax2ss(a, b)[:4]
    np.testing.assert_allclose(d_gain(A, B, C, D), [[b.sum() / a.sum()]], rtol=1e-12)
    A2, B2, C2, D2 = gainmodifyss(A, B, C, D, 1, 0.99)
    assert all(x.shape == y.shape for x, y in zip((A2, B2, C2, D2), (A, B, C, D)))
    np.testing.assert_allclose(d_gain(A2, B2, C2, D2), [[1.0]], rtol=1e-12)
    np.testing.assert_allclose(dsssim(A2, B2, C2, D2, np.ones(3000))[0][-1], [1.0], rtol=1e-9)
    # a pole beyond the radius limit: the gain is not trusted, the model comes back unchanged
    slow = armax2ss([1.0, -0.995], [[0.0, 0.004]])[:4]
    for got, want in zip(gainmodifyss(*slow, 1, 0.99), slow):
        np.testing.assert_array_equal(got, want)
    with pytest.raises(np.linalg.LinAlgError, match="pole at z = 1"):
        d_gain(*armax2ss([1.0, -1.0], [[0.0, 1.0]])[:4])


def test_bj2armax_gives_the_same_output():
    rng = np.random.default_rng(5)
    F, B = stable_poly(rng, 2), rng.standard_normal((2, 3))
    Cn, Dn = np.array([1.0, 0.4]), stable_poly(rng, 2)
    Aa, Ba, Ca = bj2armax(F, B, Cn, Dn)
    u, e = rng.standard_normal((300, 2)), rng.standard_normal(300)
    y_bj = sum(signal.lfilter(B[j], F, u[:, j]) for j in range(2)) + signal.lfilter(Cn, Dn, e)
    y_ax = sum(signal.lfilter(Ba[j], Aa, u[:, j]) for j in range(2)) + signal.lfilter(Ca, Aa, e)
    np.testing.assert_allclose(y_ax, y_bj, rtol=1e-9, atol=1e-12)


GOOD = armax2ss([1.0, -0.5, 0.1], [[1.0, 2.0, 0.0], [0.5, 0.0, 1.0]])[:4]
A0, B0, C0, D0 = GOOD
NAN_A = np.where(np.eye(2) > 0, np.nan, A0)


@pytest.mark.parametrize("call, exc, text", [
    (lambda: dsssim(A0, B0, C0, D0, np.ones((10, 3))), ValueError, "one column per input"),
    (lambda: dsssim(A0, B0, C0, D0, np.ones((0, 2))), ValueError, "no samples"),
    (lambda: dsssim(A0, B0[:1], C0, D0, np.ones((10, 2))), ValueError, "B must have as many rows as A"),
    (lambda: dsssim(NAN_A, B0, C0, D0, np.ones((10, 2))), ValueError, "A must not contain NaN"),
    (lambda: dsssim(A0, B0, C0, D0, [[1.0, np.inf]]), ValueError, "u must not contain NaN"),
    (lambda: dsssim(A0, B0, C0, D0, "abc"), TypeError, "u must hold real numbers"),
    (lambda: dsssim(None, B0, C0, D0, np.ones((10, 2))), TypeError, "A must be"),
    (lambda: dsssim(A0, B0, C0, D0, np.ones((2, 2, 2))), ValueError, "dimensions"),
    (lambda: dsssim(A0 + 1j, B0, C0, D0, np.ones((10, 2))), TypeError, "complex"),
    (lambda: armax2ss([], [[1.0]]), ValueError, "at least one coefficient"),
    (lambda: armax2ss([0.0, 1.0], [[1.0]]), ValueError, "must not be zero"),
    (lambda: armax2ss([1.0, 0.5], [[1.0, 2.0, 3.0]]), ValueError, "more than A"),
    (lambda: armax2ss([1.0, np.nan], [[1.0]]), ValueError, "NaN"),
    (lambda: armax2ss([1.0, 0.5], np.zeros((0, 2))), ValueError, "at least one row"),
    (lambda: ss2armax(tt_ac(A0, A0), tt_bd(B0, B0), tt_ac(C0, C0), tt_bd(D0, D0)), ValueError, "one output"),
    (lambda: get_sub(A0, B0, C0, D0, [3], 0), ValueError, "add up to more than the 2 states"),
    (lambda: get_sub(A0, B0, C0, D0, [1, 0], 0), ValueError, "add up to 1 but A has 2"),
    (lambda: get_sub(A0, B0, C0, D0, [2**52, 2**52], 0), ValueError, "add up to more"),
    (lambda: get_sub(A0, B0, C0, D0, [1e30], 0), ValueError, "whole numbers"),
    (lambda: get_sub(A0, B0, C0, D0, [2], 1), IndexError, "out of range"),
    (lambda: get_sub(A0, B0, C0, D0, [1.5], 0), ValueError, "whole numbers"),
    (lambda: tt_bd([[1.0, 2.0]], [[1.0]]), ValueError, "same number of columns"),
    (lambda: unscale(A0, B0, C0, D0, [1.0], [1.0], [2]), ValueError, "one value per input"),
    (lambda: unscale(A0, B0, C0, D0, [1.0, 0.0], [1.0], [2]), ValueError, "STDu\\[1\\] is zero"),
    (lambda: frunscal(np.ones((3, 5)), [1.0, 2.0], [1.0, 2.0]), ValueError, "4 columns"),
    (lambda: gainmodifyss(A0, B0, tt_bd(C0, C0), tt_bd(D0, D0)[:, :1], 1, 0.99), ValueError, "D must be"),
    (lambda: gainmodifyss(*armax2ss([1.0, -0.5], [[0.0, 0.0]])[:4], 1, 0.99), ValueError, "static gain"),
    (lambda: bj2armax([1.0], [[1.0]], [], [1.0]), ValueError, "must not be empty"),
])
def test_bad_input_raises_clear_errors(call, exc, text):
    with pytest.raises(exc, match=text):
        call()
