"""tools.bj_weighted: frequency-weighted Box-Jenkins reduction of a high-order multi-input ARX model."""
import numpy as np
import pytest

from tests.tools.bj_oracle import bj_weighted_ref
from velmorapid.tools.bj_weighted import bj_weighted

W_GRID = np.linspace(0.005, np.pi / 2, 100)
F8 = np.real(np.poly([0.5, 0.3 + 0.4j, 0.3 - 0.4j, -0.2, 0.6, 0.1, -0.5 + 0.2j, -0.5 - 0.2j]))  # stable, order 8
A0 = np.real(np.poly([0.9, 0.7]))
B0 = np.array([[0.1, 0.05, 0.02], [-0.2, 0.1, 0.0]])


def weights(seed, nf=100, nu=2):
    return np.random.default_rng(seed).uniform(0.2, 5.0, (nf, nu))


def high_order_model(seed, order=8, nu=2):
    """A stable ARX model of the given order that no low order reproduces exactly."""
    rng = np.random.default_rng(seed)
    radii, angles = rng.uniform(0.3, 0.95, order // 2), rng.uniform(0.05, 2.5, order // 2)
    poles = np.concatenate([radii * np.exp(1j * angles), radii * np.exp(-1j * angles)])
    return np.real(np.poly(poles)), rng.standard_normal((nu, order + 1)) * 0.2


def test_common_factor_is_removed_exactly():
    """Ah = A0 F, Bh_j = B0_j F: the order-2 reduction is A0, B0 for any positive weights."""
    Ah = np.convolve(A0, F8)
    Bh = np.array([np.convolve(b, F8) for b in B0])
    for seed in (1, 2):
        W, W1 = weights(seed), weights(seed + 10)
        Ap, Bp, Cp, Dp, Loss = bj_weighted(Ah, Bh, W, W1, 2, 20, W_GRID)
        np.testing.assert_allclose(Ap, A0, atol=1e-8)
        np.testing.assert_allclose(Bp, B0, atol=1e-8)
        assert Loss[-1] < 1e-18 * np.sum(W**2)


@pytest.mark.parametrize("n, iters, same_weights, seed", [
    (1, 20, True, 3),
    (2, 20, True, 4),
    (3, 20, False, 5),
    (2, 1, False, 6),  # one pass: the noise fit is the plain equation-error fit
    (3, 7, True, 7),
])
def test_agrees_with_a_numpy_transcription(n, iters, same_weights, seed):
    Ah, Bh = high_order_model(seed)
    W = weights(seed)
    W1 = W if same_weights else weights(seed + 100)
    ours = bj_weighted(Ah, Bh, W, W1, n, iters, W_GRID)
    ref = bj_weighted_ref(Ah, Bh, W, W1, n, iters, W_GRID)
    for name, a, b in zip(["Ap", "Bp", "Cp", "Dp", "Loss"], ours, ref):
        assert a.shape == b.shape, name
        np.testing.assert_allclose(a, b, rtol=1e-8, atol=1e-12 * np.abs(b).max(), err_msg=name)


def test_noise_model_depends_only_on_Ah_w_n_and_iter():
    Ah, Bh = high_order_model(8)
    _, _, Cp, Dp, _ = bj_weighted(Ah, Bh, weights(1), weights(2), 3, 10, W_GRID)
    _, _, Cq, Dq, _ = bj_weighted(Ah, 3.0 * Bh[::-1], weights(3), weights(4), 3, 10, W_GRID)
    assert Cp.tobytes() == Cq.tobytes() and Dp.tobytes() == Dq.tobytes()


@pytest.mark.parametrize("n", range(1, 11))
def test_results_are_stable_and_shaped(n):
    Ah, Bh = high_order_model(n + 20, order=12)
    W = weights(n)
    Ap, Bp, Cp, Dp, Loss = bj_weighted(Ah, Bh, W, W, n, 20, W_GRID)
    nv = min(n, 4)
    assert Ap.shape == (n + 1,) and Bp.shape == (2, n + 1) and Cp.shape == Dp.shape == (nv + 1,)
    assert Loss.shape == (20,) and np.all(np.isfinite(Loss))
    assert Ap[0] == Cp[0] == Dp[0] == 1.0
    for p in (Ap, Cp, Dp):
        assert np.all(np.abs(np.roots(p)) <= 1 + 1e-9)


def test_arguments_are_left_unchanged():
    Ah, Bh = high_order_model(9)
    W = weights(9)
    args = [Ah, Bh, W, W, 2, 5, W_GRID]
    copies = [np.copy(a) if isinstance(a, np.ndarray) else a for a in args]
    bj_weighted(*args)
    for a, c in zip(args, copies):
        np.testing.assert_array_equal(a, c)


@pytest.mark.parametrize("n, iters, expect_n, expect_iters", [
    (3.9, 2, 3, 2),
    (2, True, 2, 1),
    (np.int64(2), 2.5, 2, 2),
])
def test_whole_numbers_by_the_host_integer_conversion(n, iters, expect_n, expect_iters):
    Ah, Bh = high_order_model(10)
    W = weights(10)
    Ap, _, _, _, Loss = bj_weighted(Ah, Bh, W, W, n, iters, W_GRID)
    ref = bj_weighted(Ah, Bh, W, W, expect_n, expect_iters, W_GRID)
    assert len(Ap) == expect_n + 1 and len(Loss) == expect_iters
    np.testing.assert_array_equal(Ap, ref[0])


def test_order_zero_fits_static_gains():
    Ah, Bh = high_order_model(11)
    Ap, Bp, Cp, Dp, _ = bj_weighted(Ah, Bh, weights(11), weights(11), 0, 3, W_GRID)
    assert Ap.tolist() == [1.0] and Bp.shape == (2, 1) and Cp.tolist() == Dp.tolist() == [1.0]


def _bad(**changes):
    Ah, Bh = high_order_model(12)
    args = dict(Ah=Ah, Bh=Bh, Weight=weights(12), Weight1=weights(12), n=2, iter=3, w=W_GRID)
    args.update(changes)
    return args


@pytest.mark.parametrize("changes, exc, text", [
    # the whole numbers first, n before iter, before any array is looked at
    (dict(n="two", Bh=np.ones((3, 3))), TypeError, "bj_weighted() argument 'n' must be int, not str"),
    (dict(iter=None, Bh=np.ones((3, 3))), TypeError, "bj_weighted() argument 'iter' must be int, not None"),
    (dict(n=float("nan")), ValueError, "cannot convert float NaN to integer"),
    # then the dimensions, Bh against Weight first
    (dict(Bh=np.ones((3, 3)), w=W_GRID[:-1]), ValueError, "Dimensions of Weight and Bh not compatible"),
    (dict(w=W_GRID[:-1]), ValueError, "Dimensions of Weight and w not compatible"),
    (dict(iter=0, w=W_GRID[:-1]), ValueError, "Dimensions of Weight and w not compatible"),
    (dict(iter=0), ValueError, "iter must be at least 1"),
    (dict(iter=-2), ValueError, "negative dimensions are not allowed"),
    (dict(n=-1), ValueError, "negative dimensions are not allowed"),
    (dict(n=2**62), MemoryError, ""),
    (dict(Weight=np.zeros((100, 2)), Weight1=np.zeros((100, 2))), np.linalg.LinAlgError, "Singular matrix"),
    (dict(Weight1=np.ones((7, 2))), ValueError, "could not be broadcast"),
    (dict(Weight1=np.ones((100, 1))), IndexError, "out of bounds"),
    (dict(Bh=np.ones(3)), ValueError, "Bh must be a two-dimensional array"),
    (dict(Ah=[0.0, 1.0]), ValueError, ""),
])
def test_errors(changes, exc, text):
    with pytest.raises(exc) as e:
        bj_weighted(**_bad(**changes))
    assert text in str(e.value)


def test_arity_and_keywords_name_the_routine():
    args = list(_bad().values())
    with pytest.raises(TypeError, match=r"bj_weighted\(\) takes 7 positional arguments but 8 were given"):
        bj_weighted(*args, 1)
    with pytest.raises(TypeError, match=r"bj_weighted\(\) missing 1 required positional argument: 'w'"):
        bj_weighted(*args[:6])
    with pytest.raises(TypeError, match=r"bj_weighted\(\) got an unexpected keyword argument 'order'"):
        bj_weighted(*args[:4], order=2, iter=3, w=W_GRID)


def test_one_row_of_first_weights_applies_at_every_frequency():
    Ah, Bh = high_order_model(13)
    W = weights(13)
    w1 = np.array([[2.0, 0.5]])
    ours = bj_weighted(Ah, Bh, W, w1, 2, 4, W_GRID)
    full = bj_weighted(Ah, Bh, W, np.repeat(w1, 100, axis=0), 2, 4, W_GRID)
    for a, b in zip(ours, full):
        np.testing.assert_array_equal(a, b)
