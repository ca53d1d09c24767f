"""form_switch: the conversion cases, both forms' frequency responses, the host's number
types and arithmetic, the errors in their order, the call record and the script run."""
import pickle
import warnings
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pytest

import velmorapid
from velmorapid.form_switch import form_switch


@pytest.mark.parametrize("PID, Type, expected", [
    ([1.0, 2.0, 0.5], "int", [1.25, 2.5, 0.4]),
    ([1.0, 4.0, 0.75], "nonint", [0.75, 3.0, 1.0]),
    ([0.75, 3.0, 1.0], "int", [1.0, 4.0, 0.75]),
    ([2.0, 4.0, 3.0], "nonint", [1.0, 2.0, 2.0]),  # Td above Ti/4 is cut to Ti/4
    ([2.0, 4.0, 1.0], "nonint", [1.0, 2.0, 2.0]),  # Td exactly Ti/4
    ([2.0, 5.0, 0.0], "nonint", [2.0, 5.0, 0.0]),  # PI passes through
    ([2.0, 5.0, 0.0], "int", [2.0, 5.0, 0.0]),
    ((1.0, 4.0, 0.75), "nonint", [0.75, 3.0, 1.0]),
    (np.array([0.75, 3.0, 1.0]), "int", [1.0, 4.0, 0.75]),
])
def test_conversions(PID, Type, expected):
    before = list(PID)
    out = form_switch(PID, Type)
    assert type(out) is list and out == expected
    assert list(PID) == before


def ideal(K, Ti, Td, s):
    return K * (1 + 1 / (Ti * s) + Td * s)


def series(K, Ti, Td, s):
    return K * (1 + 1 / (Ti * s)) * (1 + Td * s)


def test_both_forms_have_the_same_frequency_response():
    rng = np.random.default_rng(3)
    s = 1j * np.logspace(-3, 3, 61)
    for _ in range(200):
        K, Ti = rng.uniform(0.05, 20.0), rng.uniform(0.1, 500.0)
        Td = rng.uniform(0.0, 0.25) * Ti
        Kn, Tin, Tdn = form_switch([K, Ti, Td], "nonint")
        np.testing.assert_allclose(series(Kn, Tin, Tdn, s), ideal(K, Ti, Td, s), rtol=1e-9)
        np.testing.assert_allclose(form_switch([Kn, Tin, Tdn], "int"), [K, Ti, Td], rtol=1e-9, atol=1e-12 * Ti)
        # and the other way round, for any interacting derivative time
        K, Ti, Td = rng.uniform(0.05, 20.0), rng.uniform(0.1, 500.0), rng.uniform(0.0, 3.0) * 100
        np.testing.assert_allclose(ideal(*form_switch([K, Ti, Td], "int"), s), series(K, Ti, Td, s), rtol=1e-9)


def test_the_cap_gives_half_gain_and_equal_times():
    rng = np.random.default_rng(4)
    for K, Ti in rng.uniform(0.1, 10.0, (50, 2)):
        Td = Ti * rng.uniform(0.26, 3.0)
        assert form_switch([K, Ti, Td], "nonint") == [K / 2, Ti / 2, Ti / 2]


def test_nonint_gives_float64_and_int_keeps_the_host_numbers():
    for PID in ([1, 4, 0], [1.0, 4.0, 0.5], np.array([1, 4, 1]), [np.float32(1), 4, 1]):
        assert all(type(x) is np.float64 for x in form_switch(PID, "nonint"))
    out = form_switch([1, 2, 2], "int")
    assert out == [2.0, 4, 1.0] and [type(x) for x in out] == [float, int, float]
    out = form_switch([Fraction(1), Fraction(2), Fraction(1, 3)], "int")
    assert out == [Fraction(7, 6), Fraction(7, 3), Fraction(2, 7)] and all(type(x) is Fraction for x in out)
    assert form_switch([Decimal("1.5"), Decimal(3), Decimal(1)], "int") == [Decimal(2), Decimal(4), Decimal("0.75")]
    out = form_switch(np.array([1.0, 2.0, 0.5]), "int")
    assert out == [1.25, 2.5, 0.4] and all(type(x) is np.float64 for x in out)


def test_unguarded_settings_follow_the_host_arithmetic():
    with pytest.raises(ZeroDivisionError):
        form_switch([1.0, 0.0, 0.0], "nonint")
    with pytest.raises(ZeroDivisionError):
        form_switch([1, 0, 0], "int")
    with pytest.raises(ZeroDivisionError):
        form_switch([1.0, 1.0, -1.0], "int")  # Ti + Td = 0
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        Kn, Tin, Tdn = form_switch([1.0, np.float64(0.0), 0.0], "nonint")  # 0/0: nan
        assert np.isnan(Kn) and np.isnan(Tin) and np.isnan(Tdn)
        Kn, Tin, Tdn = form_switch([1.0, -4.0, -2.0], "nonint")  # negative radicand
        assert np.isnan(Kn) and np.isnan(Tdn)
    assert [str(w.message) for w in caught] == ["invalid value encountered in scalar divide",
                                                "invalid value encountered in sqrt"]


class Sized:
    """Three by its length, but two by iteration."""

    def __len__(self):
        return 3

    def __iter__(self):
        return iter([1.0, 2.0])


@pytest.mark.parametrize("PID, Type, error, text", [
    ([1.0, 2.0], "int", ValueError, "Number of PID parameters is not 3"),
    ([1.0, 2.0, 3.0, 4.0], "bogus", ValueError, "Number of PID parameters is not 3"),
    ([], None, ValueError, "Number of PID parameters is not 3"),
    ([1.0, 2.0, 0.5], "Nonint", ValueError, "Type unknown"),
    ([1.0, 2.0, 0.5], "INT", ValueError, "Type unknown"),
    ([1.0, 2.0, 0.5], None, ValueError, "Type unknown"),
    ([1.0, 2.0, 0.5], 1, ValueError, "Type unknown"),
    (Sized(), "bogus", ValueError, "not enough values to unpack (expected 3, got 2)"),
    (2.0, "int", TypeError, "object of type 'float' has no len()"),
])
def test_errors_in_their_order(PID, Type, error, text):
    with pytest.raises(error) as e:
        form_switch(PID, Type)
    assert str(e.value) == text


@pytest.mark.parametrize("call", [
    lambda: form_switch([1.0, 2.0, 0.5]),
    lambda: form_switch([1.0, 2.0, 0.5], "int", False, 1),
    lambda: form_switch([1.0, 2.0, 0.5], "int", exportfile=True),
    lambda: form_switch([1.0, 2.0, 0.5], "int", PID=[1.0, 2.0, 0.5]),
], ids=["one", "four", "unknown keyword", "twice"])
def test_arity(call):
    with pytest.raises(TypeError, match=r"^form_switch\(\)"):
        call()


def test_keywords():
    assert form_switch(Type="int", PID=[1.0, 2.0, 0.5], export_file=False) == [1.25, 2.5, 0.4]


def test_recorded_call_is_written_before_the_length_check(tmp_cwd):
    with pytest.raises(ValueError, match="Number of PID parameters is not 3"):
        form_switch([1.0, 2.0], "int", export_file=True)
    folder = tmp_cwd / "export" / "debug"
    assert sorted(p.name for p in folder.iterdir()) == ["m_form_switch.mat", "p_form_switch.pkl"]
    with open(folder / "p_form_switch.pkl", "rb") as f:
        record = pickle.load(f)
    assert record == {"module": "form_switch", "version": velmorapid.__version__,
                      "file_name": velmorapid.form_switch.__file__, "function_name": "form_switch",
                      "parameters": {"PID": [1.0, 2.0], "Type": "int"}}
    assert list(record) == ["module", "version", "file_name", "function_name", "parameters"]
    from scipy.io import loadmat
    assert {"PID", "Type"} <= set(loadmat(folder / "m_form_switch.mat"))


def test_no_record_unless_asked(tmp_cwd):
    form_switch([1.0, 2.0, 0.5], "int")
    form_switch([1.0, 2.0, 0.5], "int", [])
    assert not (tmp_cwd / "export").exists()


def test_script_run_and_imports(python_run):
    r = python_run("", module="velmorapid.form_switch")
    assert r.returncode == 0, r.stderr
    assert r.stdout == "[1.25, 2.5, 0.4]\n"
    r = python_run("""
        import sys
        import velmorapid.form_switch as m
        assert m.np is sys.modules["numpy"] and m.__version__ == sys.modules["velmorapid"].__version__
        assert "velmorapid.call_recorder" not in sys.modules
        print(m.form_switch.__module__, m.form_switch.__name__)
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["velmorapid.form_switch", "form_switch"]
