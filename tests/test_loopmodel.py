"""loopmodel: its stages after the identification against a NumPy/SciPy transcription (plantmodel and
reduce_ct replaced by known results), the early exits, dead times, recording and look-ups, and the whole
identification of simulated loops whose models are known."""
import pathlib
import pickle
import sys

import numpy as np
import pytest
import scipy.signal

import velmorapid

import velmorapid.loopmodel as lm
from tests.conftest import BINDING_FAULTS, wrong_bindings
from tests.loopmodel_oracle import loopmodel_stages
from velmorapid.loopmodel import loopmodel

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "examples"))
import make_data  # noqa: E402

NAMES = ("Apc", "Bpc", "Delayc", "STP", "FRQ", "BND", "Grade", "w", "Apc_tn", "Bpc_tn", "Ysim", "Yerror", "Apc1",
         "Bpc1", "STP1", "FRQ1", "BND1", "Ysim1", "Yerror1", "Message")
W175 = np.r_[np.linspace(0.0001, 100, 100, endpoint=False) / 100 * np.pi, 3.14 * np.logspace(-4, 0, 75)]


def results(out):
    assert isinstance(out, tuple) and len(out) == 20
    return dict(zip(NAMES, out))


# --- the stages after the identification, plantmodel and reduce_ct replaced --------------------------

A_MODEL, B_MODEL, C_MODEL, D_MODEL = np.array([[0.9]]), np.array([[1.0]]), np.array([[0.2]]), np.array([[0.0]])


def loop_data(N=600, seed=4, integrating=False, noise=0.1):
    """OP at rest for 100 samples, then a binary signal; PV of the model behind 3 more samples."""
    rng = np.random.default_rng(seed)
    U = np.r_[np.full(100, 50.0), 50 + 5 * make_data.binary_signal(rng, N - 100, 15)].reshape(-1, 1)
    x = scipy.signal.dlsim((A_MODEL, B_MODEL, C_MODEL, D_MODEL, 1), np.r_[np.zeros(3), U[:-3, 0] - 50])[1]
    if integrating:
        x = np.cumsum(x, axis=0) * 0.05
    return U, 120 + x + noise * rng.standard_normal((N, 1))


def fake_plant():
    """plantmodel's thirteen results for the model above."""
    z = np.exp(1j * W175)
    Gh = np.abs(0.2 / (z - 0.9)).reshape(-1, 1)
    return (A_MODEL, B_MODEL, C_MODEL, D_MODEL, [1], np.array([["B"]]), Gh, 0.1 * Gh, W175.copy(),
            np.array([50.0]), np.array([5.0]), np.array([120.0]), np.array([1.0]))


def fake_reduction(order, Delayc=4):
    z = np.zeros((1, 1))
    if order == 1:
        Ac1, Ac2, Bc1, Bc2 = [[0.1]], z, [[0.2]], z
        DEN, NUM, Ac1_1, Bc1_1 = [[1.0, 0.1, 0.0]], [[0.0, 0.2, 0.0]], [[0.1]], [[0.2]]
    else:
        Ac1, Ac2, Bc1, Bc2 = [[0.5]], [[0.06]], [[0.01]], [[0.12]]
        DEN, NUM, Ac1_1, Bc1_1 = [[1.0, 0.5, 0.06]], [[1e-17, 0.01, 0.12]], [[0.11]], [[0.21]]
    STP = 2 * (1 - np.exp(-np.arange(3000) / 9.0)).reshape(-1, 1)
    return (np.array(Ac1), np.array(Ac2), z, np.array(Bc1), np.array(Bc2), z, np.array([[Delayc]]),
            np.array([[float(order)]]), np.array(DEN), np.array(NUM), STP, np.array(Ac1_1), np.array(Bc1_1),
            0.9 * STP)


@pytest.fixture
def replaced(monkeypatch):
    """plantmodel, reduce_ct and deadtime_est replaced; calls[name] lists the arguments each received."""
    calls = {"plantmodel": [], "reduce_ct": [], "deadtime_est": []}

    def install(order=1, search=([[3]], None)):
        monkeypatch.setattr(lm, "plantmodel", lambda *a: calls["plantmodel"].append(a) or fake_plant())
        monkeypatch.setattr(lm, "reduce_ct", lambda *a: calls["reduce_ct"].append(a) or fake_reduction(order))

        def deadtime_est(*a):
            calls["deadtime_est"].append(a)
            if isinstance(search, BaseException):
                raise search
            return search

        monkeypatch.setattr(lm, "deadtime_est", deadtime_est)
        return calls
    return install


def assert_results_equal(ours, ref):
    for name, a, b in zip(NAMES, ours, ref):
        if isinstance(b, str):
            assert type(a) is str and a == b, name
        elif name == "Delayc":
            assert a == b and type(a) is type(b), name
        else:
            assert np.shape(a) == np.shape(b), name
            np.testing.assert_allclose(a, b, rtol=1e-9, atol=1e-12, err_msg=name)


CVSLICE = [[[100, 200], [-1, -1]]]


@pytest.mark.parametrize("order", [1, 2])
@pytest.mark.parametrize("CV_INT", [0, 1, 2, True])
@pytest.mark.parametrize("Tident, Delayc_in, Delay", [(2.5, 5.0, 3), (1, 0, 1), (2.5, -1, 3)])
def test_stages_against_the_transcription(replaced, order, CV_INT, Tident, Delayc_in, Delay):
    calls = replaced(order)
    U, Y = loop_data(integrating=CV_INT == 1)
    ours = loopmodel(U, Y, Delayc_in, [CV_INT], CVSLICE, Tident)
    ref = loopmodel_stages(U, Y, Delayc_in, [CV_INT], CVSLICE, Tident, Delay, fake_plant(), fake_reduction(order))
    assert_results_equal(ours, ref)
    assert type(ours[11]) is np.float64 and type(ours[18]) is np.float64
    (u, y, D, sl, ci), = calls["plantmodel"]
    assert u is U and y is Y and sl is CVSLICE and ci[0] is CV_INT and D.tolist() == [[Delay]]
    (A, B, C, Dm, ORDS, D2, ci2, T), = calls["reduce_ct"]
    assert A is A_MODEL and D2 is D and T is Tident
    assert len(calls["deadtime_est"]) == (Delayc_in < 0)


@pytest.mark.parametrize("DEN, NUM, lengths", [
    ([1.0, 0.5, 0.06], [0.0, 0.01, 0.0], (3, 2)),  # the rows are cut by their values, not by ORDER
    ([1.0, 0.5, 0.0], [0.0, 0.01, 0.12], (2, 3)),  # divided by the second coefficient
])
def test_tuning_rows_cut_where_their_last_entry_is_zero(replaced, monkeypatch, DEN, NUM, lengths):
    replaced()
    reduction = list(fake_reduction(2))
    reduction[8], reduction[9] = np.array([DEN]), np.array([NUM])
    monkeypatch.setattr(lm, "reduce_ct", lambda *a: tuple(reduction))
    U, Y = loop_data()
    r = results(loopmodel(U, Y, 2, [0], CVSLICE, 1))
    assert (len(r["Apc_tn"]), len(r["Bpc_tn"])) == lengths
    assert_results_equal(r.values(), loopmodel_stages(U, Y, 2, [0], CVSLICE, 1, 3, fake_plant(), reduction))


def test_an_exact_first_order_model_simulates_in_step_with_the_loop(replaced, monkeypatch):
    # the loop's plant 0.2 q^-4 / (1 - 0.9 q^-1) is the zero-order hold of K e^-3s / (T s + 1)
    replaced(1)
    a = -np.log(0.9)
    exact = list(fake_reduction(1))
    exact[0], exact[3], exact[11], exact[12] = [np.array([[v]]) for v in (a, 2 * a, a, 2 * a)]
    exact[8], exact[9] = np.array([[1.0, a, 0.0]]), np.array([[0.0, 2 * a, 0.0]])
    monkeypatch.setattr(lm, "reduce_ct", lambda *args: tuple(exact))
    U, Y = loop_data(N=2000)
    noise_free = loop_data(N=2000, noise=0.0)[1]
    r = results(loopmodel(U, Y, 3, [0], [[[-1, -1]]], 1))
    np.testing.assert_allclose(r["Apc1"], [1 / a, 1.0], rtol=1e-12)
    assert r["Yerror1"] < 0.1  # the noise alone
    assert np.std((r["Ysim1"] - noise_free)[300:]) < 1e-3  # after the start from the level removed


# --- the front of the procedure ------------------------------------------------------------------

@pytest.mark.filterwarnings("ignore:invalid value encountered:RuntimeWarning")  # the screening's
@pytest.mark.parametrize("U, Y, message", [
    (np.full((300, 1), 50.0), None, "OP (MV) almost constant!"),
    (None, np.full((300, 1), 120.0), "PV (CV) almost constant!"),
    (np.full((300, 1), 50.0), np.full((300, 1), 120.0), "OP (MV) almost constant!"),
])
def test_constant_data_ends_the_call(replaced, U, Y, message):
    calls = replaced()
    Ud, Yd = loop_data(300)
    np.random.seed(5)
    state = np.random.get_state()
    r = loopmodel(Ud if U is None else U, Yd if Y is None else Y, 2, [0], CVSLICE, 1)
    assert r == (None,) * 19 + (message,)
    np.testing.assert_array_equal(state[1], np.random.get_state()[1])
    assert not calls["plantmodel"]


def test_short_segments_end_the_call(replaced):
    replaced()
    U, Y = loop_data(600)
    # the ranges left are of 99 and 142 samples: none is kept; with one of 143 the call goes on
    assert loopmodel(U, Y, 2, [0], [[[100, 200], [343, 600], [-1, -1]]], 1)[-1] == "Data slices too short!"
    assert loopmodel(U, Y, 2, [0], [[[100, 200], [344, 600], [-1, -1]]], 1)[-1] == "OK"


@pytest.mark.parametrize("Delayc_in, Tident, samples", [
    (0, 1, 1), (2.5, 1, 3), (3.5, 1, 5), (25, 10, 3), (35, 10, 5), (4, 10, 1), (np.float64(7.0), 2, 5),
])
def test_user_dead_time_in_samples(replaced, Delayc_in, Tident, samples):
    calls = replaced()
    U, Y = loop_data()
    r = results(loopmodel(U, Y, Delayc_in, [0], CVSLICE, Tident))
    assert calls["plantmodel"][0][2].tolist() == [[samples]] and not calls["deadtime_est"]
    if Delayc_in == 0:
        assert r["Delayc"] == 0.4 * Tident
    else:
        assert r["Delayc"] is Delayc_in  # the caller's object, not rounded to the samples


@pytest.mark.parametrize("error", [ValueError("no candidate"), IndexError("x"), ZeroDivisionError()])
def test_a_failed_search_goes_on_with_one_sample(replaced, error):
    calls = replaced(search=error)
    U, Y = loop_data()
    r = results(loopmodel(U, Y, -1, [0], CVSLICE, 1))
    assert r["Message"] == "Delay estimation failed" and r["Apc"] is not None
    assert calls["plantmodel"][0][2].tolist() == [[1]] and r["Delayc"] == 4  # reduce_ct's


@pytest.mark.parametrize("search, message", [((), "Delay estimation failed"), ([[[2]]], "OK"),
                                             (([[2]], 5, 6), "OK")])
def test_the_search_result_is_unpacked_as_delay_and_the_rest(replaced, search, message):
    calls = replaced(search=search)
    U, Y = loop_data()
    assert loopmodel(U, Y, -0.5, [0], CVSLICE, 1)[-1] == message


def test_more_than_one_dead_time_cannot_be_reshaped(replaced):
    replaced(search=([[2, 3]],))
    U, Y = loop_data()
    with pytest.raises(ValueError, match=r"cannot reshape array of size 2 into shape \(1,1\)"):
        loopmodel(U, Y, -1, [0], CVSLICE, 1)


def test_only_exceptions_are_caught(replaced):
    replaced(search=KeyboardInterrupt())
    U, Y = loop_data()
    with pytest.raises(KeyboardInterrupt):
        loopmodel(U, Y, -1, [0], CVSLICE, 1)


@pytest.mark.parametrize("Tident, Delayc_in, exc, text", [
    (0, 2.0, ZeroDivisionError, "division by zero"),
    (0.0, 2.0, ZeroDivisionError, "float division by zero"),
    (np.float64(0.0), 2.0, OverflowError, "cannot convert float infinity to integer"),
    (1, float("nan"), ValueError, "cannot convert float NaN to integer"),
    (1, "2", TypeError, "'<' not supported"),
])
@pytest.mark.filterwarnings("ignore:divide by zero:RuntimeWarning")
def test_sample_time_and_dead_time_errors(replaced, Tident, Delayc_in, exc, text):
    calls = replaced()
    U, Y = loop_data()
    with pytest.raises(exc, match=text):
        loopmodel(U, Y, Delayc_in, [0], CVSLICE, Tident)
    assert not calls["plantmodel"]  # before the identification


@pytest.mark.parametrize("Tident", [0.0, 0.5])  # identify passes 0.5 cut to 0.0
def test_a_sample_time_without_a_whole_part_is_refused_with_a_searched_dead_time(monkeypatch, Tident):
    monkeypatch.setattr(lm, "plantmodel", lambda *a: fake_plant())
    monkeypatch.setattr(lm, "deadtime_est", lambda *a: ([[3]],))
    U, Y = loop_data()
    with pytest.raises(ValueError, match="d2cm2: the sample time must be a positive finite number"):
        loopmodel(U, Y, -1, [0], CVSLICE, Tident)  # reduce_ct's int(Tident) is 0


def test_a_loop_without_a_model_order_is_refused(replaced, monkeypatch):
    replaced()
    reduction = list(fake_reduction(1))
    reduction[7] = np.zeros((1, 1))  # ORDER 0: what reduce_ct leaves for CV_INT 2 on a second-order pair
    monkeypatch.setattr(lm, "reduce_ct", lambda *a: tuple(reduction))
    U, Y = loop_data()
    with pytest.raises(ValueError, match="^CV_INT must be 0 or 1: no model order was chosen for the loop$"):
        loopmodel(U, Y, 2, [2], CVSLICE, 1)


@pytest.mark.filterwarnings("ignore:invalid value encountered:RuntimeWarning")  # the screening's
def second_order_plant():
    """plantmodel's results for the zero-order hold of 0.5 / (s^2 + 0.3 s + 0.25), a pair reduce_ct makes
    second order."""
    A, B, C, D, _ = scipy.signal.cont2discrete(scipy.signal.tf2ss([0.5], [1.0, 0.3, 0.25]), 1.0, "zoh")
    return (A, B, C, D, [2]) + fake_plant()[5:]


@pytest.mark.parametrize("plant, outcome", [(fake_plant, "OK"), (second_order_plant, ValueError)])
def test_a_flag_of_2_is_refused_only_where_it_leaves_no_order(monkeypatch, plant, outcome):
    monkeypatch.setattr(lm, "plantmodel", lambda *a: plant())
    U, Y = loop_data()
    if outcome is ValueError:
        with pytest.raises(ValueError, match="^CV_INT must be 0 or 1"):
            loopmodel(U, Y, 2, [2], CVSLICE, 2)
        return
    flagged, plain = loopmodel(U, Y, 2, [2], CVSLICE, 2), loopmodel(U, Y, 2, [0], CVSLICE, 2)
    assert flagged[-1] == "OK"
    assert_results_equal(flagged, plain)  # nothing is scaled


@pytest.mark.filterwarnings("ignore:invalid value encountered:RuntimeWarning")  # the screening's
def test_recording_comes_first(tmp_cwd, replaced):
    replaced()
    U = np.full((300, 1), 50.0)
    Y = loop_data(300)[1]
    assert loopmodel(U, Y, 2, [0], CVSLICE, 1, export_file=True)[-1] == "OP (MV) almost constant!"
    with open(tmp_cwd / "export" / "debug" / "p_loopmodel.pkl", "rb") as f:
        record = pickle.load(f)
    assert list(record) == ["module", "version", "file_name", "function_name", "parameters"]
    assert record["module"] == "loopmodel" and record["function_name"] == "loopmodel"
    assert record["version"] == velmorapid.__version__ and record["file_name"] == lm.__file__
    params = record["parameters"]
    assert list(params) == ["U", "Y", "Delayc_in", "CV_INT", "CVslice", "Tident"]
    np.testing.assert_array_equal(params["U"], U)
    assert (tmp_cwd / "export" / "debug" / "m_loopmodel.mat").exists()


def test_no_record_unless_asked(tmp_cwd, replaced):
    replaced()
    U, Y = loop_data(300)
    loopmodel(U, Y, 2, [0], CVSLICE, 1, export_file=0)
    assert not (tmp_cwd / "export").exists()


def test_the_recorder_is_imported_only_when_asked(python_run):
    r = python_run("""
        import sys
        import numpy as np
        from velmorapid.loopmodel import loopmodel
        rng = np.random.default_rng(3)
        U = np.sign(rng.standard_normal((400, 1)))
        Y = np.cumsum(U, axis=0) * 0.1 + 0.01 * rng.standard_normal((400, 1))
        print(loopmodel(U, Y, 2, [0], [[[-1, -1]]], 1)[-1], "velmorapid.call_recorder" in sys.modules)
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["OK", "False"]


@pytest.mark.parametrize("fault", BINDING_FAULTS)
def test_arity_and_keywords(fault):
    U, Y = loop_data(300)
    with pytest.raises(TypeError, match=r"^loopmodel\(\) "):
        args = (U, Y, 2, [0], CVSLICE, 1) + ((False,) if fault != "too few" else ())
        wrong_bindings(loopmodel, args, "U")[fault]()


# --- the callees as the call finds them -------------------------------------------------------

LOOKED_UP = {"mv_screen": 2, "segment_pick": 2, "deadtime_est": 1, "reduce_ct": 1, "c2dm2": 2, "misofrq": 3,
             "hipass": 2, "add_dly": 4, "dsssim": 2}


def test_replaced_callees_see_what_the_direct_path_computes(monkeypatch):
    monkeypatch.setattr(lm, "plantmodel", lambda *a: fake_plant())
    U, Y = loop_data(800)
    direct = loopmodel(U, Y, -1, [0], CVSLICE, 1)
    state = np.random.get_state()
    calls = {}
    for name in LOOKED_UP:
        calls[name] = []

        def spy(*args, _name=name, _original=getattr(lm, name)):
            calls[_name].append(args)
            return _original(*args)

        monkeypatch.setattr(lm, name, spy)
    spied = loopmodel(U, Y, -1, [0], CVSLICE, 1)
    assert {name: len(c) for name, c in calls.items()} == LOOKED_UP
    assert_results_equal(spied, direct)
    np.testing.assert_array_equal(state[1], np.random.get_state()[1])
    # the arguments of the routine's own calls
    assert calls["segment_pick"][0] == (CVSLICE, 0, 800) and calls["hipass"][0][1] == 0.002
    dlytem = round(spied[2]) + 1
    assert [c[1] for c in calls["add_dly"]][1::2] == [dlytem - 1] * 2  # the first-order model's input
    assert calls["add_dly"][0][1] is calls["add_dly"][2][1] and calls["add_dly"][0][1].shape == (1, 1)
    assert [c[2:] for c in calls["c2dm2"]] == [(1, "zoh")] * 2


def test_the_generator_is_left_as_the_reduction_leaves_it(monkeypatch):
    monkeypatch.setattr(lm, "plantmodel", lambda *a: fake_plant())
    U, Y = loop_data(800)
    np.random.seed(0)
    loopmodel(U, Y, 2, [0], CVSLICE, 1)
    after = np.random.get_state()
    np.random.seed(1235)
    np.random.rand(1300)
    np.testing.assert_array_equal(after[1], np.random.get_state()[1])


def test_a_removed_callee_is_a_name_error(replaced, monkeypatch):
    replaced()
    monkeypatch.delattr(lm, "hipass")
    U, Y = loop_data()
    with pytest.raises(NameError, match="name 'hipass' is not defined"):
        loopmodel(U, Y, 2, [0], CVSLICE, 1)


@pytest.mark.parametrize("name, result, exc, text", [
    ("mv_screen", lambda *a: ([],), ValueError, r"not enough values to unpack \(expected 2, got 1\)"),
    ("plantmodel", lambda *a: fake_plant()[:12], ValueError, r"expected 13, got 12"),
    ("reduce_ct", lambda *a: fake_reduction(1) + (0,), ValueError, r"too many values to unpack \(expected 14\)"),
    ("dsssim", lambda *a: (), ValueError, r"expected at least 1, got 0"),
    ("c2dm2", lambda *a: None, TypeError, "cannot unpack non-iterable NoneType object"),
])
def test_replacements_that_break_the_contract(replaced, monkeypatch, name, result, exc, text):
    replaced()
    monkeypatch.setattr(lm, name, result)
    U, Y = loop_data()
    with pytest.raises(exc, match=text):
        loopmodel(U, Y, 2, [0], CVSLICE, 1)


def test_more_op_than_pv_samples_is_an_index_error(replaced):
    replaced()
    U, Y = loop_data(600)
    with pytest.raises(IndexError, match="out of bounds for axis 0 with size 500"):
        loopmodel(U, Y[:500], 2, [0], [[[-1, -1]]], 1)
    r = results(loopmodel(U[:500], Y, 2, [0], [[[-1, -1]]], 1))  # fewer OP samples: U's length
    assert r["Ysim"].shape == (500, 1)


def test_arguments_are_untouched(replaced):
    replaced()
    U, Y = loop_data()
    args = (U, Y, 2, [0], CVSLICE, 1)
    saved = pickle.loads(pickle.dumps(args))
    loopmodel(*args)
    for x, y in zip(args, saved):
        np.testing.assert_array_equal(x, y)


# --- the whole identification of simulated loops ----------------------------------------------------

def test_first_order_loop_is_identified():
    MV, pv = make_data.loop_model_data(np.random.default_rng(21), N=3000)
    U, Y = MV[:, :1].copy(), pv.reshape(-1, 1)
    np.random.seed(0)
    r = results(loopmodel(U, Y, -1, [0], [[[-1, -1]]], 1))
    after = np.random.get_state()
    np.random.seed(1235)
    np.random.rand(1300)
    np.testing.assert_array_equal(after[1], np.random.get_state()[1])
    assert r["Message"] == "OK" and r["Apc"].shape == (2,) and r["Grade"] in "ABCD"
    T, K = r["Apc"][0], r["Bpc"][-1]
    assert abs(K - 2.0) < 0.1 and abs(T - 10.0) < 1.0 and abs(r["Delayc"] - 5) <= 1
    assert r["Yerror"] < 1 and r["Yerror1"] < 1
    np.testing.assert_array_equal(r["BND1"], r["BND"])  # the first-order model is the model
    assert r["w"].shape == (75,) and r["w"][[0, -1]].tolist() == pytest.approx([3.14e-4, 3.14], rel=1e-15)
    assert r["FRQ"].shape == r["BND"].shape == r["FRQ1"].shape == (75, 1) and r["STP"].shape == (3000, 1)
    assert r["Ysim"].shape == (3000, 1) and type(r["Grade"]) is str


def level_loop(N=3000, seed=22):
    """0.05 e^-4s / (s (5 s + 1)) under a zero-order hold at T = 2: the dead time is 2 samples."""
    rng = np.random.default_rng(seed)
    op = np.full(N, 50.0)
    op[200:] = 50.0 + 5.0 * make_data.binary_signal(rng, N - 200, 5)
    numd, dend, _ = scipy.signal.cont2discrete(([0.05], [5.0, 1.0, 0.0]), 2.0, "zoh")
    pv = 2.0 + scipy.signal.lfilter(np.atleast_2d(numd)[0], dend, make_data.delayed(op - 50.0, 2))
    return op.reshape(-1, 1), (pv + 0.01 * rng.standard_normal(N)).reshape(-1, 1)


def test_level_loop_is_identified_without_its_integrator():
    U, Y = level_loop()
    r = results(loopmodel(U, Y, -1, [1], [[[-1, -1]]], 2))
    assert r["Message"] == "OK" and r["Apc"].shape == (2,)  # integrating: first order
    assert abs(r["Bpc"][-1] - 0.05) < 0.15 * 0.05  # the gain, divided by the sample time
    np.testing.assert_array_equal(r["BND1"], 2 * r["BND"])  # BND scaled by 1 / Tident, BND1 not
    np.testing.assert_array_equal(r["Bpc1"], r["Bpc"])


def test_module_namespace_and_imports(python_run):
    r = python_run("""
        import sys
        import velmorapid.loopmodel as m
        print(*[n for n in vars(m) if not n.startswith("__") or n == "__version__"])
        print(m.__doc__, m.loopmodel.__module__, m.loopmodel.__name__, "velmorapid.call_recorder" in sys.modules)
        print(m.__version__ == sys.modules["velmorapid"].__version__, "velmorapid.__init__" in sys.modules)
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == [
        "sys inspect __version__ np lfilter c2dm2 reduce_siso d2cm2 d_data segment_pick mv_screen plantmodel "
        "deadtime_est reduce_ct misofrq add_dly hipass dsssim loopmodel",
        "None loopmodel loopmodel False", "True True"]


def test_without_d_data_only_reduce_ct_loads(python_run):
    r = python_run("""
        import vqcommon.utilities as u
        del u.d_data
        try:
            import velmorapid.loopmodel
        except ImportError as e:
            print("ImportError", "d_data" in str(e))
        import velmorapid.tools.reduce_ct
        print("reduce_ct loaded")
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == ["ImportError True", "reduce_ct loaded"]


def test_script_mode_prints_the_message(tmp_path, python_run):
    make_data.write_all(tmp_path)
    r = python_run(None, module="velmorapid.loopmodel", cwd=tmp_path)
    assert r.returncode == 0, r.stderr
    assert r.stdout == "OK\n"
