"""Three-order segmented FFT least-squares estimator `lsqfft_tri`.

The oracle is the fit written out in the time domain: for every model order m
(the order plus one lags), every cut and delay-shifted segment contributes its
in-segment equations t = m-1 .. len-1 (all lags inside the segment), each squared
error weighted by the segment's FFT length; one weighted least-squares solve over
all segments gives the model.  The start and end pulses of the estimator take up
exactly the other equations of each circular frame, so both must agree.
"""
import re
import warnings

import numpy as np
import pytest
import scipy.linalg
import scipy.signal

from velmorapid.tools.lsqfft_tri import lsqfft_tri

NINI = 60  # samples skipped at the start of the first segment


def fft_length(n):
    return 1 << int(np.ceil(np.log2(n))) if n > 1 else 1


def cut_segments(U, Y, SlInd, Delay):
    """The estimator's windows: first one without its first 60 samples, inputs
    shifted down by their delays inside each window."""
    U = np.array(U, dtype=float)
    Y = np.array(Y, dtype=float)
    segs = []
    for k, (s1, s2) in enumerate(SlInd):
        lo = s1 - 1 + (NINI if k == 0 else 0)
        u = U[lo:s2]  # a view: the shift writes through, as in the estimator
        y = Y[lo:s2, 0].copy()
        if Delay is not None:
            for j, d in enumerate(Delay):
                u[:, j] = np.r_[np.zeros(d), u[: len(u) - d, j]]
        segs.append((u.copy(), y, fft_length(len(y))))
    return segs


def oracle(U, Y, SlInd, orders, Delay=None):
    segs = cut_segments(U, Y, SlInd, Delay)
    nuo = segs[0][0].shape[1]
    out = []
    for order in orders:
        m = order + 1
        rows, rhs = [], []
        for u, y, N1 in segs:
            t = np.arange(m - 1, len(y))
            cols = [y[t - i] for i in range(1, m)]
            cols += [u[t - j, k] for k in range(nuo) for j in range(m)]
            w = np.sqrt(N1)
            rows.append(w * np.column_stack(cols))
            rhs.append(-w * y[t])
        x = scipy.linalg.lstsq(np.vstack(rows), np.concatenate(rhs))[0]
        out += [np.r_[1.0, x[: m - 1]], -x[m - 1:].reshape(nuo, m)]
    return out


def plant_data(nuo, N=2400, seed=1):
    """A stable multi-input process with dead times and coloured output noise."""
    rng = np.random.default_rng(seed)
    U = np.sign(rng.standard_normal((N, nuo)))
    U = np.repeat(U[: N // 4 + 1], 4, axis=0)[:N] + 0.3 * rng.standard_normal((N, nuo))
    y = np.zeros(N)
    for k in range(nuo):
        d = 2 + k
        b = [0.0] * d + [0.4 / (k + 1), 0.2]
        y += scipy.signal.lfilter(b, [1.0, -1.3, 0.42], U[:, k])
    y += scipy.signal.lfilter([1.0], [1.0, -0.6], 0.05 * rng.standard_normal(N))
    return U, y[:, None]


CASES = {
    # name: (inputs, SlInd, Delay, orders)
    "one unpadded segment": (1, [[1, 1084]], None, (2, 3, 5)),
    "one padded segment, delay": (1, [[1, 1060]], [3], (2, 3, 5)),
    "one short-padded segment": (1, [[1, 1080]], None, (2, 3, 5)),
    "three inputs, one segment, high orders": (3, [[101, 1160]], [5, 3, 3], (12, 16, 22)),
    "three segments, no delay": (3, [[1, 700], [801, 1312], [1400, 2300]], None, (2, 3, 5)),
    "three segments, delays, high orders": (
        3, [[1, 700], [801, 1312], [1400, 1900], [2000, 2350]], [5, 3, 0], (12, 16, 22)),
    "rows past the end and counted from the end, as slices are": (
        2, [[1, 700], [2001, 9999], [-300, -1]], [2, 1], (2, 3, 5)),
    "one input, segments out of time order": (
        1, [[1200, 1700], [1, 300], [400, 655]], [2], (12, 16, 22)),
}


@pytest.mark.parametrize("case", CASES, ids=list(CASES))
def test_models_equal_weighted_time_domain_fit(case):
    nuo, SlInd, Delay, orders = CASES[case]
    U, Y = plant_data(nuo)
    got = lsqfft_tri(U, Y, SlInd, *orders, Delay)
    want = oracle(U, Y, SlInd, orders, Delay)
    assert len(got) == 6
    for g, w in zip(got, want):
        assert g.dtype == np.float64 and g.shape == w.shape
        np.testing.assert_allclose(g, w, rtol=0, atol=1e-8)
    for A in got[0::2]:
        assert A[0] == 1.0


def test_segment_weight_is_the_fft_length():
    """A 513-sample window weighs its equations by 1024, a 512-sample one by 512:
    an unweighted fit is a different model."""
    U, Y = plant_data(1)
    SlInd = [[1, 572], [1001, 1513]]
    A1 = lsqfft_tri(U, Y, SlInd, 2, 2, 2)[0]
    np.testing.assert_allclose(A1, oracle(U, Y, SlInd, [2])[0], rtol=0, atol=1e-10)
    segs = cut_segments(U, Y, SlInd, None)
    rows, rhs = [], []
    for u, y, _ in segs:
        t = np.arange(2, len(y))
        rows.append(np.column_stack([y[t - 1], y[t - 2], u[t, 0], u[t - 1, 0], u[t - 2, 0]]))
        rhs.append(-y[t])
    unweighted = np.r_[1.0, np.linalg.lstsq(np.vstack(rows), np.concatenate(rhs), rcond=None)[0][:2]]
    assert np.max(np.abs(A1 - unweighted)) > 1e-6


def test_high_order_model_agrees_with_lsqfft_seg():
    """lsqfft_seg skips 80 samples of its first segment, lsqfft_tri 60: start the
    segmented estimator's first row 20 samples earlier to give it the same windows."""
    from velmorapid.tools.lsqfft_seg import lsqfft_seg

    U, Y = plant_data(3)
    SlInd = np.array([[101, 900], [1001, 1512], [1601, 2300]])
    Delay = [3, 1, 2]
    tri = lsqfft_tri(U, Y, SlInd, 10, 10, 10, Delay)
    seg_rows = SlInd.copy()
    seg_rows[0, 0] -= 20
    Ap, Bp = lsqfft_seg(U, Y, seg_rows, 10, Delay)
    np.testing.assert_allclose(tri[4], Ap, rtol=1e-9, atol=1e-11)
    np.testing.assert_allclose(tri[5], Bp, rtol=1e-9, atol=1e-11)
    for k in (0, 2):
        np.testing.assert_allclose(tri[k], tri[4], rtol=0, atol=0)
        np.testing.assert_allclose(tri[k + 1], tri[5], rtol=0, atol=0)


# ---------------------------------------------------------------- physical checks

def first_order_data(N=6000, dead=4, seed=3):
    """Gain 2, time constant 10 samples, one sample of hold plus `dead` samples."""
    rng = np.random.default_rng(seed)
    u = np.repeat(np.sign(rng.standard_normal(N // 20 + 1)), 20)[:N]
    a = np.exp(-1 / 10)
    y = scipy.signal.lfilter([0.0] * (1 + dead) + [2 * (1 - a)], [1.0, -a], u)
    y += 0.01 * rng.standard_normal(N)
    return u[:, None], y[:, None]


def step_time_constant(A, B):
    """Gain and the sample at which the step response reaches 63.2 % of it."""
    s = scipy.signal.lfilter(B[0], A, np.ones(400))
    gain = B[0].sum() / A.sum()
    k = np.argmax(s >= 0.632 * gain)
    t63 = k - 1 + (0.632 * gain - s[k - 1]) / (s[k] - s[k - 1])
    return gain, t63


@pytest.mark.parametrize("Delay, extra", [(None, 4), ([4], 0)])
def test_first_order_process_is_recovered_by_all_three_models(Delay, extra):
    u, y = first_order_data()
    SlInd = [[1, 1900], [2101, 4000], [4301, 6000]]
    res = lsqfft_tri(u, y, SlInd, 12, 16, 22, Delay)
    for A, B in zip(res[0::2], res[1::2]):
        gain, t63 = step_time_constant(A, B)
        assert gain == pytest.approx(2.0, rel=0.05)
        # the response starts after the hold and the dead time not in Delay
        assert t63 - extra == pytest.approx(10.0, rel=0.05)


def test_junk_outside_the_segments_changes_nothing():
    U, Y = plant_data(3)
    SlInd = [[201, 900], [1001, 1512], [1601, 2300]]
    Delay = [5, 3, 3]
    clean = lsqfft_tri(U, Y, SlInd, 2, 3, 5, Delay)
    used = np.zeros(len(Y), bool)
    for k, (s1, s2) in enumerate(SlInd):
        used[s1 - 1 + (NINI if k == 0 else 0): s2] = True
    Uj, Yj = U.copy(), Y.copy()
    Uj[~used] = np.nan
    Yj[~used] = 1e300
    for a, b in zip(clean, lsqfft_tri(Uj, Yj, SlInd, 2, 3, 5, Delay)):
        np.testing.assert_array_equal(a, b)


def test_caller_data_and_generator_are_untouched():
    U, Y = plant_data(3)
    U0, Y0 = U.copy(), Y.copy()
    SlInd = np.array([[1, 700], [650, 1300]])  # overlapping: the second sees shifted rows
    Delay = np.array([[5, 3, 3]])[0]
    np.random.seed(11)
    state = np.random.get_state()
    first = lsqfft_tri(U, Y, SlInd, 2, 3, 5, Delay)
    after = np.random.get_state()
    assert state[0] == after[0] and all(np.array_equal(a, b) for a, b in zip(state[1:], after[1:]))
    np.testing.assert_array_equal(U, U0)
    np.testing.assert_array_equal(Y, Y0)
    # lists work like arrays, and repeated calls give the same results
    for a, b in zip(first, lsqfft_tri(U.tolist(), Y.tolist(), SlInd.tolist(), 2, 3, 5, list(Delay))):
        np.testing.assert_array_equal(a, b)
    for a, b in zip(first, oracle(U, Y, SlInd, (2, 3, 5), Delay)):
        np.testing.assert_allclose(a, b, rtol=0, atol=1e-8)
    kept = [r.copy() for r in first]
    for r in first:
        r[...] = 0  # the results are the caller's own arrays
    for a, b in zip(kept, lsqfft_tri(U, Y, SlInd, 2, 3, 5, Delay)):
        np.testing.assert_array_equal(a, b)


def test_result_shapes_and_default_delay():
    U, Y = plant_data(3)
    SlInd = [[1, 700], [801, 1312]]
    res = lsqfft_tri(U, Y, SlInd, 12, 16, 22)
    assert [r.shape for r in res] == [(13,), (3, 13), (17,), (3, 17), (23,), (3, 23)]
    same = lsqfft_tri(U=U, Y=Y, SlInd=SlInd, n1=12, n2=16, n=22, Delay=None)
    zeros = lsqfft_tri(U, Y, SlInd, 12, 16, Delay=[0, 0, 0], n=22)
    for a, b, c in zip(res, same, zeros):
        np.testing.assert_array_equal(a, b)
        np.testing.assert_array_equal(a, c)
    # equal and unordered lower orders pass; order 0 gives A = [1]
    A1, B1, A2, B2, A3, B3 = lsqfft_tri(U, Y, SlInd, 3, 0, 3)
    np.testing.assert_array_equal(A1, A3)
    np.testing.assert_array_equal(B1, B3)
    np.testing.assert_array_equal(A2, [1.0])
    np.testing.assert_allclose(B2, oracle(U, Y, SlInd, [0])[1], rtol=0, atol=1e-10)


# ---------------------------------------------------------------- checks and errors

@pytest.fixture(scope="module")
def data():
    U, Y = plant_data(2, N=600)
    return U, Y, [[1, 300], [401, 600]]


def test_help_text_names_parameters_and_results():
    doc = lsqfft_tri.__doc__
    for word in ("U:", "Y:", "SlInd:", "n1:", "n2:", "n:", "Delay:", "A1:", "B1:", "A2:", "B2:",
                 "A3:", "B3:", "Delays are NOT included"):
        assert word in doc


@pytest.mark.parametrize("args, kwargs", [
    ((1, 2, 3, 4, 5), {}),
    ((1, 2, 3, 4, 5, 6, 7, 8), {}),
    ((1, 2, 3, 4, 5), {"m": 1}),
    ((1, 2, 3, 4, 5, 6), {"U": 1}),
    ((1, 2, 3, 4, 5), {"Delay": None}),
])
def test_wrong_calls_raise_type_error_naming_the_function(args, kwargs):
    with pytest.raises(TypeError, match="lsqfft_tri"):
        lsqfft_tri(*args, **kwargs)


@pytest.mark.parametrize("n1, n2, n, message", [
    (6, 2, 5, "n must be greater than or equal to n1"),
    (2, 6, 5, "n must be greater than or equal to n2"),
    (7, 6, 5, "n must be greater than or equal to n1"),
])
def test_order_assertions_come_before_data_errors(n1, n2, n, message):
    with pytest.raises(AssertionError, match=f"^{message}$"):
        lsqfft_tri(None, None, [], n1, n2, n, 3)


def test_delay_length_assertion(data):
    U, Y, SlInd = data
    for Delay in ([1], [1, 2, 3]):
        with pytest.raises(AssertionError, match="^The length of Delay must be equal to the number of inputs$"):
            lsqfft_tri(U, Y, SlInd, 2, 3, 5, Delay)
    lsqfft_tri(U, Y, SlInd, 2, 3, 5, np.array([[1, 2], [3, 4]])[1])


def test_empty_segment_list_names_the_unassigned_matrix(data):
    U, Y, _ = data
    for SlInd in ([], np.zeros((0, 2), np.int64)):
        with pytest.raises(UnboundLocalError, match="'JhJ1'"):
            lsqfft_tri(U, Y, SlInd, 2, 3, 5)


@pytest.mark.parametrize("change, exc, match", [
    (dict(Delay=3), TypeError, "has no len"),
    (dict(U=np.arange(600.0), Delay=[1]), IndexError, None),
    (dict(U=np.arange(600.0), Delay=None), ValueError, "not enough values to unpack"),
    (dict(U=np.zeros((600, 2, 1))), ValueError, "too many values to unpack"),
    (dict(U=None, Delay=None), ValueError, "not enough values to unpack"),
    (dict(n="5"), TypeError, None),
    (dict(n=5.0, n1=2.0, n2=3.0), TypeError, "cannot be interpreted as an integer"),
    (dict(SlInd=[[1, 300, 4]]), ValueError, "too many values to unpack"),
    (dict(SlInd=[[1]]), ValueError, "not enough values to unpack"),
    (dict(SlInd=[1, 300]), TypeError, "cannot unpack non-iterable"),
    (dict(SlInd=[[1.0, 300]]), TypeError, "slice indices must be integers"),
    (dict(Y=np.arange(600.0)), IndexError, "too many indices"),
    (dict(Y=np.zeros((600, 2))), ValueError, None),
    (dict(Y=np.zeros((500, 1))), ValueError, None),
    (dict(Delay=[1.5, 2]), TypeError, "integer"),
    (dict(Delay=[1, "2"]), TypeError, "integer"),
    (dict(Delay=[True, 0]), TypeError, "integer"),  # NumPy makes no zeros of a truth value
    (dict(Delay=np.array([False, True])), TypeError, "integer"),
    (dict(Delay=[-1, 2]), ValueError, "negative dimensions"),
    (dict(Delay=[241, 0]), ValueError, "could not broadcast"),
    (dict(SlInd=[[1, 60]]), ValueError, None),
    (dict(SlInd=[[1, 300], [200, 100]]), ValueError, None),
    (dict(SlInd=[[1, 65]]), IndexError, None),    # 5 samples: too short for 6 lags
    (dict(SlInd=[[1, 63]]), ValueError, None),    # 3 samples
    (dict(U=np.full((600, 2), np.nan)), ValueError, "infs or NaNs"),
    (dict(U=np.zeros((600, 2)), Y=np.zeros((600, 1))), np.linalg.LinAlgError, "Matrix is singular"),
])
def test_error_table(data, change, exc, match):
    U, Y, SlInd = data
    args = dict(U=U, Y=Y, SlInd=SlInd, n1=2, n2=3, n=5, Delay=[1, 2])
    args.update(change)
    with pytest.raises(exc, match=match):
        lsqfft_tri(**args)


def test_delay_equal_to_the_segment_length_is_allowed(data):
    U, Y, SlInd = data
    lsqfft_tri(U, Y, [[1, 300], [301, 600]], 2, 3, 5, [240, 0])  # input 1 is zero in window 1


def test_singular_and_nearly_singular_systems(data):
    """Two identical inputs are one regressor twice: exactly singular.  Nearly identical
    ones are solved, with SciPy's ill-conditioning warning for each of the three models."""
    U, Y, SlInd = data
    twin = np.column_stack([U[:, 0], U[:, 0]])
    with pytest.raises(np.linalg.LinAlgError, match="^Matrix is singular.$"):
        lsqfft_tri(twin, Y, SlInd, 2, 3, 5)
    twin[:, 1] += 1e-9 * np.random.default_rng(5).standard_normal(len(twin))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        res = lsqfft_tri(twin, Y, SlInd, 2, 3, 5)
    assert len(caught) == 3
    for w in caught:
        assert w.category is scipy.linalg.LinAlgWarning
        assert re.fullmatch(r"Ill-conditioned matrix \(rcond=\S+\): result may not be accurate\.", str(w.message))
    assert all(np.all(np.isfinite(r)) for r in res)


def test_short_padded_windows_solve_without_warning():
    """Windows padded by fewer zeros than the lags: some pad-pulse and start-pulse
    lags are the same sequence; they are one regressor, not a singular system."""
    U, Y = plant_data(1)
    SlInd = [[1, 1080], [1201, 1453], [1601, 2103]]  # padding 4, 3 and 9 zeros
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        got = lsqfft_tri(U, Y, SlInd, 2, 5, 12, [1])
    for g, w in zip(got, oracle(U, Y, SlInd, (2, 5, 12), [1])):
        np.testing.assert_allclose(g, w, rtol=0, atol=1e-8)


def test_script_mode_fits_the_test_file_and_prints_nothing(tmp_cwd, python_run):
    assert "FileNotFoundError" in python_run(None, module="velmorapid.tools.lsqfft_tri").stderr
    U, Y = plant_data(3, N=1000)
    np.savetxt(tmp_cwd / "lsqfft_tri_test.csv", np.column_stack([U, Y]), delimiter=",", header="u1,u2,u3,y")
    code = """
        import runpy
        g = runpy.run_module("velmorapid.tools.lsqfft_tri", run_name="__main__")
        print([g[k].shape for k in ("A1", "B1", "A2", "B2", "A3", "B3")])
    """
    out = python_run(code)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "[(3,), (3, 3), (4,), (3, 4), (6,), (3, 6)]"
    assert python_run(None, module="velmorapid.tools.lsqfft_tri").stdout == ""


def test_checks_are_skipped_under_python_O(python_run):
    code = """
        import numpy as np
        from velmorapid.tools.lsqfft_tri import lsqfft_tri
        U = np.random.default_rng(0).standard_normal((600, 2)); Y = U[:, :1] + U[:, 1:]
        def err(*a):
            try:
                lsqfft_tri(U, Y, [[1, 300]], *a)
            except Exception as e:
                return type(e).__name__
            return "ok"
        print(err(6, 2, 5), err(2, 6, 5), err(2, 3, 5, [1]), err(2, 3, 5, [1, 2, 3]))
    """
    out = python_run(code, optimize=True)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["IndexError", "IndexError", "IndexError", "ok"]
