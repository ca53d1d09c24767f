"""Screening of data matrices for constant and fully correlated columns."""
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
