"""The shared Python-facing layer: argument binding, errors, -O, generator, numerics."""
import copy
import re
import warnings
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pytest
import scipy.linalg

from velmorapid._core import _testing as t


# --- argument binding: CPython's own texts ---------------------------------------------

def _py_probe(a, b, c=None, d=None):
    return (a, b, c, d, d is not None)


@pytest.mark.parametrize("args, kwargs", [
    ((1,), {}),
    ((), {}),
    ((1, 2, 3, 4, 5), {}),
    ((1, 2), {"x": 1}),
    ((1, 2), {"a": 1}),
    ((1,), {"c": 3}),
    ((1, 2, 3, 4, 5), {"b": 2}),
    ((1, 2), {"x": 1, 7: 2}),  # a name that is not a string, behind an unknown one
])
def test_binding_errors_match_cpython(args, kwargs):
    with pytest.raises(TypeError) as ours:
        t.probe(*args, **kwargs)
    with pytest.raises(TypeError) as host:
        _py_probe(*args, **kwargs)
    assert str(ours.value).replace("probe", "_py_probe") == str(host.value)


def test_binding_fills_positions_and_keywords():
    assert t.probe(1, d=4, b=2) == (1, 2, None, 4, True)
    assert t.probe(b=2, a=1) == (1, 2, None, None, False)
    assert t.probe.__doc__ == "Probe of the argument binding."


def test_missing_three_uses_oxford_comma():
    from velmorapid.tools.segment_pick import segment_pick
    with pytest.raises(TypeError, match=r"^segment_pick\(\) missing 3 required positional arguments: "
                                        r"'SliceInd', 'k', and 'N'$"):
        segment_pick()


def test_assertions_follow_python_O(python_run):
    code = """
        from velmorapid._core import _testing as t
        try:
            t.check(False); print("skipped")
        except AssertionError as e:
            print("raised", e)
    """
    assert python_run(code).stdout.strip() == "raised check failed"
    assert python_run(code, optimize=True).stdout.strip() == "skipped"


@pytest.mark.parametrize("kind, exc, shown", [
    ("Value", ValueError, "a text"),
    ("Type", TypeError, "a text"),
    ("Index", IndexError, "a text"),
    ("Key", KeyError, "'a text'"),  # KeyError shows its key's repr
    ("ZeroDivision", ZeroDivisionError, "a text"),
    ("Assertion", AssertionError, "a text"),
    ("LinAlg", np.linalg.LinAlgError, "a text"),
    ("Memory", MemoryError, "a text"),
    ("Overflow", OverflowError, "a text"),
    ("UnboundLocal", UnboundLocalError, "a text"),
])
def test_core_errors_arrive_as_host_exceptions(kind, exc, shown):
    with pytest.raises(exc) as info:
        t.raise_error(kind, "a text")
    assert type(info.value) is exc and str(info.value) == shown


@pytest.mark.parametrize("category, cls", [("Runtime", RuntimeWarning), ("LinAlg", scipy.linalg.LinAlgWarning)])
def test_core_warnings_follow_the_host_filters(category, cls):
    with pytest.warns(cls, match="^a text$"):
        t.warn(category, "a text")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(cls, match="^a text$"):
            t.warn(category, "a text")
        warnings.simplefilter("ignore")
        t.warn(category, "a text")


# --- numerics ---------------------------------------------------------------------------

def _rank_deficient(rng, m, n, r):
    return rng.standard_normal((m, r)) @ rng.standard_normal((r, n))


@pytest.mark.parametrize("shape, rank", [((30, 5), 5), ((30, 5), 3), ((5, 30), 5), ((8, 8), 8), ((8, 8), 6)])
def test_lstsq_agrees_with_scipy_and_numpy(shape, rank):
    rng = np.random.default_rng(3)
    A = _rank_deficient(rng, *shape, rank)
    B = rng.standard_normal((shape[0], 2))
    x, res, r, sv = t.lstsq(A, B, "scipy")
    xs, ress, rs, svs = scipy.linalg.lstsq(A, B)
    np.testing.assert_allclose(x, xs, rtol=1e-9, atol=1e-11)
    assert r == rs
    np.testing.assert_allclose(sv, svs, rtol=1e-10, atol=1e-12)
    if len(ress):
        np.testing.assert_allclose(res, ress, rtol=1e-8)
    xn, resn, rn, _ = np.linalg.lstsq(A, B, rcond=None)
    x2, _, r2, _ = t.lstsq(A, B, "numpy")
    np.testing.assert_allclose(x2, xn, rtol=1e-9, atol=1e-11)
    assert r2 == rn


@pytest.mark.parametrize("shape, rank", [((300, 5), 5), ((300, 5), 3), ((8, 8), 8), ((8, 8), 6), ((5, 30), 5),
                                         ((2000, 12), 12), ((40, 1), 1)])
def test_tall_lstsq_is_numpys_minimum_norm_solution(shape, rank):
    rng = np.random.default_rng(4)
    A = _rank_deficient(rng, *shape, rank)
    B = rng.standard_normal((shape[0], 2))
    xn, resn, rn, svn = np.linalg.lstsq(A, B, rcond=None)
    x, res, r, sv = t.lstsq_tall(A, B, "numpy")
    np.testing.assert_allclose(x, xn, rtol=1e-9, atol=1e-11)
    assert r == rn
    np.testing.assert_allclose(sv, svn, rtol=1e-10, atol=1e-12 * svn[0])
    if len(resn):
        np.testing.assert_allclose(res, resn, rtol=1e-8)
    else:
        assert len(res) == 0
    # NumPy's driver does not converge on a non-finite matrix; a non-finite target reaches x
    for lstsq in (t.lstsq, t.lstsq_tall):
        with pytest.raises(np.linalg.LinAlgError, match="^SVD did not converge in Linear Least Squares$"):
            lstsq(np.where(A == A[0, 0], np.nan, A), B, "numpy")
        assert np.isnan(lstsq(A, np.where(B == B[0, 0], np.nan, B), "numpy")[0]).any()
        with pytest.raises(ValueError, match="infs or NaNs"):
            lstsq(A, np.where(B == B[0, 0], np.inf, B), "scipy")


@pytest.mark.parametrize("scale_A, scale_B", [(2.0**515, 1.0), (1e200, 1.0), (1e-200, 1.0), (1e-305, 1.0),
                                              (1.0, 1e300), (1.0, 1e-300), (1e160, 1e290)])
def test_lstsq_of_finite_data_far_from_unit_size(scale_A, scale_B):
    # NumPy's driver scales such data before it factors them: no overflow of a norm, no garbage from underflow
    rng = np.random.default_rng(5)
    A0, B0 = rng.standard_normal((200, 4)), rng.standard_normal((200, 2))
    xn, resn, rn, svn = np.linalg.lstsq(A0 * scale_A, B0 * scale_B, rcond=None)
    for lstsq in (t.lstsq, t.lstsq_tall):
        x, res, r, sv = lstsq(A0 * scale_A, B0 * scale_B, "numpy")
        np.testing.assert_allclose(x, xn, rtol=1e-12)
        np.testing.assert_allclose(sv, svn, rtol=1e-12)
        assert r == rn == 4
    x, res, *_ = t.lstsq_tall(A0 * scale_A, B0 * scale_B, "numpy")
    np.testing.assert_allclose(res, resn, rtol=1e-10)


def test_lstsq_rank_rules_differ():
    # singular values 1 and 3e-16: above SciPy's cut (eps), below NumPy's (eps * 40)
    U, _ = np.linalg.qr(np.random.default_rng(0).standard_normal((40, 2)))
    A = U @ np.diag([1.0, 3e-16])
    assert t.lstsq(A, np.ones((40, 1)), "scipy")[2] == scipy.linalg.lstsq(A, np.ones((40, 1)))[2] == 2
    assert t.lstsq(A, np.ones((40, 1)), "numpy")[2] == np.linalg.lstsq(A, np.ones((40, 1)), rcond=None)[2] == 1


def test_lu_solve_matches_scipy_and_reports_singularity():
    rng = np.random.default_rng(1)
    A = rng.standard_normal((6, 6))
    B = rng.standard_normal((6, 2))
    x, rcond = t.lu_solve(A, B)
    np.testing.assert_allclose(x, scipy.linalg.solve(A, B), rtol=1e-12)
    assert 0 < rcond < 1
    with pytest.raises(np.linalg.LinAlgError, match="Matrix is singular."):
        t.lu_solve(np.zeros((3, 3)), np.ones((3, 1)))
    with pytest.raises(ValueError, match="array must not contain infs or NaNs"):
        t.lu_solve(np.full((2, 2), np.nan), np.ones((2, 1)))


def _blocked_cases():
    """Matrices on both sides of the size where the factorization goes blocked: random ones, small integers
    with ties for the largest pivot, and a permutation."""
    rng = np.random.default_rng(9)
    ties = rng.integers(-2, 3, (33, 33)).astype(float) + 7 * np.eye(33)
    return {"random 6": rng.standard_normal((6, 6)), "random 40": rng.standard_normal((40, 40)),
            "random 200": rng.standard_normal((200, 200)), "ties 3": np.array([[2., 1, 1], [2, 3, 1], [-2, 1, 4]]),
            "ties 33": ties, "permutation 24": np.eye(24)[rng.permutation(24)]}


@pytest.mark.parametrize("name", _blocked_cases())
def test_lu_solve_and_its_rcond_match_lapack(name):
    A = _blocked_cases()[name]
    B = np.random.default_rng(3).standard_normal((len(A), 2))
    x, rcond = t.lu_solve(A, B)
    np.testing.assert_allclose(x, scipy.linalg.solve(A, B), rtol=1e-10, atol=1e-12 * np.abs(x).max())
    lu, piv, info = scipy.linalg.lapack.dgetrf(A)
    ref, info = scipy.linalg.lapack.dgecon(lu, np.abs(A).sum(axis=0).max(), norm="1")
    assert rcond == pytest.approx(ref, rel=1e-8)


@pytest.mark.parametrize("n, zero", [(3, "row 1"), (40, "column 30"), (40, "row 5"), (200, "column 150")])
def test_lu_solve_raises_for_an_exactly_zero_pivot(n, zero):
    A = np.random.default_rng(n).standard_normal((n, n))
    kind, at = zero.split()
    if kind == "row":
        A[int(at)] = 0.0
    else:
        A[:, int(at)] = 0.0
    with pytest.raises(np.linalg.LinAlgError, match="^Matrix is singular.$"):
        scipy.linalg.solve(A, np.ones(n))
    with pytest.raises(np.linalg.LinAlgError, match="^Matrix is singular.$"):
        t.lu_solve(A, np.ones((n, 1)))


def test_lu_solve_warns_like_scipy_when_ill_conditioned():
    A = np.array([[1.0, 1.0], [1.0, 1.0 + 1e-17 + 2e-16]])
    with pytest.warns(scipy.linalg.LinAlgWarning, match="Ill-conditioned matrix"):
        t.lu_solve(A, np.ones((2, 1)))


def test_generator_state_is_numpys_own():
    a, b = t.draw(1704, 7)
    after = np.random.get_state()[1].copy()
    np.random.seed(1704)
    np.testing.assert_array_equal(a, np.random.randn(7))
    np.testing.assert_array_equal(b, np.random.rand(7))
    np.testing.assert_array_equal(after, np.random.get_state()[1])


@pytest.mark.parametrize("sl", [
    slice(None), slice(2, None), slice(None, -2), slice(-100, 100), slice(None, None, -1),
    slice(5, 1, -2), slice(-1, -10, -3), slice(1, 1), slice(9, 2), slice(None, None, 4),
    slice(-3, None, -1), slice(100, -100, -7),
])
@pytest.mark.parametrize("n", [0, 1, 7])
def test_slice_indices_match_python(sl, n):
    start, stop, step, count = t.slice_indices(sl.start, sl.stop, sl.step, n)
    assert (start, stop, step) == sl.indices(n)
    assert count == len(range(n)[sl])


def test_index_errors_use_host_texts():
    assert t.array_index(-1, 5) == 4
    with pytest.raises(IndexError, match="index 5 is out of bounds for axis 0 with size 5"):
        t.array_index(5, 5)
    with pytest.raises(IndexError, match="list index out of range"):
        t.list_index(-6, 5)
    with pytest.raises(ValueError, match="slice step cannot be zero"):
        t.slice_indices(None, None, 0, 3)


@pytest.mark.parametrize("x", [0.5, 1.5, 2.5, -0.5, -1.5, 2.4999999999999996, 1e16 + 2, -3.5, 7.0])
def test_round_half_even(x):
    assert t.round_half_even(x) == round(x)


@pytest.mark.parametrize("n", [0, 1, 7, 8, 9, 127, 128, 129, 1000, 4097, 8193, 20000, 100001])
def test_pairwise_sum_is_numpys(n):
    x = np.random.default_rng(n).standard_normal(n) * 10 ** np.random.default_rng(n + 1).uniform(-8, 8, n)
    assert t.pairwise_sum(x) == np.sum(x)
    y = np.random.default_rng(n).standard_normal(n) + 0.1  # longer than a buffer: blocks matter
    assert t.pairwise_sum(y) == np.sum(y)


@pytest.mark.parametrize("n", [1, 2, 7, 64, 1000])
def test_real_fft_round_trip(n):
    x = np.random.default_rng(n).standard_normal(n)
    X = t.rfft(x)
    np.testing.assert_allclose(X, np.fft.rfft(x), rtol=1e-12, atol=1e-12)
    np.testing.assert_allclose(t.irfft(X, n), x, rtol=1e-12, atol=1e-12)


@pytest.mark.parametrize("N, n, m, K", [(1, 1, 1, 0), (5, 8, 3, 2), (7, 7, 2, 3), (6, 8, 4, 10), (1000, 1024, 4, 22)])
def test_circular_correlations_at_small_lags(N, n, m, K):
    """sum_t x_r[t] x_s[(t + k) mod n] of zero-extended channels, for r <= s and k = -K..K
    (lags beyond n wrap around); channels of very different scale keep their own accuracy."""
    X = np.random.default_rng(N + m).standard_normal((N, m)) * 10.0 ** (4 * np.arange(m) - 6)
    got = t.circular_correlations(X, n, K)
    Z = np.vstack([X, np.zeros((n - N, m))])
    pairs = [(r, s) for r in range(m) for s in range(r, m)]
    want = np.array([[Z[:, r] @ np.roll(Z[:, s], -k) for r, s in pairs] for k in range(-K, K + 1)])
    assert got.shape == (2 * K + 1, len(pairs))
    norm = np.linalg.norm(X, axis=0)
    scale = np.array([norm[r] * norm[s] for r, s in pairs])  # FFT rounding goes with it
    assert np.max(np.abs(got - want) / scale) < 1e-13


def test_equal_channels_have_equal_correlations_to_the_bit():
    """Copies (also negated or scaled by a power of two) give correlations equal to the bit,
    autocorrelations exactly even: a solve then sees exactly equal regressors."""
    x = np.random.default_rng(3).standard_normal((300, 2))
    X = np.column_stack([x[:, 0], -4 * x[:, 0], x[:, 1]])
    c = t.circular_correlations(X, 512, 5)  # pairs 00 01 02 11 12 22
    assert np.array_equal(c[:, 0], c[::-1, 0]) and np.array_equal(c[:, 5], c[::-1, 5])
    assert np.array_equal(c[:, 1], -4 * c[:, 0]) and np.array_equal(c[:, 3], 16 * c[:, 0])
    assert np.array_equal(c[:, 4], -4 * c[:, 2])


@pytest.mark.parametrize("n, exc", [(0, ValueError), (2**31, MemoryError), (2**40, MemoryError)])
def test_real_fft_lengths_the_plans_cannot_take(n, exc):
    with pytest.raises(exc):
        t.irfft(np.ones(1), n)
    if n > 0:
        with pytest.raises(exc):
            t.circular_correlations(np.ones((1, 1)), n, 0)  # the buffered plans


def _python_unpack(obj, starred):
    if starred:
        a, b, *_ = obj
        return (a, b)
    a, b, c = obj
    return (a, b, c)


@pytest.mark.parametrize("starred", [False, True])
@pytest.mark.parametrize("obj", [[1, 2, 3], (1, 2), [1, 2, 3, 4], [1], None, 5, "abc", "ab", np.arange(3.0),
                                 np.zeros((1, 3)), range(10)])
def test_unpack_is_the_hosts(obj, starred):
    ours = (lambda o: t.unpack_at_least(o, 2)) if starred else (lambda o: t.unpack(o, 3))
    try:
        expected = _python_unpack(obj, starred)
    except Exception as e:  # noqa: BLE001 - the host's own error is the oracle
        with pytest.raises(type(e), match="^" + re.escape(str(e)) + "$"):
            ours(obj)
    else:
        got = ours(obj)
        assert len(got) == len(expected)
        for g, e in zip(got, expected):
            assert np.array_equal(g, e) and type(g) is type(e)


def test_collaborators_are_read_from_the_module_at_each_call(monkeypatch):
    import velmorapid.loopsim as mod
    fn, ours = t.look_up("velmorapid.loopsim", "c2dm2", "vqcommon_filters")
    assert fn is mod.c2dm2 and ours
    spy = lambda *a: None  # noqa: E731
    monkeypatch.setattr(mod, "c2dm2", spy)
    fn, ours = t.look_up("velmorapid.loopsim", "c2dm2", "vqcommon_filters")
    assert fn is spy and not ours
    monkeypatch.delattr(mod, "c2dm2")
    with pytest.raises(NameError, match="^name 'c2dm2' is not defined$"):
        t.look_up("velmorapid.loopsim", "c2dm2", "vqcommon_filters")


def test_a_name_is_ours_only_when_it_holds_our_own_function(monkeypatch):
    import velmorapid.loopsim as mod
    fn, ours = t.look_up("velmorapid.loopsim", "c2dm2", "no_such_core_module")  # a routine not built yet
    assert fn is mod.c2dm2 and not ours
    monkeypatch.setattr(mod, "not_in_core", None, raising=False)
    assert t.look_up("velmorapid.loopsim", "not_in_core", "vqcommon_filters") == (None, False)


# --- host numbers: the host's own arithmetic and formatting ------------------------------------

HOST_OPERATIONS = {
    "a + b": lambda a, b: a + b,
    "a - b": lambda a, b: a - b,
    "a * b": lambda a, b: a * b,
    "a / b": lambda a, b: a / b,
    "-a": lambda a, b: -a,
    "abs(a)": lambda a, b: abs(a),
    "a < b": lambda a, b: bool(a < b),
    "1 / a": lambda a, b: 1 / a,
    "0.25 * a": lambda a, b: 0.25 * a,
    "a / 2": lambda a, b: a / 2,
    "sqrt(a)": lambda a, b: np.sqrt(a),
    "floor(a)": lambda a, b: np.floor(a),
    "round(a / b)": lambda a, b: round(a / b),
    "int(a)": lambda a, b: int(a),
    "a += b": lambda a, b: _in_place_add(copy.copy(a), b),
    "%.3f % a": lambda a, b: "%.3f" % a,
    "format(a, '.3f')": lambda a, b: format(a, ".3f"),
    "f'{a} {b}'": lambda a, b: f"{a} {b}",
}


def _in_place_add(a, b):
    a += b
    return a


def _host_outcome(f, *args):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            r = ("ok", f(*args))
            r = r + (type(r[1]),)
        except Exception as e:  # noqa: BLE001 - the error itself is compared
            r = ("error", type(e), str(e))
    return repr(r), [str(w.message) for w in caught]


@pytest.mark.parametrize("a, b", [
    (3, 4), (7, 0), (0, 0), (2.5, -1.0), (1.0, 0.0), (np.float64(0), np.float64(0)), (np.float64(-2), 3),
    (Fraction(1, 3), 2), (Decimal("2.6755"), Decimal(3)), (Decimal(1), 0.5), (-4.0, 2), (np.nan, 1.0),
    ("ab", 2), (None, 1), ((1.5,), 2), (np.array([1.0, 2.0]), np.array([0.0, 1.0])), (10**400, 1),
    (5, 2), (7, 2), (-1, 2), (np.inf, 2), ("12", 1), (np.array(5.0), 2),
    (np.array([1, 2]), np.array([[1], [2]])), (np.array([1, 2]), 0.5), ([1], [2]),
])
def test_host_numbers_are_the_hosts(a, b):
    for op, f in HOST_OPERATIONS.items():
        assert _host_outcome(t.host_number, op, a, b) == _host_outcome(f, a, b), op
