"""Cascade evaluation: nested_eval against an independent NumPy/SciPy computation of the cascade (with
reduce_ct replaced by a recording fake), the results of a stable cascade from fake reductions of first
and second order, the unstable exits and the pole test, the dead times, bounds and gain ratio, the
errors, the module's imports, and the real reduction on a known cascade."""
import numpy as np
import pytest

import velmorapid.nested_eval as ne
from tests.conftest import BINDING_FAULTS, wrong_bindings
from tests.loop_oracle import TYPES, response
from tests.nested_eval_oracle import RESULTS, cascade, nested_reference

W = np.logspace(-2, np.log10(np.pi), 75)
NAMES = ["Ac1", "Bc1", "CV_INT1", "Delayc1", "BND1", "Ts1", "Ac2", "Bc2", "Delayc2", "PID2", "Type2", "w",
         "SPLLAG2", "MVdata1", "SPdata2"]
TWO_DOF = TYPES[2:]
UNSTABLE = "Secondary (inner) loop unstable"
MV = np.sin(0.05 * np.arange(400.0)).reshape(-1, 1)  # a logged controller output, N x 1

# The outer process 3/(20s + 1) after an inner loop on 1.5/(2s + 1)^2 with four samples of dead time.
CASE = dict(Ac1=[20.0, 1.0], Bc1=[0.0, 3.0], CV_INT1=np.array([[0]]), Delayc1=5.0, BND1=np.full((75, 1), 0.2),
            Ts1=1.0, Ac2=[4.0, 4.0, 1.0], Bc2=[0.0, 0.0, 1.5], Delayc2=4.0, PID2=[0.5, 8.0, 1.0], Type2="Int B", w=W,
            SPLLAG2=0.5, MVdata1=MV, SPdata2=2 * MV + 5)
# The known cascade: "Int A" [1, 2, 0] on 1/(2s + 1) closes to 0.5 z^-1 / (1 - 0.5 z^-1).
FIXTURE = dict(CASE, Ac2=[2.0, 1.0], Bc2=[0.0, 1.0], Delayc2=0.0, PID2=[1.0, 2.0, 0.0], Type2="Int A")


def reduction(ORDER, a1, b1, a2=0.0, b2=0.0, c=0.4, d=1.5, Delayc=7):
    """The fourteen items of a reduction of the one pair: 1 x 1 coefficients, 1 x 3 tuning rows (padded
    with a trailing 0 for first order), 3000 x 1 step responses."""
    one = lambda x: np.array([[float(x)]])  # noqa: E731
    DEN, NUM = ([1.0, a1, 0.0], [0.0, b1, 0.0]) if ORDER == 1 else ([1.0, a1, a2], [0.0, b1, b2])
    n = np.arange(3000.0).reshape(-1, 1)
    return (one(a1), one(a2), one(0), one(b1), one(b2), one(0), np.array([[Delayc]]), one(ORDER),
            np.array([DEN]), np.array([NUM]), 1 - np.exp(-0.01 * n), one(c), one(d), 1 - np.exp(-0.02 * n))


FIRST = reduction(1, 0.5, 2.0)
SECOND = reduction(2, 0.3, 0.01, a2=0.02, b2=0.06)
SECOND_B2_ZERO = reduction(2, 0.3, 0.05, a2=0.02, b2=0.0)


class FakeReduction:
    """reduce_ct replaced: records every call and returns fixed items."""

    def __init__(self, items=FIRST):
        self.items, self.calls = items, []

    def __call__(self, *args, **kwargs):
        assert not kwargs
        self.calls.append(args)
        return self.items


@pytest.fixture
def fake(monkeypatch):
    f = FakeReduction()
    monkeypatch.setattr(ne, "reduce_ct", f)
    return f


def run(case=CASE, **changes):
    return ne.nested_eval(**{**case, **changes})


def samples(case):
    return int(np.floor(case["Delayc1"] / case["Ts1"])), int(np.floor(case["Delayc2"] / case["Ts1"]))


def oracle(case, **changes):
    c = {**case, **changes}
    return cascade(c["Ac1"], c["Bc1"], c["BND1"], c["Ts1"], c["Ac2"], c["Bc2"], samples(c)[1], c["PID2"],
                   c["Type2"], c["w"], c["SPLLAG2"])


def close(x, y, rtol=1e-8):
    x, y = np.asarray(x), np.asarray(y)
    assert x.shape == y.shape
    assert np.abs(x - y).max() <= rtol * np.abs(y).max()


def spread(x, y):
    return np.abs(x - y).max() / np.abs(y).max()


def close_to_cascade(out, ref):
    """FRQcas and BNDcas to 1e-8 of the factor-by-factor evaluation, and of the product rows' within
    what double precision leaves of those near z = 1."""
    for i, name in ((4, "FRQcas"), (5, "BNDcas")):
        close(out[i], ref[name + "_f"])
        close(out[i], ref[name], max(1e-8, 2 * spread(ref[name], ref[name + "_f"])))


# --- the cascade against the oracle ----------------------------------------------------------------

@pytest.mark.parametrize("dead_times", [(5.0, 4.0), (0.0, 0.0)])
@pytest.mark.parametrize("Type2", TYPES)
def test_cascade_matches_the_oracle(fake, Type2, dead_times):
    case = dict(CASE, Type2=Type2, Delayc1=dead_times[0], Delayc2=dead_times[1])
    out, ref = run(case), oracle(case)
    assert ref["stable"] and out[-1] == "ok"
    close_to_cascade(out, ref)
    (A, B, C, D, ORDS, Delay, CV_INT, Ts1), = fake.calls
    assert type(ORDS) is int and ORDS == ref["ORDS"] == A.shape[0]
    assert type(Delay) is int and Delay == samples(case)[0]
    assert isinstance(CV_INT, np.ndarray) and CV_INT.shape == (1, 1) and CV_INT[0, 0] == 0
    assert Ts1 is case["Ts1"]
    # the realisation is the cascade Bcasd/Acasd on the unit circle
    z = np.exp(1j * W)
    G = np.array([(C @ np.linalg.solve(zk * np.eye(ORDS) - A, B) + D)[0, 0] for zk in z])
    close(G, response(ref["Bcasd"], ref["Acasd"], W))


@pytest.mark.parametrize("Type2, ORDS", [("Int A", 9), ("Nonint B", 17), ("Int C", 17), ("Fox Nonint", 19),
                                          ("Fox Int", 19)])
def test_cascade_order(fake, Type2, ORDS):
    run(Type2=Type2)  # Ac2 of 3 and Ac1 of 2 coefficients, four samples of inner dead time
    assert fake.calls[0][4] == ORDS


def test_known_cascade(fake):
    FRQcas, BNDcas = run(FIXTURE)[4:6]
    b, z = np.exp(-0.05), np.exp(-1j * W)
    inner = np.abs(0.5 * z / (1 - 0.5 * z))
    close(FRQcas, inner * np.abs(3 * (1 - b) * z / (1 - b * z)), 1e-12)
    close(BNDcas, 0.2 * inner, 1e-12)


def test_outer_dead_time_reaches_only_the_reduction(fake):
    ref = run(Delayc1=0.0)
    out = run(Delayc1=12.5)
    np.testing.assert_array_equal(out[4], ref[4])
    np.testing.assert_array_equal(out[5], ref[5])
    assert [c[5] for c in fake.calls] == [0, 12]
    np.testing.assert_array_equal(fake.calls[0][0], fake.calls[1][0])


# --- results of a stable cascade -------------------------------------------------------------------

@pytest.mark.parametrize("items", [FIRST, SECOND, SECOND_B2_ZERO], ids=["first order", "second order", "b2 = 0"])
@pytest.mark.parametrize("CV_INT1, Ts1", [(np.array([[0]]), 1.0), (np.array([[1]]), 2.0)])
def test_results_from_the_reduction(monkeypatch, items, CV_INT1, Ts1):
    monkeypatch.setattr(ne, "reduce_ct", FakeReduction(items))
    case = dict(CASE, CV_INT1=CV_INT1, Ts1=Ts1)
    out = run(case)
    ref = nested_reference(**case, reduce_ct=FakeReduction(items))
    assert len(out) == 14 and out[-1] == ref[-1] == "ok"
    for name, x, y in zip(RESULTS[:-1], out, ref):
        close(x, y, 1e-8 if name in ("FRQcas", "BNDcas", "BNDcas_1") else 1e-12)  # the cascade's, or the reduction's
    for i in (0, 1, 4, 5, 6, 7, 8, 9, 11, 12):
        assert out[i].ndim == 1 and out[i].dtype == np.float64, RESULTS[i]
    assert out[2] is items[6] and out[10] is items[13]  # handed on as they came
    assert (out[3] is items[10]) == (CV_INT1[0, 0] == 0)


@pytest.mark.parametrize("items, rows", [
    (FIRST, ([2, 1], [0, 4], [2, 1], [0, 4])),                   # b1/(s + a1), a1 = 0.5, b1 = 2
    (SECOND_B2_ZERO, ([50, 15, 1], [0, 2.5, 0], [50, 15, 1], [0, 2.5])),  # Bcas_tn loses its 0
], ids=["first order", "b2 = 0"])
def test_model_rows(monkeypatch, items, rows):
    monkeypatch.setattr(ne, "reduce_ct", FakeReduction(items))
    out = run(SPdata2=MV)
    for x, y in zip((out[0], out[1], out[6], out[7]), rows):
        np.testing.assert_allclose(x, y, rtol=1e-14, atol=1e-15)
    np.testing.assert_allclose(out[8], [1 / 0.4, 1], rtol=1e-14)
    np.testing.assert_allclose(out[9], [0, 1.5 / 0.4], rtol=1e-14)


def test_gain_ratio_doubles_only_the_two_numerators(fake):
    ref = run(SPdata2=MV)
    out = run(SPdata2=2 * MV + 5)
    for i, (x, y) in enumerate(zip(out[:-1], ref[:-1])):
        np.testing.assert_allclose(x, 2 * np.asarray(y) if i in (1, 7) else y, rtol=1e-14, err_msg=RESULTS[i])


def test_integrating_outer_loop_divides_five_results(fake):
    ref = run(Ts1=2.0, CV_INT1=np.array([[0]]))
    out = run(Ts1=2.0, CV_INT1=np.array([[1]]))
    assert fake.calls[1][6].tolist() == [[1]]
    for i, (x, y) in enumerate(zip(out[:-1], ref[:-1])):
        np.testing.assert_allclose(x, np.asarray(y) / 2 if i in (1, 3, 4, 5, 7) else y, rtol=1e-14,
                                   err_msg=RESULTS[i])


@pytest.mark.parametrize("CV_INT1", [1, 1.0, True, [1], [[1]], np.array([1])])
def test_the_flag_is_the_single_element(fake, CV_INT1):
    out = run(CV_INT1=CV_INT1, Ts1=2.0)
    flag = fake.calls[0][6]
    assert isinstance(flag, np.ndarray) and flag.shape == (1, 1) and flag[0, 0] == 1
    np.testing.assert_allclose(out[1], run(Ts1=2.0)[1] / 2, rtol=1e-14)


# --- the stability test ----------------------------------------------------------------------------

@pytest.mark.parametrize("changes", [
    dict(Ac1=[20.0, -1.0]),                               # an outer pole outside the circle
    dict(Ac1=[2.0, -np.log(1 + 1e-6)], Bc1=[0.0, 1.0]),   # an outer pole at 1 + 1e-6 (Ts1 = 2)
    dict(PID2=[4.0, 5.0, 0.5]),                           # an unstable inner loop
    dict(PID2=[4.0, 5.0, 0.5], Type2="Int A"),
    dict(Ac2=[4.0, -4.0, 1.0], PID2=[0.1, 50.0, 0.0]),    # an unstable inner process, every factor counts
], ids=["outer", "outer at 1 + 1e-6", "inner 2dof", "inner 1dof", "inner process"])
def test_unstable_cascade(fake, changes):
    changes = dict(changes, Ts1=2.0)
    ref = oracle(CASE, **changes)
    out = run(CV_INT1=[[1]], MVdata1=None, SPdata2=None, **changes)  # neither records nor flag read
    assert not ref["stable"] and out[-1] == UNSTABLE and len(out) == 14
    empty = [out[i] for i in (0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 12)]
    assert all(x == [] and type(x) is list for x in empty) and len({id(x) for x in empty}) == 11
    close_to_cascade(out, ref)  # as computed, not divided
    assert not fake.calls


def test_a_pole_at_one_is_stable(fake):
    """An integrating outer process: the discrete pole at exactly 1 passes."""
    assert run(Ac1=[1.0, 0.0], Bc1=[0.0, 0.05])[-1] == "ok"


# Stable cascades for whose full denominator row NumPy finds eigenvalues above 1 (the prefilter's
# integrator cancelled only in exact arithmetic), slow inner loops among them.
INNER = [([10.0, 1.0], [0.0, 1.0], 2.0, [0.3, 10.0, 1.0]),
         ([30.0, 1.0], [0.0, 1.0], 1.0, [0.5, 30.0, 0.0]),
         ([4.0, 4.0, 1.0], [0.0, 0.0, 1.5], 4.0, [0.8, 5.0, 0.5]),
         ([50.0, 15.0, 1.0], [0.0, 0.0, 1.0], 3.0, [0.4, 15.0, 2.0])]


@pytest.mark.parametrize("Type2", TWO_DOF)
def test_two_degree_of_freedom_cascades_stay_stable(fake, Type2):
    above_one = 0
    for Ac2, Bc2, Delayc2, PID2 in INNER:
        changes = dict(Ac2=Ac2, Bc2=Bc2, Delayc2=Delayc2, PID2=PID2, Type2=Type2)
        ref = oracle(CASE, **changes)
        poles = np.sort(np.abs(ref["poles"]))
        assert ref["stable"] and poles[-2] < 0.9999  # the integrator alone near the circle
        assert run(**changes)[-1] == "ok"
        above_one += np.abs(np.roots(ref["Acasd"])).max() > 1  # the companion matrix's eigenvalues
    assert above_one


# --- dead times, bounds and the gain ratio ---------------------------------------------------------

@pytest.mark.parametrize("Delayc, Ts1, expected", [
    (0.3, 0.1, 3),    # 0.3 / 0.1 is 2.9999999999999996
    (2.9, 1.0, 2),    # the floor, not the nearest
    (0.5, 1.0, 0),
    (6.0, 2.0, 3),
])
def test_dead_times_in_samples(fake, Delayc, Ts1, expected):
    out = run(Delayc1=Delayc, Delayc2=Delayc, Ts1=Ts1)
    assert fake.calls[0][5] == expected
    close_to_cascade(out, oracle(CASE, Ts1=Ts1, Delayc2=expected * Ts1))


@pytest.mark.parametrize("Type2", TYPES)
def test_magnitude_at_zero_frequency_is_the_static_gain(fake, Type2):
    """At w = 0 the two-degree-of-freedom rows are 0/0 at z = 1; the cascade's gain there is the outer
    process's 3 (the inner loop's is 1)."""
    out = run(w=np.array([0.0, 1e-6]), BND1=0.2, Type2=Type2, Ts1=0.1)
    np.testing.assert_allclose(out[4], 3, rtol=1e-6)
    np.testing.assert_allclose(out[5], 0.2, rtol=1e-6)


def test_bound_of_one_value_spreads(fake):
    out = run(BND1=0.2)
    np.testing.assert_array_equal(out[5], run()[5])
    assert all(out[i].shape == (75,) for i in (4, 5, 11, 12))


@pytest.mark.parametrize("changes, error, text", [
    (dict(BND1=np.ones(74)), ValueError, "BND1 must hold one value per point of w"),
    (dict(Delayc2=-1.0), ValueError, "negative dimensions are not allowed"),
    (dict(Delayc1=-1.0), ValueError, "negative dimensions are not allowed"),
    (dict(Ts1=0.0), ZeroDivisionError, "float division by zero"),
    (dict(Delayc2=1e15), MemoryError, "Unable to allocate"),
    (dict(SPdata2=np.full((400, 1), 3.0)), ValueError, "standard deviation of SPdata2 is 0"),
    (dict(MVdata1=np.ones(5)), ValueError, "standard deviation of MVdata1 is 0"),
    (dict(MVdata1=[1.0]), ValueError, "MVdata1 must hold at least two samples"),
    (dict(SPdata2=np.r_[MV[:, 0], np.nan]), ValueError, "standard deviation of SPdata2 is nan"),
    (dict(CV_INT1=[0, 1]), ValueError, "CV_INT1 must hold one flag"),
    (dict(CV_INT1=None), TypeError, "CV_INT1"),
    (dict(PID2=[1.0, 2.0]), ValueError, r"^not enough values to unpack \(expected 3, got 2\)$"),
    (dict(PID2=[1.0, 2.0, 0.5, 1.0]), ValueError, r"^too many values to unpack \(expected 3\)$"),
    (dict(PID2=2.0), TypeError, "cannot unpack non-iterable float object"),
    (dict(Type2="int b"), ValueError, "^Unknown PID type$"),
    (dict(Type2="Int B "), ValueError, "^Unknown PID type$"),
    (dict(Type2=3), ValueError, "^Unknown PID type$"),
    (dict(Type2="Fox Int", SPLLAG2=None), TypeError, ""),
    (dict(Type2="Fox Int", PID2=[1.0, 0.0, 0.0]), ZeroDivisionError, "float division by zero"),
    (dict(Ac2=[0.0, 0.0], PID2=[1.0]), ValueError, "c2dm2"),  # the inner process before the settings
    (dict(PID2=[1.0], Type2="bad"), ValueError, "unpack"),    # the settings before the type
    (dict(Type2="bad", w=None), ValueError, "^Unknown PID type$"),
], ids=lambda x: str(x)[:40])
def test_errors(fake, changes, error, text):
    with pytest.raises(error, match=text):
        run(**changes)


def test_settings_are_not_checked(fake):
    out = run(PID2=[0.0, 5.0, 0.5])  # no gain: no inner loop output
    assert out[-1] == "ok" and not out[4].any() and not out[5].any()
    assert run(Type2="Int A", SPLLAG2=None)[-1] == "ok"  # SPLLAG2 only for the Foxboro types


# --- reduce_ct as the module holds it ---------------------------------------------------------------

@pytest.mark.parametrize("replacement, error, text", [
    (lambda *a: FIRST[:13], ValueError, r"not enough values to unpack \(expected 14, got 13\)"),
    (lambda *a: 5, TypeError, "cannot unpack non-iterable int object"),
    (lambda *a: FIRST[:7] + ("x",) + FIRST[8:], TypeError, "ORDER of reduce_ct"),
    (lambda *a: 1 / 0, ZeroDivisionError, "division by zero"),
])
def test_reduction_results_are_read_as_the_routine_reads_them(monkeypatch, replacement, error, text):
    monkeypatch.setattr(ne, "reduce_ct", replacement)
    with pytest.raises(error, match=text):
        run()


@pytest.mark.parametrize("CV_INT1", [np.array([[0]]), None])
def test_missing_reduction_is_a_name_error(monkeypatch, CV_INT1):
    monkeypatch.delattr(ne, "reduce_ct")
    with pytest.raises(NameError, match="name 'reduce_ct' is not defined"):  # before its arguments
        run(CV_INT1=CV_INT1)


@pytest.mark.parametrize("inner", [
    dict(Delayc2=0.0),
    dict(Delayc2=4.0),
    dict(Ac2=[5.0, 1.0, 0.0], Bc2=[0.0, 0.0, 0.2], PID2=[0.5, 20.0, 1.0], Delayc2=2.0),  # an integrating one
], ids=["no dead time", "dead time", "integrating"])
@pytest.mark.parametrize("Type2", TWO_DOF)
def test_real_reduction_keeps_the_gain_of_a_two_degree_of_freedom_cascade(Type2, inner):
    """The inner loop passes the set point with gain 1, so the reduced model's static gain is the outer
    process's 3 times K12 = 2, although the cascade's rows share the integrators at z = 1."""
    Acas, Bcas, _, STPcas, *_, Message = run(Type2=Type2, **inner)
    assert Message == "ok"
    assert Bcas[-1] / Acas[-1] == pytest.approx(6, rel=0.02)
    assert STPcas[-1, 0] == pytest.approx(3, rel=1e-3)


def test_real_reduction_of_the_known_cascade():
    assert ne.reduce_ct is __import__("velmorapid.tools.reduce_ct", fromlist=["x"]).reduce_ct
    Acas, Bcas, Delaycas, STPcas, *_, Message = run(FIXTURE)
    assert Message == "ok"
    assert Bcas[-1] / Acas[-1] == pytest.approx(3 * 2, rel=0.02)  # 3 K12, K12 = 2
    assert STPcas.shape == (3000, 1) and STPcas[-1, 0] == pytest.approx(3, rel=1e-3)
    assert Delaycas.shape == (1, 1) and 5 <= Delaycas[0, 0] <= 8


# --- interface --------------------------------------------------------------------------------------

def test_arguments_by_position_and_name(fake):
    ref = run(PID2=np.array(CASE["PID2"]))
    out = ne.nested_eval(*[CASE[k] for k in NAMES])
    for x, y in zip(out[:-1], ref[:-1]):
        np.testing.assert_array_equal(x, y)


@pytest.mark.parametrize("fault", BINDING_FAULTS)
def test_arity(fault):
    with pytest.raises(TypeError, match="nested_eval"):
        wrong_bindings(ne.nested_eval, [CASE[k] for k in NAMES], "Ac1")[fault]()


def test_module_loads_its_neighbours_in_order(python_run):
    r = python_run("""
        import sys
        import velmorapid.nested_eval as m
        import vqcommon.utilities as u
        import ostrum.tools.d_bode2 as o
        assert m.np is sys.modules["numpy"] and m.c2dm2 is u.c2dm2 and m.armax2ss is u.armax2ss
        assert m.misofrq is u.misofrq and m.d_bode2 is o.d_bode2
        assert m.reduce_ct is sys.modules["velmorapid.tools.reduce_ct"].reduce_ct
        print(m.nested_eval.__module__, m.nested_eval.__name__)
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["velmorapid.nested_eval", "nested_eval"]
    r = python_run("""
        import sys
        sys.modules["ostrum"] = None
        try:
            import velmorapid.nested_eval
        except ImportError:
            print("ImportError", "velmorapid.tools.reduce_ct" in sys.modules)
    """)
    assert r.stdout.split() == ["ImportError", "False"], r.stderr
