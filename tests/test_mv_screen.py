"""Screening of data matrices for constant and fully correlated columns."""
import warnings

import numpy as np
import pytest

from velmorapid.mv_screen import mv_screen

t = np.linspace(0.0, 1.0, 50)
s = np.sin(7 * t) + t


@pytest.mark.filterwarnings("ignore:invalid value encountered in divide:RuntimeWarning")
@pytest.mark.parametrize("columns, const, pairs", [
    ([[1, 1, 1, 1], [1, 2, 1, 2]], [0], []),
    ([[5, 5, 5, 6], [1, 2, 1, 2]], [], []),
    ([s, s], [], [(0, 1)]),
    ([s, 2 * s + 5], [], [(0, 1)]),
    ([s, -s], [], []),
    ([s, s, s], [], [(0, 1), (0, 2), (1, 2)]),
    ([np.full(50, 3.0), np.full(50, 3.0), s], [0, 1], []),
    ([s, np.full(50, 3.0), s], [1], [(0, 2)]),
    ([s], [], []),
    ([[2**53, 2**53 + 1, 2**53]], [], []),  # integers compare exactly
    ([[np.nan, 1.0, 1.0]], [], []),          # a NaN difference counts as a change
])
def test_screening_table(columns, const, pairs):
    X = np.array(columns).T
    before = X.copy()
    c, p = mv_screen(X)
    assert c == const and p == pairs
    assert all(type(v) is int for v in c) and all(type(v) is int for pr in p for v in pr)
    np.testing.assert_array_equal(X, before)


def _pair_with_correlation(r, n=100, seed=0):
    rng = np.random.default_rng(seed)
    a, b = rng.standard_normal((2, n))
    a = (a - a.mean()) / a.std()
    b = b - a * (a @ b) / (a @ a)
    b = (b - b.mean()) / b.std()
    return np.column_stack([a, r * a + np.sqrt(1 - r * r) * b])


@pytest.mark.parametrize("r, reported", [(0.99, True), (0.989, False), (0.9999, True)])
def test_threshold_uses_N_over_N_minus_one(r, reported):
    assert mv_screen(_pair_with_correlation(r))[1] == ([(0, 1)] if reported else [])


def test_degenerate_shapes():
    with pytest.warns(RuntimeWarning):
        assert mv_screen(np.ones((4, 2))) == ([0, 1], [])
    with pytest.warns(RuntimeWarning):
        assert mv_screen(np.array([[1.0, 2.0, 3.0]])) == ([0, 1, 2], [])
    with pytest.raises(IndexError):
        mv_screen(np.arange(5.0))
    with pytest.raises(ValueError):
        mv_screen(np.ones((3, 3, 3)))
    with pytest.raises(TypeError):
        mv_screen([["a", "b"], ["c", "d"]])
    with pytest.raises(TypeError, match=r"mv_screen\(\) takes 1 positional argument but 2 were given"):
        mv_screen(1, 2)
    with pytest.warns(RuntimeWarning):
        assert mv_screen(MVdat=[[1, 2], [1, 3]]) == ([0], [])


def _numpy_screen(MVdat):
    """The screening written with NumPy's own calls: the oracle for results and warnings."""
    MVdat = np.array(MVdat)
    nu = MVdat.shape[1]
    const = [k for k in range(nu) if np.count_nonzero(np.diff(MVdat[:, k])) < 1]
    Z = (MVdat - np.mean(MVdat, axis=0)) / np.std(MVdat, axis=0)
    R = np.cov(Z, rowvar=False)
    pairs = [(j, k) for j in range(nu) for k in range(j + 1, nu) if R[j, k] > 0.9999]
    return const, pairs


def _with_warnings(f, X):
    with warnings.catch_warnings(record=True) as w:
        warnings.simplefilter("always")
        r = f(X)
    return r, [(x.category, str(x.message)) for x in w]


@pytest.mark.parametrize("X", [
    [[1.0], [1.0], [1.0]],                          # one constant column
    [[1.0, 2.0], [1.0, 3.0], [1.0, 5.0]],
    np.zeros((0, 3)),                               # no samples
    np.zeros((0, 1)),
    np.zeros((4, 0)),
    np.zeros((0, 0)),
    [[np.inf, 1.0], [np.inf, 2.0], [1.0, 3.0]],     # inf - inf in diff and centring
    [[np.nan, 1.0], [2.0, 2.0], [3.0, 5.0]],
    [[1e200, 1.0], [-1e200, 2.0], [3.0, 5.0]],      # squares overflow in the std
    [[1.7e308, 1.0], [-1.7e308, 2.0], [3.0, 5.0]],  # the differences overflow too
    [[1e-320, 1.0], [2e-320, 2.0], [0.0, 5.0]],     # the std underflows to zero
    [[1.0], [2.0]],
    [[True, False], [False, True], [True, True]],
    [[2**62, 1], [-2**62, 2], [2**62, 3]],
])
def test_results_and_warnings_are_numpys(X):
    assert _with_warnings(mv_screen, X) == _with_warnings(_numpy_screen, X)


def test_one_sample_warns_as_the_normalisation_does():
    # NumPy's cov would take the single row for one variable; the screening keeps the
    # columns as the variables, so every entry of R is NaN and no pair is reported.
    r, w = _with_warnings(mv_screen, [[1.0, 2.0, 3.0]])
    assert r == ([0, 1, 2], [])
    assert w == [(RuntimeWarning, "invalid value encountered in divide"),
                 (RuntimeWarning, "Degrees of freedom <= 0 for slice"),
                 (RuntimeWarning, "divide by zero encountered in divide")]


def test_warnings_follow_the_host_filters():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning, match="invalid value encountered in divide"):
            mv_screen(np.ones((4, 2)))
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            assert mv_screen(np.ones((4, 2))) == ([0, 1], [])
