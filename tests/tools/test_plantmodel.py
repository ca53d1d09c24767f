"""tools.plantmodel: the spine against the NumPy/SciPy oracle around the public identification steps, the
order choice, the collaborators as the module holds them, known plants, units, and the errors."""
import warnings

import numpy as np
import pytest
from scipy.signal import lfilter

import velmorapid.tools.plantmodel as pm
from tests.tools.plantmodel_oracle import markov, markov_ref, plantmodel_ref, response
from velmorapid.tools.plantmodel import plantmodel
from velmorapid.tools.reduce_siso import reduce_siso
from vqcommon.utilities import d_gain, dsssim

COLLABORATORS = ["segment_pick", "add_dly", "tt_ac", "tt_bd", "unscale", "frunscal", "lsqfft_tri", "misosim",
                 "uncert_grade", "armax2ss", "bj_select", "misofrq", "treat_loop"]


# --- plants ------------------------------------------------------------------------------------

def binary(rng, N, hold):
    """A binary signal of +-1 that holds each level for `hold` samples."""
    return np.repeat(np.sign(rng.standard_normal(N // hold + 1)), hold)[:N]


def lag(x, K, tau, d=0):
    """The first-order lag of static gain K and time constant tau (samples) behind a dead time of d samples:
    its first numerator coefficient acts at lag d."""
    a = np.exp(-1.0 / tau)
    return lfilter([K * (1 - a)], [1.0, -a], np.r_[np.zeros(d), x[:len(x) - d]])


def noisy(y, rng, level):
    return y + level * np.std(y) * rng.standard_normal(len(y))


def first_order(seed=1, N=3000, noise=0.02):
    """Gain 2, time constant 10, dead time 3, around offsets: the arguments of one loop."""
    rng = np.random.default_rng(seed)
    u = binary(rng, N, 8)
    y = noisy(lag(u, 2.0, 10.0, 3), rng, noise) + 10.0
    return (u + 50.0).reshape(-1, 1), y.reshape(-1, 1), np.array([[3]]), [[[-1, -1]]], [0]


# CV 0: one pole for all three inputs behind 2 samples; CV 1: two poles behind 4 samples.
PLANT_3X2 = [[(1.0, 8.0), (-0.5, 8.0), (0.8, 8.0)], [(0.6, 15.0), (1.2, 5.0), (-0.4, 15.0)]]


def three_by_two(seed=3, N=3000, noise=0.001, Slice=None, CV_INT=(0, 0)):
    """Binary inputs around operating levels; the gains of PLANT_3X2 act on their deviations."""
    rng = np.random.default_rng(seed)
    u = np.column_stack([binary(rng, N, h) for h in (5, 7, 9)]) * [2.0, 1.0, 3.0]
    Delay = np.array([[2, 2, 2], [4, 4, 4]])
    y = np.column_stack([noisy(sum(lag(u[:, j], K, tau, Delay[k, j]) for j, (K, tau) in enumerate(row)), rng, noise)
                         for k, row in enumerate(PLANT_3X2)])
    Slice = Slice or [[[-1, -1]], [[-1, -1]]]
    return u + [50.0, 20.0, 10.0], y + [100.0, 30.0], Delay, Slice, list(CV_INT)


def level(seed=4, N=3000, noise=0.01, gain=0.05, nu=2):
    """An integrating level y(t) = y(t-1) + gain u0(t-2) - 0.02 u1(t-2), and beside it a self-regulating CV."""
    rng = np.random.default_rng(seed)
    u = np.column_stack([binary(rng, N, 20), binary(rng, N, 13)])[:, :nu]
    inflow = gain * u[:, 0] - (0.02 * u[:, 1] if nu > 1 else 0.0)
    y0 = lfilter([1.0], [1.0, -1.0], np.r_[0.0, 0.0, inflow[:-2]]) + noise * rng.standard_normal(N)
    if nu == 1:
        return u + 5.0, y0.reshape(-1, 1) + 40.0, np.array([[2]]), [[[-1, -1]]], [1]
    y1 = noisy(lag(u[:, 0], 0.5, 6.0, 1) + lag(u[:, 1], 1.5, 12.0, 1), rng, noise)
    return u + 5.0, np.column_stack([y0, y1]) + 40.0, np.array([[2, 2], [1, 1]]), [[[-1, -1]], [[-1, -1]]], [1, 0]


CASES = {
    "1x1": first_order,
    "3x2 with exclusions and delays": lambda: three_by_two(
        noise=0.01, Slice=[[[100, 200], [700, 800], [-1, -1]], [[400, 500], [600, 700], [-1, -1]]]),
    "integrating beside self-regulating": level,
}


def results(args):
    return dict(zip(["A", "B", "C", "D", "ORDS", "Grade", "Gh", "BND", "w", "MeanU", "STDu", "MeanY", "STDy"],
                    plantmodel(*args)))


def same_state(a, b):
    return all(np.array_equal(x, y) for x, y in zip(a, b))


# --- the spine ---------------------------------------------------------------------------------

@pytest.mark.parametrize("name", CASES)
def test_results_equal_the_oracle(name):
    args = CASES[name]()
    np.random.seed(1)
    r = results(args)
    after = np.random.get_state()
    np.random.seed(2)
    ref = plantmodel_ref(*args)
    assert same_state(after, np.random.get_state())  # seed(798) and treat_loop's draws, whatever came before
    ny, nu = len(ref.Abj), len(ref.STDu)
    np.testing.assert_array_equal(r["ORDS"], ref.ORDS)
    assert r["ORDS"].dtype == np.int64 and r["Grade"].dtype == np.dtype("<U1")
    assert all(r[key].dtype == np.float64 for key in ("A", "B", "C", "D", "Gh", "BND", "w", "MeanU", "STDy"))
    np.testing.assert_array_equal(r["Grade"], ref.Grade)
    for key in ("Gh", "BND", "w", "MeanU", "STDu", "MeanY", "STDy"):
        np.testing.assert_allclose(r[key], getattr(ref, key), rtol=1e-9, atol=0, err_msg=key)
    # the model by each pair's Markov parameters, the block layout exactly
    h, h_ref = markov(*(r[x] for x in "ABCD")), markov_ref(ref)
    np.testing.assert_allclose(h, h_ref, rtol=0, atol=1e-9 * np.abs(h_ref).max())
    n, edges = ref.ORDS.sum(), np.r_[0, np.cumsum(ref.ORDS)]
    assert r["A"].shape == (n, n) and r["B"].shape == (n, nu) and r["C"].shape == (ny, n) and r["D"].shape == (ny, nu)
    for k in range(ny):
        inside = np.zeros(n, bool)
        inside[edges[k]:edges[k + 1]] = True
        assert not r["A"][np.ix_(inside, ~inside)].any() and not r["A"][np.ix_(~inside, inside)].any()
        assert not r["C"][k, ~inside].any()


def test_one_variable_without_joins_and_the_grid():
    r = results(first_order(N=1000))
    assert r["ORDS"].shape == r["MeanY"].shape == r["STDy"].shape == (1,) and r["MeanU"].shape == (1,)
    assert r["Grade"].shape == (1, 1) and r["Gh"].shape == r["BND"].shape == (175, 1)
    w = r["w"]
    wln, wlg = np.pi * np.linspace(0.0001, 100, 100, endpoint=False) / 100, 3.14 * np.logspace(-4, 0, 75)
    np.testing.assert_allclose(w, np.r_[wln, wlg], rtol=1e-15)
    assert w[100] == pytest.approx(3.14e-4, rel=1e-15) and w[174] == 3.14 and w[100] < w[99]
    assert w is not results(first_order(N=1000))["w"]


def test_the_common_length_and_copies():
    u, y, Delay, Slice, CV_INT = three_by_two(N=1200)
    u_copy, y_copy = u.copy(), y.copy()
    cut = results((u[:1000], y, Delay, Slice, CV_INT))
    for key, value in results((u[:1000], y[:1000], Delay, Slice, CV_INT)).items():
        np.testing.assert_array_equal(cut[key], value, err_msg=key)
    np.testing.assert_array_equal(u, u_copy)
    np.testing.assert_array_equal(y, y_copy)
    assert cut["Gh"].shape == (175, 6) and cut["Grade"].shape == (2, 3) and cut["STDu"].shape == (3,)


# --- the order choice ----------------------------------------------------------------------------

@pytest.fixture
def spies(monkeypatch):
    """Wraps the named collaborators on the module; calls lists (name, args) in the order of the calls."""
    calls = []

    def install(*names, change=None):
        for name in names:
            original = getattr(pm, name)

            def spy(*args, _name=name, _original=original):
                calls.append((_name, args))
                result = _original(*args)
                return change(_name, args, result) if change else result

            monkeypatch.setattr(pm, name, spy)
        return calls
    return install


def chosen_orders(monkeypatch, args, change=None):
    """The orders of the fits whose response plantmodel takes, with misosim's result changed by `change`."""
    from vqcommon.utilities import misofrq, misosim
    seen = []
    monkeypatch.setattr(pm, "misofrq", lambda A, B, w: (seen.append(len(A) - 1), misofrq(A, B, w))[1])
    if change:
        monkeypatch.setattr(pm, "misosim", lambda A, B, U: change(len(A) - 1, misosim(A, B, U)))
    plantmodel(*args)
    return seen


ORDER_CASE = first_order(N=2000, noise=0.05)[:3] + ([[[300, 600], [-1, -1]]], [0])
SELECTED = np.r_[1:300, 601:2001] - 1  # rows of the selected samples
NINI = min(100, round(len(SELECTED) / 10))


@pytest.mark.parametrize("rows, values, orders, expect", [
    ([SELECTED[0]], np.inf, "chosen", "other"),           # inf at the first selected sample
    ([SELECTED[500]], np.nan, "chosen", "other"),         # NaN later
    ([SELECTED[0]], np.nan, (12, 16, 22), 12),            # all three not finite
    ([400], np.inf, (12, 16, 22), "same"),                # an unselected sample
    ([SELECTED[NINI - 1]], 1e6, "chosen", "same"),        # a finite value among the first Nini
    ([SELECTED[NINI]], 1e6, "chosen", "other"),           # ... and just after them (Nini is at most 100)
])
def test_order_choice_on_the_simulation_errors(monkeypatch, rows, values, orders, expect):
    check_choice(monkeypatch, ORDER_CASE, rows, values, orders, expect)


def check_choice(monkeypatch, case, rows, values, orders, expect):
    """The order chosen when misosim's result of the orders `orders` ("chosen": the one chosen untouched)
    holds `values` at `rows`: "other", "same" or that order."""
    natural = chosen_orders(monkeypatch, case)[0]
    hit = (natural,) if orders == "chosen" else orders

    def change(order, ykh):
        if order in hit:
            ykh[rows] = values
        return ykh

    got = chosen_orders(monkeypatch, case, change)[0]
    if expect == "other":
        assert got != natural
    elif expect == "same":
        assert got == natural
    else:
        assert got == expect


# Samples 6 .. 150 selected: Nk = 145 leaves out round(14.5) = 14 leading samples, not 15.
SHORT_CASE = first_order(N=150, noise=0.05)[:3] + ([[[1, 5], [-1, -1]]], [0])


@pytest.mark.parametrize("position, expect", [(13, "same"), (14, "other")])
def test_the_leading_samples_left_out_round_half_to_even(monkeypatch, position, expect):
    check_choice(monkeypatch, SHORT_CASE, [5 + position], 1e6, "chosen", expect)


def fpe(d, Nk=300):
    return (Nk + d) / (Nk - d)


@pytest.mark.parametrize("variances, expect", [
    # one input, all 300 samples selected: d = (order + 1)(nu + 1) = 26, 34, 46; the variances set each
    # pair of criteria a millionth apart around their tie
    ({12: 1 / fpe(26), 16: (1 + 1e-6) / fpe(34), 22: 1e9}, 12),
    ({12: 1 / fpe(26), 16: (1 - 1e-6) / fpe(34), 22: 1e9}, 16),
    ({12: 1e9, 16: 1 / fpe(34), 22: (1 + 1e-6) / fpe(46)}, 16),
    ({12: 1e9, 16: 1 / fpe(34), 22: (1 - 1e-6) / fpe(46)}, 22),
])
def test_order_choice_by_the_final_prediction_error(monkeypatch, variances, expect):
    from velmorapid.tools.treat_loop import treat_loop
    seen = {}
    monkeypatch.setattr(pm, "treat_loop", lambda *a: (r := treat_loop(*a), seen.update(yk=r[3]))[0])
    z = (-1.0) ** np.arange(300)[:, None]  # errors of +-sqrt(variance): zero mean after the first 30
    chosen = chosen_orders(monkeypatch, first_order(N=300),
                           lambda order, ykh: seen["yk"] - np.sqrt(variances[order]) * z)
    assert chosen == [expect]


@pytest.mark.parametrize("N", [150, 161])
def test_orders_without_degrees_of_freedom_are_not_chosen(monkeypatch, N):
    # six inputs: order 22 has (22 + 1)(6 + 1) = 161 parameters, as many as or more than the samples; the
    # stand-in hands over the three fits of a longer record of the same plant
    from velmorapid.tools.lsqfft_tri import lsqfft_tri
    from velmorapid.tools.treat_loop import treat_loop
    rng = np.random.default_rng(8)
    u = np.column_stack([binary(rng, 4000, h) for h in (3, 4, 5, 6, 7, 8)])
    y = noisy(sum(lag(u[:, j], 1.0 + j, 4.0 + j) for j in range(6)), rng, 0.05).reshape(-1, 1)
    Uk, _, _, yk, _, _ = treat_loop(u, y, np.arange(1, 4001), 0)
    fits = lsqfft_tri(Uk, yk, [[1, 4000]], 12, 16, 22, np.zeros(6, int))
    monkeypatch.setattr(pm, "lsqfft_tri", lambda *a: fits)
    assert chosen_orders(monkeypatch, (u[:N], y[:N], np.zeros((1, 6), int), [[[-1, -1]]], [0]))[0] in (12, 16)


# --- the collaborators as the module holds them ----------------------------------------------------

def test_replaced_collaborators_give_the_same_results_in_the_documented_calls(spies):
    args = three_by_two(N=1500, Slice=[[[1000, 1200], [-1, -1]], [[-1, -1]]])
    u, y, Delay, Slice, CV_INT = args
    direct = plantmodel(*args)
    calls = spies(*COLLABORATORS)
    hosted = plantmodel(*args)
    for a, b in zip(direct, hosted):
        np.testing.assert_array_equal(a, b)
    pass_k = ["segment_pick", "treat_loop", "lsqfft_tri", "add_dly", "misosim", "misosim", "misosim", "misofrq",
              "uncert_grade", "bj_select", "armax2ss"]
    assert [name for name, _ in calls] == (pass_k + pass_k + ["tt_ac", "tt_ac", "tt_bd", "tt_bd"] +
                                           ["unscale", "frunscal", "frunscal"])
    by_name = {}
    for name, a in calls:
        by_name.setdefault(name, []).append(a)
    for k in range(2):
        S, kk, N = by_name["segment_pick"][k]
        assert S is Slice and (kk, N) == (k, 1500) and type(kk) is int and type(N) is int
        U, yk, SlSampk, cv = by_name["treat_loop"][k]
        np.testing.assert_array_equal(U, u)
        np.testing.assert_array_equal(yk, y[:, k])
        assert yk.ndim == 1 and cv is CV_INT[k]
        Uk, ykk, SlIndk, n1, n2, n, Dk = by_name["lsqfft_tri"][k]
        assert (n1, n2, n) == (12, 16, 22) and all(type(x) is int for x in (n1, n2, n))
        np.testing.assert_array_equal(Dk, Delay[k, :])
        Aphk, Bphk, Ghk, Uk2, yk2, w, Nbnd, Dk2, S2, cv2 = by_name["uncert_grade"][k]
        assert type(Nbnd) is int and Nbnd == len(S2) and cv2 is CV_INT[k] and len(w) == 175
        a = by_name["bj_select"][k]
        assert len(a[2]) == len(a[7]) == len(a[8]) == 100
        np.testing.assert_array_equal(a[2], Ghk[:100])
        np.testing.assert_array_equal(a[8], w[:100])
    assert len(by_name["treat_loop"][0][2]) == 1500 - 201 and len(by_name["treat_loop"][1][2]) == 1500
    A, B, C, D, STDu, STDy, ORDS = by_name["unscale"][0]
    assert ORDS.dtype == np.int64 and STDu.shape == (3,) and STDy.shape == (2,)


def test_the_bound_assumes_at_most_8000_samples(monkeypatch):
    from velmorapid.tools.uncert_grade import uncert_grade
    seen = []
    monkeypatch.setattr(pm, "uncert_grade", lambda *a: (seen.append(a[6]), uncert_grade(*a))[1])
    plantmodel(*first_order(N=8200))
    assert seen == [8000]


@pytest.mark.parametrize("name, result, error, text", [
    ("treat_loop", lambda *a: (1, 2, 3), ValueError, r"not enough values to unpack \(expected 6, got 3\)"),
    ("segment_pick", lambda *a: None, TypeError, "cannot unpack non-iterable NoneType object"),
    ("bj_select", lambda *a: ([1.0, -0.5], [[0.5]], None), ValueError, r"too many values to unpack \(expected 2\)"),
    ("armax2ss", lambda *a: (np.eye(1),) * 3, ValueError,
     r"not enough values to unpack \(expected at least 4, got 3\)"),
    ("unscale", lambda *a: (np.eye(1),) * 5, ValueError, r"too many values to unpack \(expected 4\)"),
])
def test_results_are_unpacked_by_the_hosts_rules(monkeypatch, name, result, error, text):
    monkeypatch.setattr(pm, name, result)
    with pytest.raises(error, match=text):
        plantmodel(*first_order(N=600))


def test_further_items_of_armax2ss_are_dropped_and_a_missing_name_is_a_name_error(monkeypatch):
    args = first_order(N=600)
    direct = plantmodel(*args)
    original = pm.armax2ss
    monkeypatch.setattr(pm, "armax2ss", lambda A, B: (*original(A, B), "more", "items"))
    for a, b in zip(direct, plantmodel(*args)):
        np.testing.assert_array_equal(a, b)
    monkeypatch.delattr(pm, "uncert_grade")
    with pytest.raises(NameError, match="^name 'uncert_grade' is not defined$"):
        plantmodel(*args)


# --- known plants --------------------------------------------------------------------------------

def test_first_order_plant():
    A, B, C, D, ORDS, Grade, Gh, BND, w, *_ = plantmodel(*first_order())
    a = np.exp(-0.1)
    assert d_gain(A, B, C, D)[0, 0] == pytest.approx(2.0, rel=0.01)
    assert Gh[100, 0] == pytest.approx(abs(response([1, -a], [[2 * (1 - a)]], w[100:101])[0, 0]), rel=0.01)
    step = dsssim(A, B, C, D, np.ones((100, 1)))[0][:, 0]
    np.testing.assert_allclose(step, lfilter([2 * (1 - a)], [1, -a], np.ones(100)), rtol=0, atol=0.02)
    assert Grade[0, 0] == "A" and np.all(BND[100:110, 0] / Gh[100:110, 0] < 0.05)


def test_three_by_two_plant_gains():
    A, B, C, D, *_ = plantmodel(*three_by_two())
    np.testing.assert_allclose(d_gain(A, B, C, D), [[K for K, _ in row] for row in PLANT_3X2], rtol=0.03)


def test_integrating_level_gain():
    A, B, C, D, *_ = plantmodel(*level(nu=1))
    assert d_gain(A, B, C, D)[0, 0] == pytest.approx(0.05, rel=0.02)


def test_reduction_of_the_first_order_result():
    A, B, C, D, ORDS, *_ = plantmodel(*first_order())
    ExtrDl, ERR, Num1, Den1, *_ = reduce_siso(A, B, C, D, ORDS, 1)
    assert ExtrDl[0, 0] == 0
    assert Den1[0, 0] == pytest.approx(-np.exp(-0.1), rel=0.01)
    assert Num1[0, 0] / (1 + Den1[0, 0]) == pytest.approx(2.0, rel=0.01)


def test_engineering_units_scale_the_pairs():
    u, y, Delay, Slice, CV_INT = three_by_two(N=2000, noise=0.01)
    s, o, r, p = np.array([2.0, 0.5, 4.0]), np.array([10.0, -3.0, 1.0]), np.array([3.0, 0.25]), np.array([-7.0, 2.0])
    base, scaled = results((u, y, Delay, Slice, CV_INT)), results((u * s + o, y * r + p, Delay, Slice, CV_INT))
    np.testing.assert_array_equal(base["Grade"], scaled["Grade"])
    np.testing.assert_array_equal(base["ORDS"], scaled["ORDS"])
    factor = (r[:, None] / s[None, :]).ravel()
    for key in ("Gh", "BND"):
        np.testing.assert_allclose(scaled[key], base[key] * factor, rtol=1e-5, err_msg=key)
    h, h_scaled = markov(*(base[x] for x in "ABCD")), markov(*(scaled[x] for x in "ABCD"))
    np.testing.assert_allclose(h_scaled, h * (r[:, None] / s[None, :])[..., None], rtol=1e-5,
                               atol=1e-5 * np.abs(h_scaled).max())
    np.testing.assert_allclose(scaled["MeanU"], base["MeanU"] * s + o, rtol=1e-9)


# --- errors --------------------------------------------------------------------------------------

def valid(N=200, nu=1, ny=1):
    rng = np.random.default_rng(6)
    return dict(u=rng.standard_normal((N, nu)), y=rng.standard_normal((N, ny)), Delay=np.zeros((ny, nu), int),
                Slice=[[[-1, -1]]] * ny, CV_INT=[0] * ny)


@pytest.mark.parametrize("change, error, text", [
    (dict(u=np.zeros((0, 2))), ValueError, "Not enough input arguments"),
    (dict(y=np.zeros((0, 1))), ValueError, "Not enough input arguments"),
    (dict(u=np.zeros(0), y=np.ones(5)), ValueError, "Not enough input arguments"),
    (dict(u=5.0), IndexError, "tuple index out of range"),
    (dict(u=np.ones((149, 1))), ValueError, r"Sample number too small \(< 150\)"),
    (dict(u=np.ones((100, 7))), ValueError, r"Sample number too small \(< 150\)"),
    (dict(u=np.ones((200, 7))), ValueError, r"Number of MVs too large \(> 6\)"),
    (dict(y=np.ones((200, 6))), ValueError, r"Number of CVs too large \(> 5\)"),
    (dict(u=np.ones(200)), IndexError, "too many indices for array: array is 1-dimensional, but 2 were indexed"),
    (dict(y=np.ones(200)), IndexError, "too many indices for array: array is 1-dimensional, but 2 were indexed"),
    (dict(u=np.ones((200, 1, 2))), ValueError, r"too many values to unpack \(expected 2\)"),
])
def test_checks_before_the_seed(change, error, text):
    args = {**valid(), **change}
    before = np.random.get_state()
    with pytest.raises(error, match="^" + text + "$"):
        plantmodel(**args)
    assert same_state(before, np.random.get_state())


@pytest.mark.parametrize("change, error, text", [
    (dict(Slice=[[1, 2, 3]]), AssertionError, "SliceInd must be a matrix"),
    (dict(Slice=[[[1, 200]]]), ValueError, r"too many values to unpack \(expected 2\)"),  # nothing selected
    (dict(CV_INT=[]), IndexError, "list index out of range"),
    (dict(Delay=[[0]]), TypeError, "list indices must be integers or slices, not tuple"),
    (dict(Delay=np.zeros((1, 2), int)), AssertionError, "The length of Delay must be equal to the number of inputs"),
    (dict(Delay=np.full((1, 1), 2.5)), TypeError, "cannot be interpreted as an integer"),
])
def test_errors_of_the_callees_end_the_call(change, error, text):
    with pytest.raises(error, match=text):
        plantmodel(**{**valid(), **change})


def test_the_limits_pass_at_their_bounds_and_no_output_fails_after_the_seed():
    plantmodel(**valid(N=150))
    with warnings.catch_warnings():  # random data of 200 samples hardly determine six inputs
        warnings.simplefilter("ignore")
        plantmodel(**valid(N=200, nu=6, ny=5))
    with pytest.raises(ValueError, match="^plantmodel: y has no columns, so there is no controlled variable"):
        plantmodel(**valid(ny=0))
    after = np.random.get_state()
    np.random.seed(798)
    assert same_state(after, np.random.get_state())


@pytest.mark.parametrize("args, kwargs, text", [
    ((1, 2, 3, 4), {}, r"plantmodel\(\) missing 1 required positional argument: 'CV_INT'"),
    ((1, 2, 3, 4, 5, 6), {}, r"plantmodel\(\) takes 5 positional arguments but 6 were given"),
    ((1, 2, 3, 4, 5), {"u": 1}, r"plantmodel\(\) got multiple values for argument 'u'"),
    ((), {"U": 1}, r"plantmodel\(\) got an unexpected keyword argument 'U'"),
])
def test_arity_errors_name_the_function(args, kwargs, text):
    with pytest.raises(TypeError, match=text):
        plantmodel(*args, **kwargs)


def test_keywords_in_any_mix():
    v = valid(N=300)
    by_position = plantmodel(v["u"], v["y"], v["Delay"], v["Slice"], v["CV_INT"])
    for a, b in zip(by_position, plantmodel(v["u"], v["y"], CV_INT=v["CV_INT"], Slice=v["Slice"], Delay=v["Delay"])):
        np.testing.assert_array_equal(a, b)


# --- the module ------------------------------------------------------------------------------------

def test_module_binds_its_names_in_order_and_runs_nothing(python_run, tmp_cwd):
    r = python_run("""
        import numpy as np
        np.random.seed(3)
        state = np.random.get_state()
        import velmorapid.tools.plantmodel as m
        print(*[n for n in vars(m) if not n.startswith("__")])
        print(all(np.array_equal(a, b) for a, b in zip(state, np.random.get_state())), m.np is np)
        print(m.plantmodel.__module__, m.plantmodel.__name__)
    """, cwd=tmp_cwd)
    assert r.returncode == 0, r.stderr
    names, untouched, where = r.stdout.splitlines()
    assert names.split() == ["np"] + COLLABORATORS + ["plantmodel"]
    assert untouched == "True True" and where == "velmorapid.tools.plantmodel plantmodel"


def test_script_mode_on_the_generated_file(tmp_path, python_run):
    import subprocess
    import sys
    from pathlib import Path
    make_data = Path(__file__).resolve().parents[2] / "examples" / "make_data.py"
    subprocess.run([sys.executable, str(make_data), str(tmp_path)], check=True, capture_output=True)
    run = python_run(None, module="velmorapid.tools.plantmodel", cwd=tmp_path)
    assert run.returncode == 0 and run.stdout == "", run.stderr
    data = np.loadtxt(tmp_path / "plantmodel_test.csv", delimiter=",")
    assert data.shape == (3000, 5)
    wider = tmp_path / "wider"
    wider.mkdir()
    np.savetxt(wider / "plantmodel_test.csv", np.column_stack([data, np.ones(3000)]), delimiter=",")
    run = python_run(None, module="velmorapid.tools.plantmodel", cwd=wider)
    assert run.returncode == 0 and run.stdout == "", run.stderr
