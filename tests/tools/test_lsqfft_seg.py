"""tools.lsqfft_seg: the FFT least-squares ARX fit over several data segments."""
import warnings

import numpy as np
import pytest
import scipy.linalg

from tests.conftest import run_python
from tests.tools.lsqfft_oracle import arx_output, lsqfft_seg_ref, run_script_mode
from velmorapid.tools.lsqfft_seg import lsqfft_seg

A2 = np.array([1.0, -1.5, 0.7])
B2 = np.array([[0.5, 0.3, 0.0], [0.2, -0.1, 0.05]])
A3 = np.real(np.poly([0.9, 0.5 + 0.3j, 0.5 - 0.3j]))
B3 = np.array([[0.4, 0.2, -0.1, 0.05], [-0.3, 0.1, 0.2, 0.0]])


def windows(SlInd, skip=80):
    """0-based row ranges of the windows: the first row given leaves out its first `skip` samples."""
    return [(s1 - 1 + (skip if k == 0 else 0), s2) for k, (s1, s2) in enumerate(SlInd)]


def segmented_record(N, nuo, SlInd, A, B, Delay, seed=0):
    """Junk everywhere, and inside every window the noise-free response of the model to the window's own
    input, from rest (the estimator treats every window as a record of its own)."""
    rng = np.random.default_rng(seed)
    U = 50.0 * rng.standard_normal((N, nuo))
    Y = 50.0 * rng.standard_normal((N, 1))
    for a, b in windows(SlInd):
        U[a:b] = rng.standard_normal((b - a, nuo))
        Y[a:b, 0] = arx_output(U[a:b], A, B[:nuo], Delay)
    return U, Y


@pytest.mark.parametrize(
    "nuo, SlInd, Delay, A, B",
    [
        (1, [[1, 1104]], None, A2, B2),  # one window of 1024 samples: no pad pulse
        (2, [[1, 1080], [2001, 2600]], [3, 1], A2, B2),  # windows of 1000 and 600 samples
        (2, [[2001, 3024], [1, 700], [801, 1300]], [0, 4], A3, B3),  # rows out of time order
        (2, [[1, 1102], [1201, 1500]], [2, 2], A3, B3),  # 1022 samples: fewer zeros than the order
    ],
)
def test_noise_free_arx_is_recovered(nuo, SlInd, Delay, A, B):
    U, Y = segmented_record(3100, nuo, SlInd, A, B, Delay)
    Ap, Bp = lsqfft_seg(U, Y, SlInd, len(A) - 1, Delay)
    assert Ap[0] == 1.0 and Bp.shape == (nuo, len(A))
    np.testing.assert_allclose(Ap, A, atol=1e-8)
    np.testing.assert_allclose(Bp, B[:nuo], atol=1e-8)


def test_first_order_gain_with_equation_noise():
    rng = np.random.default_rng(11)
    N = 5000
    a = np.exp(-0.1)  # gain 2, time constant 10 samples
    u = np.sign(rng.standard_normal(N))
    y = np.zeros(N)
    e = 0.05 * rng.standard_normal(N)
    for t in range(1, N):
        y[t] = a * y[t - 1] + 2.0 * (1 - a) * u[t - 1] + e[t]
    Ap, Bp = lsqfft_seg(u.reshape(-1, 1), y.reshape(-1, 1), [[1, 2200], [2501, 5000]], 3)
    assert abs(Bp.sum() / Ap.sum() - 2.0) < 0.04


@pytest.mark.parametrize(
    "nuo, SlInd, n, Delay",
    [
        (1, [[1, 208]], 3, None),  # 128 samples, a power of two
        (2, [[1, 180], [301, 400], [501, 756]], 4, [1, 3]),  # 100, 100, 256 samples: weights 128, 128, 256
        (1, [[501, 756], [1, 300]], 5, [2]),  # first row given is later in time
        (3, [[1, 200], [301, 420]], 0, None),  # order 0
        (2, [[1, 1100], [1201, 1450]], 10, [3, 3]),  # 1020 samples, 4 zeros: pad and start lags coincide
        # 9 samples, N1 = 16: pad lag 0 also falls on start lag 9, inside the window
        (1, [[1, 400], [1001, 1009]], 10, None),
        (1, [[1, 400], [301, 700]], 3, [4]),  # overlapping rows: the second window starts from shifted data
    ],
)
def test_agrees_with_explicit_circular_regressors(nuo, SlInd, n, Delay):
    rng = np.random.default_rng(n)
    U = rng.standard_normal((1500, nuo))
    Y = rng.standard_normal((1500, 1))
    Ap_ref, Bp_ref = lsqfft_seg_ref(U, Y, SlInd, n, Delay)
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # a well-posed fit: no ill-conditioning warning, no singular error
        Ap, Bp = lsqfft_seg(U, Y, SlInd, n, Delay)
    np.testing.assert_allclose(Ap, Ap_ref, atol=1e-9)
    np.testing.assert_allclose(Bp, Bp_ref, atol=1e-9)


class TestSegmentsAreIndependent:
    SlInd = np.array([[101, 600], [801, 1200]])

    def junk(self, seed):
        rng = np.random.default_rng(5)
        U = rng.standard_normal((1400, 2))
        Y = rng.standard_normal((1400, 1))
        other = np.random.default_rng(seed)
        outside = np.ones(1400, bool)
        for a, b in windows(self.SlInd):
            outside[a:b] = False
        U[outside] = 1e6 * other.standard_normal((outside.sum(), 2))
        Y[outside] = 1e6 * other.standard_normal((outside.sum(), 1))
        return U, Y

    def test_data_outside_the_windows_change_nothing(self):
        Ap1, Bp1 = lsqfft_seg(*self.junk(1), self.SlInd, 4, [2, 5])
        Ap2, Bp2 = lsqfft_seg(*self.junk(2), self.SlInd, 4, [2, 5])
        np.testing.assert_array_equal(Ap1, Ap2)
        np.testing.assert_array_equal(Bp1, Bp2)

    def test_nan_inputs_outside_the_windows_change_nothing(self):
        U, Y = self.junk(1)
        Ap1, Bp1 = lsqfft_seg(U, Y, self.SlInd, 4)
        U[:180] = np.nan  # before the second window and in the first row's skipped samples
        Ap2, Bp2 = lsqfft_seg(U, Y, self.SlInd, 4)
        np.testing.assert_array_equal(Ap1, Ap2)
        np.testing.assert_array_equal(Bp1, Bp2)

    def test_nan_output_anywhere_spoils_the_fit(self):
        U, Y = self.junk(1)
        Y[0] = np.nan
        with pytest.raises(ValueError, match="array must not contain infs or NaNs"):
            lsqfft_seg(U, Y, self.SlInd, 4)

    def test_later_rows_exchanged_give_the_same_model(self):
        U, Y = self.junk(1)
        rows = [[1, 400], [501, 800], [901, 1300]]
        Ap1, Bp1 = lsqfft_seg(U, Y, rows, 3, [1, 1])
        Ap2, Bp2 = lsqfft_seg(U, Y, [rows[0], rows[2], rows[1]], 3, [1, 1])
        np.testing.assert_allclose(Ap1, Ap2, atol=1e-12)
        np.testing.assert_allclose(Bp1, Bp2, atol=1e-12)

    def test_callers_arrays_are_unchanged(self):
        U, Y = self.junk(1)
        U0, Y0 = U.copy(), Y.copy()
        lsqfft_seg(U, Y, self.SlInd, 4, [3, 3])
        np.testing.assert_array_equal(U, U0)
        np.testing.assert_array_equal(Y, Y0)


def generator_after(draws):
    np.random.seed(1704)
    np.random.randn(draws, 1)
    return np.random.get_state()


def assert_generator_is(state):
    now = np.random.get_state()
    assert now[2:] == state[2:]
    np.testing.assert_array_equal(now[1], state[1])


class TestGenerator:
    def test_reseeded_and_advanced_by_len_y(self):
        U = np.random.default_rng(0).standard_normal((1000, 1))
        np.random.seed(99)
        lsqfft_seg(U, U ** 2, [[1, 1000]], 2)
        assert_generator_is(generator_after(1000))

    def test_also_when_the_call_fails_after_the_draw(self):
        np.random.seed(99)
        with pytest.raises(ValueError, match=r"invalid number of data points \(0\)"):
            lsqfft_seg(np.ones((300, 1)), np.ones((300, 1)), [[1, 80]], 2)
        assert_generator_is(generator_after(300))
        np.random.seed(99)
        with pytest.raises(TypeError):  # an integer output cannot take the dither in place
            lsqfft_seg(np.ones((300, 1)), np.ones((300, 1), dtype=int), [[1, 300]], 2)
        assert_generator_is(generator_after(300))

    def test_untouched_when_the_arguments_fail_first(self):
        np.random.seed(99)
        expected = np.random.get_state()
        with pytest.raises(AssertionError):
            lsqfft_seg(np.ones((300, 2)), np.ones((300, 1)), [[1, 300]], 2, [1])
        with pytest.raises(ValueError, match="unpack"):
            lsqfft_seg(np.ones(300), np.ones((300, 1)), [[1, 300]], 2)
        assert_generator_is(expected)


U1 = np.random.default_rng(3).standard_normal((400, 1))
U2 = np.random.default_rng(4).standard_normal((400, 2))
Y1 = np.random.default_rng(5).standard_normal((400, 1))


@pytest.mark.parametrize(
    "args, exc, text",
    [
        ((U2, Y1, [[1, 400]], 2, [1]), AssertionError, "The length of Delay must be equal to the number of inputs"),
        ((U2[:, 0], Y1, [[1, 400]], 2, [1]), IndexError, "tuple index out of range"),
        ((U2[:, 0], Y1, [[1, 400]], 2), ValueError, r"not enough values to unpack \(expected 2, got 1\)"),
        ((U1, Y1[:, 0], [[1, 400]], 2), ValueError, "non-broadcastable output operand"),
        ((U1, np.ones((400, 1), dtype=int), [[1, 400]], 2), TypeError, "Cannot cast ufunc 'add' output"),
        ((U1, np.c_[Y1, Y1], [[1, 400]], 2), ValueError, "along dimension 1"),
        ((U1, Y1, [[1, 400]], 2.0), TypeError, "'float' object cannot be interpreted as an integer"),
        ((U1, Y1, [[1, 400, 3]], 2), ValueError, r"too many values to unpack \(expected 2\)"),
        ((U1, Y1, [[1]], 2), ValueError, r"not enough values to unpack \(expected 2, got 1\)"),
        ((U1, Y1, [[1.0, 400.0]], 2), TypeError, "slice indices must be integers"),
        ((U1, Y1, [[None, 400]], 2), TypeError, "unsupported operand type"),
        ((U1, Y1, [[1, 400], [300, 200]], 2), ValueError, r"invalid number of data points \(0\)"),
        ((U1, Y1, np.zeros((0, 2), dtype=np.int64), 2), ValueError, "SlInd holds no segment"),
        ((U1, Y1, [[1, 400]], 2, [400]), ValueError, "could not broadcast"),
        ((U1, Y1, [[1, 400]], 2, [-1]), ValueError, "negative dimensions are not allowed"),
        ((U1, Y1, [[1, 400], [1, 6]], 10), ValueError, "shape mismatch"),  # N1 = 8 below the 11 lags
        ((U2, Y1, [[1, 400], [1, 12]], 10), IndexError, "out of bounds"),  # N1 = 16 < 2 * 11, 15 pairs
        ((U1, Y1), TypeError, r"lsqfft_seg\(\) missing 2 required positional arguments: 'SlInd' and 'n'"),
        ((U1, Y1, [[1, 400]], 2, None, 0), TypeError,
         r"lsqfft_seg\(\) takes from 4 to 5 positional arguments but 6 were given"),
    ],
)
def test_errors(args, exc, text):
    with pytest.raises(exc, match=text):
        lsqfft_seg(*args)


def test_row_bounds_follow_slicing():
    # the last sample number is a slice stop: None or a number past the end run to the end of the record,
    # negative numbers count from the end
    Ap, Bp = lsqfft_seg(U2, Y1, [[1, 400]], 2)
    for rows in ([[1, None]], [[1, 10**6]], [[-399, 400]], np.array([[1, 400]], dtype=np.int32)):
        Ap2, Bp2 = lsqfft_seg(U2, Y1, rows, 2)
        np.testing.assert_array_equal(Ap, Ap2)
        np.testing.assert_array_equal(Bp, Bp2)


def test_short_window_with_an_even_pair_count_is_computed():
    # one input, 12 samples (N1 = 16) and 11 lags: 10 channel pairs, all handled two by two
    Ap, Bp = lsqfft_seg(U1, Y1, [[1, 400], [1, 12]], 10)
    assert np.isfinite(Ap).all() and Bp.shape == (1, 11)


def test_keywords():
    with pytest.raises(TypeError, match=r"lsqfft_seg\(\) got an unexpected keyword argument 'slind'"):
        lsqfft_seg(U1, Y1, slind=[[1, 400]], n=2)
    Ap, Bp = lsqfft_seg(n=2, SlInd=[[1, 400]], Y=Y1.tolist(), U=U1.tolist(), Delay=np.array([1]))
    Ap2, Bp2 = lsqfft_seg(U1, Y1, [[1, 400]], 2, [1])
    np.testing.assert_array_equal(Ap, Ap2)
    np.testing.assert_array_equal(Bp, Bp2)


def test_assertion_skipped_under_optimize():
    out = run_python(
        """
        import numpy as np
        from velmorapid.tools.lsqfft_seg import lsqfft_seg
        U = np.random.default_rng(0).standard_normal((300, 2)); Y = U[:, :1] - U[:, 1:]
        print(lsqfft_seg(U, Y, [[1, 300]], 1, [0, 0, 7])[1].shape)
        try:
            lsqfft_seg(U, Y, [[1, 300]], 1, [0])
        except IndexError as e:
            print("IndexError", e)
        """,
        optimize=True,
    )
    assert out.returncode == 0, out.stderr
    assert out.stdout.split("\n")[:2] == ["(2, 2)", "IndexError list index out of range"]


def test_doc_text():
    assert lsqfft_seg.__doc__ == (
        "\n    This function calculate least-squares estimate for a MISO model using FFT which is faster \n"
        "    Multiple data slices can be treated\n    \n    Parameters:\n"
        "        U: Input matrix (column-wise signals)\n        Y: Output vector\n"
        "        SlInd:\tSlice indeces, each row contains two sample numbers which define a slice\n"
        "        n: Order of the model, highest order nn = [n (n+1)*ones(1,nu)]\n"
        "        Delay: Delays for each input, optional\n    \n    Returns:\n"
        "        Ap: Row vector of A polynomial, model 1\n"
        "        Bp: Matrix of B polynomilas (row vectors), model 1\n        \n"
        "    NOTE: Delays are NOT included in the parameters.\n    "
    )


def test_script_mode(tmp_path):
    out = run_script_mode("velmorapid.tools.lsqfft_seg", tmp_path,
                          "g['Ap'].shape, g['Bp'].shape, round(g['Bp'][0].sum() / g['Ap'].sum(), 1)")
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "(11,) (3, 11) 2.0"  # the file's first input has gain 2


def test_ill_conditioned_merge_warns_as_scipy_solve():
    # data of scale 1e9 beside unit pulses: rcond far below eps; solved and returned all the same
    rng = np.random.default_rng(2)
    U = 1e9 * rng.standard_normal((600, 1))
    Y = 1e9 * rng.standard_normal((600, 1))
    with pytest.warns(scipy.linalg.LinAlgWarning,
                      match=r"^Ill-conditioned matrix \(rcond=\d\.\d{5}e-\d+\): result may not be accurate\.$"):
        Ap, Bp = lsqfft_seg(U, Y, [[1, 600]], 3)
    assert np.isfinite(Ap).all() and np.isfinite(Bp).all()
