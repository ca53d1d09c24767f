"""tools.lsqfft: single-record FFT least-squares ARX fit."""

import numpy as np
import pytest
import scipy.signal

from tests.conftest import run_python
from tests.tools.lsqfft_oracle import arx_output, lsqfft_ref, run_script_mode
from velmorapid.tools.lsqfft import lsqfft

A2 = np.array([1.0, -1.5, 0.7])
B2 = np.array([[0.5, 0.3, 0.0], [0.2, -0.1, 0.05]])
A3 = np.real(np.poly([0.9, 0.5 + 0.3j, 0.5 - 0.3j]))
B3 = np.array([[0.4, 0.2, -0.1, 0.05], [-0.3, 0.1, 0.2, 0.0]])


def record(N, nuo, seed=0):
    return np.random.default_rng(seed).standard_normal((N, nuo))


# The fitted order equals the true one: a noise-free record fits a higher order exactly too, with any
# common factor in A and B.
@pytest.mark.parametrize(
    "N, nuo, Delay, A, B",
    [
        (1024, 1, None, A2, B2),  # power of two: no pad pulse
        (1000, 1, [4], A2, B2),  # 24 zeros appended: pad pulse
        (1000, 2, [3, 0], A2, B2),  # nuyt = 5: the last channel pair is handled alone
        (517, 2, [0, 6], A3, B3),
        (1022, 2, [2, 2], A3, B3),  # 2 zeros appended, fewer than the order: pad and start lags coincide
    ],
)
def test_noise_free_arx_is_recovered(N, nuo, Delay, A, B):
    n = len(A) - 1
    U = record(N, nuo)
    Y = arx_output(U, A, B[:nuo], Delay).reshape(-1, 1)
    Ap, Bp = lsqfft(U, Y, n, Delay)
    assert Ap.shape == (n + 1,) and Bp.shape == (nuo, n + 1)
    assert Ap[0] == 1.0
    np.testing.assert_allclose(Ap, A, atol=1e-8)
    np.testing.assert_allclose(Bp, B[:nuo], atol=1e-8)


def test_first_order_gain_with_equation_noise():
    # K = 2, time constant 10 samples: y(t) = a y(t-1) + K (1 - a) u(t-1) + e(t)
    rng = np.random.default_rng(7)
    N = 4000
    u = np.sign(rng.standard_normal(N))
    a = np.exp(-0.1)
    y = scipy.signal.lfilter([0.0, 2.0 * (1 - a)], [1.0, -a], u) + scipy.signal.lfilter(
        [1.0], [1.0, -a], 0.05 * rng.standard_normal(N)
    )
    Ap, Bp = lsqfft(u.reshape(-1, 1), y.reshape(-1, 1), 3)
    gain = Bp.sum() / Ap.sum()
    assert abs(gain - 2.0) < 0.04


@pytest.mark.parametrize(
    "N, nuo, n, Delay",
    [(64, 1, 3, None), (50, 2, 4, [1, 3]), (61, 1, 5, [2]), (32, 3, 0, None), (40, 2, 0, [0, 1]), (1020, 2, 10, [3, 3])],
)
def test_agrees_with_explicit_circular_regressors(N, nuo, n, Delay):
    # N = 61, n = 5 and N = 1020, n = 10: fewer zeros appended than the order
    rng = np.random.default_rng(N)
    U = rng.standard_normal((N, nuo))
    Y = rng.standard_normal((N, 1))
    Ap_ref, Bp_ref = lsqfft_ref(U, Y, n, Delay)
    Ap, Bp = lsqfft(U.copy(), Y, n, Delay)
    np.testing.assert_allclose(Ap, Ap_ref, atol=1e-9)
    np.testing.assert_allclose(Bp, Bp_ref, atol=1e-9)


class TestDelayShift:
    def test_shift_is_made_in_the_callers_array(self):
        U = np.arange(30.0).reshape(10, 3)
        before = U.copy()
        Y = np.ones((10, 1))
        lsqfft(U, Y, 1, [5, 3, 0])
        for k, d in enumerate([5, 3, 0]):
            np.testing.assert_array_equal(U[:, k], np.concatenate([np.zeros(d), before[: 10 - d, k]]))

    @pytest.mark.parametrize("dtype", ["int64", "int32", "float32"])
    def test_other_dtypes_are_shifted_in_place(self, dtype):
        U = np.arange(1, 21, dtype=dtype).reshape(10, 2)
        lsqfft(U, np.ones((10, 1)), 1, [2, 1])
        assert U.dtype == np.dtype(dtype)
        np.testing.assert_array_equal(U[:, 0], [0, 0, 1, 3, 5, 7, 9, 11, 13, 15])
        np.testing.assert_array_equal(U[:, 1], [0, 2, 4, 6, 8, 10, 12, 14, 16, 18])

    def test_view_writes_through_to_its_base(self):
        base = np.arange(40.0).reshape(10, 4)
        expected = base.copy()
        expected[:, 2] = np.concatenate([[0.0, 0.0], expected[:8, 2]])
        lsqfft(base[:, ::2], np.ones((10, 1)), 1, [0, 2])  # a strided view: columns 0 and 2
        np.testing.assert_array_equal(base, expected)

    def test_result_equals_fit_on_pre_shifted_data(self):
        U = record(300, 2, seed=3)
        Y = record(300, 1, seed=4)
        shifted = U.copy()
        shifted[:, 0] = np.concatenate([[0.0] * 4, U[:-4, 0]])
        Ap, Bp = lsqfft(U, Y, 3, [4, 0])
        Ap0, Bp0 = lsqfft(shifted, Y, 3)
        np.testing.assert_array_equal(Ap, Ap0)
        np.testing.assert_array_equal(Bp, Bp0)

    def test_no_delay_and_y_are_left_alone(self):
        U, Y = record(100, 2), record(100, 1)
        U0, Y0 = U.copy(), Y.copy()
        lsqfft(U, Y, 2)
        lsqfft(U.copy(), Y, 2, [1, 1])
        np.testing.assert_array_equal(U, U0)
        np.testing.assert_array_equal(Y, Y0)

    def test_failing_delay_leaves_earlier_columns_shifted(self):
        U = np.arange(20.0).reshape(10, 2)
        with pytest.raises(ValueError, match="negative dimensions are not allowed"):
            lsqfft(U, np.ones((10, 1)), 1, [1, -1])
        np.testing.assert_array_equal(U[:, 0], np.concatenate([[0.0], np.arange(0.0, 18.0, 2)]))
        np.testing.assert_array_equal(U[:, 1], np.arange(1.0, 20.0, 2))


def test_generator_is_not_touched():
    np.random.seed(5)
    expected = np.random.get_state()[1].copy()
    lsqfft(record(200, 2), record(200, 1), 4, [1, 2])
    np.testing.assert_array_equal(np.random.get_state()[1], expected)


@pytest.mark.parametrize(
    "args, kwargs, exc, text",
    [
        ((np.ones((20, 2)), np.ones((20, 1)), 1, [1]), {}, AssertionError,
         "The length of Delay must be equal to the number of inputs"),
        ((np.ones(20), np.ones((20, 1)), 1, [1]), {}, IndexError, "tuple index out of range"),
        ((np.ones(20), np.ones((20, 1)), 1), {}, ValueError, r"not enough values to unpack \(expected 2, got 1\)"),
        ((np.ones((20, 2, 1)), np.ones((20, 1)), 1), {}, ValueError, r"too many values to unpack \(expected 2\)"),
        ((np.ones((20, 1)), np.ones((20, 2)), 1), {}, ValueError, "along dimension 1"),
        ((np.ones((20, 1)), np.ones((19, 1)), 1), {}, ValueError, "along dimension 0"),
        ((np.ones((20, 1)), np.ones((20, 1)), 1.0), {}, TypeError, "'float' object cannot be interpreted as an integer"),
        ((np.ones((20, 1)), np.ones((20, 1)), 1, [2.0]), {}, TypeError, "cannot be interpreted as an integer"),
        ((np.ones((20, 1)), np.ones((20, 1)), 1, [21]), {}, ValueError, "could not broadcast"),
        ((np.ones((20, 1)), np.full((20, 1), np.nan), 1), {}, ValueError, "array must not contain infs or NaNs"),
        ((np.ones((0, 1)), np.ones((0, 1)), 1), {}, ValueError, r"invalid number of data points \(0\)"),
        ((np.ones((20, 1)), np.ones((20, 1))), {}, TypeError,
         r"lsqfft\(\) missing 1 required positional argument: 'n'"),
        ((np.ones((20, 1)), np.ones((20, 1)), 1, None, 0), {}, TypeError,
         r"lsqfft\(\) takes from 3 to 4 positional arguments but 5 were given"),
        ((np.ones((20, 1)), np.ones((20, 1)), 1), {"delay": None}, TypeError,
         r"lsqfft\(\) got an unexpected keyword argument 'delay'"),
        ((np.ones((20, 1)), np.ones((20, 1)), 1), {"n": 1}, TypeError,
         r"lsqfft\(\) got multiple values for argument 'n'"),
    ],
)
def test_errors(args, kwargs, exc, text):
    with pytest.raises(exc, match=text):
        lsqfft(*args, **kwargs)


def test_wrong_length_delay_leaves_u_unchanged():
    U = np.arange(30.0).reshape(10, 3)
    with pytest.raises(AssertionError):
        lsqfft(U, np.ones((10, 1)), 1, [1, 1])
    np.testing.assert_array_equal(U, np.arange(30.0).reshape(10, 3))


def test_keywords_and_default_delay():
    U, Y = record(128, 2), record(128, 1)
    Ap, Bp = lsqfft(Y=Y, n=3, U=U.copy())
    Ap2, Bp2 = lsqfft(U.copy(), Y, 3, Delay=None)
    np.testing.assert_array_equal(Ap, Ap2)
    np.testing.assert_array_equal(Bp, Bp2)


def test_assertion_skipped_under_optimize():
    out = run_python(
        """
        import numpy as np
        from velmorapid.tools.lsqfft import lsqfft
        U = np.random.default_rng(0).standard_normal((64, 2)); Y = U[:, :1] + U[:, 1:]
        Ap, Bp = lsqfft(U.copy(), Y, 1, [0, 0, 9])      # extra entries are not read
        print(Bp.shape)
        try:
            lsqfft(U.copy(), Y, 1, [0])
        except IndexError as e:
            print("IndexError", e)
        """,
        optimize=True,
    )
    assert out.returncode == 0, out.stderr
    assert out.stdout.split("\n")[:2] == ["(2, 2)", "IndexError list index out of range"]


def test_doc_text():
    assert lsqfft.__doc__ == (
        "\n    Calculate least-squares estimate for a MISO model using FFT.\n    \n    Parameters:\n"
        "        U: Input matrix (column-wise signals)\n        Y: Output vector\n        n: Order of the model\n"
        "        Delay: Delays for each input (optional)\n    \n    Returns:\n"
        "        Ap: Row vector of A polynomial\n        Bp: Matrix of B polynomials (row vectors)\n    "
    )
    assert lsqfft.__module__ == "velmorapid.tools.lsqfft"


def test_script_mode(tmp_path):
    out = run_script_mode("velmorapid.tools.lsqfft", tmp_path, "g['Ap'].shape, g['Bp'].shape")
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "(3,) (3, 3)"
    empty = tmp_path / "empty"
    empty.mkdir()
    missing = run_python(None, module="velmorapid.tools.lsqfft", cwd=empty)
    assert missing.returncode != 0 and "FileNotFoundError" in missing.stderr
