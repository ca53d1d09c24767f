"""settings_design: the worked table of the multi-loop rule against the rule written again in
NumPy, the model rows as identification gives them, Ts ignored, the refusals and the record."""

import numpy as np
import pytest

import velmorapid
from velmorapid.settings_design import settings_design

from tests.conftest import recorded
from tests.multiloop_oracle import TABLE, random_loop, reference


def short_rows(Ac, Bc):
    """A first-order row [a1, a0, 0] as identification writes it, [a1, a0] over [b1, b0]."""
    return (Ac[:2], Bc[:2]) if Ac[2] == 0 else (Ac, Bc)


def assert_triples(got, expected):
    assert type(got) is tuple and len(got) == 2
    for triple, ref in zip(got, expected):
        assert type(triple) is list and [type(v) for v in triple] == [float] * 3
        np.testing.assert_allclose(triple, ref, rtol=1e-12, atol=1e-15)


@pytest.mark.parametrize("Ac, Bc, theta, Tcl, flag, sp, load", TABLE)
def test_worked_table_against_the_rule_in_numpy(Ac, Bc, theta, Tcl, flag, sp, load):
    expected = reference(Ac, Bc, theta, flag, Tcl)
    np.testing.assert_allclose(expected, [sp, load], rtol=6e-6)  # the oracle holds the published values
    assert_triples(settings_design(Ac, Bc, theta, flag, Tcl, 1.0), expected)
    assert_triples(settings_design(*short_rows(Ac, Bc), theta, flag, Tcl, 1.0), expected)


def test_random_models_against_the_rule_in_numpy():
    rng = np.random.default_rng(5)
    for k in range(200):
        Ac, Bc, flag = random_loop(rng, ["first", "integrating", "real", "complex"][k % 4])
        flag = flag if Ac[2] == 0 else 0
        theta, Tcl = rng.uniform(0.0, 10.0), rng.uniform(0.5, 30.0)
        expected = reference(Ac, Bc, theta, flag, Tcl)
        for triple, ref in zip(settings_design(*short_rows(Ac, Bc), theta, flag, Tcl, 1.0), expected):
            np.testing.assert_allclose(triple, ref, rtol=1e-9, atol=1e-12, err_msg=f"loop {k}")


@pytest.mark.parametrize("Apc, Bpc", [
    ([10.0, 7.0, 1.0], [0.0, -1.0, 2.0]),
    ([10.0, 7.0, 1.0], [-1.0, 2.0]),  # aligned at the constant term
    (np.array([[10.0, 7.0, 1.0]]), (-1, 2)),
])
def test_the_numerator_is_aligned_at_its_constant_term(Apc, Bpc):
    assert_triples(settings_design(Apc, Bpc, 1, 0, 2, 1.0), reference([10, 7, 1], [0, -1, 2], 1, 0, 2))


@pytest.mark.parametrize("Bpc", [[2.0], [0.0, 2.0], [0.0, 2.0, 0.0]])
def test_first_order_numerators(Bpc):
    assert_triples(settings_design([10.0, 1.0], Bpc, 2, 0, 5, 1.0), reference([10, 1, 0], [0, 2, 0], 2, 0, 5))


def test_a_reverse_acting_process_and_a_dead_time_of_zero():
    sp, load = settings_design([10.0, 1.0], [0.0, -2.0], 0, 0, 5, 1.0)
    np.testing.assert_allclose(sp, reference([10, 1, 0], [0, -2, 0], 0, 0, 5)[0], rtol=1e-15)
    assert sp[0] < 0 and load[0] < 0 and sp[2] == 0.0


@pytest.mark.parametrize("Ts", [1.0, 0.1, 0, -3, None, "x", float("nan"), [1, 2]])
def test_the_sample_time_is_not_read(Ts):
    assert settings_design([10.0, 1.0], [0.0, 2.0], 2, 0, 5, Ts) == settings_design([10.0, 1.0], [0.0, 2.0], 2, 0, 5, 1)


@pytest.mark.parametrize("flag, integrating", [(0, False), (1, True), (0.0, False), (True, True), (np.int64(1), True)])
def test_the_flag_by_the_hosts_equality(flag, integrating):
    got = settings_design([10.0, 1.0], [0.0, 2.0], 2, flag, 5, 1.0)
    assert_triples(got, reference([10, 1, 0], [0, 2, 0], 2, int(integrating), 5))


@pytest.mark.parametrize("args, text", [
    (([10.0], [2.0], 2, 0, 5), "Apc must hold 2 or 3 coefficients, not 1"),
    (([1.0, 10.0, 7.0, 1.0], [2.0], 2, 0, 5), "Apc must hold 2 or 3 coefficients, not 4"),
    (([], [2.0], 2, 0, 5), "Apc must hold 2 or 3 coefficients, not 0"),
    (([10.0, 1.0], [], 2, 0, 5), "Bpc must hold 1 to 3 coefficients, not 0"),
    (([10.0, 7.0, 1.0], [0.0, 0.0, 0.0, 2.0], 2, 0, 5), "Bpc must hold 1 to 3 coefficients, not 4"),
    (([10.0, np.nan], [0.0, 2.0], 2, 0, 5), "Apc, Bpc and Delayc must be finite"),
    (([10.0, 1.0], [0.0, np.inf], 2, 0, 5), "Apc, Bpc and Delayc must be finite"),
    (([10.0, 1.0], [0.0, 2.0], np.nan, 0, 5), "Apc, Bpc and Delayc must be finite"),
    (([10.0, 1.0], [0.0, 2.0], 2, 2, 5), "CV_INT must be 0 or 1"),
    (([10.0, 1.0], [0.0, 2.0], 2, -1, 5), "CV_INT must be 0 or 1"),
    (([10.0, 1.0], [0.0, 2.0], 2, 0.5, 5), "CV_INT must be 0 or 1"),
    (([10.0, 1.0], [0.0, 2.0], 2, None, 5), "CV_INT must be 0 or 1"),
    (([10.0, 1.0], [0.0, 2.0], 2, "1", 5), "CV_INT must be 0 or 1"),
    (([10.0, 1.0], [0.0, 2.0], 2, [1], 5), "CV_INT must be 0 or 1"),
    (([10.0, 1.0], [0.0, 2.0], 2, 0, -0.5), "Tcl must be a finite time of at least 0"),
    (([10.0, 1.0], [0.0, 2.0], 2, 0, np.nan), "Tcl must be a finite time of at least 0"),
    (([10.0, 1.0], [0.0, 2.0], 2, 0, np.inf), "Tcl must be a finite time of at least 0"),
    (([10.0, 7.0, 1.0], [0.0, 2.0], 2, 1, 5), "a second-order model has no integrating rule; CV_INT must be 0"),
    (([0.0, 0.0, 1.0], [0.0, 2.0], 2, 0, 5), "the model has no pole"),
    (([10.0, 7.0, 1.0], [0.0, 0.0, 0.0], 2, 0, 5), "the model gain is 0"),
    (([10.0, 7.0, 1.0], [0.0, 3.0, 0.0], 2, 0, 5), "the model gain is 0"),
    (([10.0, 1.0], [0.0, 1.0, 2.0], 2, 0, 5), "Ac and Bc degrees not equal"),
    (([10.0, 1.0], [0.0, 0.0], 2, 0, 5), "the model gives settings that are not finite"),  # gain 0
    (([10.0, 1.0], [0.0, 2.0], 0, 0, 0), "the model gives settings that are not finite"),  # Tcl = theta = 0
    (([0.0, 1.0], [0.0, 2.0], 2, 0, 5), "the model gives the gain K = 0"),  # no lag: the load gain
    (([-10.0, 1.0], [0.0, 2.0], 2, 0, 5), "the model gives an integral time Ti that is not positive"),
    (([10.0, -7.0, 1.0], [0.0, 0.0, 2.0], 1, 0, 2), "the model gives an integral time Ti that is not positive"),
])
def test_refusals(args, text):
    with pytest.raises(ValueError, match=r"^settings_design: " + text.replace("(", r"\(").replace(")", r"\)") + "$"):
        settings_design(*args, 1.0)


@pytest.mark.parametrize("args, error", [
    ((None, [0.0, 2.0], 2, 0, 5), TypeError),
    ((["a", "b"], [0.0, 2.0], 2, 0, 5), TypeError),
    (([10.0, 1.0], [0.0, 2.0], "2", 0, 5), TypeError),
    (([10.0, 1.0], [0.0, 2.0], 2, 0, None), TypeError),
    (([10.0, 1.0], [0.0, 2.0], 2, np.array([0, 1]), 5), ValueError),  # the host's ambiguous truth
])
def test_arguments_that_are_not_numbers(args, error):
    with pytest.raises(error):
        settings_design(*args, 1.0)


def test_arity_and_keywords():
    keywords = dict(Apc=[10.0, 1.0], Bpc=[0.0, 2.0], Delayc=2, CV_INT=0, Tcl=5, Ts=1.0)
    assert settings_design(**keywords, export_file=False) == settings_design(*keywords.values())
    with pytest.raises(TypeError, match=r"^settings_design\(\) takes from 6 to 7 positional arguments but 8 were given$"):
        settings_design(*keywords.values(), False, 1)
    with pytest.raises(TypeError, match=r"^settings_design\(\) missing 1 required positional argument: 'Ts'$"):
        settings_design(*list(keywords.values())[:5])


def test_recorded_call_comes_first(tmp_cwd):
    with pytest.raises(ValueError, match="Apc must hold"):
        settings_design([1.0, 2.0, 3.0, 4.0], [0.0, 2.0], 2.0, 0, 5.0, 0.5, export_file=True)
    record, = recorded(tmp_cwd, "settings_design")
    assert record == {"module": "settings_design", "version": velmorapid.__version__,
                      "file_name": velmorapid.settings_design.__file__, "function_name": "settings_design",
                      "parameters": {"Apc": [1.0, 2.0, 3.0, 4.0], "Bpc": [0.0, 2.0], "Delayc": 2.0, "CV_INT": 0,
                                     "Tcl": 5.0, "Ts": 0.5}}
    assert list(record) == ["module", "version", "file_name", "function_name", "parameters"]
    assert list(record["parameters"]) == ["Apc", "Bpc", "Delayc", "CV_INT", "Tcl", "Ts"]
    from scipy.io import loadmat
    mat = loadmat(tmp_cwd / "export" / "debug" / "m_settings_design.mat")
    assert {"Apc", "Bpc", "Delayc", "CV_INT", "Tcl", "Ts"} <= set(mat)


def test_no_record_unless_asked(tmp_cwd):
    settings_design([10.0, 1.0], [0.0, 2.0], 2, 0, 5, 1.0)
    settings_design([10.0, 1.0], [0.0, 2.0], 2, 0, 5, 1.0, 0)
    assert not (tmp_cwd / "export").exists()


def test_module_and_help(python_run):
    r = python_run("""
        import sys
        import velmorapid.settings_design as m
        assert m.__version__ == sys.modules["velmorapid"].__version__
        assert "velmorapid.call_recorder" not in sys.modules
        print(m.settings_design.__module__, m.settings_design.__name__)
        print(m.settings_design.__doc__.splitlines()[2])
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == [
        "velmorapid.settings_design settings_design",
        "[PID_sp, PID_load] = settings_design(Apc, Bpc, Delayc, CV_INT, Tcl, Ts, export_file=False)"]
