"""Loop data pretreatment: window level, high-pass filter, integration, scaling."""
import os
import runpy
import sys
import warnings

import numpy as np
import pytest
from scipy.signal import butter, lfilter

from velmorapid.tools.treat_loop import treat_loop
from vqcommon.utilities import buttfilthi

HERE = os.path.dirname(os.path.abspath(__file__))
DATA_DIR = os.path.join(HERE, "..", "..", "examples", "data")
SCRIPT_CSV = "treat_loop_test.csv"


def oracle(U, yk, SlSampk, CV_INTk, design=buttfilthi):
    """The pretreatment written out in NumPy/SciPy; `design` gives the filter coefficients."""
    U = np.array(U, dtype=float)
    yk = np.array(yk, dtype=float).reshape(len(yk), -1)
    S = np.array(SlSampk, dtype=int)
    Ush, ysh = U[S - 1, :], yk[S - 1]
    N = Ush.shape[0]
    Nini = round(N / 15)
    MeanUk = np.mean(Ush[1:Nini], axis=0)
    MeanYk = np.mean(ysh[1:Nini, 0])
    b, a = design(4, 0.002)
    Un = lfilter(b, a, U - MeanUk, axis=0)
    yn = lfilter(b, a, yk - MeanYk, axis=0)
    if CV_INTk == 1:
        Un = np.cumsum(Un, axis=0)
    Un = Un - np.mean(Un, axis=0)
    yn = yn - np.mean(yn, axis=0)
    STDuk = np.std(Un, axis=0, ddof=1)
    STDyk = np.std(yn[:, 0], ddof=1)
    return Un / STDuk, MeanUk, STDuk, yn / STDyk, MeanYk, STDyk


def scipy_butter(n, wc):
    return butter(n, wc, "high")


def assert_results(ours, expected, rtol=1e-12):
    assert len(ours) == 6
    for k, (o, e) in enumerate(zip(ours, expected)):
        assert np.shape(o) == np.shape(e), k
        np.testing.assert_allclose(o, e, rtol=rtol, atol=rtol * np.nanmax(np.abs(e), initial=0.0), err_msg=str(k))


def recorded(f, *args, **kwargs):
    with warnings.catch_warnings(record=True) as w:
        warnings.simplefilter("always")
        r = f(*args, **kwargs)
    return r, [str(x.message) for x in w]


@pytest.fixture(scope="module")
def plant():
    """Three drifting inputs and an output that responds to them, 1000 samples."""
    rng = np.random.default_rng(11)
    U = np.cumsum(rng.standard_normal((1000, 3)), axis=0) * 0.1 + [5.0, -2.0, 40.0]
    y = lfilter([0, 0.2, 0.1], [1, -0.7], U @ [1.0, -0.5, 0.2]) + 0.05 * rng.standard_normal(1000) + 3.0
    return U, y


SELECTIONS = {
    "all": np.arange(1, 1001),
    "middle": np.arange(200, 700),
    "two ranges": np.r_[1:150, 201:1001],
    "repeats, out of order": np.r_[600:900, 100:400, 100:400],
    "150 samples": np.arange(1, 151),
    "23 samples": np.arange(300, 323),
}


@pytest.mark.parametrize("CV_INTk", [0, 1])
@pytest.mark.parametrize("name", SELECTIONS)
def test_equals_numpy_scipy_oracle(plant, name, CV_INTk):
    U, y = plant
    S = SELECTIONS[name]
    ours = treat_loop(U, y, S, CV_INTk)
    assert_results(ours, oracle(U, y, S, CV_INTk), rtol=1e-12)
    assert ours[0].shape == (1000, 3) and ours[3].shape == (1000, 1)
    assert all(r.dtype == np.float64 for r in ours)
    assert ours[4].shape == () and ours[5].shape == ()


@pytest.mark.parametrize("CV_INTk", [0, 1])
def test_agrees_with_scipy_butterworth_design(plant, CV_INTk):
    # The filter coefficients come from our vqcommon layer; with SciPy's own butter the
    # chain agrees to the few last digits that this low cut-off amplifies.
    U, y = plant
    S = SELECTIONS["two ranges"]
    assert_results(treat_loop(U, y, S, CV_INTk), oracle(U, y, S, CV_INTk, design=scipy_butter), rtol=1e-10)


def test_initial_window_leaves_out_the_first_selected_sample(plant):
    U, y = plant
    U = U.copy()
    y = y.copy()
    U[0] = 1e6
    y[0] = -1e6
    Un, MeanUk, _, yn, MeanYk, _ = treat_loop(U, y, np.arange(1, 151), 0)
    np.testing.assert_array_equal(MeanUk, np.mean(U[1:10], axis=0))  # samples 2 .. 10
    assert MeanYk == np.mean(y[1:10])
    # 23 samples: a window of exactly one row, the second selected sample.
    _, MeanUk, _, _, MeanYk, _ = treat_loop(U, y, np.arange(40, 63), 0)
    np.testing.assert_array_equal(MeanUk, U[40])
    assert MeanYk == y[40]


def test_repeated_sample_counts_twice_in_window(plant):
    U, y = plant
    S = np.r_[1, 5, 5, 5, np.arange(6, 80)]  # 78 samples: Nini = 5, window = rows 1..4
    _, MeanUk, _, _, MeanYk, _ = treat_loop(U, y, S, 0)
    np.testing.assert_array_equal(MeanUk, np.mean(U[[4, 4, 4, 5]], axis=0))
    assert MeanYk == np.mean(y[[4, 4, 4, 5]])


@pytest.mark.parametrize("S", [np.arange(1, 23), np.arange(500, 510), np.array([], dtype=int)])
def test_empty_window_gives_six_nan_results_with_numpy_warnings(plant, S):
    U, y = plant
    r, w = recorded(treat_loop, U, y, S, 0)
    assert all(np.isnan(x).all() for x in r)
    assert w[:4] == ["Mean of empty slice.", "invalid value encountered in divide",
                     "Mean of empty slice.", "invalid value encountered in scalar divide"]


@pytest.mark.parametrize("level", [0.1, 1 / 3, 7.7, 0.0, -2.3e5])
@pytest.mark.parametrize("nu", [1, 3])
@pytest.mark.parametrize("CV_INTk", [0, 1])
def test_constant_input_follows_numpy_to_the_bit(plant, level, nu, CV_INTk):
    # A constant column is removed exactly or leaves a rounding residue, depending on how
    # the window mean was summed; the filter then gives NaN or a scaled transient.
    U, y = plant
    U = U[:, :nu].copy()
    U[:, 0] = level
    S = np.arange(3, 500)
    ours, w = recorded(treat_loop, U, y, S, CV_INTk)
    with warnings.catch_warnings(record=True) as host_w:
        warnings.simplefilter("always")
        expected = oracle(U, y, S, CV_INTk)
    assert_results(ours, expected, rtol=1e-12)
    np.testing.assert_array_equal(np.isnan(ours[0]), np.isnan(expected[0]))
    assert set(w) == {str(x.message) for x in host_w}


def test_yk_vector_or_column_alike(plant):
    U, y = plant
    S = SELECTIONS["middle"]
    for a, b in zip(treat_loop(U, y, S, 1), treat_loop(U, y.reshape(-1, 1), S, 1)):
        np.testing.assert_array_equal(a, b)


def test_integrating_output_is_not_integrated(plant):
    U, y = plant
    S = SELECTIONS["all"]
    r0, r1 = treat_loop(U, y, S, 0), treat_loop(U, y, S, 1)
    np.testing.assert_array_equal(r0[3], r1[3])
    assert not np.allclose(r0[0], r1[0])


def _state_after(seed, *draws):
    if seed is not None:
        np.random.seed(seed)
    for n in draws:
        np.random.randn(n)
    return np.random.get_state()


def _same_state(a, b):
    return a[0] == b[0] and np.array_equal(a[1], b[1]) and a[2:] == b[2:]


@pytest.mark.parametrize("CV_INTk, integrating", [(1, True), (1.0, True), (True, True),
                                                   (0, False), (2, False), (-1, False), (None, False)])
def test_generator_reseeded_and_advanced_as_numpy(plant, CV_INTk, integrating):
    U, y = plant
    np.random.seed(123)
    before = np.random.get_state()
    result = treat_loop(U, y, SELECTIONS["all"], CV_INTk)
    after = np.random.get_state()
    np.random.set_state(before)
    expected = _state_after(9888 if integrating else None, 3000, 1000)
    assert _same_state(after, expected)
    reference = treat_loop(U, y, SELECTIONS["all"], 1 if integrating else 0)
    for a, b in zip(result, reference):
        np.testing.assert_array_equal(a, b)


def test_results_do_not_depend_on_the_generator(plant):
    U, y = plant
    np.random.seed(1)
    a = treat_loop(U, y, SELECTIONS["middle"], 0)
    np.random.seed(2)
    b = treat_loop(U, y, SELECTIONS["middle"], 0)
    for x, z in zip(a, b):
        np.testing.assert_array_equal(x, z)


def test_arguments_unchanged(plant):
    U, y = plant
    U, y = U.copy(), y.copy()
    S = SELECTIONS["two ranges"].copy()
    copies = (U.copy(), y.copy(), S.copy())
    for cv in (0, 1):
        treat_loop(U, y, S, cv)
    for before, now in zip(copies, (U, y, S)):
        np.testing.assert_array_equal(before, now)


def test_sample_numbers_with_fraction_and_from_the_end(plant):
    U, y = plant
    S = SELECTIONS["middle"]
    ref = treat_loop(U, y, S, 0)
    for a, b in zip(treat_loop(U, y, S + 0.7, 0), ref):  # truncated toward zero
        np.testing.assert_array_equal(a, b)
    # 0 selects the last row, -1 the one before it (NumPy's negative indexing).
    _, MeanUk, _, _, _, _ = treat_loop(U, y, np.r_[5, 0, -1, np.arange(100, 140)], 0)
    np.testing.assert_array_equal(MeanUk, np.mean(U[[999, 998]], axis=0))


@pytest.mark.parametrize("args, exc, text", [
    ((None, "y", "S", 0), ValueError, "Not enough input arguments!"),
    (("U", None, "S", 0), ValueError, "Not enough input arguments!"),
    (("U", "y", None, 0), ValueError, "Not enough input arguments!"),
    (("U1d", "y", "S", 0), AssertionError, "U must be a matrix"),
    (("U3d", "y", "S", 0), AssertionError, "U must be a matrix"),
    (("U", "y2", "S", 0), AssertionError, "The shape of ysh must be (N, 1)"),
    (("U", "y3d", "S", 0), AssertionError, "The shape of ysh must be (N, 1)"),
    (("U", "y", "S0x2", 0), ValueError, "too many values to unpack (expected 2)"),
    (("U", "y", "Sbig", 0), IndexError, "index 1000 is out of bounds for axis 0 with size 1000"),
    (("U", "yshort", "S", 0), IndexError, "index 100 is out of bounds for axis 0 with size 100"),
    (("U", "y", "Sneg", 0), IndexError, "index -1001 is out of bounds for axis 0 with size 1000"),
    (("U", "y", "Sscalar", 0), ValueError, "not enough values to unpack (expected 2, got 1)"),
])
def test_errors(plant, args, exc, text):
    U, y = plant
    values = {"U": U, "U1d": U[:, 0], "U3d": U.reshape(1000, 3, 1), "y": y, "y2": np.c_[y, y],
              "y3d": y.reshape(1000, 1, 1), "yshort": y[:100], "S": np.arange(1, 1001),
              "S0x2": np.zeros((0, 2), dtype=np.int64), "Sbig": np.arange(1, 1002), "Sneg": np.r_[1:50, -1000],
              "Sscalar": 7}
    with pytest.raises(exc) as e:
        treat_loop(*[values.get(a, a) if isinstance(a, str) else a for a in args])
    assert str(e.value) == text


@pytest.mark.parametrize("args, kwargs, text", [
    ((1, 2, 3), {}, "treat_loop() missing 1 required positional argument: 'CV_INTk'"),
    ((1, 2, 3, 4, 5), {}, "treat_loop() takes 4 positional arguments but 5 were given"),
    ((1, 2, 3), {"CV_INT": 0}, "treat_loop() got an unexpected keyword argument 'CV_INT'"),
])
def test_arity_and_keywords(args, kwargs, text):
    with pytest.raises(TypeError) as e:
        treat_loop(*args, **kwargs)
    assert str(e.value) == text


def test_keywords_by_name(plant):
    U, y = plant
    a = treat_loop(U=U, yk=y, SlSampk=np.arange(1, 1001), CV_INTk=0)
    b = treat_loop(U, y, np.arange(1, 1001), 0)
    np.testing.assert_array_equal(a[0], b[0])


def test_assertions_off_under_python_O(python_run):
    code = """
        import numpy as np
        from velmorapid.tools.treat_loop import treat_loop
        rng = np.random.default_rng(3)
        U = rng.standard_normal((300, 2)) + 1.0
        y = rng.standard_normal(300)
        S = np.arange(1, 301)
        for bad in (U[:, 0], U.reshape(300, 2, 1)):
            try:
                treat_loop(bad, y, S, 0)
            except Exception as e:
                print(type(e).__name__, e)
        Y2 = np.c_[y, 2 * y + 1]
        Un, MeanUk, STDuk, yn, MeanYk, STDyk = treat_loop(U, Y2, S, 0)
        single = treat_loop(U, y, S, 0)
        # the window statistics are those of the first column; the filtered levels of
        # one and two columns may part by rounding (NumPy adds them in another order)
        print(yn.shape, MeanYk == single[4], STDyk == single[5],
              np.allclose(yn[:, :1], single[3], rtol=1e-9, atol=1e-12))
    """
    r = python_run(code, optimize=True)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == [
        "IndexError too many indices for array: array is 1-dimensional, but 2 were indexed",
        "ValueError too many values to unpack (expected 2)",
        "(300, 2) True True True",
    ]


def test_module_imports_its_dependencies_but_not_segment_pick(python_run):
    r = python_run("""
        import sys
        import velmorapid.tools.treat_loop as m
        print(m.np.__name__, m.lfilter.__name__, m.buttfilthi.__name__,
              'velmorapid.tools.segment_pick' in sys.modules)
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["numpy", "lfilter", "buttfilthi", "False"]


def _script_data_dir(tmp_path, python_run):
    """The folder of the examples' CSV files: the generated one, else a fresh one from the
    examples' data script, else a temporary file of the same layout."""
    if os.path.exists(os.path.join(DATA_DIR, SCRIPT_CSV)):
        return os.path.abspath(DATA_DIR)
    make_data = os.path.join(DATA_DIR, "..", "make_data.py")
    if os.path.exists(make_data):
        r = python_run(f"import runpy, sys; sys.argv = ['make_data', {str(tmp_path)!r}]; "
                       f"runpy.run_path({make_data!r}, run_name='__main__')")
        assert r.returncode == 0, r.stderr
        return str(tmp_path)
    rng = np.random.default_rng(4)
    data = np.c_[np.cumsum(rng.standard_normal((400, 3)), axis=0), rng.standard_normal(400)]
    np.savetxt(tmp_path / SCRIPT_CSV, data, delimiter=",", header="OP1,OP2,OP3,PV", comments="")
    return str(tmp_path)


def test_script_mode_reads_the_csv_and_prints_nothing(tmp_path, monkeypatch, python_run):
    folder = _script_data_dir(tmp_path, python_run)
    r = python_run(None, module="velmorapid.tools.treat_loop", cwd=folder)
    assert r.returncode == 0, r.stderr
    assert r.stdout == ""
    monkeypatch.chdir(folder)
    monkeypatch.setattr(sys, "argv", ["treat_loop"])
    import velmorapid.tools.treat_loop as module

    g = runpy.run_path(module.__file__, run_name="__main__")
    data = np.loadtxt(SCRIPT_CSV, delimiter=",", skiprows=1)
    expected = oracle(data[:, :3], data[:, 3], np.arange(1, len(data) + 1), 0)
    assert_results(tuple(g[k] for k in ("Un", "MeanUk", "STDuk", "yn", "MeanYk", "STDyk")), expected)
    np.testing.assert_array_equal(g["SlIndk"], [[1, len(data)]])
