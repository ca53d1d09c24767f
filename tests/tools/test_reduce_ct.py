"""tools.reduce_ct: continuous-time pair models from known plants, and the order choice, dead times, step
responses and tuning rows on reductions replaced by discretised known models (SciPy's zero-order hold)."""
import copy

import numpy as np
import pytest
import scipy.signal

import velmorapid.tools.reduce_ct as rc
from tests.conftest import BINDING_FAULTS, wrong_bindings
from velmorapid.tools.reduce_ct import reduce_ct

NAMES = ("Ac1", "Ac2", "Ac3", "Bc1", "Bc2", "Bc3", "Delayc", "ORDER", "DENc_tn", "NUMc_tn", "STP", "Ac1_1",
         "Bc1_1", "STP1")


def results(out):
    assert isinstance(out, tuple) and len(out) == 14
    return dict(zip(NAMES, out))


def step(b, a, D, N=3000):
    return scipy.signal.lfilter(np.r_[np.zeros(D), b], a, np.ones(N))


def generator_is_after_the_last_validation_signal():
    after = np.random.get_state()
    np.random.seed(1235)
    np.random.rand(1300)
    return np.array_equal(after[1], np.random.get_state()[1]) and after[2] == np.random.get_state()[2]


# --- known plants through the real reduce_siso -------------------------------------------------

A_POLE = np.exp(-0.1)
B_GAIN = 2 * (1 - A_POLE)
FIRST = ([[A_POLE]], [[1.0]], [[A_POLE * B_GAIN]], [[B_GAIN]], [1])  # b / (1 - a q^-1), lag 0 first


def second_order_plant():
    """The zero-order hold of 0.5 / (s^2 + 0.3 s + 0.25) at T = 1, SciPy's realisation."""
    A, B, C, D, _ = scipy.signal.cont2discrete(scipy.signal.tf2ss([0.5], [1.0, 0.3, 0.25]), 1.0, "zoh")
    return A, B, C, D, [2]


def test_first_order_plant_with_dead_time():
    Delay = np.array([[3]])
    np.random.seed(0)
    r = results(reduce_ct(*FIRST, Delay, [0], 1))
    assert generator_is_after_the_last_validation_signal()
    assert r["ORDER"][0, 0] == 1 and r["Delayc"].tolist() == [[2]] and r["Delayc"].dtype == np.int64
    np.testing.assert_allclose([r["Ac1"][0, 0], r["Bc1"][0, 0]], [0.1, 0.2], rtol=1e-9)
    np.testing.assert_allclose([r["Ac1_1"][0, 0], r["Bc1_1"][0, 0]], [0.1, 0.2], rtol=1e-9)
    assert r["Ac2"][0, 0] == r["Bc2"][0, 0] == 0 and not r["Ac3"].any() and not r["Bc3"].any()
    assert r["STP"].shape == (3000, 1) and r["STP"][:3, 0].tolist() == [0, 0, 0]
    np.testing.assert_allclose(r["STP"][3, 0], B_GAIN, rtol=1e-9)
    np.testing.assert_allclose(r["STP"][:, 0], step([B_GAIN], [1, -A_POLE], 3), rtol=1e-9, atol=1e-12)
    np.testing.assert_array_equal(r["STP"], r["STP1"])
    np.testing.assert_allclose(r["DENc_tn"], [[1, 0.1, 0]], rtol=1e-9, atol=1e-12)
    np.testing.assert_allclose(r["NUMc_tn"], [[0, 0.2, 0]], rtol=1e-9, atol=1e-12)
    assert Delay.tolist() == [[3]]  # the caller's array is not the one updated


def test_second_order_plant_takes_second_order():
    r = results(reduce_ct(*second_order_plant(), 1, [0], 1))
    assert r["ORDER"][0, 0] == 2
    np.testing.assert_allclose([r["Ac1"][0, 0], r["Ac2"][0, 0], r["Bc1"][0, 0], r["Bc2"][0, 0]],
                               [0.3, 0.25, 0.0, 0.5], rtol=1e-8, atol=1e-9)
    np.testing.assert_allclose(r["DENc_tn"], [[1, 0.3, 0.25]], rtol=1e-8)
    np.testing.assert_allclose(r["NUMc_tn"], [[0, 0, 0.5]], rtol=1e-8, atol=1e-9)
    assert r["Delayc"].tolist() == [[1]]  # one integer plus the extracted sample
    assert r["STP"][:2, 0].tolist() == r["STP1"][:2, 0].tolist() == [0, 0] and r["STP"][2, 0] != 0
    np.testing.assert_allclose(r["STP"][-1, 0], 2.0, rtol=1e-6)  # the plant's gain 0.5 / 0.25
    assert not np.array_equal(r["STP"], r["STP1"])


def test_one_dimensional_C_and_D_are_one_output():
    A = np.diag([A_POLE, 0.8])
    B = np.eye(2)
    r = results(reduce_ct(A, B, np.array([A_POLE * B_GAIN, 0.16]), np.array([B_GAIN, 0.2]), 2, 1, [0], 1))
    assert r["ORDER"].shape == (1, 2) and r["STP"].shape == (3000, 2) and r["DENc_tn"].shape == (1, 3)
    np.testing.assert_allclose(r["Ac1"], [[0.1, -np.log(0.8)]], rtol=1e-9)


# --- the reductions replaced by discretised known models ----------------------------------------

def first_order(Ac, Bc, T):
    num, den, _ = scipy.signal.cont2discrete(([Bc], [1.0, Ac]), T, "zoh")
    return num[0][1], den[1]  # b1, a1


def second_order(Ac1, Ac2, Bc1, Bc2, T):
    num, den, _ = scipy.signal.cont2discrete(([Bc1, Bc2], [1.0, Ac1, Ac2]), T, "zoh")
    return num[0][1], den[1], num[0][2], den[2]  # b1, a1, b2, a2


class Pairs:
    """ny x nu pairs, each a known first-order model Bc / (s + Ac) and second-order model, as the two
    reductions would give them at the whole sample time T, with the given errors and extra dead times."""

    def __init__(self, T, ERR1, ERR2, ExtrD=None, seed=1):
        rng = np.random.default_rng(seed)
        self.ERR1, self.ERR2 = np.asarray(ERR1, float), np.asarray(ERR2, float)
        shape = self.ERR1.shape
        self.ExtrD = np.zeros(shape, dtype=np.int64) if ExtrD is None else np.asarray(ExtrD)
        self.first = np.stack([rng.uniform(0.05, 0.5, shape), rng.uniform(-2.0, 2.0, shape)])  # Ac, Bc
        self.second = np.stack([rng.uniform(0.3, 0.8, shape), rng.uniform(0.02, 0.1, shape),   # Ac1, Ac2
                                rng.uniform(-0.2, 0.2, shape), rng.uniform(-0.1, 0.1, shape)])  # Bc1, Bc2
        self.disc1 = np.zeros((2,) + shape)
        self.disc2 = np.zeros((4,) + shape)
        for i, j in np.ndindex(shape):
            self.disc1[:, i, j] = first_order(*self.first[:, i, j], T)
            self.disc2[:, i, j] = second_order(*self.second[:, i, j], T)
        self.calls = []

    def __call__(self, A, B, C, D, ORDS, Order):
        self.calls.append((A, B, C, D, ORDS, Order))
        z = np.zeros_like(self.ERR1)
        if Order == 1:
            return (self.ExtrD, self.ERR1, *self.disc1, z, z, z, z, z, z)
        return (self.ExtrD, self.ERR2, *self.disc2, z, z, z, z)


def model(ny, nu):
    return np.eye(1), np.ones((1, nu)), np.ones((ny, 1)), np.zeros((ny, nu)), [1] * ny


@pytest.mark.parametrize("ERR1, ERR2, CV_INT, order", [
    (0.05, 0.0, 0, 1),             # first-order error below 0.07
    (0.35, 0.25, 0, 1),            # 1.4 * 0.25 == 0.35: a tie keeps first order
    (0.35, 0.2, 0, 2),
    (0.07, 0.01, 0, 2),            # 0.07 is not below 0.07
    (np.nan, 0.01, 0, 1),          # a NaN counts as the smallest
    (0.3, np.nan, 0, 2),
    (0.5, 0.01, 1, 1),             # integrating outputs are first order
    (0.5, 0.01, True, 1),
    (0.5, 0.01, 1.0, 1),
    (0.5, 0.01, np.array([1]), 1),  # one flag per row of a 2-D CV_INT
    (0.5, 0.01, 2, 0),             # a flag neither 0 nor 1: no model of either order
    (0.05, 0.01, 2, 1),
])
def test_order_choice_and_models(monkeypatch, ERR1, ERR2, CV_INT, order):
    pairs = Pairs(3, [[ERR1]], [[ERR2]])
    monkeypatch.setattr(rc, "reduce_siso", pairs)
    np.random.seed(3)
    state = np.random.get_state()
    r = results(reduce_ct(*model(1, 1), 4, [CV_INT], 3))
    np.testing.assert_array_equal(state[1], np.random.get_state()[1])  # only reduce_siso draws
    assert [c[5] for c in pairs.calls] == [1, 2] and r["ORDER"][0, 0] == order
    (Ac, Bc), (Ac1, Ac2, Bc1, Bc2) = pairs.first[:, 0, 0], pairs.second[:, 0, 0]
    (b1, a1), (c1, d1, c2, d2) = pairs.disc1[:, 0, 0], pairs.disc2[:, 0, 0]
    want = {1: [Ac, 0, Bc, 0], 2: [Ac1, Ac2, Bc1, Bc2], 0: [0, 0, 0, 0]}[order]
    got = [r[n][0, 0] for n in ("Ac1", "Ac2", "Bc1", "Bc2")]
    np.testing.assert_allclose(got, want, rtol=1e-9, atol=1e-12)
    np.testing.assert_allclose([r["Ac1_1"][0, 0], r["Bc1_1"][0, 0]], [Ac, Bc], rtol=1e-9)
    stp = {1: step([b1], [1, a1], 4), 2: step([c1, c2], [1, d1, d2], 4), 0: np.zeros(3000)}[order]
    np.testing.assert_allclose(r["STP"][:, 0], stp, rtol=1e-9, atol=1e-13)
    np.testing.assert_allclose(r["STP1"][:, 0], step([b1], [1, a1], 4), rtol=1e-9, atol=1e-13)
    tuning = ([1, Ac1, Ac2], [0, Bc1, Bc2]) if order == 2 else ([1, Ac, 0], [0, Bc, 0])
    np.testing.assert_allclose(r["DENc_tn"][0], tuning[0], rtol=1e-9, atol=1e-12)
    np.testing.assert_allclose(r["NUMc_tn"][0], tuning[1], rtol=1e-9, atol=1e-12)
    assert r["Delayc"].tolist() == [[9]]


def test_pairs_fill_their_columns_and_the_diagonal_rows(monkeypatch):
    ERR1 = [[0.5, 0.01, 0.5], [0.5, 0.5, 0.01]]
    pairs = Pairs(2, ERR1, np.full((2, 3), 0.01), ExtrD=[[0, 2, 1], [3, 0, 0]])
    monkeypatch.setattr(rc, "reduce_siso", pairs)
    Delay = 3
    r = results(reduce_ct(*model(2, 3), Delay, [0, 1], 2.7))  # Tident 2.7 is used as 2
    assert r["ORDER"].tolist() == [[2, 1, 2], [1, 1, 1]]  # output 1 integrating
    assert r["Delayc"].tolist() == [[4, 8, 6], [10, 4, 4]] and r["Delayc"].dtype == np.int64
    for i, j in np.ndindex(2, 3):
        col, D = i * 3 + j, 3 + pairs.ExtrD[i][j]
        b1, a1 = pairs.disc1[:, i, j]
        np.testing.assert_allclose(r["STP1"][:, col], step([b1], [1, a1], D), rtol=1e-9, atol=1e-13)
        if r["ORDER"][i, j] == 1:
            np.testing.assert_array_equal(r["STP"][:, col], r["STP1"][:, col])
    np.testing.assert_allclose(r["DENc_tn"], [[1, *pairs.second[:2, 0, 0]], [1, pairs.first[0, 1, 1], 0]],
                               rtol=1e-9)
    assert Delay == 3


def test_sample_time_reaches_d2cm2_as_its_whole_part(monkeypatch):
    monkeypatch.setattr(rc, "reduce_siso", Pairs(2, [[0.5]], [[0.01]]))
    seen = []
    d2cm2 = rc.d2cm2
    monkeypatch.setattr(rc, "d2cm2", lambda num, den, T, m: seen.append((num, den, T, m)) or d2cm2(num, den, T, m))
    reduce_ct(*model(1, 1), 1, [0], 2.7)
    assert [type(T) for *_, T, m in seen] == [int] * 4 and {T for *_, T, m in seen} == {2}
    num, den, T, m = seen[0]  # the second-order pair, then its first-order model, then the tuning rows
    assert len(num) == len(den) == 3 and num[0] == 0 and type(num[0]) is int and den[0] == 1 and m == "zoh"
    assert [len(s[0]) for s in seen] == [3, 2, 2, 3]
    seen.clear()
    with pytest.raises(ValueError, match="sample time must be a positive"):
        reduce_ct(*model(1, 1), 1, [0], 0.5)
    assert seen[0][2] == 0


@pytest.mark.parametrize("change, exc, text", [
    (dict(D=np.zeros((1, 1, 1))), ValueError, r"too many values to unpack \(expected 2\)"),
    (dict(D=0.0), ValueError, r"not enough values to unpack \(expected 2, got 0\)"),
    (dict(Tident=float("nan")), ValueError, "cannot convert float NaN to integer"),
    (dict(Tident=float("inf")), OverflowError, "cannot convert float infinity to integer"),
    (dict(Tident=None), TypeError, "NoneType"),
    (dict(Delay=np.array([[1]]), ny=1, nu=2), ValueError, "non-broadcastable output operand"),
    (dict(Delay=2.0), TypeError, "'numpy.float64' object cannot be interpreted as an integer"),
    (dict(Delay=-1), ValueError, "negative dimensions are not allowed"),
    (dict(CV_INT=[0], ny=2, nu=2), IndexError, "list index out of range"),
    (dict(CV_INT=np.array([[0, 1]])), ValueError, "truth value of an array with more than one element is ambiguous"),
    (dict(ny=2, nu=1, CV_INT=[0, 0]), IndexError, "index 1 is out of bounds for axis 1 with size 1"),
])
def test_errors(monkeypatch, change, exc, text):
    ny, nu = change.pop("ny", 1), change.pop("nu", 1)
    monkeypatch.setattr(rc, "reduce_siso", Pairs(2, np.full((ny, nu), 0.5), np.full((ny, nu), 0.01)))
    A, B, C, D, ORDS = model(ny, nu)
    args = dict(A=A, B=B, C=C, D=D, ORDS=ORDS, Delay=1, CV_INT=[0] * ny, Tident=2)
    args.update(change)
    with pytest.raises(exc, match=text):
        reduce_ct(**args)


@pytest.mark.parametrize("name, result, text", [
    ("reduce_siso", lambda *a: (1, 2, 3), r"not enough values to unpack \(expected at least 4, got 3\)"),
    ("reduce_siso", lambda *a: None, "cannot unpack non-iterable NoneType object"),
    ("d2cm2", lambda *a: ([0, 1],), r"not enough values to unpack \(expected 2, got 1\)"),
    ("d2cm2", lambda *a: ([0], [1]), "index 1 is out of bounds"),
])
def test_replacements_that_break_the_contract(monkeypatch, name, result, text):
    if name == "d2cm2":
        monkeypatch.setattr(rc, "reduce_siso", Pairs(1, [[0.5]], [[0.5]]))
    monkeypatch.setattr(rc, name, result)
    with pytest.raises((ValueError, TypeError, IndexError), match=text):
        reduce_ct(*model(1, 1), 1, [0], 1)


@pytest.mark.parametrize("tables, ny, nu", [((1, 1), 1, 2), ((2, 2), 1, 1)])
def test_the_pairs_are_those_of_D_whatever_the_reductions_return(monkeypatch, tables, ny, nu):
    # tables smaller than D fail at the first pair they lack; larger ones are read only where D has pairs
    monkeypatch.setattr(rc, "reduce_siso", Pairs(2, np.full(tables, 0.5), np.full(tables, 0.01)))
    if tables[1] < nu:
        with pytest.raises(IndexError, match="index 1 is out of bounds for axis 1 with size 1"):
            reduce_ct(*model(ny, nu), 1, [0] * ny, 2)
        return
    r = results(reduce_ct(*model(ny, nu), 1, [0] * ny, 2))
    assert r["ORDER"].shape == r["Ac1_1"].shape == (ny, nu) and r["STP"].shape == (3000, ny * nu)
    assert r["DENc_tn"].shape == (ny, 3) and r["Delayc"].shape == tables  # Delay += ExtrD2 by the host


def test_only_the_items_it_reads_are_taken_from_the_reductions(monkeypatch):
    pairs = Pairs(1, [[0.5]], [[0.01]])
    monkeypatch.setattr(rc, "reduce_siso", lambda *a: pairs(*a)[:6] if a[5] == 2 else pairs(*a)[:4])
    assert results(reduce_ct(*model(1, 1), 1, [0], 1))["ORDER"][0, 0] == 2


def test_replaced_collaborators_see_what_the_direct_path_computes(monkeypatch):
    A, B, C, D, ORDS = second_order_plant()
    args = (A, B, C.ravel(), D, ORDS, np.array([[2]]), [0], 1)
    saved = copy.deepcopy(args)
    direct = reduce_ct(*args)
    state = np.random.get_state()
    for x, y in zip(args, saved):
        np.testing.assert_array_equal(x, y)
    calls = []
    for name in ("reduce_siso", "d2cm2"):
        original = getattr(rc, name)
        monkeypatch.setattr(rc, name, lambda *a, _f=original, _n=name: calls.append((_n, a)) or _f(*a))
    spied = reduce_ct(*args)
    for x, y in zip(spied, direct):
        np.testing.assert_array_equal(x, y)
    np.testing.assert_array_equal(state[1], np.random.get_state()[1])
    assert [n for n, _ in calls] == ["reduce_siso"] * 2 + ["d2cm2"] * 4
    assert calls[0][1][2].shape == (1, 2) and calls[0][1][5] == 1 and calls[1][1][5] == 2  # C made one row
    monkeypatch.delattr(rc, "d2cm2")
    with pytest.raises(NameError, match="name 'd2cm2' is not defined"):
        reduce_ct(*args)


@pytest.mark.parametrize("fault", BINDING_FAULTS)
def test_arity_and_keywords(fault):
    with pytest.raises(TypeError, match=r"^reduce_ct\(\) "):
        wrong_bindings(reduce_ct, (*FIRST, 1, [0], 1), "A")[fault]()


def test_module_namespace(python_run):
    r = python_run("""
        import sys
        import velmorapid.tools.reduce_ct as m
        names = [n for n in vars(m) if not n.startswith("__")]
        print(*names)
        print(m.__doc__, m.reduce_ct.__module__, m.reduce_ct.__name__, "velmorapid.loopmodel" in sys.modules)
        print(m.signal is sys.modules["scipy.signal"], m.d2cm2 is sys.modules["vqcommon.utilities"].d2cm2)
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == ["copy np signal reduce_siso d2cm2 reduce_ct",
                                     "None tools.reduce_ct reduce_ct False", "True True"]


@pytest.mark.parametrize("Delay, CV_INT", [(2, [0, 0]), ([[1, 3], [2, 1]], [0, 1])])
def test_the_entry_for_callers_in_cpp_gives_the_module_results(Delay, CV_INT):
    import scipy.linalg
    from velmorapid._core import _testing as t

    A1, B1, C1, D1, _ = FIRST
    A2, B2, C2, D2, _ = second_order_plant()
    A = scipy.linalg.block_diag(A1, A2)
    B = np.vstack([np.hstack([B1, 0.5 * np.array(B1)]), np.hstack([B2, 0.3 * B2])])
    C = scipy.linalg.block_diag(C1, C2)
    D = np.vstack([np.hstack([D1, 0.5 * np.array(D1)]), np.hstack([D2, 0.3 * D2])])
    np.random.seed(0)
    ours = reduce_ct(A, B, C, D, [1, 2], Delay if isinstance(Delay, int) else np.array(Delay), CV_INT, 1)
    state = np.random.get_state()
    np.random.seed(0)
    direct = t.reduce_ct_direct(A, B, C, D, [1, 2], Delay, CV_INT, 1)
    np.testing.assert_array_equal(state[1], np.random.get_state()[1])
    for name, a, b in zip(NAMES, ours, direct):
        np.testing.assert_array_equal(a, b, err_msg=name)
    assert results(ours)["ORDER"].tolist() == [[1, 1], [2 - CV_INT[1], 2 - CV_INT[1]]]
