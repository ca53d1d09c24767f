"""Robustness: every public function, fed bad values in each argument position, ends in an
ordinary Python exception or returns normally; it never takes the process down.

The functions are found in the package sources (src/velmorapid/**.py) and vqcommon.utilities.
Each runs its cases in a child interpreter of its own (this file run as a script, which stops
before the pytest side), so that a segfault, abort or hang fails the test named after the
function and names the case."""
import importlib
import inspect
import json
import os
import re
import sys
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[1]
MEMORY_LIMIT = 4 << 30  # address space of a child: huge sizes fail as MemoryError, not by OOM
TIMEOUT = 120

BAD = {
    "None": lambda: None,
    "empty list": lambda: [],
    "empty array": lambda: np.array([]),
    "NaN": lambda: float("nan"),
    "inf": lambda: float("inf"),
    "NaN column": lambda: np.full((200, 1), np.nan),
    "inf column": lambda: np.full((200, 1), np.inf),
    "3-D array": lambda: np.ones((4, 3, 2)),
    "string": lambda: "abc",
    "list of strings": lambda: ["a", "b"],
    "dict": lambda: {"a": 1},
    "huge integer": lambda: 10**30,
    "largest int64": lambda: 2**63 - 1,
    "negative size": lambda: -5,
    "zero": lambda: 0,
}


def filler():
    """Stands in for an argument that has no valid value in BASE."""
    return np.linspace(0.0, 1.0, 200).reshape(-1, 1)


def _signal(n, m=1, seed=7):
    return np.random.default_rng(seed).standard_normal((n, m))


def _dcs_settings():
    """p, i, d, np, ni, nd, oprange, sprange, piOnly, unit of a PID block."""
    return (2.0, 120.0, 30.0, 2.5, 90.0, 24.0, 100.0, 200.0, False, "sec")


DCS_METHODS = ["Bailey_classical", "Bailey_non_int", "DeltaV_Series_PID_on_E", "DeltaV_Standard_PID_on_E",
               "Honeywell_int_A", "Honeywell_nonint_A", "Yokogawa_Centum_PID", "Siemens_S7_200", "Foxboro_int",
               "Foxboro_non_int", "Supcon_Standard", "Supcon_FW247", "Supcon_ECS700", "GuoDianZhiShen_NT_PLUS",
               "Interacting_A", "Non_interacting_A", "Matlab_Parallel", "Matlab_Ideal"]


def _ss(nu=2):
    """A second-order one-output state-space model with nu inputs."""
    A = np.array([[1.2, 1.0], [-0.5, 0.0]])
    return A, np.ones((2, nu)) * 0.1, np.array([[1.0, 0.0]]), np.zeros((1, nu))


def _two_loops():
    """A two-loop model of first-order blocks, coupled, and the rest of a loopsim_multi call."""
    A, B, C, D = np.diag([0.8, 0.9]), np.array([[0.2, 0.05], [0.03, 0.1]]), np.eye(2), np.zeros((2, 2))
    return (A, B, C, D, [1, 1], np.array([[1.0, 2.0], [0.0, 1.0]]), np.full((50, 4), 0.1), [0, 0],
            np.array([[0.2, 5.0, 0.0], [0.3, 5.0, 0.5]]), ["Int B", "Fox Int"], 1.0, np.linspace(0.01, 3.0, 50), 0.5)


def _fr(n, shift=0.0):
    """A frequency matrix of 50 frequencies, n x n each."""
    rng = np.random.default_rng(3)
    return rng.standard_normal((50, n * n)) + 1j * rng.standard_normal((50, n * n)) + shift * np.eye(n).ravel()


def _oe_record(N=300):
    """Input and output of a second-order plant with dead time 3 and a little output noise."""
    from scipy.signal import lfilter

    u = np.sign(_signal(N)[:, 0])
    y = lfilter([0.5, 0.3], [1.0, -1.5, 0.7], np.r_[np.zeros(3), u[:-3]]) + 0.01 * _signal(N, seed=8)[:, 0]
    return u, y


def _prior_loop(N=400):
    """The arguments of loopsim_prior: set-point steps, a lagged and noisy process value, the output."""
    from scipy.signal import lfilter

    R = ((np.arange(N) // 50) % 2).reshape(-1, 1).astype(float)
    Y = lfilter([0.0, 0.1], [1.0, -0.9], np.r_[np.zeros((3, 1)), R[:-3]], axis=0) + 0.02 * _signal(N, seed=8)
    return None, None, 3.0, 0, _signal(N), Y, R, [[[-1, -1]]], 1.0


# Valid arguments per function, so that one bad value at a time reaches past the other checks.
BASE = {
    "velmorapid.mv_screen.mv_screen": lambda: (_signal(300, 2),),
    "velmorapid.tools.segment_pick.segment_pick": lambda: ([[[100, 200], [-1, -1]]], 0, 1000),
    "velmorapid.tools.treat_loop.treat_loop": lambda: (_signal(300, 2), _signal(300), np.arange(1, 301), 0),
    "velmorapid.tools.treat_miso.treat_miso": lambda: (_signal(300, 2), _signal(300), np.arange(1, 301), 0),
    "velmorapid.tools.lsqfft_tri.lsqfft_tri": lambda: (_signal(600, 2), _signal(600), [[1, 300], [401, 600]], 2, 3, 5, [1, 2]),
    "velmorapid.call_recorder.record_function": lambda: ({"parameters": {"x": 1.0}}, "matfiles", "bad"),
    "velmorapid.call_recorder.load_pickle_function": lambda: ("p_bad.pkl",),
    "vqcommon.utilities.buttfilthi": lambda: (4, 0.002),
    "vqcommon.utilities.buttfilt": lambda: (4, 0.1),
    "vqcommon.utilities.hipass": lambda: (_signal(300, 2), 0.003),
    "vqcommon.utilities.hipass001": lambda: (_signal(300, 2),),
    "vqcommon.utilities.add_dly": lambda: (_signal(300, 2), [1, 3]),
    "vqcommon.utilities.d_data": lambda: (_signal(300, 2), [0, 1]),
    "vqcommon.utilities.c2dm2": lambda: ([1.0], [10.0, 1.0], 1.0, "zoh"),
    "vqcommon.utilities.d2cm2": lambda: ([0.0, 0.0952], [1.0, -0.9048], 1.0, "zoh"),
    "vqcommon.utilities.misosim": lambda: ([1.0, -0.9], [[0.0, 0.1], [0.0, 0.2]], _signal(300, 2)),
    "vqcommon.utilities.arxpe": lambda: ([1.0, -0.9], [[0.0, 0.1], [0.0, 0.2]], _signal(300, 2), _signal(300)),
    "vqcommon.utilities.misofrq": lambda: ([1.0, -0.9], [[0.0, 0.1]], np.linspace(0.01, 3.0, 50)),
    "vqcommon.utilities.d_bode2": lambda: ([0.0, 0.1], [1.0, -0.9], np.linspace(0.01, 3.0, 50)),
    "vqcommon.utilities.filtini": lambda: ([0.0, 0.1], [1.0, -0.9], _signal(300), 0.5),
    "vqcommon.utilities.stabpoly": lambda: ([1.0, -2.5, 1.0],),
    "velmorapid.tools.lsqfft.lsqfft": lambda: (_signal(400, 2), _signal(400, seed=8), 4, [1, 2]),
    "velmorapid.tools.lsqfft_seg.lsqfft_seg": lambda: (_signal(400, 2), _signal(400, seed=8), [[1, 400]], 4, [1, 2]),
    "vqcommon.utilities.dsssim": lambda: (*_ss(), _signal(300, 2)),
    "vqcommon.utilities.armax2ss": lambda: ([1.0, -1.2, 0.5], [[0.0, 0.1, 0.05], [0.0, 0.2, 0.0]]),
    "vqcommon.utilities.ss2armax": lambda: _ss(),
    "vqcommon.utilities.get_sub": lambda: (*_ss(), [2], 0),
    "vqcommon.utilities.tt_ac": lambda: (np.eye(2), np.ones((1, 3))),
    "vqcommon.utilities.tt_bd": lambda: (np.eye(2), np.ones((1, 2))),
    "vqcommon.utilities.unscale": lambda: (*_ss(), [2.0, 0.5], [3.0], [2]),
    "vqcommon.utilities.frunscal": lambda: (np.ones((50, 2)), [2.0, 0.5], [3.0]),
    "vqcommon.utilities.gainmodifyss": lambda: (*_ss(1), 1, 0.99),
    "vqcommon.utilities.bj2armax": lambda: ([1.0, -0.9], [[0.0, 0.1]], [1.0, 0.3], [1.0, -0.5]),
    "vqcommon.utilities.d_gain": lambda: _ss(),
    "vqcommon.utilities.crsspct": lambda: (_signal(300, 3), 300, np.linspace(0.01, 3.0, 50), "P"),
    "vqcommon.utilities.fiinvdia": lambda: (np.tile(np.eye(3).ravel(), (50, 1)), 3),
    "velmorapid.tools.bj_weighted.bj_weighted": lambda: ([1.0, -1.2, 0.5], [[0.0, 0.1, 0.05], [0.0, 0.2, 0.0]],
                                                         np.ones((50, 2)), np.ones((50, 2)), 2, 3,
                                                         np.linspace(0.01, 3.0, 50)),
    "velmorapid.tools.uncert_grade.uncert_grade": lambda: ([1.0, -0.9], [[0.0, 0.1], [0.0, 0.2]],
                                                           np.ones((50, 2), dtype=complex), _signal(300, 2),
                                                           _signal(300, seed=8), np.linspace(0.01, 3.0, 50), 300,
                                                           [1, 1], np.arange(1, 301), 0),
    "velmorapid.tools.bj_select.bj_select": lambda: ([1.0, -1.2, 0.5], [[0.0, 0.1, 0.05], [0.0, 0.2, 0.0]], None,
                                                     _signal(300, 2), _signal(300, seed=8), [1, 1],
                                                     np.arange(1, 301), np.full((20, 2), 0.1),
                                                     np.linspace(0.01, 1.0, 20)),
    "velmorapid.tools.deadtime_est.deadtime_est": lambda: (_signal(300, 2), _signal(300, 2, seed=8), [0, 1],
                                                           [[[100, 150], [-1, -1]], [[-1, -1]]]),
    "velmorapid.tools.plantmodel.plantmodel": lambda: (_signal(300, 2), _signal(300, 2, seed=8), np.array([[1, 2], [0, 3]]),
                                                       [[[100, 150], [-1, -1]], [[-1, -1]]], [0, 1]),
    "velmorapid.tools.bitseq.bitseq": lambda: (500, 10, 1, 100, 5),
    "velmorapid.excite_design.excite_design": lambda: (2, [10, 20], 1),
    "velmorapid.tools.outerr_fit.outerr_fit": lambda: (*_oe_record(), [2, 2], 3, 10),
    "velmorapid.tools.reduce_siso.reduce_siso": lambda: (*_ss(), [2], 2),
    "velmorapid.tools.reduce_siso.create_input_signal": lambda: (),
    "velmorapid.tools.reduce_ct.reduce_ct": lambda: (*_ss(1), [2], 2, [0], 1),
    "velmorapid.loopmodel.loopmodel": lambda: (50 + 5 * np.sign(_signal(400)), 120 + _signal(400, seed=8), 2, [0],
                                               [[[100, 150], [-1, -1]]], 1),
    "velmorapid.loopsim.loopsim": lambda: ([10.0, 1.0], [0.0, 2.0], 0.6, np.ones(50), 0, [2.0, 10.0, 1.0],
                                           "Fox Int", 0.2, np.linspace(0.01, 3.0, 50), 0.5, False),
    "velmorapid.ctmodel_eval.ctmodel_eval": lambda: ([10.0, 1.0], [0.0, 2.0], 3.0, 1.0, _signal(300),
                                                     _signal(300, seed=8), 0, [[[100, 120], [-1, -1]]]),
    "velmorapid.freerun_curve.freerun_curve": lambda: ([20, 1], [0, 4.52], 5, 1, 1),
    "velmorapid.horizon_step.horizon_step": lambda: ([10.0, 1.0], [0.0, 2.0], 1.0),
    "velmorapid.loopsim_prior.loopsim_prior": _prior_loop,
    "velmorapid.form_switch.form_switch": lambda: ([2.0, 10.0, 1.0], "nonint", False),
    "velmorapid.ffwd_settings.ffwd_settings": lambda: ([[10.0, 6.0]], [[2.0, 1.0]], [[3.0, 5.0]], [0]),
    "velmorapid.multiloop_settings.multiloop_settings": lambda: (np.array([[10.0, 7.0, 1.0], [10.0, 1.0, 0.0]]),
                                                                 np.array([[0.0, -1.0, 2.0], [0.0, 2.0, 0.0]]),
                                                                 np.eye(2), [0, 1], [2.0, 5.0]),
    "velmorapid.settings_design.settings_design": lambda: ([10.0, 1.0], [0.0, 2.0], 2.0, 0, 5.0, 1.0, False),
    "velmorapid.tuning_facade.is_controller_interactive": lambda: ("Int A",),
    "velmorapid.tuning_facade.resample_data": lambda: (list(range(20)), 3),
    "velmorapid.tuning_facade.calc_tcl": lambda: ([20.0, 1.0], 5.0, 0, 0),
    "velmorapid.tuning_facade.identify": lambda: (_signal(300), _signal(300, seed=8), [[-1, -1]], 0, -1, 1, 0),
    "velmorapid.tuning_facade.pidTuning": lambda: ([10.0, 1.0], [0.0, 2.0], [], [], 2.0, 0, 1.0, 5.0, 100.0, 100.0,
                                                   "Interacting A", False),
    "velmorapid.dcs_forms.DcsForms.get_controller_type": lambda: ("Foxboro int",),
    "velmorapid.dcs_forms.DcsForms.calculate": lambda: ("Foxboro int", *_dcs_settings()),
    **{f"velmorapid.dcs_forms.DcsForms.{m}": _dcs_settings for m in DCS_METHODS},
    "velmorapid.loopsim_multi.loopsim_multi": _two_loops,
    "velmorapid.loopsim_multi.misofrq": lambda: ([1.0, -0.9], [[0.0, 0.1], [0.2, 0.0]], np.linspace(0.01, 3.0, 50)),
    "velmorapid.loopsim_multi.get_sub": lambda: (*_ss(), [2], 0),
    "velmorapid.loopsim_multi.ss2armax": lambda: _ss(),
    "velmorapid.loopsim_multi.fr_pid": lambda: ([[1.0, -0.9, 0.0, 0.0]], [[1.0, -1.0, 0.0, 0.0]], np.linspace(0.01, 3.0, 50)),
    "velmorapid.loopsim_multi.fr_multiply": lambda: (_fr(2), 2, 2, _fr(2), 2, 2, np.linspace(0.01, 3.0, 50)),
    "velmorapid.loopsim_multi.fr_identity": lambda: (2, np.linspace(0.01, 3.0, 50)),
    "velmorapid.loopsim_multi.fr_inverse": lambda: (_fr(2, 3.0), 2, np.linspace(0.01, 3.0, 50)),
    "velmorapid.loopsim_multi.fr_square": lambda: (np.ones((50, 6)), 3, 2),
    "velmorapid.loopsim_multi.fr_eig": lambda: (_fr(2), 2, np.linspace(0.01, 3.0, 50)),
    "velmorapid.loopsim_multi.c2dm2": lambda: ([1.0], [10.0, 1.0], 1.0, "zoh"),
    "velmorapid.loopsim_filt.loopsim_filt": lambda: ([10.0, 1.0], [0.0, 2.0], 0.6, np.ones(50), 0, [2.0, 10.0, 1.0],
                                                     "Fox Int", 0.2, np.linspace(0.01, 3.0, 50), 0.5, 0.5),
    "velmorapid.loopsim_known.loopsim_known": lambda: ([10.0, 1.0], [0.0, 2.0], 0.6, 0, [2.0, 10.0, 1.0], "Fox Int", 0.2,
                                                       np.linspace(0.01, 3.0, 50), 0.5),
    "velmorapid.loopsim_ffwd.loopsim_ffwd": lambda: ([10.0, 1.0], [0.0, 1.0], np.array([2.0, 6.0, 1.0]),
                                                     np.array([[10.0, 5.0, 20.0]]), [1.0, 2.0, -1.0], [0],
                                                     [1.0, 10.0, 1.0], "Fox Int",
                                                     np.array([[2.0, 5.0, 10.0, 4.0], [-0.8, 15.0, 10.0, 0.0]]), 1.0, 0.5),
    "velmorapid.nested_eval.nested_eval": lambda: ([20.0, 1.0], [0.0, 3.0], np.array([[0]]), 5.0, np.full((50, 1), 0.2),
                                                   1.0, [4.0, 4.0, 1.0], [0.0, 0.0, 1.5], 4.0, [0.5, 8.0, 1.0], "Fox Int",
                                                   np.linspace(0.01, 3.0, 50), 0.5, _signal(300), _signal(300, seed=8)),
}

# Cases that take the process down in code of another module, run apart as expected failures:
# (function, argument position or "all", value label) -> reason.
KNOWN_CRASHES = {}


# --- child side ----------------------------------------------------------------------------


def resolve(qualname):
    """The routine of a qualified name; a method is taken bound to a new instance of its class."""
    parts = qualname.split(".")
    for cut in range(len(parts) - 1, 0, -1):
        try:
            obj = importlib.import_module(".".join(parts[:cut]))
        except ImportError:
            continue
        for name in parts[cut:]:
            obj = getattr(obj() if inspect.isclass(obj) else obj, name)
        return obj
    raise ImportError(qualname)


def arity(fn):
    """(fewest, most) positional arguments, from the signature or from the arity error (whose
    counts include the instance of a bound method)."""
    try:
        params = inspect.signature(fn).parameters.values()
    except (TypeError, ValueError):
        params = None
    if params is not None:
        pos = [p for p in params if p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD)]
        return sum(p.default is p.empty for p in pos), len(pos)
    try:
        fn(*[None] * 64)
    except TypeError as e:
        m = re.search(r"takes (?:from (\d+) to (\d+)|(\d+)|no) positional arguments? but (\d+)", str(e))
        if m:
            lo, hi, exact, given = m.groups()
            bound = int(given) - 64
            lo, hi = (int(lo), int(hi)) if lo else (int(exact or 0), int(exact or 0))
            return max(lo - bound, 0), max(hi - bound, 0)
    except Exception:
        pass
    return 1, 1


def cases(qualname, lo, hi):
    """(position, label, args): one bad value in each position, then in all of them."""
    base = BASE.get(qualname)
    for pos in range(hi):
        for label, make in BAD.items():
            args = list(base()) if base else [filler() for _ in range(lo)]
            args += [filler() for _ in range(pos + 1 - len(args))]
            args[pos] = make()
            yield pos, label, args
    for label, make in BAD.items():
        for n in sorted({lo, hi}):
            if n:
                yield "all", label, [make() for _ in range(n)]


def ordinary(exc):
    if isinstance(exc, SystemError) or not isinstance(exc, Exception):
        return False  # C-API misuse, or an exit / interrupt
    return not (isinstance(exc, RuntimeError) and "unknown exception" in str(exc).lower())


def run_child(qualname, only=None):
    import resource
    import warnings

    if "asan" not in os.environ.get("LD_PRELOAD", ""):  # the sanitizer reserves vast address space
        resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))
    report = os.fdopen(os.dup(1), "w", buffering=1)
    sys.stdout = open(os.devnull, "w")  # what the functions print is not the report
    warnings.simplefilter("ignore")
    fn = resolve(qualname)
    lo, hi = arity(fn)
    for pos, label, args in cases(qualname, lo, hi):
        key = [pos, label]
        if only is not None and key != only:
            continue
        if only is None and (qualname, pos, label) in KNOWN_CRASHES:
            continue
        print("CASE", json.dumps(key), file=report)
        try:
            fn(*args)
        except BaseException as e:  # noqa: B036 - the kind is what is judged
            if not ordinary(e):
                print("BAD", json.dumps(key + [f"{type(e).__name__}: {e}"]), file=report)
    print("DONE", file=report)


if __name__ == "__main__":  # a child runs the cases of one function, and nothing below
    run_child(sys.argv[1], json.loads(sys.argv[2]) if len(sys.argv) > 2 else None)
    sys.exit(0)


# --- parent side ---------------------------------------------------------------------------

import signal  # noqa: E402
import subprocess  # noqa: E402
from concurrent.futures import ThreadPoolExecutor  # noqa: E402

import pytest  # noqa: E402


def public_modules():
    src = ROOT / "src"
    names = []
    for path in sorted((src / "velmorapid").rglob("*.py")):
        parts = path.relative_to(src).with_suffix("").parts
        names.append(".".join(parts[:-1] if parts[-1] == "__init__" else parts))
    if (src / "vqcommon" / "utilities.py").exists():
        names.append("vqcommon.utilities")
    return names


def public_functions():
    """'module.name' of each public routine or class, under the module that defines it, and
    'module.Class.name' of each public method that a class defines itself."""
    found, seen = [], set()
    for modname in public_modules():
        module = importlib.import_module(modname)
        for name, obj in vars(module).items():
            if name.startswith("_") or not (inspect.isroutine(obj) or inspect.isclass(obj)):
                continue
            home = getattr(obj, "__module__", None) or ""
            ours = home in (modname, modname.removeprefix("velmorapid.")) or (
                modname == "vqcommon.utilities" and home.split(".")[0] in ("velmorapid", "vqcommon", "ostrum"))
            if ours and id(obj) not in seen:
                seen.add(id(obj))
                found.append(f"{modname}.{name}")
                if inspect.isclass(obj):
                    found += [f"{modname}.{name}.{m}" for m, f in vars(obj).items()
                              if not m.startswith("_") and callable(f)]
    return found


def run_in_child(qualname, cwd, only=None):
    cmd = [sys.executable, "-P", __file__, qualname] + ([json.dumps(only)] if only else [])
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1", PYTHONFAULTHANDLER="1")
    if "ASAN_OPTIONS" in env:  # huge sizes: MemoryError rather than the sanitizer's abort
        env["ASAN_OPTIONS"] += ":allocator_may_return_null=1"
    try:
        run = subprocess.run(cmd, cwd=cwd, env=env, capture_output=True, timeout=TIMEOUT)
        out, code, err = run.stdout, run.returncode, run.stderr.decode(errors="replace")
    except subprocess.TimeoutExpired as e:
        out, code, err = e.stdout or b"", None, ""
    lines = out.decode(errors="replace").splitlines()
    bad = [json.loads(line[4:]) for line in lines if line.startswith("BAD ")]
    last = next((line[5:] for line in reversed(lines) if line.startswith("CASE ")), "before any case")
    if code is None:
        return f"hung (over {TIMEOUT} s) at case {last}"
    if code != 0 or "DONE" not in lines:
        how = f"signal {signal.Signals(-code).name}" if code < 0 else f"exit code {code}"
        return f"died ({how}) at case {last}\n{err[-2000:]}"
    if bad:
        return "not an ordinary exception: " + "; ".join(map(str, bad))
    return None


FUNCTIONS = public_functions()


@pytest.fixture(scope="module")
def outcomes(tmp_path_factory):
    """Runs every function's cases, all children at once; name -> failure text or None."""
    dirs = {q: tmp_path_factory.mktemp(q.replace(".", "_")) for q in FUNCTIONS}
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
        results = pool.map(lambda q: run_in_child(q, dirs[q]), FUNCTIONS)
        return dict(zip(FUNCTIONS, results))


@pytest.mark.parametrize("qualname", FUNCTIONS)
def test_bad_values_never_crash(outcomes, qualname):
    failure = outcomes[qualname]
    assert failure is None, f"{qualname}: {failure}"


@pytest.mark.parametrize("qualname, pos, label", [
    pytest.param(*key, marks=pytest.mark.xfail(reason=reason, strict=False)) for key, reason in KNOWN_CRASHES.items()
])
def test_known_crashes(tmp_path, qualname, pos, label):
    failure = run_in_child(qualname, tmp_path, only=[pos, label])
    assert failure is None, f"{qualname}: {failure}"


def test_discovery_finds_the_routines_of_the_package():
    assert {"velmorapid.mv_screen.mv_screen", "velmorapid.tools.segment_pick.segment_pick",
            "velmorapid.call_recorder.record_function", "velmorapid.dcs_forms.DcsForms.calculate"} <= set(FUNCTIONS)


def test_methods_of_classes_are_found_with_their_arity():
    methods = [q for q in FUNCTIONS if q.startswith("velmorapid.dcs_forms.DcsForms.")]
    assert len(methods) == 20 and all(q in BASE for q in methods)
    assert arity(resolve("velmorapid.dcs_forms.DcsForms.calculate")) == (11, 11)
    assert arity(resolve("velmorapid.form_switch.form_switch")) == (2, 3)

