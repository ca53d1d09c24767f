"""tools.uncert_grade: error bounds of a high-order ARX model's frequency response, and grades."""
import warnings

import numpy as np
import pytest
from scipy.signal import lfilter

from tests.tools.bj_oracle import GRID
from velmorapid._core import _testing as t
from velmorapid.tools.lsqfft import lsqfft
from velmorapid.tools.uncert_grade import uncert_grade
from vqcommon.utilities import add_dly, arxpe, buttfilt, crsspct, d_bode2, fiinvdia, misofrq

A0 = np.array([1.0, -1.5, 0.7])
B0 = np.array([[0.0, 0.5, 0.3], [0.0, -0.2, 0.4]])


def record(seed, N=3000, noise=0.3, delays=(0, 0)):
    rng = np.random.default_rng(seed)
    U = rng.standard_normal((N, 2))
    Ud = add_dly(U, list(delays))
    y = sum(lfilter(B0[j], A0, Ud[:, j]) for j in range(2)) + lfilter([1.0], A0, noise * rng.standard_normal(N))
    return U, y.reshape(-1, 1)


def model(U, Y, n=12, delays=(0, 0)):
    Ah, Bh = lsqfft(add_dly(U, list(delays)), Y, n)
    return Ah, Bh, misofrq(Ah, Bh, GRID)


def reference(Aphk, Bphk, Ghk, U, Yk, w, Nbnd, Delayk, SliceSamp, CV_INTk):
    """The bound and the grade ratios written out in NumPy on the layer's spectra."""
    HiOrd, nu = len(Aphk) - 1, U.shape[1]
    dM = HiOrd * (nu + 1)
    bw, aw = buttfilt(6, 0.1)
    Wght = d_bode2(bw, aw, w)[0]
    Eh = arxpe(Aphk, Bphk, add_dly(U, Delayk), Yk)
    rows = np.asarray(SliceSamp) - 1
    Uk, Ek = U[rows], Eh[rows]
    Nini = min(int(np.round(len(rows) / 8)), 150)
    Uk, Ek = Uk[max(Nini - 1, 0):], Ek[max(Nini - 1, 0):]
    inv = np.abs(fiinvdia(crsspct(np.hstack([Uk, Ek]), 300, w, "P"), nu + 1))
    Atf = d_bode2([1.0] + [0.0] * HiOrd, Aphk, w)[0]
    lam = np.var(Ek[HiOrd - 1:], ddof=1)
    nN_ratio = HiOrd / Nbnd * (Nbnd + dM) / (Nbnd - dM)
    BND = 3 * np.sqrt(nN_ratio * (np.abs(Atf) ** 2 * lam)[:, None] * inv[:, :nu])
    nln = np.arange(4 if CV_INTk == 1 else 10)
    G = np.abs(Ghk[nln])
    W2 = Wght[nln, None] * G
    return BND, np.sum(BND[nln] * W2, axis=0) / np.sum(G * W2, axis=0)


@pytest.mark.parametrize("SliceSamp, CV_INTk, delays", [
    (np.arange(1, 3001), 0, (0, 0)),
    (np.r_[np.arange(2001, 3001), np.arange(1, 1501)], 1, (2, 5)),  # out of time order, integrating
    (np.arange(101, 1289), 1.0, (1, 1)),  # 1188 samples: round(148.5) = 148, 147 rows cut
    (np.arange(1, 1197), 2, (0, 3)),  # 1196 samples: 150, 149 rows cut
    (np.arange(50, 62), 0, (0, 0)),  # 12 samples: round(1.5) = 2, one row cut
    (np.arange(50, 70), 0, (0, 0)),  # 20 samples: round(2.5) = 2
    (np.arange(50, 54), 0, (0, 0)),  # 4 samples: Nini 0, no row cut
])
def test_bound_and_grade_follow_the_formula(SliceSamp, CV_INTk, delays):
    U, Y = record(1, delays=delays)
    Ah, Bh, G = model(U, Y, delays=delays)
    args = (Ah, Bh, G, U, Y, GRID, min(len(SliceSamp), 8000), list(delays), SliceSamp, CV_INTk)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)  # the tiniest selections have no variance to speak of
        Gradek, nonDk, BNDk = uncert_grade(*args)
        BND, ratios = reference(*args)
    np.testing.assert_allclose(BNDk, BND, rtol=1e-9)
    assert BNDk.shape == (len(GRID), 2) and Gradek.dtype == np.dtype("<U1") and Gradek.shape == (2,)
    expect = [t.grade_of(r) for r in ratios]
    assert list(Gradek) == expect
    np.testing.assert_array_equal(nonDk, [0.0 if g == "D" else 1.0 for g in expect])


def test_bound_covers_the_monte_carlo_error():
    """Three standard deviations of the asymptotic variance: |G - G0| / (BND / 3) has an RMS near 1."""
    G0 = misofrq(A0, B0, GRID)
    z = []
    for seed in range(40):
        U, Y = record(100 + seed, N=4000)
        Ah, Bh, G = model(U, Y)
        _, _, BND = uncert_grade(Ah, Bh, G, U, Y, GRID, 4000, [0, 0], np.arange(1, 4001), 0)
        z.append(np.abs(G - G0) / (BND / 3))
    rms = np.sqrt(np.mean(np.square(z), axis=0))
    assert 0.8 < rms.mean() < 1.25 and np.all((rms > 0.5) & (rms < 1.8))


@pytest.mark.parametrize("noise, grade", [(0.01, "A"), (300.0, "D")])
def test_grade_from_the_noise_level(noise, grade):
    U, Y = record(2, noise=noise)
    Ah, Bh, G = model(U, Y)
    Gradek, nonDk, _ = uncert_grade(Ah, Bh, G, U, Y, GRID, 3000, [0, 0], np.arange(1, 3001), 0)
    assert list(Gradek) == [grade, grade] and list(nonDk) == [float(grade != "D")] * 2


@pytest.mark.parametrize("limit, below, above", [(0.3, "A", "B"), (0.6, "B", "C"), (0.99, "C", "D")])
def test_grade_either_side_of_its_limits(limit, below, above):
    """Ghk enters only the grade, whose ratio scales as 1 / Ghk: a scaled response sets the ratio."""
    U, Y = record(3)
    Ah, Bh, G = model(U, Y)
    args = [Ah, Bh, G, U, Y, GRID, 3000, [0, 0], np.arange(1, 3001), 0]
    _, ratios = reference(*args)
    for target, grade in ((limit * (1 - 1e-9), below), (limit * (1 + 1e-9), above)):
        args[2] = G * (ratios / target)
        Gradek, nonDk, _ = uncert_grade(*args)
        assert list(Gradek) == [grade, grade]
        assert list(nonDk) == [0.0 if grade == "D" else 1.0] * 2


@pytest.mark.parametrize("ratio, grade", [
    (0.0, "A"), (0.3, "A"), (0.30000001, "B"), (0.6, "B"), (0.99, "C"), (0.990001, "D"), (np.inf, "D"),
    (np.nan, "?"),
])
def test_grade_rule(ratio, grade):
    assert t.grade_of(ratio) == grade


def test_only_the_grading_points_of_Ghk_count():
    U, Y = record(4)
    Ah, Bh, G = model(U, Y)
    base = uncert_grade(Ah, Bh, G, U, Y, GRID, 3000, [0, 0], np.arange(1, 3001), 0)
    G2 = G.copy()
    G2[10:] *= 1e6
    changed = uncert_grade(Ah, Bh, G2, U, Y, GRID, 3000, [0, 0], np.arange(1, 3001), 0)
    assert list(changed[0]) == list(base[0])
    np.testing.assert_array_equal(changed[2], base[2])
    # an integrating variable grades on the first four points only: the 5th to 10th no longer count
    G3 = G.copy()
    G3[4:10] *= 1e-6
    a = uncert_grade(Ah, Bh, G3, U, Y, GRID, 3000, [0, 0], np.arange(1, 3001), 1)
    b = uncert_grade(Ah, Bh, G, U, Y, GRID, 3000, [0, 0], np.arange(1, 3001), 1)
    assert list(a[0]) == list(b[0])


def test_Nbnd_at_and_below_the_parameter_count():
    U, Y = record(5)
    Ah, Bh, G = model(U, Y)
    dM = 12 * 3
    args = [Ah, Bh, G, U, Y, GRID, dM, [0, 0], np.arange(1, 3001), 0]
    with pytest.raises(ZeroDivisionError, match="^float division by zero$"):
        uncert_grade(*args)
    args[6] = dM - 1
    with pytest.warns(RuntimeWarning, match="invalid value encountered in sqrt"):
        Gradek, nonDk, BNDk = uncert_grade(*args)
    assert np.all(np.isnan(BNDk)) and list(Gradek) == ["?", "?"] and list(nonDk) == [1.0, 1.0]


@pytest.mark.parametrize("scale, warning, grade", [
    (0.0, "invalid value encountered in scalar divide", "?"),  # both weighted sums zero: not a number
    (1e-200, "divide by zero encountered in scalar divide", "D"),  # the gain sum underflows, the bound's not
])
def test_vanishing_gain(scale, warning, grade):
    U, Y = record(6)
    Ah, Bh, G = model(U, Y)
    with pytest.warns(RuntimeWarning, match=warning):
        Gradek, nonDk, _ = uncert_grade(Ah, Bh, G * scale, U, Y, GRID, 3000, [0, 0], np.arange(1, 3001), 0)
    assert list(Gradek) == [grade, grade] and list(nonDk) == [0.0 if grade == "D" else 1.0] * 2


def test_arguments_unchanged_and_errors():
    U, Y = record(7)
    Ah, Bh, G = model(U, Y)
    S = np.arange(1, 3001)
    copies = [a.copy() for a in (Ah, Bh, G, U, Y, S)]
    uncert_grade(Ah, Bh, G, U, Y, GRID, 3000, [0, 0], S, 0)
    for a, c in zip((Ah, Bh, G, U, Y, S), copies):
        np.testing.assert_array_equal(a, c)
    with pytest.raises(TypeError, match=r"uncert_grade\(\) takes 10 positional arguments but 11 were given"):
        uncert_grade(Ah, Bh, G, U, Y, GRID, 3000, [0, 0], S, 0, 1)
    with pytest.raises(TypeError, match=r"uncert_grade\(\) got an unexpected keyword argument 'N'"):
        uncert_grade(Ah, Bh, G, U, Y, GRID, [0, 0], S, 0, N=3000)
    with pytest.raises(IndexError):
        uncert_grade(Ah, Bh, G[:5], U, Y, GRID, 3000, [0, 0], S, 0)  # fewer rows than grading points
    with pytest.raises(IndexError):
        uncert_grade(Ah, Bh, G, U, Y, GRID, 3000, [0, 0], np.arange(1, 3002), 0)  # a sample past the record
