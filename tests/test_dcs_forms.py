"""DcsForms: the table and the type lookup, calculate's dispatch through adapters, the vendor
forms' exact texts, the host's arithmetic and formatting, and the whole class against a
plain-Python transcription of it."""
import gc
import itertools
import warnings
import weakref
from decimal import Decimal

import numpy as np
import pytest

from tests.dcs_forms_oracle import (ECS700_LATEX, G_LATEX, M_LATEX, METHODS, PARALLEL_EQU, PARALLEL_LATEX, TABLE,
                                    Forms)
from velmorapid.dcs_forms import DcsForms


@pytest.fixture
def forms():
    return DcsForms()


# --- the table ---------------------------------------------------------------------------------

def test_adapters_hold_the_instances_bound_methods_in_table_order(forms):
    assert list(forms.adapters) == [name for name, _, _ in TABLE]
    for name, method, _ in TABLE:
        bound = forms.adapters[name]
        assert bound.__self__ is forms and bound.__name__ == method and bound == getattr(forms, method)
    assert type(forms.adapters) is dict and "adapters" in vars(forms)
    assert len(METHODS) == 18 and all(callable(getattr(DcsForms, m)) for m in METHODS)


def test_types_and_their_counts(forms):
    types = [forms.get_controller_type(name) for name, _, _ in TABLE]
    assert types == [t for _, _, t in TABLE]
    counts = {t: types.count(t) for t in dict.fromkeys(types)}
    assert counts == {"Int B": 4, "Nonint B": 6, "Int A": 3, "Int C": 3, "Nonint A": 10, "Nonint C": 5,
                      "Fox Int": 1, "Fox Nonint": 1}
    assert forms.get_controller_type("Supcon D On PV") == "Nonint B"
    assert forms.get_controller_type("Supcon Standard") == "Nonint A"


@pytest.mark.parametrize("name", ["foxboro int", "Matlab Parallel (Discrete)", "Supcon D on PV", "", "Interacting A "])
def test_unknown_names(forms, name):
    with pytest.raises(ValueError) as e:
        forms.get_controller_type(name)
    assert str(e.value) == f"Controller type '{name}' not supported."
    assert forms.calculate(name, *[None] * 10) is None
    assert str(pytest.raises(ValueError, forms.get_controller_type, "foxboro int").value) == \
        "Controller type 'foxboro int' not supported."


class Text(str):
    pass


@pytest.mark.parametrize("dcstype, shown", [(None, "None"), (Text("Interacting A"), "Text"), (1, "int"),
                                            (b"Interacting A", "bytes")])
def test_dcstype_must_be_exactly_a_str(forms, dcstype, shown):
    with pytest.raises(TypeError) as e:
        forms.get_controller_type(dcstype)
    assert str(e.value) == f"DcsForms.get_controller_type() argument 'dcstype' must be str, not {shown}"


def test_calculate_returns_none_for_unknown_names_whatever_the_arguments(forms):
    class Poison:
        def __bool__(self):
            raise AssertionError("read")

        __format__ = __mod__ = __rmod__ = __mul__ = __rmul__ = __truediv__ = __rtruediv__ = __bool__

    assert forms.calculate("Foxboro Int", *[Poison()] * 10) is None
    with pytest.raises(TypeError, match="unhashable"):
        forms.calculate(["Interacting A"], *[None] * 10)


def test_adapters_are_read_at_each_call(forms):
    seen = []

    def spy(*args, **kwargs):
        seen.append((args, kwargs))
        return {"pname": "a", "iname": "b", "dname": "c", "pv": 1, "iv": 2.5, "dv": "x", "latex": "L"}

    forms.adapters["Interacting A"] = spy
    forms.adapters["Added"] = spy
    del forms.adapters["Foxboro int"]
    args = (1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 100.0, 200.0, True, "sec")
    pid = forms.calculate("Interacting A", *args)
    assert seen == [((4.0, 5.0, 6.0, 4.0, 5.0, 6.0, 100.0, 200.0, True, "sec"), {})]
    assert pid == {"pname": "a", "iname": "b", "dname": "c", "pv": 1, "iv": 2.5, "dv": "x", "latex": "L",
                   "pidstr": "a = 1 \nb = 2.5 \nc = x"}
    assert forms.get_controller_type("Interacting A") == "Int A"
    assert forms.get_controller_type("Added") is None
    assert forms.calculate("Added", *args[:8], False, "sec")["pidstr"] == "a = 1 \nb = 2.5 \nc = x"
    assert seen[-1][0][:3] == (1.0, 2.0, 3.0)
    assert forms.calculate("Foxboro int", *args) is None
    with pytest.raises(ValueError, match="Controller type 'Foxboro int' not supported."):
        forms.get_controller_type("Foxboro int")
    forms.adapters = {"Foxboro int": spy}
    assert forms.calculate("Interacting A", *args) is None and forms.get_controller_type("Foxboro int") == "Fox Int"
    del forms.adapters
    with pytest.raises(AttributeError, match="^'DcsForms' object has no attribute 'adapters'$"):
        forms.calculate("Foxboro int", *args)


def test_an_incomplete_dictionary_fails_with_the_hosts_key_error(forms):
    forms.adapters["Interacting A"] = lambda *args: {"pname": "K", "pv": "1"}
    with pytest.raises(KeyError, match="iname"):
        forms.calculate("Interacting A", *[1.0] * 8, False, "sec")


def test_pidstr_formats_each_value_before_it_reads_the_next(forms):
    class Unformattable:
        def __format__(self, format_text):
            raise RuntimeError("pname formatted")

    forms.adapters["Interacting A"] = lambda *args: {"pname": Unformattable()}  # and no pv
    with pytest.raises(RuntimeError, match="pname formatted"):
        forms.calculate("Interacting A", *[1.0] * 8, False, "sec")


# --- arity: the texts of methods defined in Python ---------------------------------------------

@pytest.mark.parametrize("method, args, kwargs", [
    ("calculate", (1,), {}),
    ("calculate", tuple(range(12)), {}),
    ("calculate", tuple(range(11)), {"dcstype": 1}),
    ("calculate", tuple(range(11)), {"self": 1}),
    ("calculate", tuple(range(11)), {"x": 1}),
    ("get_controller_type", (), {}),
    ("get_controller_type", ("a", "b"), {}),
    ("Interacting_A", tuple(range(9)), {}),
    ("Bailey_classical", tuple(range(11)), {}),
    ("Matlab_Parallel", (), {"unit": "sec"}),
])
def test_arity_errors_name_the_method(forms, method, args, kwargs):
    with pytest.raises(TypeError) as ours:
        getattr(forms, method)(*args, **kwargs)
    with pytest.raises(TypeError) as host:
        getattr(Forms(), method)(*args, **kwargs)
    assert str(ours.value) == str(host.value).replace("Forms.", "DcsForms.")


def test_constructor_arity():
    for args, kwargs in [((1,), {}), ((), {"x": 1}), ((), {"self": 1})]:
        with pytest.raises(TypeError) as ours:
            DcsForms(*args, **kwargs)
        with pytest.raises(TypeError) as host:
            Forms(*args, **kwargs)
        assert str(ours.value) == str(host.value).replace("Forms.", "DcsForms.")


def test_keywords(forms):
    names = ["p", "i", "d", "np", "ni", "nd", "oprange", "sprange", "piOnly", "unit"]
    args = (1.5, 30.0, 5.0, 2.0, 40.0, 4.0, 100.0, 200.0, False, "sec")
    assert forms.calculate(dcstype="Interacting A", **dict(zip(names, args))) == forms.calculate("Interacting A", *args)
    assert forms.Foxboro_int(**dict(zip(names, args))) == forms.Foxboro_int(*args)


# --- the forms' texts ----------------------------------------------------------------------------

def test_interacting_a_example(forms):
    pid = forms.calculate("Interacting A", 1.5, 30, 5, 9.0, 9.0, 9.0, 1, 1, False, "sec")
    assert pid == {"pname": "K", "iname": "Ti", "dname": "Td", "pv": "1.500", "iv": "30.000 sec", "dv": "5.000 sec",
                   "pidstr": "K = 1.500 \nTi = 30.000 sec \nTd = 5.000 sec", "latex": ""}
    assert list(pid) == ["pname", "iname", "dname", "pv", "iv", "dv", "pidstr", "latex"]
    pid = forms.calculate("Interacting A", 1.5, 30, 5, 2.0, 40.0, 4.0, 1, 1, True, "sec")
    assert (pid["pv"], pid["iv"], pid["dv"]) == ("2.000", "40.000 sec", "0 sec")
    # called directly, the method is not given the non-interacting set
    pid = forms.Interacting_A(1.5, 30, 5, 2.0, 40.0, 4.0, 1, 1, True, "sec")
    assert (pid["pv"], pid["iv"], pid["dv"]) == ("1.500", "30.000 sec", "0 sec")


SCALED = (2, 120, 30, 2.5, 90, 24, 100, 200)


@pytest.mark.parametrize("method, pv, iv, dv, pi_dv", [
    ("Foxboro_int", "25.000", "120.000 sec", "30.000 sec", "0 sec"),
    ("Foxboro_non_int", "20.000", "90.000 sec", "24.000 sec", "0 sec"),
    ("Supcon_ECS700", "20.000", "90.000 sec", "24.000 sec", "0 sec"),
    ("Yokogawa_Centum_PID", "20.000", "90.000 sec", "24.000 sec", "0 sec"),
    ("Matlab_Parallel", "2.500", "0.004 sec", "60.000 sec", "0 sec"),
    ("Supcon_FW247", "2.500", "900.000 sec", "240.000 sec", "0 sec"),
    ("Supcon_Standard", "1.250", "360.000 0.1Sec", "600.000 0.1Sec", "0 0.1Sec"),
])
def test_scaled_forms(forms, method, pv, iv, dv, pi_dv):
    pid = getattr(forms, method)(*SCALED, False, "sec")
    assert (pid["pv"], pid["iv"], pid["dv"]) == (pv, iv, dv)
    pid = getattr(forms, method)(*SCALED, True, "sec")
    assert (pid["pv"], pid["iv"], pid["dv"]) == (pv, iv, pi_dv)
    if method != "Supcon_Standard":  # no time is converted in this family
        pid = getattr(forms, method)(*SCALED, False, "min")
        assert (pid["iv"], pid["dv"]) == (iv.replace("sec", "min"), dv.replace("sec", "min"))


def test_negative_gains_of_the_scaled_forms(forms):
    for method in ("Foxboro_non_int", "Supcon_ECS700", "Yokogawa_Centum_PID"):
        assert getattr(forms, method)(2, 120, 30, -2.5, 90, 24, 100, 200, False, "sec")["pv"] == "-20.000"
    pid = forms.Supcon_Standard(2, 120, 30, -2.5, 90, 24, 100, 200, False, "sec")
    assert (pid["pv"], pid["iv"], pid["dv"]) == ("-1.250", "360.000 0.1Sec", "600.000 0.1Sec")


MINUTES = (2, 120, 30, 2.5, 150, 24, 100, 200)


@pytest.mark.parametrize("method, unit, pv, iv, dv, pi_dv", [
    ("Bailey_classical", "sec", "2.000/K", "0.500  m [reset/min]", "0.500  m [min]", "0  m [min]"),
    ("Bailey_non_int", "sec", "2.500/K", "1.000  m /K[reset/min]", "1.000  m /K[min]", "0  m /K[min]"),
    ("Honeywell_int_A", "sec", "4.000", "0.500  m", "0.500  m", "0  m"),
    ("Honeywell_nonint_A", "sec", "5.000", "2.500  m", "0.400  m", "0  m"),
    ("Bailey_classical", "min", "2.000/K", "0.008  min [reset/min]", "30.000  min [min]", "0  min [min]"),
    ("Honeywell_nonint_A", "min", "5.000", "150.000  min", "24.000  min", "0  min"),
    ("Honeywell_int_A", "Sec", "4.000", "0.500  m", "0.500  m", "0  m"),
    ("Honeywell_int_A", "SEC", "4.000", "0.500  m", "0.500  m", "0  m"),
    ("Honeywell_int_A", "s", "4.000", "0.500  m", "0.500  m", "0  m"),
    ("Honeywell_int_A", "ms", "4.000", "0.008  ms", "30.000  ms", "0  ms"),
    ("Honeywell_int_A", "", "4.000", "0.008  ", "30.000  ", "0  "),
])
def test_minute_forms(forms, method, unit, pv, iv, dv, pi_dv):
    pid = getattr(forms, method)(*MINUTES, False, unit)
    assert pid == {"pname": pid["pname"], "iname": pid["iname"], "dname": pid["dname"], "pv": pv, "iv": iv, "dv": dv}
    assert getattr(forms, method)(*MINUTES, True, unit)["dv"] == pi_dv


def test_honeywell_t1(forms):
    assert forms.Honeywell_int_A(2, 120, 30, 2.5, 999, 24, 100, 200, False, "sec")["iv"] == "0.500  m"
    assert forms.Honeywell_nonint_A(2, 999, 30, 2.5, 120, 24, 100, 200, False, "sec")["iv"] == "2.000  m"


@pytest.mark.parametrize("method, names", [
    ("Interacting_A", ("K", "Ti", "Td")), ("DeltaV_Series_PID_on_E", ("Gain", "Tr", "Td")),
    ("DeltaV_Standard_PID_on_E", ("Gain", "Tr", "Td")), ("Siemens_S7_200", ("Kc", "Ti", "Td")),
    ("Non_interacting_A", ("K", "Ti", "Td")), ("GuoDianZhiShen_NT_PLUS", ("PidGain", "ResetTime", "DGain")),
    ("Matlab_Ideal", ("P", "I", "D")), ("Foxboro_int", ("PBAND", "INT", "DERIV")),
    ("Foxboro_non_int", ("PBAND", "INT", "DERIV")), ("Supcon_ECS700", ("PB", "TI", "TD")),
    ("Yokogawa_Centum_PID", ("PB", "TI", "TD")), ("Matlab_Parallel", ("P", "I", "D")),
    ("Supcon_FW247", ("K", "Ti", "Td")), ("Supcon_Standard", ("K", "Ti", "Td")),
    ("Bailey_classical", ("Kp", "Ki", "Kd")), ("Bailey_non_int", ("Kp", "Ki", "Kd")),
    ("Honeywell_int_A", ("K", "T1", "T2")), ("Honeywell_nonint_A", ("K", "T1", "T2")),
])
def test_names_and_key_order(forms, method, names):
    pid = getattr(forms, method)(*SCALED, False, "sec")
    extras = {"GuoDianZhiShen_NT_PLUS": ["latex"], "Matlab_Ideal": ["latex"], "Supcon_ECS700": ["latex"],
              "Matlab_Parallel": ["pidequ", "latex"]}.get(method, [])
    assert list(pid) == ["pname", "iname", "dname", "pv", "iv", *extras, "dv"]
    assert (pid["pname"], pid["iname"], pid["dname"]) == names


def test_formulas(forms):
    assert [len(x) for x in (G_LATEX, M_LATEX, ECS700_LATEX, PARALLEL_LATEX)] == [152, 127, 250, 114]
    assert forms.GuoDianZhiShen_NT_PLUS(*SCALED, False, "sec")["latex"] == G_LATEX
    assert forms.Matlab_Ideal(*SCALED, False, "sec")["latex"] == M_LATEX
    assert forms.Supcon_ECS700(*SCALED, False, "sec")["latex"] == ECS700_LATEX
    pid = forms.Matlab_Parallel(*SCALED, False, "sec")
    assert (pid["pidequ"], pid["latex"]) == (PARALLEL_EQU, PARALLEL_LATEX)
    pid = forms.calculate("Matlab Ideal(Discrete)", *SCALED, False, "sec")
    assert list(pid)[-2:] == ["dv", "pidstr"] and pid["latex"] == M_LATEX
    assert forms.calculate("Supcon FW247", *SCALED, False, "sec")["latex"] == ""


def test_matlab_ideal_reciprocal(forms):
    assert forms.Matlab_Ideal(0, 0, 0, 1, 30, 0, 0, 0, False, "sec")["iv"] == "0.033 sec"
    assert forms.Matlab_Ideal(0, 0, 0, 1, 0.5, 0, 0, 0, False, "sec")["iv"] == "2.000 sec"


# --- the host's numbers ----------------------------------------------------------------------------

def test_division_by_zero_follows_the_number_type(forms):
    with pytest.raises(ZeroDivisionError):
        forms.Matlab_Ideal(1, 1, 1, 1, 0, 1, 1, 1, False, "sec")
    with pytest.raises(ZeroDivisionError):
        forms.Matlab_Ideal(1, 1, 1, 1, 0.0, 1, 1, 1, False, "sec")
    with pytest.raises(ZeroDivisionError):
        forms.calculate("Foxboro non-int", 1, 1, 1, 2.5, 1, 1, 0, 200, False, "sec")
    with pytest.raises(ZeroDivisionError):
        forms.Bailey_classical(1, 0, 1, 1, 1, 1, 1, 1, False, "sec")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        assert forms.Matlab_Ideal(1, 1, 1, 1, np.float64(0), 1, 1, 1, False, "sec")["iv"] == "inf sec"
        assert forms.Foxboro_non_int(1, 1, 1, np.float64(0), 1, 1, 0, 200, False, "sec")["pv"] == "nan"
        assert forms.Foxboro_non_int(1, 1, 1, -2.5, 1, 1, np.float64(0), 200, False, "sec")["pv"] == "-0.000"


def test_decimals_keep_their_own_rounding(forms):
    pid = forms.Interacting_A(Decimal("2.6755"), Decimal("2.6755"), 1, 1, 1, 1, 1, 1, False, "sec")
    assert (pid["pv"], pid["iv"]) == ("2.675", "2.676 sec")


def test_unit_text(forms):
    assert forms.Interacting_A(1, 2, 3, 4, 5, 6, 7, 8, False, "")["iv"] == "2.000 "
    assert forms.Interacting_A(1, 2, 3, 4, 5, 6, 7, 8, True, "")["dv"] == "0 "
    assert forms.Interacting_A(1, 2, 3, 4, 5, 6, 7, 8, False, "Min Utes")["dv"] == "3.000 Min Utes"
    with pytest.raises(AttributeError, match="lower"):
        forms.Bailey_classical(1, 2, 3, 4, 5, 6, 7, 8, False, 1)


def outcome(f, *args):
    """What a call gives: its dictionary's items in order, or its error; and its warnings."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            r = f(*args)
            res = ("ok", None if r is None else list(r.items()))
        except Exception as e:  # noqa: BLE001 - the error itself is compared
            res = ("error", type(e), str(e))
    return res, [(w.category, str(w.message)) for w in caught]


F64 = np.float64
SETS = {
    "ints": (2, 120, 30, 3, 90, 24, 100, 200),
    "floats": (1.5, 30.0, 5.0, 2.5, 90.0, 24.0, 100.0, 200.0),
    "negative": (-1.5, 30.0, -5.0, -2.5, 45.5, 0.5, 50.0, -80.0),
    "float64": tuple(F64(x) for x in (1.25, 33.3, 4.75, 2.0, 61.7, 3.3, 100.0, 250.0)),
    "int zeros": (0,) * 8,
    "float zeros": (0.0,) * 8,
    "float64 zeros": (F64(0),) * 8,
    "float64 zero times": (F64(2), F64(0), F64(0), F64(3), F64(0), F64(0), F64(100), F64(200)),
    "zero ranges": (2.0, 30.0, 5.0, 2.5, 90.0, 24.0, 0, 0.0),
    "decimals": tuple(Decimal(x) for x in ("2.6755", "120.5", "30.0005", "1.0625", "90.25", "0.0015", "100", "3")),
    "mixed": (Decimal("1.5"), 30, F64(5.0), 2.5, Decimal(90), F64(24), 100, 200.0),
    "huge": (1e300, 1e-300, 1e300, 1e300, 1e-300, 1e300, 1e-300, 1e300),
}


@pytest.mark.parametrize("label", list(SETS))
def test_every_name_against_the_transcription(label):
    ours, oracle = DcsForms(), Forms()
    for (name, _, _), piOnly, unit in itertools.product(TABLE, [False, True, np.bool_(True)],
                                                        ["sec", "min", "SECONDS", "ms", ""]):
        args = (name, *SETS[label], piOnly, unit)
        assert outcome(ours.calculate, *args) == outcome(oracle.calculate, *args), args


@pytest.mark.parametrize("label", list(SETS))
def test_every_method_against_the_transcription(label):
    ours, oracle = DcsForms(), Forms()
    for method, piOnly, unit in itertools.product(METHODS, [False, 1], ["sec", "Sec", "min"]):
        args = (*SETS[label], piOnly, unit)
        assert outcome(getattr(ours, method), *args) == outcome(getattr(oracle, method), *args), (method, args)


def test_errors_of_the_arguments_as_the_host_raises_them(forms):
    oracle = Forms()
    for name, _, _ in TABLE:
        for args in [(None,) * 8 + (False, "sec"), ("a",) * 8 + (False, "sec"), (1,) * 8 + (np.ones(2), "sec"),
                     (1,) * 8 + (False, None), ((1.0,),) * 8 + (False, ("sec",))]:
            assert outcome(forms.calculate, name, *args) == outcome(oracle.calculate, name, *args), (name, args)


# --- the instance's life ---------------------------------------------------------------------------

def test_a_dropped_instance_is_collected():
    d = DcsForms()
    d.calculate("Interacting A", *SCALED, False, "sec")
    ref = weakref.ref(d)
    del d
    gc.collect()
    assert ref() is None


def test_module_and_class(python_run):
    r = python_run("""
        import sys
        import velmorapid.dcs_forms as m
        assert "numpy" not in sys.modules
        print(sorted(k for k in vars(m) if not k.startswith("__")))
        print(m.DcsForms.__module__, m.DcsForms.__name__, m.DcsForms.__mro__[-1].__name__)
    """)
    assert r.returncode == 0, r.stderr
    names, where = r.stdout.splitlines()
    assert names == "['DcsForms', '_impl']"
    assert where.split() == ["velmorapid.dcs_forms", "DcsForms", "object"]
