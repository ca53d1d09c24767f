"""tools.bj_select: the best low-order Box-Jenkins reduction (orders 1 to 10) of a high-order ARX model."""
import numpy as np
import pytest
from scipy.signal import lfilter

from tests.tools.bj_oracle import GRID, bj_select_ref, order_score
from velmorapid._core import _testing as t
from velmorapid.tools.bj_select import bj_select
from velmorapid.tools.bj_weighted import bj_weighted
from velmorapid.tools.lsqfft import lsqfft
from velmorapid.tools.uncert_grade import uncert_grade
from vqcommon.utilities import add_dly, misofrq

WLN = GRID[:100]
A0 = np.real(np.poly([0.92, 0.85]))  # second order, gains 2 and -1
B0 = np.array([[0.0, 2.0, 0.0], [0.0, -1.0, 0.0]]) * np.sum(A0)


def identified(seed, N=3000, noise=0.2, delays=(2, 1), nu=2):
    """A high-order ARX model of a simulated second-order plant, its response, bound and data."""
    rng = np.random.default_rng(seed)
    U = np.sign(rng.standard_normal((N, nu)))
    Ud = add_dly(U, list(delays[:nu]))
    y = sum(lfilter(B0[j], A0, Ud[:, j]) for j in range(nu)) + noise * rng.standard_normal(N)
    Y = y.reshape(-1, 1)
    Ah, Bh = lsqfft(Ud, Y, 12)
    G = misofrq(Ah, Bh, GRID)
    S = np.arange(1, N + 1)
    _, _, BND = uncert_grade(Ah, Bh, G, U, Y, GRID, N, list(delays[:nu]), S, 0)
    return dict(Aphk=Ah, Bphk=Bh, Ghk=G[:100], U=U, Y=Y, Delay=list(delays[:nu]), SlSampk=S, BNDk=BND[:100],
                wln=WLN)


@pytest.fixture(scope="module")
def case():
    return identified(1)


def test_choice_follows_the_scores_of_its_own_reductions(case):
    S = np.r_[np.arange(1, 1001), np.arange(2001, 3001), np.arange(500, 600)]  # 100 samples listed twice
    args = dict(case, SlSampk=S)
    Abj, Bbj = bj_select(**args)
    order, models, scores = bj_select_ref(args["Aphk"], args["Bphk"], args["U"], args["Y"], args["Delay"], S,
                                          args["BNDk"], WLN, reduce=bj_weighted)
    assert len(Abj) == order + 1
    assert Abj.tobytes() == models[order - 1][0].tobytes() and Bbj.tobytes() == models[order - 1][1].tobytes()
    assert np.isfinite(scores).all() and len(set(scores)) == 10


def test_second_order_plant_step_response():
    case = identified(3, noise=0.02)
    Abj, Bbj = bj_select(**case)
    step = np.ones(300)
    for j, gain in enumerate([2.0, -1.0]):
        true = lfilter(B0[j], A0, step)
        ours = lfilter(Bbj[j], Abj, step)
        assert np.max(np.abs(ours - true)) < 0.02 * abs(gain)


def test_one_dimensional_output_and_unread_response(case):
    ref = bj_select(**case)
    for change in (dict(Y=case["Y"].ravel()), dict(Ghk="not read"), dict(Ghk=None)):
        out = bj_select(**dict(case, **change))
        assert out[0].tobytes() == ref[0].tobytes() and out[1].tobytes() == ref[1].tobytes()


def test_every_simulation_diverges_gives_order_one(case):
    Abj, Bbj = bj_select(**dict(case, U=case["U"] * 1e35))
    assert len(Abj) == 2 and Bbj.shape == (2, 2)


def test_orders_without_degrees_of_freedom_lose():
    """20 selected samples, one input: d = 2 (order + 1) reaches N at order 9 and passes it at 10.  Those
    orders score 1e30, where the factor (N + d) / (N - d) would divide by zero or turn negative and win."""
    case = identified(2, nu=1)
    case["SlSampk"] = np.arange(2001, 2021)
    Abj, _ = bj_select(**case)
    order, models, scores = bj_select_ref(case["Aphk"], case["Bphk"], case["U"], case["Y"], case["Delay"],
                                          case["SlSampk"], case["BNDk"], WLN, reduce=bj_weighted)
    assert scores[8] == scores[9] == 1e30 and order < 9
    assert len(Abj) == order + 1


def test_output_of_another_length_and_empty_selection(case):
    with pytest.raises(ValueError, match="Y holds 2999 samples"):
        bj_select(**dict(case, Y=case["Y"][1:], SlSampk=np.arange(1, 2000)))
    with pytest.raises(ValueError, match="Y must be one signal"):
        bj_select(**dict(case, Y=np.hstack([case["Y"], case["Y"]])))
    with pytest.raises(ValueError, match=r"^max\(\) arg is an empty sequence$"):
        bj_select(**dict(case, SlSampk=np.array([], dtype=int)))
    with pytest.raises(TypeError, match=r"bj_select\(\) missing 1 required positional argument: 'wln'"):
        bj_select(*list(case.values())[:8])


def test_arguments_are_left_unchanged(case):
    copies = {k: np.copy(v) for k, v in case.items() if isinstance(v, np.ndarray)}
    bj_select(**case)
    for k, v in copies.items():
        np.testing.assert_array_equal(case[k], v)


# --- the score of one candidate -------------------------------------------------------------------------

def alternating(N, a=30.0):
    return np.where(np.arange(N) % 2 == 0, a, -a)


@pytest.mark.parametrize("N, Nini", [(5, 0), (25, 2), (35, 4), (485, 48), (495, 50), (3000, 50)])
def test_score_leaves_the_first_tenth_out_of_the_variance(N, Nini):
    e = np.random.default_rng(N).standard_normal(N)
    e[:Nini] = 1e6  # only the left-out samples are large
    e[Nini] = 1e3 if Nini < N else e[Nini]
    d = 1 * (1 + 1)
    expect = (N + d) / (N - d) * np.var(e[Nini:]) * 1.03
    varY = np.var(e) / 29  # below the misfit factor
    assert t.order_score(e, 0, 1, varY) == pytest.approx(expect, rel=1e-12)
    assert t.order_score(e, 0, 1, varY) == pytest.approx(order_score(e, varY, 0, 1), rel=1e-12)


@pytest.mark.parametrize("e, varY, expect", [
    (np.r_[1e31, np.zeros(99)], 1.0, 1e30),  # exactly 1e31 fails the divergence test
    (np.r_[np.nextafter(1e31, 0), np.zeros(99)], 1.0, None),
    (np.r_[np.nan, np.ones(99)], 1.0, 1e30),  # a leading NaN stays the largest: diverged
    (np.r_[1.0, np.nan, alternating(98)], 1.0, "finite"),  # before Nini: finite, no factor 30
    (np.r_[alternating(50), np.nan, alternating(49)], 1.0, 1e30),  # after Nini: not a number, scored 1e30
    (alternating(20), 1.0, 1e30),  # N = 20 = d for one input at order 9
])
def test_score_edge_cases(e, varY, expect):
    order = 9 if len(e) == 20 else 2
    s = t.order_score(e, 1, order, varY)
    if expect is None:
        assert s == pytest.approx(order_score(e, varY, 1, order), rel=1e-12) and s < 1e30
    elif expect == "finite":
        N, d = len(e), 2 * 3
        assert s == pytest.approx((N + d) / (N - d) * np.var(e[10:]) * 1.06, rel=1e-12)
    else:
        assert s == expect


def test_misfit_factor_applies_only_above_thirty():
    e = alternating(100)  # var(e) = 900 over all and from Nini on
    base = t.order_score(e, 1, 2, 30.0)  # ratio exactly 30: no factor
    assert base == pytest.approx(106 / 94 * 900 * 1.06, rel=1e-12)
    assert t.order_score(e, 1, 2, np.nextafter(30.0, 0)) == 30 * base
    with pytest.warns(RuntimeWarning, match="divide by zero encountered in scalar divide"):
        assert t.order_score(e, 1, 2, 0.0) == 30 * base  # constant output: an infinite ratio
