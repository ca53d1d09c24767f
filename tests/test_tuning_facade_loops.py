"""The front door on simulated loops with the real identification: identify recovers known plants
(dead time given and searched, a level), its results go on to calc_tcl and pidTuning, data
without a model end in the message, and a sample time cut to zero is refused."""
import pathlib
import sys

import numpy as np
import pytest

from velmorapid.tuning_facade import calc_tcl, identify, pidTuning

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "examples"))
import make_data  # noqa: E402

N = 1500
# 2 e^-5s / (10 s + 1) and the demonstration's level 0.05 e^-4s / (s (5 s + 1))
FIRST_ORDER = {"num": [2.0], "den": [10.0, 1.0], "dead time": 5, "hold": 10}
LEVEL = make_data.TUNING_LOOPS["demo_level.csv"]
MODEL_KEYS = ["apc", "bpc", "stp", "frq", "w", "bnd", "sim"]


def loop(plant, seed=31, Ts=1.0):
    return make_data.tuning_loop_data(np.random.default_rng(seed), plant, N=N, rest=150, Ts=Ts)


def assert_plain(r):
    """Texts, whole numbers, floats and lists of floats only."""
    assert [type(r[k]) for k in ("grade", "msg", "integral", "sampletime", "delay", "error")] == [
        str, str, int, int, int, float]
    for k in ["op", "pv"] + MODEL_KEYS:
        assert type(r[k]) is list and all(type(x) is float for x in r[k])


@pytest.mark.parametrize("delay, oneStOrder", [(5, 0), (-1, 0), (-1, 1), (5.0, True)])
def test_a_first_order_loop_is_recovered(tmp_cwd, delay, oneStOrder):
    op, pv = loop(FIRST_ORDER)
    r = identify(op, pv.tolist(), [[-1, -1]], 0, delay, 1, oneStOrder)
    assert r["msg"] == "OK" and r["grade"] in list("ABCD")
    assert_plain(r)
    (T, one), (zero, K) = r["apc"], r["bpc"]
    assert one == 1.0 and zero == 0.0
    assert K == pytest.approx(2.0, rel=0.05) and T == pytest.approx(10.0, rel=0.1)
    assert r["delay"] == 5 if delay >= 0 else 4 <= r["delay"] <= 6
    assert r["error"] < 1.0  # percent, with 1 % noise
    assert [len(r[k]) for k in MODEL_KEYS] == [2, 2, 3000, 75, 75, 75, N]
    assert r["op"] == op.tolist() and r["pv"] == pv.tolist()
    assert np.abs(np.subtract(r["sim"], pv)).max() < 0.05 * np.ptp(pv)
    assert r["stp"][-1] == pytest.approx(K, rel=1e-3)


@pytest.mark.parametrize("Ts", [1, 2])
def test_a_level_is_identified_without_its_integrator(tmp_cwd, Ts):
    op, pv = loop(LEVEL, Ts=Ts)
    r = identify(op, pv, [[-1, -1]], 1, -1, Ts, 0)
    assert r["msg"] == "OK" and r["integral"] == 1 and r["sampletime"] == Ts
    (T, _), (_, K) = r["apc"], r["bpc"]
    assert K == pytest.approx(0.05, rel=0.05)  # per time unit, whatever the sample time
    assert T + r["delay"] == pytest.approx(5 + 4, rel=0.2)  # lag and dead time trade a little


def tuned(r, tcl, **model):
    """pidTuning of identify's result r, or of the same entries replaced by `model`."""
    m = {k: r[k] for k in ("apc", "bpc", "bnd", "w", "delay", "integral", "sampletime")} | model
    return pidTuning(m["apc"], m["bpc"], m["bnd"], m["w"], m["delay"], m["integral"], m["sampletime"], tcl,
                     100.0, 100.0, "Interacting A", False)


@pytest.mark.parametrize("plant, integral, true_model, true_tcl", [
    (FIRST_ORDER, 0, dict(apc=[10.0, 1.0], bpc=[0.0, 2.0], delay=5), 17.0),
    (LEVEL, 1, dict(apc=[5.0, 1.0], bpc=[0.0, 0.05], delay=4), 100.0),
])
def test_the_identified_model_is_tuned(tmp_cwd, plant, integral, true_model, true_tcl):
    op, pv = loop(plant)
    r = identify(op, pv, [[-1, -1]], integral, -1, 1, 0)
    tcl = calc_tcl(r["apc"], r["delay"], r["integral"], 0)
    assert tcl == pytest.approx(true_tcl, rel=0.1)
    t = tuned(r, tcl)
    assert t["msg"] == "OK" and len(t["newres"]) == min(int(15 * tcl), 1000)
    assert t["newres"][-1] == pytest.approx(1.0, abs=0.01)  # the set point is reached
    assert abs(t["newloadres"][-1]) < 0.05 * max(np.abs(t["newloadres"]))  # and the load rejected
    # the loop tuned on the model behaves as the loop tuned at the same speed on the true plant
    exact = tuned(r, tcl, **true_model)
    assert exact["msg"] == "OK"
    assert np.abs(np.subtract(t["newres"], exact["newres"])).max() < 0.05


def constant(x):
    return np.full_like(x, x[0])


@pytest.mark.filterwarnings("ignore:invalid value encountered:RuntimeWarning")  # the screening of constant data
@pytest.mark.parametrize("data, slice, msg", [
    (lambda op, pv: (constant(op), pv), [[-1, -1]], "OP (MV) almost constant!"),
    (lambda op, pv: (op, constant(pv)), [[-1, -1]], "PV (CV) almost constant!"),
    (lambda op, pv: (op, pv), [[1, N]], "Data slices too short!"),
])
def test_data_without_a_model_end_in_the_message(tmp_cwd, data, slice, msg):
    op, pv = data(*loop(FIRST_ORDER))
    r = identify(op, pv, slice, 0, -1, 1, 0)
    assert list(r) == ["grade", "msg", "integral", "sampletime", "op", "pv", "delay", "apc", "bpc", "stp", "frq",
                       "w", "bnd", "sim", "error"]
    assert r["msg"] == msg and r["grade"] == "None" and r["delay"] == -1 and r["error"] == 0.0
    assert all(r[k] == [] for k in MODEL_KEYS)
    assert r["op"] == op.tolist() and r["pv"] == pv.tolist()


@pytest.mark.parametrize("delay, error, text", [
    (5, ZeroDivisionError, "float division by zero"),  # the dead time in samples, 5 / 0.0
    (-1, ValueError, "sample time must be a positive finite number"),  # the reduction to continuous time
])
def test_a_sample_time_below_one_is_refused(tmp_cwd, delay, error, text):
    op, pv = loop(FIRST_ORDER)
    with pytest.raises(error, match=text):
        identify(op, pv, [[-1, -1]], 0, delay, 0.5, 0)  # cut to 0 by int()
