"""excite_design: the test-signal set against its rules on NumPy's own draws."""
import os
import sys

import numpy as np
import pytest

from tests.conftest import run_python
from tests.tools.bitseq_oracle import bitseq_ref, excite_design_ref
from velmorapid.excite_design import excite_design


def state():
    s = np.random.get_state()
    return s[1].copy(), s[2]


def assert_drawn(seed, n):
    """The generator stands where seed and n uniform draws leave it."""
    after = state()
    np.random.seed(seed)
    np.random.rand(n)
    np.testing.assert_array_equal(after[0], state()[0])
    assert after[1] == state()[1]


@pytest.mark.parametrize("nSignal, T2ST, Interact, N3", [
    (2, [100, 200], 1, 9000),
    (2, [100, 200], 0, 9000),
    (2, np.array([100, 200]), True, 9000),
    (2, [4, 6], 0, 300),  # 270 below 300; switching times 1 and 2 (1.5 to even)
    (2, [4.0, 6.0], 0, 300),  # 300 stays a whole number
    (2, [10, 14], 0, 630),  # 2.5 gives 2, 3.5 gives 4
    (2, [10, 14, 40], 1.0, 1800),  # the extra element counts for N3 and the common switching time
    (1, [10, 14, 40], 0, 1800),
    (1, [20], 1, 900),  # R is one variance, 0-d
    (0, [20], 1, 900),
])
def test_set_follows_the_rules(nSignal, T2ST, Interact, N3):
    np.random.seed(3)
    TestSig, R = excite_design(nSignal, T2ST, Interact)
    after = state()
    np.random.seed(3)
    TestSig_ref, R_ref = excite_design_ref(nSignal, T2ST, Interact)
    assert TestSig.shape == (N3, nSignal) and TestSig.dtype == np.float64
    np.testing.assert_array_equal(TestSig, TestSig_ref)
    assert R.shape == R_ref.shape == ((nSignal, nSignal) if nSignal != 1 else ())
    np.testing.assert_allclose(R, R_ref, rtol=1e-12, atol=1e-15)
    np.testing.assert_array_equal(after[0], state()[0])
    np.random.set_state(("MT19937", after[0], after[1], 0, 0.0))
    assert_drawn(3, 2 * N3 * nSignal)


def test_columns_are_a_binary_signal_plus_the_dither():
    np.random.seed(21)
    TestSig, _ = excite_design(2, [100, 200], 0)
    np.random.seed(21)
    for k, S in enumerate((25, 50)):
        binary = bitseq_ref(9000, S, 1, 7 * S)
        dither = np.random.rand(9000)
        np.testing.assert_array_equal(TestSig[:, k], binary + 0.6 * (dither - 0.5))
        assert np.all(np.abs(TestSig[:, k] - binary) <= 0.3)


@pytest.mark.parametrize("args, exc, text, draws", [
    ((3, [1, 2], 1), ValueError, "T2ST has too few elements", 0),
    ((0, [], 1), ValueError, "max\\(\\) arg is an empty sequence", 0),
    ((2, [10.0, 20.0], 1), TypeError, "cannot be interpreted as an integer", 0),  # N3 = 900.0
    ((2, [float("inf"), 1], 1), TypeError, "cannot be interpreted as an integer", 0),
    ((2.0, [10, 20], 1), TypeError, "cannot be interpreted as an integer", 0),
    ((-1, [10, 20], 1), ValueError, "negative dimensions are not allowed", 0),
    ((2, [8, 1], 0), ZeroDivisionError, "division by zero", 720),  # loop 1: round(1 / 4) = 0
    ((2, [2, 1], 1), ZeroDivisionError, "division by zero", 0),  # the largest element: round(2 / 4) = 0
    ((2, [10, float("nan")], 0), ValueError, "cannot convert float NaN to integer", 900),
    ((2, [10, 20], np.array([1, 1])), ValueError, "truth value of an array", 0),
    ((2, [10, 20]), TypeError, r"excite_design\(\) missing 1 required positional argument: 'Interact'", 0),
])
def test_errors_after_the_draws_they_follow(args, exc, text, draws):
    np.random.seed(8)
    with pytest.raises(exc, match=text):
        excite_design(*args)
    assert_drawn(8, draws)


def test_seeded_sets_repeat():
    np.random.seed(1)
    a = excite_design(2, [30, 60], 1)
    np.random.seed(1)
    b = excite_design(2, [30, 60], 1)
    np.testing.assert_array_equal(a[0], b[0])
    np.testing.assert_array_equal(a[1], b[1])


def test_import_loads_no_matplotlib():
    out = run_python("import sys, velmorapid.excite_design as m; print('matplotlib' in sys.modules, m.bitseq.__name__)")
    assert out.stdout.split() == ["False", "bitseq"]


def test_script_mode_prints_the_covariance_headless(tmp_path):
    env = {k: v for k, v in os.environ.items() if k not in ("MPLBACKEND", "DISPLAY", "WAYLAND_DISPLAY")}
    import subprocess

    run = subprocess.run([sys.executable, "-m", "velmorapid.excite_design"], capture_output=True, text=True,
                         cwd=tmp_path, env=env, timeout=120)
    assert run.returncode == 0, run.stderr
    R = np.array([[float(v) for v in line.strip(" []").split()] for line in run.stdout.strip().splitlines()])
    assert R.shape == (2, 2) and R[0, 1] == R[1, 0]
    assert np.all(np.abs(np.diag(R) - 1.03) < 0.05)
