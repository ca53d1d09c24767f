"""tools.bitseq: the binary test signal against its rule run on NumPy's own draws."""
import numpy as np
import pytest

from tests.tools.bitseq_oracle import bitseq_ref, run_lengths
from velmorapid.tools.bitseq import bitseq


def state():
    s = np.random.get_state()
    return s[1].copy(), s[2], s[3], s[4]


def assert_same_state(a, b):
    np.testing.assert_array_equal(a[0], b[0])
    assert a[1:] == b[1:]


@pytest.mark.parametrize("args, kwargs", [
    ((1300, 10, 1, 100, 1235), {}),  # the validation signal of reduce_siso
    ((400, 3, 8, 5, 2), {}),  # Tmin above Tmax: runs of exactly Tmax
    ((50, 10, 1, 1, 3), {}),  # Tmax 1: alternation from the first sample
    ((60, 1, 1, 100, 4), {}),  # Tsw 1: every draw below p
    ((60, 0.5, 3, 100, 5), {}),  # Tsw below 1: switches as soon as Tmin is reached
    ((300, -4, 1, 9, 6), {}),  # negative Tsw: only the forced switches
    ((500, 2.5, 1, 20, 7), {}),  # fractional Tsw
    ((200, 10, 1, 100, 0), {}),  # seed 0 seeds (0 is not None)
    ((200, 10), {"Seeds": [1, 2, 3]}),  # a sequence seeds the generator as a whole
    ((1, 10, 1, 100, 8), {}),
    ((100, 10), {"Tmax": 10**400, "Seeds": 9}),  # a limit no double holds
    ((np.int64(100), np.float64(7.0), 2, np.float64(12.5), np.uint32(11)), {}),
])
def test_signal_and_generator_follow_the_rule(args, kwargs):
    np.random.seed(77)
    U = bitseq(*args, **kwargs)
    after = state()
    np.random.seed(77)
    expected = bitseq_ref(*args, **kwargs)
    assert_same_state(after, state())
    assert U.dtype == np.float64 and U.shape == expected.shape
    np.testing.assert_array_equal(U, expected)


def test_unseeded_calls_continue_the_stream():
    np.random.seed(5)
    a, b = bitseq(300, 8), bitseq(300, 8, 2, 30)
    np.random.seed(5)
    np.testing.assert_array_equal(a, bitseq_ref(300, 8))
    np.testing.assert_array_equal(b, bitseq_ref(300, 8, 2, 30))
    assert not np.array_equal(a, b)


@pytest.mark.parametrize("Tsw, Tmin, Tmax, first, later", [
    (10, 1, 100, (1, 99), (1, 100)),
    (10, 3, 7, (2, 6), (3, 7)),
    (3, 8, 5, (4, 4), (5, 5)),
    (10, 1, 1, (1, 1), (1, 1)),
])
def test_run_lengths_stay_within_the_limits(Tsw, Tmin, Tmax, first, later):
    for seed in range(20):
        runs = run_lengths(bitseq(3000, Tsw, Tmin, Tmax, seed))
        assert first[0] <= runs[0] <= first[1] or len(runs) == 1
        assert all(later[0] <= r <= later[1] for r in runs[1:-1])  # the last run is cut by the end
        assert runs[-1] <= later[1]


def test_first_sample_switches_when_tmax_is_one():
    np.random.seed(12)
    r0 = np.random.rand()
    U = bitseq(4, 10, 1, 1, 12)
    assert U[0] == (-1.0 if r0 > 0.5 else 1.0)
    np.testing.assert_array_equal(U[1:], -U[:-1])


def test_run_statistics_follow_the_mean_switching_time():
    runs = run_lengths(bitseq(200_000, 20, 1, 10_000, 3))[1:-1]
    assert abs(runs.mean() - 20) < 0.5
    assert set(np.unique(bitseq(1000, 5, Seeds=1))) == {-1.0, 1.0}


@pytest.mark.parametrize("args, kwargs, exc, text, seeded", [
    ((10, 5), {"Seeds": -1}, ValueError, "Seed must be between 0 and 2\\*\\*32 - 1", False),
    ((10, 5), {"Seeds": 1.5}, TypeError, "", False),
    ((10, 5), {"Seeds": [[1, 2]]}, ValueError, "", False),
    ((10, 0), {"Seeds": 3}, ZeroDivisionError, "division by zero", True),  # after the reseed
    ((10, 0.0), {}, ZeroDivisionError, "float division by zero", False),
    ((10.0, 5), {"Seeds": 3}, TypeError, "", True),  # a float count: no draw
    ((-2, 5), {"Seeds": 3}, ValueError, "negative dimensions", True),
    ((0, 5), {"Seeds": 3}, IndexError, "index 0 is out of bounds for axis 0 with size 0", True),
    ((10, "a"), {}, TypeError, "unsupported operand", False),
    ((10,), {}, TypeError, r"bitseq\(\) missing 1 required positional argument: 'Tsw'", False),
    ((1, 2, 3, 4, 5, 6), {}, TypeError, r"bitseq\(\) takes from 2 to 5 positional arguments but 6 were given", False),
    ((10, 5), {"seed": 1}, TypeError, r"bitseq\(\) got an unexpected keyword argument 'seed'", False),
])
def test_errors_leave_the_generator_as_stated(args, kwargs, exc, text, seeded):
    np.random.seed(99)
    before = state()
    with pytest.raises(exc, match=text):
        bitseq(*args, **kwargs)
    if seeded:
        np.random.seed(kwargs["Seeds"])
        before = state()
    assert_same_state(before, state())


def test_help_text_restates_the_call():
    assert bitseq.__doc__.startswith("U = bitseq(N, Tsw, Tmin=1, Tmax=10000, Seeds=None)")
