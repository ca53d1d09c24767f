"""tools.outerr_fit: known plants recovered, and agreement with the fit written in NumPy/SciPy."""
import numpy as np
import pytest
from scipy.signal import lfilter

from tests.tools.lsqfft_oracle import run_script_mode
from tests.tools.outerr_oracle import outerr_fit_ref
from velmorapid._core._testing import lstsq_tall
from velmorapid.tools.outerr_fit import outerr_fit

A2 = np.array([1.0, -1.5, 0.7])
B2 = np.array([0.5, 0.3])


def binary(N, seed):
    return np.sign(np.random.default_rng(seed).standard_normal(N))


def from_rest(N, seed):
    """A binary input that starts at rest, so that the simulation's start from Y[0] and U[0] is exact."""
    u = binary(N, seed)
    u[:5] = 0.0
    return u


def response(A, B, u, Delay):
    return lfilter(B, A, np.concatenate([np.zeros(Delay), u[: len(u) - Delay]]))


def noisy_record(seed, N=400):
    """A second-order plant (delay 2) with strongly coloured output noise: the start models differ."""
    rng = np.random.default_rng(seed)
    u = np.sign(rng.standard_normal(N))
    y = response([1.0, -1.2, 0.5], [0.3, 0.2], u, 2) + 0.5 * lfilter([1.0], [1.0, -0.95], rng.standard_normal(N))
    return u, y


@pytest.mark.parametrize("iter", [10, 0])
@pytest.mark.parametrize("Delay", [0, 3])
def test_noise_free_plant_is_recovered(iter, Delay):
    u = from_rest(600, 1)
    Ap, Bp = outerr_fit(u, response(A2, B2, u, Delay), [2, 2], Delay, iter)
    assert Ap.shape == (3,) and Bp.shape == (2,)
    np.testing.assert_allclose(Ap, A2, atol=1e-8)
    np.testing.assert_allclose(Bp, B2, atol=1e-8)


def start_that_wins(u, y, nn, Delay, iter):
    trace = {}
    outerr_fit_ref(u, y, nn, Delay, iter, trace)
    if trace["var_ARX"] < trace["var_SM"]:
        return "ARX"
    return "SM" if trace["var_ARX"] > trace["var_SM"] else "tie"


@pytest.mark.parametrize("record, nn, Delay, iter, winner", [
    (noisy_record(0), [2, 2], 2, 10, "ARX"),
    (noisy_record(0), [2, 2], 2, 0, "ARX"),
    (noisy_record(1), [2, 2], 2, 10, "SM"),
    (noisy_record(1), [2, 2], 2, 0, "SM"),
    (noisy_record(3), [1, 3], 0, 3, "ARX"),  # nmax 3: four columns [-y(t-1), u(t), u(t-1), u(t-2)]
    (noisy_record(5), [3, 1], 4, 5, "SM"),
    (noisy_record(2, 50), [4, 4], 1, 10, None),  # few rows
    ((binary(300, 4), np.r_[0.0, lfilter([1.0], [1.0, -0.8], binary(299, 5))]), [2, 2], 300, 10, "tie"),
])
def test_agrees_with_the_numpy_transcription(record, nn, Delay, iter, winner):
    u, y = record
    if winner:
        assert start_that_wins(u, y, nn, Delay, iter) == winner
    Ap, Bp = outerr_fit(u, y, nn, Delay, iter)
    Ap_ref, Bp_ref = outerr_fit_ref(u, y, nn, Delay, iter)
    np.testing.assert_allclose(Ap, Ap_ref, rtol=1e-8, atol=1e-12)
    np.testing.assert_allclose(Bp, Bp_ref, rtol=1e-8, atol=1e-12)
    if winner == "tie":  # Delay = N: no input reaches the output, and the Steiglitz-McBride start is returned
        assert np.all(Bp == 0)
        trace = {}
        outerr_fit_ref(u, y, nn, Delay, iter, trace)
        np.testing.assert_allclose(Ap, trace["SM"][0], rtol=1e-12)


def our_lstsq(A, b):
    return lstsq_tall(A, b.reshape(-1, 1), "numpy")[0][:, 0]


def test_runs_that_repeat_exactly_end_with_the_model_all_steps_leave():
    # With the same least-squares routine the transcription is our fit bit for bit; on unrelated data the
    # Gauss-Newton steps fall into exact cycles (of 26 steps from step 174 here), which end a run early.
    rng = np.random.default_rng(7)
    u, y = rng.standard_normal(300), np.random.default_rng(8).standard_normal(300)
    for n in (0, 1, 7, 60, 173, 174, 199, 200, 201, 226, 300):
        for a, b in zip(outerr_fit(u, y, [2, 2], 3, n), outerr_fit_ref(u, y, [2, 2], 3, n, lstsq=our_lstsq)):
            np.testing.assert_array_equal(a, b)
    ub = binary(300, 9)
    yb = response(A2, B2, ub, 3) + 0.01 * rng.standard_normal(300)
    huge = outerr_fit(ub, yb, [2, 2], 3, 2**62)  # returns at once: the runs settle into short cycles
    assert any(all(np.array_equal(a, b) for a, b in zip(huge, outerr_fit_ref(ub, yb, [2, 2], 3, n, lstsq=our_lstsq)))
               for n in range(60, 124))


def test_noisy_plant_gain_and_poles():
    u = binary(3000, 11)
    y = response(A2, B2, u, 4) + 0.1 * np.random.default_rng(12).standard_normal(3000)
    Ap, Bp = outerr_fit(u, y, [2, 2], 4, 10)
    assert abs(Bp.sum() / Ap.sum() / (B2.sum() / A2.sum()) - 1) < 0.03
    poles, true = np.roots(Ap), np.roots(A2)
    assert np.max(np.abs(np.sort_complex(poles) - np.sort_complex(true))) < 0.02


def test_denominator_is_stable_on_unrelated_data():
    rng = np.random.default_rng(3)
    for _ in range(5):
        Ap, Bp = outerr_fit(rng.standard_normal(500), np.cumsum(rng.standard_normal(500)), [4, 3], 2, 10)
        assert Ap[0] == 1.0 and np.all(np.abs(np.roots(Ap)) <= 1 + 1e-12)


def test_delay_beyond_the_record_and_no_rows_to_fit():
    u, y = noisy_record(4, 100)
    for a, b in zip(outerr_fit(u, y, [2, 2], 150, 10), outerr_fit(u, y, [2, 2], 100, 10)):
        np.testing.assert_array_equal(a, b)  # an all-zero input either way
    Ap, Bp = outerr_fit(u[:3], y[:3], [3, 2], 0, 10)  # N = nmax: every solution is 0
    np.testing.assert_array_equal(Ap, [1.0, 0.0, 0.0, 0.0])
    np.testing.assert_array_equal(Bp, [0.0, 0.0])


def test_inputs_are_left_untouched_and_lists_accepted():
    u, y = noisy_record(6, 200)
    u0, y0 = u.copy(), y.copy()
    Ap, Bp = outerr_fit(u, y, (2, 2), 3, 10)
    np.testing.assert_array_equal(u, u0)
    np.testing.assert_array_equal(y, y0)
    Ap2, Bp2 = outerr_fit(list(u), list(y), [2, 2], np.int64(3), np.int32(10))
    np.testing.assert_array_equal(Ap, Ap2)
    np.testing.assert_array_equal(Bp, Bp2)


U50, Y50 = noisy_record(7, 50)


@pytest.mark.parametrize("args, exc, text", [
    ((U50, Y50, [2], 1, 10), ValueError, r"not enough values to unpack \(expected 2, got 1\)"),
    ((U50, Y50, [2, 2, 2], 1, 10), ValueError, r"too many values to unpack \(expected 2\)"),
    ((U50.reshape(-1, 1), Y50, [2, 2], 1, 10), ValueError, "must have same number of dimensions"),
    ((U50, Y50.reshape(-1, 1), [2, 2], 1, 10), ValueError, "one-dimensional"),
    ((U50, Y50, [2, 2], -1, 10), ValueError, "negative dimensions are not allowed"),
    ((U50, Y50, [2, 2], 1.0, 10), TypeError, "'float' object cannot be interpreted as an integer"),
    ((U50, Y50, [2, 2], 1, 10.0), TypeError, "'float' object cannot be interpreted as an integer"),
    ((U50, Y50, [0, 0], 1, 10), ValueError, r"na >= 0 and nb >= 1"),
    ((U50, Y50, [-1, 2], 1, 10), ValueError, r"na >= 0 and nb >= 1"),
    ((U50[:3], Y50[:3], [4, 4], 0, 10), ValueError, "fewer than max"),
    ((U50, Y50[:40], [2, 2], 1, 10), ValueError, "same number of samples"),
    ((np.where(np.arange(50) == 20, np.nan, U50), Y50, [2, 2], 1, 10), np.linalg.LinAlgError,
     "^SVD did not converge in Linear Least Squares$"),
    ((U50, np.full(50, np.inf), [2, 2], 1, 10), np.linalg.LinAlgError, "SVD did not converge"),
    ((5.0, Y50, [2, 2], 1, 10), TypeError, "len\\(\\) of unsized object"),
    ((U50, Y50, [2, 2], 1), TypeError, r"outerr_fit\(\) missing 1 required positional argument: 'iter'"),
    ((U50, Y50, [2, 2], 1, 10, 0), TypeError, r"outerr_fit\(\) takes 5 positional arguments but 6 were given"),
])
def test_errors(args, exc, text):
    with pytest.raises(exc, match=text):
        outerr_fit(*args)


def test_help_text():
    doc = outerr_fit.__doc__
    assert doc.splitlines()[0] == "[Ap,Bp] = outerr_fit(U,Y,nn,Delay,iter)"
    assert "Steiglitz-McBride" in doc and "Gauss-Newton" in doc and "ARX" in doc
    assert doc.rstrip().endswith("NOTE: Delay is not included in Bp")
    for name in ("U:", "Y:", "nn:", "Delay:", "iter:", "Ap:", "Bp:"):
        assert any(line.startswith(name) for line in doc.splitlines())


def test_script_mode_prints_the_model(tmp_path):
    run = run_script_mode("velmorapid.tools.outerr_fit", tmp_path, "''")
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert lines[0].startswith("Ap = [ 1.") and any(line.startswith("Bp = [") for line in lines)
