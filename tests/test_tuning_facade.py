"""tuning_facade: the tables of the three small routines, identify around a fake identification,
pidTuning with spies on its collaborators and end to end against an independent loop, and the
module's loading."""
from fractions import Fraction

import numpy as np
import pytest

import velmorapid.tuning_facade as tf
from velmorapid.dcs_forms import DcsForms
from velmorapid.tuning_facade import calc_tcl, identify, is_controller_interactive, pidTuning, resample_data

from tests.conftest import recorded
from tests.dcs_forms_oracle import TABLE as BLOCKS
from tests.loop_oracle import UNSTABLE, controller, loop_reference
from tests.multiloop_oracle import interacting
from tests.multiloop_oracle import reference as rule

W = np.logspace(-2, np.log10(np.pi), 75)  # a grid and a bound as identification reports them
BND = np.linspace(0.1, 1.0, 75)


def reference(Apc, Bpc, Delays, INT, PID, Type, Ts):
    """Ysp, Usp, Yld, Uld and Robust (on W with BND) of an independent computation of the loop."""
    return loop_reference(Apc, Bpc, Delays, INT, controller(*PID, Type, 0.5), Ts, W, BND)


# The default grid begins at w = 0, where the integrator of the controller (and of a level)
# makes the robustness curve 0 * inf, NaN with NumPy's RuntimeWarning where it arises.
pytestmark = pytest.mark.filterwarnings("ignore:invalid value encountered:RuntimeWarning")


# --- the small routines ----------------------------------------------------------------------

@pytest.mark.parametrize("apc, delay, integral, speed, expected", [
    ([20.0, 1.0], 5, 0, 0, 29.0),
    ([20.0, 1.0], 5, 0, 1, 17.0),
    ([20.0, 1.0], 5, 0, -1, 65.0),
    ([20.0, 1.0], 5, 0, 2, 65.0),
    ([20.0, 1.0], 5, 1, 0, 290.0),
    ([20.0, 1.0], 5, 0, 0.0, 29.0),
    ([20.0, 1.0], 5, 0, False, 29.0),
    ([20.0, 1.0], 5, 0, True, 17.0),
    ([20.0, 1.0], 5, 0, "1", 65.0),  # a text equals no code: slow
    ([20.0, 1.0], 5, 2, 0, 290.0),
    ([20.0, 1.0], 5, "0", 0, 290.0),  # integral by its truth
    ([20.0, 1.0], 5, 0.0, 0, 29.0),
    ([20, 1], 5, 0, 0, 29.0),
    (np.array([20.0, 1.0]), np.float64(5.0), 0, 0, 29.0),
    ([20.0], 5, 0, 0, 29.0),
    # second order [T1*T2, T1 + T2, 1]: tau is T1 + T2, a time (T1 = T2 = 60 s: 2.6 min, not 72)
    ([3600.0, 120.0, 1.0], 10, 0, 0, 154.0),
    ([3600.0, 120.0, 1.0], 10, 0, 1, 82.0),
    ([2.0, 3.0, 1.0], 1, 1, -1, 100.0),
    (np.array([3600.0, 120.0, 1.0]), 10, 0, 0, 154.0),
    ([0.0, 20.0, 1.0], 5, 0, 0, 29.0),
    ([6.0, 11.0, 6.0, 1.0], 0, 0, 0, 1.2 * 6.0),  # a third-order row: its coefficient of s
])
def test_calc_tcl(apc, delay, integral, speed, expected):
    tcl = calc_tcl(apc, delay, integral, speed)
    assert type(tcl) is float and tcl == expected


@pytest.mark.parametrize("apc, error", [
    ([], IndexError),
    (None, TypeError),
    (["20", "1"], TypeError),
    ([[20.0, 1.0]], TypeError),
    (np.array([[20.0, 1.0]]), TypeError),
])
def test_calc_tcl_errors(apc, error):
    with pytest.raises(error):
        calc_tcl(apc, 5, 0, 0)


SERIES = [10, 11, 12, 13, 14, 15, 16]


@pytest.mark.parametrize("data, sample, expected", [
    (SERIES, 3, [10, 13, 16]),
    (SERIES, 1, SERIES),
    (SERIES, 10, [10]),
    ([], 3, []),
    (SERIES, 0, [10] * 7),
    (SERIES, -1, [10, 16, 15, 14, 13, 12, 11]),
    (SERIES, 10**30, [10]),
    (tuple(SERIES), 2, [10, 12, 14, 16]),
    (np.array(SERIES), np.int64(3), [10, 13, 16]),
    ("abcdefg", 3, ["a", "d", "g"]),
])
def test_resample_data(data, sample, expected):
    out = resample_data(data, sample)
    assert type(out) is list and out == expected and out is not data
    assert all(type(x) is type(data[0]) for x in out)


@pytest.mark.parametrize("data, sample, error", [
    (SERIES, -3, IndexError),  # position -9 lies before the first element
    (SERIES, 2.5, TypeError),
    (SERIES, 2.0, TypeError),
    (np.array(SERIES), 2.0, IndexError),
    (None, 1, TypeError),
    (5, 1, TypeError),
    ({1, 2}, 1, TypeError),
])
def test_resample_data_errors(data, sample, error):
    with pytest.raises(error):
        resample_data(data, sample)


@pytest.mark.parametrize("name, interactive", [
    ("Int A", True), ("Fox Int", True), ("Int PonP DonE", True), ("int", True),
    ("Non-interacting A", True),  # a display name: "non-int..." holds no "nonint"
    ("Nonint A", False), ("Fox Nonint", False), ("Nonint PonP DonE", False), ("nonint", False),
    ("NONINT B", False),
])
def test_is_controller_interactive(name, interactive):
    assert is_controller_interactive(name) is interactive


@pytest.mark.parametrize("value", [5, None, 1.5])
def test_is_controller_interactive_needs_a_text(value):
    with pytest.raises(AttributeError):
        is_controller_interactive(value)


@pytest.mark.parametrize("fn, params", [
    (is_controller_interactive, ["controllertype"]),
    (resample_data, ["data", "sample"]),
    (calc_tcl, ["apc", "delay", "integral", "speed"]),
    (identify, ["op", "pv", "slice", "integral", "delay", "sampletime", "oneStOrder"]),
    (pidTuning, ["apc", "bpc", "bnd", "w", "delay", "integral", "sampletime", "tcl", "oprange", "sprange",
                 "dcstype", "piOnly"]),
])
def test_arguments(fn, params):
    name = fn.__name__
    n = len(params)
    with pytest.raises(TypeError, match=rf"^{name}\(\) takes {n} positional arguments? but {n + 1} were given$"):
        fn(*[None] * (n + 1))
    with pytest.raises(TypeError, match=rf"^{name}\(\) missing 1 required positional argument: '{params[-1]}'$"):
        fn(*[None] * (n - 1))
    with pytest.raises(TypeError, match=rf"^{name}\(\) got an unexpected keyword argument 'x'$"):
        fn(*[None] * n, x=1)
    with pytest.raises(TypeError, match=rf"^{name}\(\) got multiple values for argument '{params[0]}'$"):
        fn(*[None] * n, **{params[0]: None})
    assert fn.__module__ == "velmorapid.tuning_facade" and fn.__doc__


def test_the_small_routines_by_keyword():
    assert calc_tcl(speed=1, integral=0, delay=5, apc=[20.0, 1.0]) == 17.0
    assert resample_data(sample=3, data=SERIES) == [10, 13, 16]
    assert is_controller_interactive(controllertype="Int B") is True


# --- identify around a fake identification -----------------------------------------------------

RESULT_NAMES = ["Apc", "Bpc", "Delayc", "STP", "FRQ", "BND", "Grade", "w", "Apc_tn", "Bpc_tn", "Ysim", "Yerror",
                "Apc1", "Bpc1", "STP1", "FRQ1", "BND1", "Ysim1", "Yerror1", "Message"]
KEYS = ["grade", "msg", "integral", "sampletime", "op", "pv", "delay", "apc", "bpc", "stp", "frq", "w", "bnd", "sim",
        "error"]
N = 40


def column(x):
    return np.asarray(x, float).reshape(-1, 1)


# Results of a second-order model and of its first-order approximation, every one distinct.
MODELS = dict(
    Apc=np.array([[200.0, 30.0, 1.0]]), Bpc=np.array([[0.0, 0.0, 2.0]]), Delayc=7.9,
    STP=column(2.0 * (1 - np.exp(-np.arange(3000) / 25.0))), FRQ=column(np.linspace(2.0, 0.01, 75)),
    BND=column(np.linspace(0.1, 0.5, 75)), Grade="B", w=column(np.linspace(0.0, np.pi, 75)),
    Apc_tn=np.array([[200.0, 30.0, 1.0]]), Bpc_tn=np.array([[0.0, 0.0, 2.0]]), Ysim=column(np.sin(np.arange(N))),
    Yerror=np.float64(3.5),
    Apc1=np.array([[26.0, 1.0]]), Bpc1=np.array([[0.0, 2.0]]), STP1=column(2.0 * (1 - np.exp(-np.arange(3000) / 26.0))),
    FRQ1=column(np.linspace(2.0, 0.02, 75)), BND1=column(np.linspace(0.2, 0.6, 75)),
    Ysim1=column(np.cos(np.arange(N))), Yerror1=np.array([[4.25]]), Message="OK")
FIRST_ORDER = {"apc": "Apc1", "bpc": "Bpc1", "stp": "STP1", "frq": "FRQ1", "bnd": "BND1", "sim": "Ysim1"}
FULL = {key: name[:-1] for key, name in FIRST_ORDER.items()}
FULL["sim"] = "Ysim"


def results(**changes):
    r = {**MODELS, **changes}
    return tuple(r[name] for name in RESULT_NAMES)


EARLY_STOP = dict.fromkeys(RESULT_NAMES[:-1])


class FakeLoopmodel:
    """Stands in for the identification: keeps its calls and answers with the given results."""

    def __init__(self, answer):
        self.answer, self.calls = answer, []

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        return self.answer


@pytest.fixture
def fake_loopmodel(monkeypatch):
    def install(answer):
        fake = FakeLoopmodel(answer)
        monkeypatch.setattr(tf, "loopmodel", fake)
        return fake
    return install


OP = np.round(np.sin(np.arange(N)), 1)
PV = np.round(np.cos(np.arange(N)), 1)


def run_identify(op=OP, pv=PV, slice=([-1, -1],), integral=0, delay=-1, sampletime=1, oneStOrder=0):
    return identify(op, pv, slice, integral, delay, sampletime, oneStOrder)


def assert_plain(r):
    assert list(r) == KEYS
    assert type(r["grade"]) is str and type(r["msg"]) is str and type(r["error"]) is float
    assert all(type(r[k]) is int for k in ("integral", "sampletime", "delay"))
    for k in ("op", "pv", "apc", "bpc", "stp", "frq", "w", "bnd", "sim"):
        assert type(r[k]) is list and all(type(v) is float for v in r[k]), k


def test_identify_passes_the_data_on(fake_loopmodel):
    fake = fake_loopmodel(results())
    op = np.column_stack([OP, OP + 1])  # two columns of N rows: one column of 2N, row by row
    slice, delay = [[5, 12], [-1, -1]], -1.0
    r = identify(op, PV.tolist(), slice, True, delay, 2.9, 0)
    (args, kwargs), = fake.calls
    assert kwargs == {"export_file": True} and len(args) == 6
    OPc, PVc, delay_in, CV_INT, CVslice, Tident = args
    assert OPc.dtype == np.float64 and OPc.shape == (2 * N, 1) and np.array_equal(OPc.ravel(), op.ravel())
    assert PVc.dtype == np.float64 and PVc.shape == (N, 1) and np.array_equal(PVc.ravel(), PV)
    assert delay_in is delay
    assert CV_INT == [1] and type(CV_INT[0]) is int
    assert type(CVslice) is list and len(CVslice) == 1 and CVslice[0] is slice
    assert Tident == 2.0 and type(Tident) is float
    assert r["op"] == op.ravel().tolist() and r["pv"] == PV.tolist()
    assert r["integral"] == 1 and r["sampletime"] == 2
    assert_plain(r)


@pytest.mark.parametrize("op", [[1, 2, 3], [[1], [2], [3]], (1.0, 2.0, 3.0), np.array([1, 2, 3], np.int32)])
def test_identify_reads_the_samples_as_one_float_column(fake_loopmodel, op):
    fake = fake_loopmodel(results())
    r = identify(op, op, [-1, -1], 0, 3, 1, 0)
    for x in fake.calls[0][0][:2]:
        assert type(x) is np.ndarray and x.dtype == np.float64 and x.shape == (3, 1)
        assert x.ravel().tolist() == [1.0, 2.0, 3.0]
    assert r["op"] == r["pv"] == [1.0, 2.0, 3.0]


@pytest.mark.parametrize("integral, sampletime, reported, passed", [
    (True, 2.9, (1, 2), ([1], 2.0)),
    (1.0, 0.5, (1, 0), ([1], 0.0)),
    ("1", "3", (1, 3), ([1], 3.0)),
    (np.int64(0), np.float64(10.7), (0, 10), ([0], 10.0)),
    (-0.9, 1, (0, 1), ([0], 1.0)),
])
def test_identify_converts_by_the_hosts_int(fake_loopmodel, integral, sampletime, reported, passed):
    fake = fake_loopmodel(results())
    r = run_identify(integral=integral, sampletime=sampletime)
    assert (r["integral"], r["sampletime"]) == reported
    args = fake.calls[0][0]
    assert (args[3], args[5]) == passed and type(args[3][0]) is int and type(args[5]) is float


def model_entries(r):
    return {k: r[k] for k in ("delay", "apc", "bpc", "stp", "frq", "w", "bnd", "sim", "error")}


INITIAL = {"delay": -1, "apc": [], "bpc": [], "stp": [], "frq": [], "w": [], "bnd": [], "sim": [], "error": 0.0}


@pytest.mark.parametrize("oneStOrder", [0, False, None, 1, True, "x", [0]])
def test_identify_ok_copies_the_chosen_model(fake_loopmodel, oneStOrder):
    fake_loopmodel(results())
    r = run_identify(oneStOrder=oneStOrder)
    assert_plain(r)
    assert (r["grade"], r["msg"], r["delay"]) == ("B", "OK", 7)
    chosen = FIRST_ORDER if oneStOrder else FULL
    for key, name in chosen.items():
        assert r[key] == MODELS[name].ravel().tolist(), key
    assert r["w"] == MODELS["w"].ravel().tolist()
    assert r["error"] == (4.25 if oneStOrder else 3.5)


@pytest.mark.parametrize("answer, grade, msg", [
    (results(Message="ok"), "B", "ok"),
    (results(Message="OK "), "B", "OK "),
    (results(Message="Delay estimation failed", Delayc=1.0), "B", "Delay estimation failed"),
    (results(**EARLY_STOP, Message="OP (MV) almost constant!"), "None", "OP (MV) almost constant!"),
    (results(**EARLY_STOP, Message="PV (CV) almost constant!"), "None", "PV (CV) almost constant!"),
    (results(**EARLY_STOP, Message="Data slices too short!"), "None", "Data slices too short!"),
])
def test_identify_other_messages_leave_the_model_out(fake_loopmodel, answer, grade, msg):
    fake_loopmodel(answer)
    r = run_identify(oneStOrder=1)
    assert_plain(r)
    assert (r["grade"], r["msg"]) == (grade, msg)
    assert model_entries(r) == INITIAL
    assert r["op"] == OP.tolist() and r["pv"] == PV.tolist()
    lists = [r[k] for k in ("op", "pv", "apc", "bpc", "stp", "frq", "w", "bnd", "sim")]
    assert len({id(x) for x in lists}) == len(lists)  # each a list of its own


@pytest.mark.parametrize("Delayc, delay", [(7.9, 7), (-0.5, 0), (np.float64(12.0), 12), (np.array([[3.99]]), 3), (5, 5)])
def test_identify_reports_the_dead_time_cut_to_a_whole_number(fake_loopmodel, Delayc, delay):
    fake_loopmodel(results(Delayc=Delayc))
    r = run_identify()
    assert r["delay"] == delay and type(r["delay"]) is int


@pytest.mark.parametrize("Yerror", [3.5, np.float64(3.5), np.array([3.5]), np.array([[3.5, 9.0]]), [3.5]])
def test_identify_error_is_the_first_value(fake_loopmodel, Yerror):
    fake_loopmodel(results(Yerror=Yerror))
    r = run_identify()
    assert r["error"] == 3.5 and type(r["error"]) is float


@pytest.mark.parametrize("answer, error, text", [
    (results()[:19], ValueError, r"^not enough values to unpack \(expected 20, got 19\)$"),
    (results() + ("extra",), ValueError, r"^too many values to unpack \(expected 20\)$"),
    (None, TypeError, r"^cannot unpack non-iterable NoneType object$"),
    (results(Yerror=np.array([])), IndexError, "index 0 is out of bounds"),
    (results(w=None), TypeError, "identify: w"),
])
def test_identify_results_it_cannot_read(fake_loopmodel, answer, error, text):
    fake_loopmodel(answer)
    with pytest.raises(error, match=text):
        run_identify()


@pytest.mark.parametrize("changes, error", [
    (dict(integral="x"), ValueError),
    (dict(integral=None, sampletime=None), TypeError),  # integral first
    (dict(sampletime=float("nan")), ValueError),
    (dict(op=[[1.0, 2.0], [3.0]]), ValueError),
    (dict(pv="abc"), ValueError),
])
def test_identify_conversions_fail_before_the_identification(fake_loopmodel, changes, error):
    fake = fake_loopmodel(results())
    with pytest.raises(error):
        run_identify(**changes)
    assert fake.calls == []


def test_identify_lets_the_identifications_errors_through(monkeypatch):
    class Failure(Exception):
        pass

    def failing(*args, **kwargs):
        raise Failure("from the identification")

    monkeypatch.setattr(tf, "loopmodel", failing)
    with pytest.raises(Failure, match="^from the identification$"):
        run_identify()
    monkeypatch.delattr(tf, "loopmodel")
    with pytest.raises(NameError, match="^name 'loopmodel' is not defined$"):
        run_identify()


# --- pidTuning with spies ------------------------------------------------------------------------

class Spies:
    """Puts spies in place of pidTuning's collaborators: each call is kept in order with its
    arguments and answered by the real collaborator or by the stand-in given."""

    def __init__(self, monkeypatch, forms=DcsForms, **stand_ins):
        self.calls, self.returned = [], {}
        spies = self

        class Forms:
            def __init__(self, *args, **kwargs):
                spies.calls.append(("DcsForms", args, kwargs))
                self.forms = forms(*args, **kwargs)

            def get_controller_type(self, *args, **kwargs):
                return spies.record("get_controller_type", self.forms.get_controller_type, args, kwargs)

            def calculate(self, *args, **kwargs):
                return spies.record("calculate", self.forms.calculate, args, kwargs)

        monkeypatch.setattr(tf, "DcsForms", Forms)
        for name in ("settings_design", "form_switch", "loopsim"):
            fn = stand_ins.get(name, getattr(tf, name))
            monkeypatch.setattr(tf, name, lambda *args, _name=name, _fn=fn, **kwargs:
                                self.record(_name, _fn, args, kwargs))

    def record(self, name, fn, args, kwargs):
        self.calls.append((name, args, kwargs))
        self.returned[name] = fn(*args, **kwargs)
        return self.returned[name]

    def names(self):
        return [name for name, _, _ in self.calls]

    def call(self, name):
        (args, kwargs), = [(a, k) for n, a, k in self.calls if n == name]
        return args, kwargs


STEPS = ["DcsForms", "get_controller_type", "settings_design", "form_switch", "calculate", "loopsim"]
HEAD = ["msg", "usp", "uld", "robust", "newloadres", "newres", "p", "i", "d", "pname", "iname", "dname", "latex"]
APC, BPC = [10.0, 1.0], [0.0, 2.0]


def fixed_settings(*args, **kwargs):
    return [0.9, 11.0, 0.9], [1.6, 12.0, 0.9]


def ramp_loopsim(*args, **kwargs):
    """Responses whose samples are their own positions, offset by 0 (Ysp) to 3 (Uld)."""
    ramp = np.arange(3000.0)
    return ramp, ramp + 1, ramp + 2, ramp + 3, np.arange(75.0), "OK"


def tune(dcstype="Interacting A", tcl=5.0, bnd=(), w=(), piOnly=False, apc=APC, bpc=BPC, delay=2, integral=0,
         sampletime=1, oprange=100, sprange=200):
    bnd, w = list(bnd), list(w)
    return pidTuning(apc, bpc, bnd, w, delay, integral, sampletime, tcl, oprange, sprange, dcstype, piOnly)


def test_the_steps_and_their_arguments(tmp_cwd, monkeypatch):
    spies = Spies(monkeypatch)
    bnd, w, apc, bpc = BND.tolist(), W.tolist(), list(APC), list(BPC)
    r = pidTuning(apc, bpc, bnd, w, 2, 0, 1, 5.0, 100, 200, "Foxboro int", False)
    assert r["msg"] == "OK" and spies.names() == STEPS
    assert spies.call("DcsForms") == ((), {})
    assert spies.call("get_controller_type") == (("Foxboro int",), {})
    args, kwargs = spies.call("settings_design")
    assert args[0] is apc and args[1] is bpc and args[2:] == (2, 0, 5.0, 1) and kwargs == {"export_file": True}
    nonint = spies.returned["settings_design"][0]
    args, kwargs = spies.call("form_switch")
    assert len(args) == 2 and args[0] is nonint and args[1] == "nonint" and kwargs == {}
    inter = spies.returned["form_switch"]
    args, kwargs = spies.call("calculate")
    assert args == ("Foxboro int", *inter, *nonint, 100, 200, False, "sec") and kwargs == {}
    args, kwargs = spies.call("loopsim")
    assert len(args) == 10 and kwargs == {"export_file": True}
    assert args[0] is apc and args[1] is bpc and args[2] == 2 and args[3] is bnd and args[4] == 0
    assert args[5] is inter and args[6] == "Fox Int" and args[7] == 1 and args[8] is w and args[9] == 0.5
    sd, _ = recorded(tmp_cwd, "settings_design", "loopsim")
    assert sd["parameters"] == {"Apc": apc, "Bpc": bpc, "Delayc": 2, "CV_INT": 0, "Tcl": 5.0, "Ts": 1}


def test_a_block_outside_the_table_raises_before_any_work(tmp_cwd, monkeypatch):
    spies = Spies(monkeypatch)
    with pytest.raises(ValueError, match=r"^Controller type 'Foxboro' not supported\.$"):
        tune("Foxboro")
    assert spies.names() == STEPS[:2]
    assert not (tmp_cwd / "export").exists()


@pytest.mark.parametrize("bnd, w", [
    ([], W.tolist()),
    (BND.tolist(), []),
    (None, None),
    ([], []),
])
def test_the_default_grid(tmp_cwd, monkeypatch, bnd, w):
    spies = Spies(monkeypatch)
    r = pidTuning(APC, BPC, bnd, w, 2, 0, 1, 5.0, 100, 100, "Interacting A", False)
    args, _ = spies.call("loopsim")
    assert type(args[3]) is list and args[3] == [0.0] * 75
    assert type(args[8]) is list and args[8] == np.linspace(0.0, np.pi, 75).tolist()
    assert len(r["robust"]) == 75


def test_a_grid_of_arrays_has_no_truth_value(tmp_cwd, monkeypatch):
    spies = Spies(monkeypatch)
    with pytest.raises(ValueError, match="truth value of an array"):
        pidTuning(APC, BPC, BND, W, 2, 0, 1, 5.0, 100, 100, "Interacting A", False)
    assert spies.names() == STEPS[:2]


@pytest.mark.parametrize("tcl, stop", [
    (10, 150), (10.5, 157), (66.6, 998), (66.7, 1000), (1000, 1000), (0, 0), (np.float64(10.5), 157),
    (Fraction(21, 2), 157), (-1, -15), (-200, -3000),
])
def test_the_responses_are_cut_to_15_tcl_samples(monkeypatch, tcl, stop):
    Spies(monkeypatch, settings_design=fixed_settings, loopsim=ramp_loopsim)
    r = tune(tcl=tcl)
    ramp = np.arange(3000.0)[:stop]
    for key, offset in [("newres", 0), ("usp", 1), ("newloadres", 2), ("uld", 3)]:
        assert r[key] == (ramp + offset).tolist(), key
    assert r["robust"] == np.arange(75.0).tolist()


@pytest.mark.parametrize("message", ["Closed-loop system unstable! Increase Tcl", "K is 0", "Ti is negative", "ok"])
def test_a_message_other_than_ok_is_the_whole_result(monkeypatch, message):
    Spies(monkeypatch, settings_design=fixed_settings,
          loopsim=lambda *args, **kwargs: (np.ones(3000), None, None, None, None, message))
    assert tune() == {"msg": message}


@pytest.mark.parametrize("name", [name for name, _, _ in BLOCKS])
def test_the_vendor_dictionary_is_merged_after_the_lists(monkeypatch, name):
    spies = Spies(monkeypatch, settings_design=fixed_settings, loopsim=ramp_loopsim)
    r = tune(name)
    pid_ret = spies.returned["calculate"]
    assert list(r) == HEAD + [k for k in pid_ret if k not in HEAD]
    assert (r["p"], r["i"], r["d"]) == (pid_ret["pv"], pid_ret["iv"], pid_ret["dv"])
    assert all(r[k] == v for k, v in pid_ret.items())
    assert all(type(v) is str for k, v in r.items() if k not in HEAD[1:6])


class PartialForms(DcsForms):
    def calculate(self, *args):
        return {"pv": "1.000", "iv": "2.000 sec", "dv": "0 sec"}


@pytest.mark.parametrize("stand_ins, error, text", [
    (dict(settings_design=lambda *a, **k: ([1.0, 2.0, 0.0],) * 3), ValueError,
     r"^too many values to unpack \(expected 2\)$"),
    (dict(settings_design=lambda *a, **k: ([1.0, 2.0], [1.0, 2.0])), ValueError, "^Number of PID parameters is not 3$"),
    (dict(loopsim=lambda *a, **k: ramp_loopsim()[:5]), ValueError, r"^not enough values to unpack \(expected 6, got 5\)$"),
    (dict(forms=PartialForms), KeyError, "pname"),
])
def test_errors_of_the_collaborators_pass_through(monkeypatch, stand_ins, error, text):
    Spies(monkeypatch, **{"settings_design": fixed_settings, "loopsim": ramp_loopsim, **stand_ins})
    with pytest.raises(error, match=text):
        tune()


def test_errors_of_the_settings_and_the_simulation_pass_through(tmp_cwd):
    with pytest.raises(ValueError, match="^settings_design: Tcl must be"):
        tune(tcl=-1.0)
    with pytest.raises(ValueError, match="BND"):
        tune(bnd=BND[:-1], w=W)


# --- pidTuning end to end ------------------------------------------------------------------------

# The loop: 2/(10s + 1) with 2 s of dead time, Ts 1 s, Tcl 5 s: non-interacting
# [0.916667, 11, 0.909091], interacting [0.833333, 10, 1].
SETTINGS = rule([10, 1, 0], [0, 2, 0], 2, 0, 5)[0]


@pytest.mark.parametrize("block, Type, texts", [
    ("Interacting A", "Int A", ("0.833", "10.000 sec", "1.000 sec")),
    ("Non-interacting A", "Nonint A", ("0.917", "11.000 sec", "0.909 sec")),
    ("Honeywell non-int A", "Nonint A", None),
    ("DeltaV Standard PI on E, D on PV", "Nonint B", None),
    ("Interacting C", "Int C", None),
    ("Foxboro int", "Fox Int", None),
    ("Foxboro non-int", "Fox Nonint", None),
])
def test_end_to_end_against_an_independent_loop(tmp_cwd, block, Type, texts):
    r = pidTuning([10.0, 1.0], [0.0, 2.0], BND.tolist(), W.tolist(), 2, 0, 1, 5.0, 100, 100, block, False)
    # the interacting triple, whatever the block's form, under the block's own type
    Ysp, Usp, Yld, Uld, Robust = reference([10.0, 1.0], [0.0, 2.0], 2, 0, interacting(*SETTINGS), Type, 1)
    if max(np.abs(Ysp).max(), np.abs(Yld).max()) > 1000:  # the separately discretised derivative of "B"
        assert r == {"msg": UNSTABLE}
        return
    assert r["msg"] == "OK"
    if texts:
        assert (r["p"], r["i"], r["d"]) == texts
    for key, ref in [("newres", Ysp), ("usp", Usp), ("newloadres", Yld), ("uld", Uld)]:
        assert len(r[key]) == 75
        np.testing.assert_allclose(r[key], ref[:75], rtol=1e-8, atol=1e-10 * np.abs(ref).max(), err_msg=key)
    np.testing.assert_allclose(r["robust"], Robust, rtol=1e-8)


def test_end_to_end_on_the_default_grid(tmp_cwd):
    r = pidTuning([10.0, 1.0], [0.0, 2.0], [], [], 2, 0, 1, 5.0, 100, 100, "Interacting A", False)
    assert (r["msg"], r["p"], r["i"], r["d"]) == ("OK", "0.833", "10.000 sec", "1.000 sec")
    Ysp, *_ = reference([10.0, 1.0], [0.0, 2.0], 2, 0, interacting(*SETTINGS), "Int A", 1)
    np.testing.assert_allclose(r["newres"], Ysp[:75], rtol=1e-8, atol=1e-12)
    # a bound of 0 everywhere; at w = 0 the controller's integrator makes it 0 * inf
    assert np.isnan(r["robust"][0]) and r["robust"][1:] == [0.0] * 74


def test_pi_only_changes_the_texts_not_the_responses(tmp_cwd):
    full = tune("Non-interacting A")
    pi = tune("Non-interacting A", piOnly=True)
    assert (pi["p"], pi["i"], pi["d"]) == ("0.917", "11.000 sec", "0 sec")
    assert (full["p"], full["i"], full["d"]) == ("0.917", "11.000 sec", "0.909 sec")
    for key in ("usp", "uld", "newloadres", "newres"):
        assert pi[key] == full[key]


@pytest.mark.parametrize("apc, bpc, delay, integral", [
    ([10.0, 1.0], [0.0, 2.0], 5, 0),
    ([5.0, 1.0], [0.0, 0.05], 4, 1),  # a level
    ([100.0, 25.0, 1.0], [0.0, 0.0, 1.5], 6, 0),  # lags 20 and 5
])
@pytest.mark.parametrize("speed", [1, 0])
def test_the_tuned_loop_reaches_its_set_point(tmp_cwd, apc, bpc, delay, integral, speed):
    tcl = calc_tcl(apc, delay, integral, speed)
    r = pidTuning(apc, bpc, [], [], delay, integral, 1, tcl, 100, 100, "Non-interacting A", False)
    assert r["msg"] == "OK"
    y = np.array(r["newres"])
    assert len(y) == min(int(15 * tcl), 1000)
    assert abs(y[-1] - 1.0) < 0.01 and y.max() < 1.25
    assert abs(r["newloadres"][-1]) < 0.05 * max(np.abs(r["newloadres"]))


def test_plain_results(tmp_cwd):
    r = tune("Foxboro int")
    for key in HEAD[1:6]:
        assert type(r[key]) is list and all(type(v) is float for v in r[key])
    assert all(type(v) is str for k, v in r.items() if k not in HEAD[1:6])


# --- loading ------------------------------------------------------------------------------------

def test_loading_order_and_names(python_run):
    r = python_run("""
        import builtins
        import sys
        order, real = [], builtins.__import__

        def spy(name, globals=None, locals=None, fromlist=(), level=0):
            if globals is not None and globals.get("__name__") == "velmorapid.tuning_facade":
                order.append(name + (":" + ",".join(fromlist) if fromlist else ""))
            return real(name, globals, locals, fromlist, level)

        builtins.__import__ = spy
        import velmorapid.tuning_facade as m
        builtins.__import__ = real
        print(" ".join(order))
        import os, logging, json, numpy, scipy.signal
        from velmorapid import dcs_forms, loopmodel, settings_design, form_switch, loopsim
        assert (m.os, m.sys, m.logging, m.json, m.np, m.signal) == (os, sys, logging, json, numpy, scipy.signal)
        assert m.DcsForms is dcs_forms.DcsForms and m.loopmodel is loopmodel.loopmodel
        assert m.settings_design is settings_design.settings_design and m.form_switch is form_switch.form_switch
        assert m.loopsim is loopsim.loopsim
        print("velmorapid.call_recorder" in sys.modules)
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == [
        "os sys logging numpy json scipy:signal velmorapid.dcs_forms:DcsForms velmorapid.loopmodel:loopmodel "
        "velmorapid.settings_design:settings_design velmorapid.form_switch:form_switch velmorapid.loopsim:loopsim "
        "velmorapid._core:tuning_facade", "False"]


@pytest.mark.parametrize("module, name", [
    ("velmorapid.settings_design", "settings_design"),
    ("velmorapid.loopmodel", "loopmodel"),
    ("velmorapid.loopsim", "loopsim"),
])
def test_a_module_without_its_name_fails_the_import(python_run, module, name):
    r = python_run(f"""
        import sys
        import types
        sys.modules["{module}"] = types.ModuleType("{module}")
        try:
            import velmorapid.tuning_facade
        except ImportError as e:
            print(type(e).__name__, e)
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout.startswith(f"ImportError cannot import name '{name}' from '{module}'")
