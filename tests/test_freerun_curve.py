"""freerun_curve: the demonstration model's responses and printed line, the message table,
the sample time and dead time as passed, second-order models against SciPy's zero-order
hold and filter, and the script mode."""
import warnings

import numpy as np
import pytest
from scipy.signal import cont2discrete, dfreqresp, lfilter

from velmorapid.freerun_curve import freerun_curve

KEYS = ["grade", "msg", "integral", "sampletime", "op", "pv", "delay", "apc", "bpc", "stp", "frq", "w", "bnd",
        "sim", "error"]
DEMO = ([20, 1], [0, 4.52], 5, 1, 1)


def scipy_run(Apc, Bpc, Delayc, sampletime):
    """The response written with SciPy: (Bd, Ad, stp, |H|)."""
    num = np.trim_zeros(np.asarray(Bpc, float), "f")
    b, Ad, _ = cont2discrete((num if num.size else [0.0], Apc), sampletime, method="zoh")
    Bd = np.concatenate([np.zeros(int(np.floor(Delayc / sampletime))), b[0]])
    w = np.logspace(-4, 0, 75) * np.pi
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # SciPy's note on the leading zeros of Bd
        H = dfreqresp((Bd, Ad, sampletime), w)[1]
    return Bd, Ad, lfilter(Bd, Ad, np.ones(3000)), np.abs(H)


def test_demonstration_model(capsys):
    r = freerun_curve(*DEMO)
    assert list(r) == KEYS
    assert capsys.readouterr().out == (
        "Bd = [0.       0.       0.       0.       0.       0.       0.220443], "
        "Ad = [ 1.         -0.95122942], dt = 1\n")
    assert (r["grade"], r["msg"], r["integral"], r["sampletime"], r["delay"], r["error"]) == ("B", "OK", 1, 1, 5, 0.0)
    stp, frq, w = np.array(r["stp"]), np.array(r["frq"]), np.array(r["w"])
    assert len(stp) == 3000 and len(frq) == len(w) == 75
    assert all(type(v) is float for key in ("stp", "frq", "w") for v in r[key])
    assert np.all(stp[:6] == 0.0)
    k = np.arange(6, 3000)
    np.testing.assert_allclose(stp[6:], 4.52 * (1 - np.exp(-(k - 5) / 20)), rtol=1e-12)
    assert w[0] == np.pi * 1e-4 and w[-1] == np.pi
    assert r["w"] == (np.logspace(-4, 0, 75) * np.pi).tolist()
    a = np.exp(-1 / 20)
    np.testing.assert_allclose(frq, np.abs(4.52 * (1 - a) * np.exp(-1j * w) / (1 - a * np.exp(-1j * w))),
                               rtol=1e-12)
    assert r["op"] == r["pv"] == r["bnd"] == r["sim"] == []
    assert len({id(r[key]) for key in ("op", "pv", "bnd", "sim")}) == 4


@pytest.mark.parametrize("Apc, Bpc, integral, msg", [
    ([20, 1], [0, 4.52, 0], 0, "length of Apc and Bpc must be equal"),
    ([1, 2, 3, 4], [1, 0, 0, 0], 0, "Apc and Bpc must be 2nd order or less"),
    ([4, 4, 1], [0, 0, 2], 1.0, "integral not supported for 2nd order system"),
    ([4, 4, 1], [0, 0, 2], True, "integral not supported for 2nd order system"),
    ([20, 1], [1e-12, 4.52], 0, "Bpc[0] must be 0.0"),
    ([4, 4, 1], [1e-12, 0, 2], 0.9, "Bpc[0] must be 0.0"),
])
def test_refused_models_change_only_the_message_and_print_nothing(capsys, Apc, Bpc, integral, msg):
    r = freerun_curve(Apc, Bpc, 2.9, integral, 1.7)
    assert capsys.readouterr().out == ""
    assert list(r) == KEYS and r["msg"] == msg
    assert (r["grade"], r["integral"], r["sampletime"], r["delay"]) == ("B", int(integral), 1, 2)
    assert r["stp"] == r["frq"] == r["w"] == []


@pytest.mark.parametrize("integral", [0, 1, 1.5, 0.9])
def test_second_order_models_pass_unless_integral_equals_one(capsys, integral):
    r = freerun_curve([4, 4, 1], [0, 0, 2], 0, integral, 1)
    assert r["msg"] == ("OK" if integral != 1 else "integral not supported for 2nd order system")
    assert r["integral"] == int(integral)


@pytest.mark.parametrize("Apc, Bpc, Delayc, sampletime", [
    ([4, 4, 1], [0, 0, 2], 3, 1),
    ([4, 4, 1], [0, 1.2, 0.8], 2.9, 0.5),
    ([12.0, 7.0, 1.0], (0.0, -0.6, 1.5), 7, 2),
    (np.array([3.0, 1.0]), np.array([0.0, 0.7]), 0, 0.25),
    ([0, 10, 1], [0, 0, 2], 4, 1),
])
def test_against_scipy_zero_order_hold_and_filter(capsys, Apc, Bpc, Delayc, sampletime):
    r = freerun_curve(Apc, Bpc, Delayc, 0, sampletime)
    Bd, Ad, stp, mag = scipy_run(Apc, Bpc, Delayc, sampletime)
    assert capsys.readouterr().out == f"Bd = {Bd}, Ad = {Ad}, dt = {sampletime}\n"
    np.testing.assert_allclose(r["stp"], stp, rtol=1e-11, atol=1e-14)
    np.testing.assert_allclose(r["frq"], mag, rtol=1e-11)


def test_fractional_sample_time_is_used_as_passed_and_reported_whole(capsys):
    r = freerun_curve([20, 1], [0, 4.52], 5, 0, 0.5)
    assert r["sampletime"] == 0 and r["delay"] == 5
    assert capsys.readouterr().out.endswith(", dt = 0.5\n")
    stp = np.array(r["stp"])
    assert np.all(stp[:11] == 0.0) and stp[11] > 0.0  # ten samples of pad, one of the hold
    np.testing.assert_allclose(stp, scipy_run([20, 1], [0, 4.52], 5, 0.5)[2], rtol=1e-11)


@pytest.mark.parametrize("Delayc, sampletime, delay, pad", [(2.9, 1, 2, 2), (3, 2, 3, 1), (0, 1, 0, 0),
                                                            (-0.9, -1, 0, 0)])
def test_dead_time_is_truncated_in_the_result_and_floored_for_the_pad(capsys, Delayc, sampletime, delay, pad):
    if sampletime < 0:
        with pytest.raises(ValueError):  # the hold refuses a negative sample time
            freerun_curve([20, 1], [0, 4.52], Delayc, 0, sampletime)
        return
    r = freerun_curve([20, 1], [0, 4.52], Delayc, 0, sampletime)
    assert r["delay"] == delay
    stp = np.array(r["stp"])
    assert np.all(stp[: pad + 1] == 0.0) and stp[pad + 1] > 0.0


@pytest.mark.parametrize("Delayc, sampletime, kind, text", [
    (-0.5, 1, ValueError, "negative dimensions are not allowed"),
    (1e300, 1, ValueError, "Maximum allowed dimension exceeded"),
    # the hold takes a zero sample time; the dead time's division by it fails as the host's does
    (5, 0, ZeroDivisionError, "division by zero"),
    (5.0, 0.0, ZeroDivisionError, "float division by zero"),
    (5, False, ZeroDivisionError, "division by zero"),
    (5, np.float64(0.0), OverflowError, "cannot convert float infinity to integer"),
    (np.float64(0.0), np.float64(0.0), ValueError, "cannot convert float NaN to integer"),
])
def test_dead_time_errors_print_nothing(capsys, Delayc, sampletime, kind, text):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)  # NumPy's note on its scalar division by zero
        with pytest.raises(kind, match=text):
            freerun_curve([20, 1], [0, 4.52], Delayc, 0, sampletime)
    assert capsys.readouterr().out == ""


def test_errors_outside_the_checks():
    with pytest.raises(ValueError, match="invalid literal for int"):
        freerun_curve([20, 1], [0, 4.52], 5, "one", 1)
    with pytest.raises(TypeError, match="int\\(\\) argument must be"):
        freerun_curve([20, 1], [0, 4.52], None, 0, 1)
    with pytest.raises(ValueError, match="cannot convert float NaN"):
        freerun_curve([20, 1], [0, 4.52], float("nan"), 0, 1)
    with pytest.raises(IndexError):
        freerun_curve([], [], 0, 0, 1)
    with pytest.raises(TypeError, match="has no len"):
        freerun_curve(20.0, [0, 4.52], 0, 0, 1)


def test_the_models_objects_are_returned_as_passed(capsys):
    Apc, Bpc = np.array([20.0, 1.0]), (0, 4.52)
    r = freerun_curve(Apc, Bpc, 5, 1, 1)
    assert r["apc"] is Apc and r["bpc"] is Bpc
    np.testing.assert_array_equal(Apc, [20.0, 1.0])


def test_numerator_zeros_only_lead(capsys):
    r = freerun_curve([4, 4, 1], [0, 1.2, 0], 0, 0, 1)  # 1.2 s, not 1.2
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        b, a, _ = cont2discrete(([1.2, 0.0], [4, 4, 1]), 1, method="zoh")
    np.testing.assert_allclose(r["stp"], lfilter(b[0], a, np.ones(3000)), rtol=1e-11, atol=1e-15)
    zero = freerun_curve([4, 4, 1], [0, 0, 0], 0, 0, 1)
    assert zero["msg"] == "OK" and not any(zero["stp"]) and not any(zero["frq"])


def test_arity_and_keywords():
    with pytest.raises(TypeError, match=r"freerun_curve\(\) takes 5 positional arguments but 6 were given"):
        freerun_curve(*DEMO, 1)
    with pytest.raises(TypeError, match=r"freerun_curve\(\) missing 1 required positional argument: 'sampletime'"):
        freerun_curve(*DEMO[:4])
    with pytest.raises(TypeError, match=r"unexpected keyword argument 'Ts'"):
        freerun_curve(*DEMO[:4], Ts=1)


def test_script_mode(python_run):
    run = python_run(None, module="velmorapid.freerun_curve")
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == [
        "Bd = [0.       0.       0.       0.       0.       0.       0.220443], "
        "Ad = [ 1.         -0.95122942], dt = 1",
        "Result: result['msg'] = 'OK'"]


def test_module_namespace():
    import velmorapid.freerun_curve as mod
    import scipy.signal
    assert mod.np is np and mod.signal is scipy.signal
