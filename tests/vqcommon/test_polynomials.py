"""vqcommon.utilities zero-order hold (c2dm2, d2cm2) and root stabilisation (stabpoly)."""
import numpy as np
import pytest
import scipy.signal as ss

from vqcommon.utilities import c2dm2, d2cm2, stabpoly

Ti, Td, K = 20.0, 3.0, 1.5

C2D_CASES = {
    "first order": ([2.0], [10.0, 1.0], 1.0),
    "first order, num with leading 0": ([0.0, 2.0], [10.0, 1.0], 1.0),
    "second order, real poles": ([1.0], [1.0, 3.0, 2.0], 0.5),
    "second order, complex poles": ([0.5, 1.0], [4.0, 0.8, 1.0], 2.0),
    "second order, repeated pole": ([1.0], [1.0, 2.0, 1.0], 1.0),
    "third order": ([1.0, 2.0, 3.0], [1.0, 0.5, 2.0, 0.1], 1.0),
    "lead-lag": ([5.0, 1.0], [2.0, 1.0], 1.0),
    "PID with derivative filter": ([K * Ti * Td, K * Ti, K], [0.1 * Td * Ti, Ti, 0.0], 1.0),
    "integrator with lag": ([0.0, 0.0, 2.0], [10.0, 1.0, 0.0], 1.0),
    "double integrator": ([1.0], [1.0, 0.0, 0.0], 0.1),
    "den with leading zero": ([1.0, 1.0], [0.0, 2.0, 1.0], 1.0),
    "both with leading zeros": ([0.0, 0.0, 3.0], [0.0, 0.0, 5.0, 1.0], 10.0),
    "long sample time": ([1.0], [30.0, 11.0, 1.0], 60.0),
}


def _close(ours, ref):
    ref = np.ravel(ref)
    np.testing.assert_allclose(ours, ref, rtol=1e-10, atol=1e-12 * np.abs(ref).max())


@pytest.mark.filterwarnings("ignore::scipy.signal.BadCoefficients")  # SciPy's, on exact zeros
@pytest.mark.parametrize("num, den, T", C2D_CASES.values(), ids=C2D_CASES.keys())
def test_c2dm2_matches_cont2discrete_zoh(num, den, T):
    numd, dend = c2dm2(num, den, T, "zoh")
    rnum, rden, _ = ss.cont2discrete((num, den), T, method="zoh")
    # as long as den; leading zeros of den come back as trailing zeros (the same polynomials)
    n = len(np.trim_zeros(np.asarray(den), "f"))
    assert numd.ndim == dend.ndim == 1 and len(numd) == len(dend) == len(den)
    assert dend[0] == 1.0
    assert not numd[n:].any() and not dend[n:].any()
    _close(numd[:n], rnum)
    _close(dend[:n], rden)
    if den[-1] != 0.0:  # the static gain is kept
        assert np.isclose(numd.sum() / dend.sum(), num[-1] / den[-1], rtol=1e-9)


def test_c2dm2_method_may_be_omitted_and_lists_or_arrays_agree():
    a = c2dm2([0, 2], [10, 1], 1)
    b = c2dm2(np.array([0.0, 2.0]), np.array([[10.0, 1.0]]), np.float64(1.0), "zoh")
    for x, y in zip(a, b):
        np.testing.assert_array_equal(x, y)


@pytest.mark.parametrize("num, den, expected", [
    ([3.0], [2.0], [1.5]),
    ([0.0, 3.0], [0.0, 2.0], [1.5, 0.0]),
    ([0.0, 1.0], [0.0, 1.0], [1.0, 0.0]),   # unit gain, as the filtered-PV loops rely on
    ([0.0], [0.0, 4.0], [0.0, 0.0]),
])
def test_c2dm2_static_gain(num, den, expected):
    numd, dend = c2dm2(num, den, 1.0)
    np.testing.assert_array_equal(numd, expected)
    np.testing.assert_array_equal(dend, [1.0] + [0.0] * (len(den) - 1))


@pytest.mark.parametrize("Rc", [[0.0, 20.0, 0.0], [0.0, 0.0, 20.0, 0.0]], ids=["Td = 0", "Foxboro, Td = 0"])
def test_c2dm2_rows_sharing_a_denominator_keep_its_length(Rc):
    """Controller rows on one den (Tc/Rc, Sc/Rc) and with the process's own den stay addable."""
    Tc, Sc = [0.0, 1.5], [0.0, 30.0, 1.5]
    (Tcd, Rcd1), (Scd, Rcd) = c2dm2(Tc, Rc, 1.0, "zoh"), c2dm2(Sc, Rc, 1.0, "zoh")
    assert len(Tcd) == len(Rcd1) == len(Scd) == len(Rcd) == len(Rc)
    np.testing.assert_array_equal(Rcd1, Rcd)
    # PI controller 1.5 (1 + 1 / (20 s)) held over one sample: (1.5 - 1.425 q^-1) / (1 - q^-1)
    np.testing.assert_allclose(Scd[:2], [1.5, -1.425], rtol=1e-12)
    np.testing.assert_allclose(Rcd[:2], [1.0, -1.0], rtol=1e-12)


def test_c2dm2_all_zero_numerator():
    numd, dend = c2dm2([0.0, 0.0], [10.0, 1.0], 1.0)
    np.testing.assert_array_equal(numd, [0.0, 0.0])
    assert dend[0] == 1.0


def test_c2dm2_step_response_of_first_order_lag():
    """2/(10s + 1) sampled at 1: step response 2(1 - e^-0.1k), one sample late."""
    numd, dend = c2dm2([0, 2], [10, 1], 1, "zoh")
    y = ss.lfilter(numd, dend, np.ones(50))
    k = np.arange(50)
    np.testing.assert_allclose(y, 2 * (1 - np.exp(-0.1 * k)), rtol=1e-12, atol=1e-14)


RT_CASES = {
    "first order": ([0.0, 0.2], [1.0, 0.1], 1.0),
    "first-order integrator": ([0.0, 0.5], [1.0, 0.0], 2.0),
    "second order, real poles": ([0.0, 1.0, 2.0], [1.0, 3.0, 2.0], 1.0),
    "second order, repeated pole": ([0.0, 0.3, 0.25], [1.0, 1.0, 0.25], 0.5),
    "second order, complex poles": ([0.0, 1.0, 2.0], [1.0, 0.4, 2.0], 1.0),
    "second order with a zero at s = 0": ([0.0, 1.0, 0.0], [1.0, 0.7, 0.1], 3.0),
    "biproper second order": ([0.5, 1.0, 2.0], [1.0, 3.0, 2.0], 1.0),
}


@pytest.mark.parametrize("num, den, T", RT_CASES.values(), ids=RT_CASES.keys())
def test_d2cm2_inverts_c2dm2(num, den, T):
    numd, dend = c2dm2(num, den, T, "zoh")
    numc, denc = d2cm2(list(numd), list(dend), T, "zoh")
    assert len(numc) == len(denc) == len(den) and denc[0] == 1.0
    np.testing.assert_allclose(denc, den, rtol=1e-9, atol=1e-12)
    np.testing.assert_allclose(numc, num, rtol=1e-9, atol=1e-12)
    if num[0] == 0.0:
        assert numc[0] == 0.0  # exactly: a discrete numerator starting with 0 is strictly proper


def test_d2cm2_call_form_of_the_reduction():
    """[0, b1] over [1, a1] given as host lists holding array elements."""
    b1, a1 = np.array([0.19032516392808]), np.array([-0.9048374180359595])
    numc, denc = d2cm2([0, b1[0]], [1, a1[0]], 1.0, "zoh")
    np.testing.assert_allclose(denc, [1.0, 0.1], rtol=1e-12)
    np.testing.assert_allclose(numc, [0.0, 0.2], rtol=1e-10)
    assert numc[0] == 0.0


STAB_CASES = {
    "real root outside": [1.0, -2.5, 1.0],
    "complex pair outside": [1.0, -1.0, 1.25],
    "mixed, fourth order": [1.0, -3.1, 2.0, 0.6, -0.3],
    "leading coefficient not 1": [2.0, -5.0, 2.0],
    "integers": [1, -3, 2],
    "one root just outside, tenth order": list(np.real(np.poly([1.0005, 0.9, 0.5 + 0.5j, 0.5 - 0.5j, -0.8, 0.2,
                                                                  -0.3, 0.6j, -0.6j, 0.05]))),
}


@pytest.mark.parametrize("p", STAB_CASES.values(), ids=STAB_CASES.keys())
def test_stabpoly_reflects_roots_outside_the_unit_circle(p):
    q = stabpoly(p)
    assert q.shape == (len(p),) and q[0] == p[0]
    r = np.roots(p)
    expected = np.where(np.abs(r) > 1, 1 / np.conj(r), r)
    np.testing.assert_allclose(q, p[0] * np.poly(expected).real, rtol=1e-10, atol=1e-12)
    assert np.all(np.abs(np.roots(q)) <= 1 + 1e-12)


@pytest.mark.parametrize("p", [
    [1.0, -0.5, 0.06],
    [1.0, -1.6, 0.8, -0.1],
    [1.0],
    [1.0, 0.0, 0.0],       # roots at 0
    [1.0, -1.0],           # a root on the circle stays
    [1.0, 0.1 + 1e-17, 0.3],
    np.real(np.poly([0.9995, 0.9995j, -0.9995j, 0.5])),  # inside the circle but near it: roots solved
    np.real(np.poly([0.99, 0.95 * np.exp(2j), 0.95 * np.exp(-2j), -0.9, 0.3, -0.2, 0.7, 0.8, 0.1, 0.0])),
])
def test_stabpoly_leaves_stable_input_bit_identical(p):
    p = np.asarray(p, dtype=float)
    q = stabpoly(p)
    assert q.tobytes() == p.tobytes()


@pytest.mark.parametrize("call, exc, text", [
    (lambda: c2dm2([], [1.0, 1.0], 1.0), ValueError, "numerator is empty"),
    (lambda: c2dm2([1.0], [], 1.0), ValueError, "denominator is empty"),
    (lambda: c2dm2([1.0], [0.0, 0.0], 1.0), ValueError, "all zero"),
    (lambda: c2dm2([1.0], [np.nan, 1.0], 1.0), ValueError, "NaN"),
    (lambda: c2dm2([np.inf], [1.0, 1.0], 1.0), ValueError, "NaN or infinite"),
    (lambda: c2dm2([1.0, 0.0, 0.0], [1.0, 1.0], 1.0), ValueError, "improper"),
    (lambda: c2dm2([1.0], [1.0, 1.0], 0.0), ValueError, "sample time"),
    (lambda: c2dm2([1.0], [1.0, 1.0], np.nan), ValueError, "sample time"),
    (lambda: c2dm2([1.0], [1.0, 1.0], 1.0, "tustin"), ValueError, "zoh"),
    (lambda: c2dm2([1.0], [1.0, 1.0], 1.0, 3), TypeError, "string"),
    (lambda: c2dm2(["a"], [1.0, 1.0], 1.0), TypeError, "real numbers"),
    (lambda: c2dm2(None, [1.0, 1.0], 1.0), TypeError, "not None"),
    (lambda: c2dm2([1.0], [[1.0, 1.0], [1.0, 2.0]], 1.0), ValueError, "one-dimensional"),
    (lambda: c2dm2([1.0], [1.0, 1.0], [1.0, 2.0]), ValueError, "single number"),
    (lambda: d2cm2([0.0, 1.0], [1.0, 0.5], 1.0), ValueError, "no real continuous-time equivalent"),
    (lambda: d2cm2([0.0, 1.0, 1.0], [1.0, 0.5, -0.2], 1.0), ValueError, "no real continuous-time equivalent"),
    (lambda: d2cm2([0.0, 1.0], [1.0, 0.5, 0.2, 0.1], 1.0), ValueError, "first- and second-order"),
    (lambda: d2cm2([0.0, 1.0], [0.0, 1.0], 1.0), ValueError, "first denominator coefficient"),
    (lambda: d2cm2([0.0, 1.0, 2.0], [1.0, -0.5], 1.0), ValueError, "longer"),
    (lambda: d2cm2([0.0, 1.0], [1.0, np.nan], 1.0), ValueError, "NaN"),
    (lambda: stabpoly([]), ValueError, "empty"),
    (lambda: stabpoly([0.0, 1.0]), ValueError, "leading coefficient"),
    (lambda: stabpoly([1.0, np.nan]), ValueError, "NaN"),
    (lambda: stabpoly("1, 2"), TypeError, "real numbers"),
])
def test_bad_input_raises_with_a_clear_text(call, exc, text):
    with pytest.raises(exc, match=text):
        call()
